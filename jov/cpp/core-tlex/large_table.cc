// Large tables on huge pages.
#include "core-tlex/large_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace jov {
namespace tlex {
namespace {

// Huge tables freed, kept for the next table of the same size: given back to the system, each
// costs its page faults again in the next document that makes one (small tables stay with the
// allocator for the same reason). At most kKeptBytes of them.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
struct Kept {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, void*>> tables;  // rounded size, table
  std::size_t bytes = 0;
};

Kept& kept() {
  static Kept* const made = new Kept;  // never destroyed: tables may be freed after statics
  return *made;
}

void* take_kept(std::size_t rounded) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  for (std::size_t i = k.tables.size(); i-- > 0;) {
    if (k.tables[i].first != rounded) continue;
    void* table = k.tables[i].second;
    k.tables.erase(k.tables.begin() + static_cast<std::ptrdiff_t>(i));
    k.bytes -= rounded;
    return table;
  }
  return nullptr;
}

bool keep(void* table, std::size_t rounded) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.bytes + rounded > kKeptBytes) return false;
  k.tables.emplace_back(rounded, table);
  k.bytes += rounded;
  return true;
}

std::size_t rounded_bytes(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* allocate_large_table(std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) return ::operator new(bytes);
  const std::size_t rounded = rounded_bytes(bytes);
  if (void* table = take_kept(rounded)) return table;
  void* table = std::aligned_alloc(kHugePageBytes, rounded);
  if (table == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Advice only: where it is refused the table stays on small pages.
  madvise(table, rounded, MADV_HUGEPAGE);
#endif
  return table;
}

void free_large_table(void* table, std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) {
    ::operator delete(table);
  } else if (table != nullptr && !keep(table, rounded_bytes(bytes))) {
    std::free(table);
  }
}

}  // namespace tlex
}  // namespace jov
