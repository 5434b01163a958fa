// Large tables on huge pages.
#include "core-tlex/large_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace jov {
namespace tlex {

void* allocate_large_table(std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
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
  } else {
    std::free(table);
  }
}

}  // namespace tlex
}  // namespace jov
