// Memory for large read-mostly tables (lexicon indexes, model tables), on huge pages where the
// system offers them, and an allocator that puts standard containers there.
#pragma once

#include <cstddef>
#include <utility>

namespace jov {
namespace tlex {

// Memory for large tables, on huge pages where the system offers them: a loaded lexicon's
// index is touched all over, so small pages cost a fault each while it is built and many
// translation misses in lookups. Tables of `huge_from` bytes or more go on huge pages (rounded
// up to whole ones); free_large_table must be given the same bytes and huge_from. Throws
// std::bad_alloc.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Where a table that grows during an analysis (a cache of the words met) goes on huge pages: on
// small pages it costs a fault for every 4 kB it fills and for every copy it grows through,
// which together take longer than clearing a whole huge page. Huge tables freed are kept for
// the next ones of their size, so a later document pays no faults for them either.
constexpr std::size_t kGrowingHugeFrom = std::size_t{256} << 10;
void* allocate_large_table(std::size_t bytes, std::size_t huge_from = kHugePageBytes);
void free_large_table(void* table, std::size_t bytes, std::size_t huge_from = kHugePageBytes);
// The bytes of huge tables the process has taken from the system so far (not those served again
// from freed ones): each of them cost a clearing and a fault, which is most of what the first
// analysis of a process pays more than the later ones.
std::size_t large_table_bytes_mapped();

template <typename T, std::size_t HugeFrom = kHugePageBytes>
struct LargeTableAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = LargeTableAllocator<U, HugeFrom>;
  };
  LargeTableAllocator() = default;
  template <typename U>
  LargeTableAllocator(const LargeTableAllocator<U, HugeFrom>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(allocate_large_table(n * sizeof(T), HugeFrom));
  }
  void deallocate(T* table, std::size_t n) { free_large_table(table, n * sizeof(T), HugeFrom); }
  // Growing the table leaves new entries uninitialised: they are all written before use.
  template <typename U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const LargeTableAllocator<U, HugeFrom>&) const { return true; }
  template <typename U>
  bool operator!=(const LargeTableAllocator<U, HugeFrom>&) const { return false; }
};

}  // namespace tlex
}  // namespace jov
