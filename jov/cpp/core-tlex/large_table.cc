// Large tables on huge pages.
#include "core-tlex/large_table.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "util/sanitizers.h"

namespace jov {
namespace tlex {
namespace {

// Huge tables freed, kept for the next tables: given back to the system, each costs its page faults
// again in the next document that makes one (small tables stay with the allocator for the same
// reason). At most kKeptBytes of them. A kept table larger than the one asked for is split, so that
// what the load reads once (a network copied for its digest, a model's text) and what a growing
// cache leaves behind serve the tables and blocks of the first analysis: the pages are the
// process's already, with no fault or clearing to pay again.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
std::atomic<std::size_t> mapped_bytes{0};
struct Kept {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, void*>> tables;  // rounded size, table
  std::size_t bytes = 0;
};

Kept& kept() {
  static Kept* const made = new Kept;  // never destroyed: tables may be freed after statics
  return *made;
}

std::size_t rounded_bytes(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

#if defined(NORVIK_ADDRESS_SANITIZER)

// The sanitizer's allocator, whose leak checker looks for pointers only in memory it gave: tables
// that hold the only pointer to a block must come from it. Its blocks cannot be split, so a kept
// table serves only a table of its own size.
constexpr bool kSplits = false;

void* map_table(std::size_t rounded) {
  void* table = std::aligned_alloc(kHugePageBytes, rounded);
  if (table == nullptr) throw std::bad_alloc();
  return table;
}

void unmap_table(void* table, std::size_t /*rounded*/) { std::free(table); }

#else

constexpr bool kSplits = true;

// Mapped whole huge pages, aligned to them, so that any run of them can be given back alone.
void* map_table(std::size_t rounded) {
  const std::size_t mapped = rounded + kHugePageBytes;
  void* room = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(room);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned != start) munmap(room, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end != aligned + rounded) {
    munmap(reinterpret_cast<void*>(aligned + rounded), end - aligned - rounded);
  }
  return reinterpret_cast<void*>(aligned);
}

void unmap_table(void* table, std::size_t rounded) { munmap(table, rounded); }

#endif

// A kept table for `rounded` bytes: one of that size, else the front of the smallest larger one
// (the rest stays kept); the most recently kept among equals, the likeliest to be in a cache.
void* take_kept(std::size_t rounded) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  std::size_t best = k.tables.size();
  for (std::size_t i = k.tables.size(); i-- > 0;) {
    const std::size_t size = k.tables[i].first;
    if (size == rounded) {
      best = i;
      break;
    }
    if (kSplits && size > rounded && (best == k.tables.size() || size < k.tables[best].first)) {
      best = i;
    }
  }
  if (best == k.tables.size()) return nullptr;
  auto& [size, table] = k.tables[best];
  void* taken = table;
  if (size == rounded) {
    k.tables.erase(k.tables.begin() + static_cast<std::ptrdiff_t>(best));
  } else {
    table = static_cast<char*>(table) + rounded;
    size -= rounded;
  }
  k.bytes -= rounded;
  return taken;
}

bool keep(void* table, std::size_t rounded) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.bytes + rounded > kKeptBytes) return false;
  k.tables.emplace_back(rounded, table);
  k.bytes += rounded;
  return true;
}

}  // namespace

void* allocate_large_table(std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) return ::operator new(bytes);
  const std::size_t rounded = rounded_bytes(bytes);
  if (void* table = take_kept(rounded)) return table;
  void* table = map_table(rounded);
  mapped_bytes.fetch_add(rounded, std::memory_order_relaxed);
#ifdef MADV_HUGEPAGE
  // Advice only: where it is refused the table stays on small pages.
  madvise(table, rounded, MADV_HUGEPAGE);
#endif
  return table;
}

std::size_t large_table_bytes_mapped() { return mapped_bytes.load(std::memory_order_relaxed); }

void free_large_table(void* table, std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) {
    ::operator delete(table);
  } else if (table != nullptr && !keep(table, rounded_bytes(bytes))) {
    unmap_table(table, rounded_bytes(bytes));
  }
}

}  // namespace tlex
}  // namespace jov
