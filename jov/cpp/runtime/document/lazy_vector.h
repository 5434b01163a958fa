// A vector that costs one pointer while empty and one heap block once it holds something: the
// document keeps millions of small lists (readings, reading attributes, compound parts, rule
// ids, property names), most empty or of one item. A block of room for one item is that item
// alone, from the slot pool; a larger one has its size and capacity in front of the items, from
// the pool too while it fits a slot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/document/slot_pool.h"

namespace jov {
namespace norvik {

// Copies are deep; moves keep the elements where they are. T must be nothrow movable. Like a
// vector, any insertion may move the items, and references to items at or after an erased
// one are invalidated. Thread-compatible: one thread at a time.
//
// A vector may borrow another's items (borrow) instead of holding copies: reads see
// them as its own, and its first non-const access (begin, operator[], any change) copies them
// into a block of its own first. The owner must outlive every read of the borrower; a borrower
// let go or destroyed does not touch them.
template <class T>
class LazyVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  LazyVector() = default;
  LazyVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  LazyVector(const std::vector<T>& items) { assign(items.begin(), items.end()); }  // NOLINT
  LazyVector(const LazyVector& other) {
    if (other.empty()) return;
    regrow(other.size());
    try {
      std::uninitialized_copy(other.begin(), other.end(), items());
    } catch (...) {
      release();
      throw;
    }
    set_size(other.size());
  }
  LazyVector(LazyVector&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  ~LazyVector() { release(); }

  LazyVector& operator=(const LazyVector& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  LazyVector& operator=(LazyVector&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  LazyVector& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }
  LazyVector& operator=(const std::vector<T>& items) {
    assign(items.begin(), items.end());
    return *this;
  }

  // Never allocated is the common empty case, told by one compare.
  bool empty() const { return bits_ == 0 || size() == 0; }
  size_type size() const {
    if (one_slot()) return (bits_ & kSlotUsed) != 0 ? 1 : 0;
    return bits_ != 0 ? header()->size : 0;
  }
  size_type capacity() const {
    if (one_slot()) return 1;
    return bits_ != 0 ? header()->capacity : 0;
  }

  T* begin() { return own(); }
  T* end() { return own() + size(); }
  const T* begin() const { return items(); }
  const T* end() const { return items() + size(); }
  T* data() { return own(); }
  const T* data() const { return items(); }
  T& operator[](size_type i) { return own()[i]; }
  const T& operator[](size_type i) const { return items()[i]; }
  T& front() { return own()[0]; }
  T& back() { return own()[size() - 1]; }
  const T& front() const { return items()[0]; }
  const T& back() const { return items()[size() - 1]; }

  // Makes room for n items without moving them again (the block holds exactly n then).
  void reserve(size_type n) {
    own();
    if (n > capacity()) regrow(n);
  }

  // Lets go of the room beyond the items (all of the block when there are none).
  void shrink_to_fit() {
    if (borrowed()) return;  // holds no room beyond the items
    if (empty()) {
      release();
    } else if (capacity() > size()) {
      regrow(size());
    }
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    own();
    if (size() == capacity()) {
      // The new item is made before the old ones move: args may refer to one of them.
      T item(std::forward<Args>(args)...);
      regrow(size() == 0 ? 1 : 2 * size());
      new (end()) T(std::move(item));
    } else {
      new (end()) T(std::forward<Args>(args)...);
    }
    set_size(size() + 1);
    return back();
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }

  // Inserts item before position; returns the inserted item's position.
  iterator insert(const_iterator position, T item) {
    const difference_type at = position - items();
    own();
    if (at == static_cast<difference_type>(size())) return &emplace_back(std::move(item));
    if (size() == capacity()) regrow(2 * size());
    new (end()) T(std::move(back()));
    std::move_backward(begin() + at, end() - 1, end());
    set_size(size() + 1);
    begin()[at] = std::move(item);
    return begin() + at;
  }

  // Removes [first, last); returns the position after the removed items.
  iterator erase(const_iterator first, const_iterator last) {
    const difference_type from_at = first - items();
    const difference_type to_at = last - items();
    T* from = begin() + from_at;
    T* to = begin() + to_at;
    if (from == to) return from;
    T* kept_end = std::move(to, end(), from);
    std::destroy(kept_end, end());
    set_size(static_cast<size_type>(kept_end - begin()));
    return from;
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }

  template <class InputIt>
  void assign(InputIt first, InputIt last) {
    if (empty() && first == last) return;
    LazyVector made;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<InputIt>::iterator_category>) {
      made.reserve(static_cast<size_type>(std::distance(first, last)));
    }
    for (; first != last; ++first) made.emplace_back(*first);
    *this = std::move(made);
  }

  // Frees the block.
  void clear() { release(); }

  // Whether no block was ever taken (or it was given back): a copy of this vector's bytes
  // then owns nothing either.
  bool unallocated() const { return bits_ == 0; }

  // Lets go of the items and borrows those of `owner` (not this vector), which must not change
  // while this one reads them; nothing when `owner` is empty.
  void borrow(const LazyVector& owner) { borrow(owner, slot_pool::here()); }
  // The same, giving the items' room back to `pool` (the calling thread's slot_pool::here()).
  void borrow(const LazyVector& owner, slot_pool::Local& pool) {
    release(pool);
    if (owner.bits_ != 0 && !owner.empty()) bits_ = owner.bits_ | kBorrowed;
  }
  // The same for items that own nothing beyond their bytes (no destructor of theirs does
  // anything): their room is given back without destroying each.
  void borrow_over_bytes(const LazyVector& owner, slot_pool::Local& pool) {
    if (bits_ != 0) free_block(pool);
    if (owner.bits_ != 0 && !owner.empty()) bits_ = owner.bits_ | kBorrowed;
  }
  // Lets go of the items, giving their room back to `pool` (see borrow).
  void release(slot_pool::Local& pool) {
    if (bits_ != 0) release_block(pool);
  }
  // Whether the items are another's (see borrow).
  bool borrowed() const { return (bits_ & kBorrowed) != 0; }

  // Makes the items copies of the n items at `first` by copying their bytes: for items the
  // caller knows own nothing (each copy would copy bytes alone), it saves a constructor call
  // per item. The items must not lie in this vector.
  void assign_bytes(const T* first, size_type n) { assign_bytes(first, n, slot_pool::here()); }
  // The same, taking and giving back room through `pool` (the calling thread's
  // slot_pool::here()).
  void assign_bytes(const T* first, size_type n, slot_pool::Local& pool) {
    release(pool);
    if (n == 0) return;
    if (n == 1) {
      // The usual single item: a slot and a copy of known size, which needs no call.
      bits_ = reinterpret_cast<uintptr_t>(slot_pool::allocate(sizeof(T), pool)) | kOneSlot |
              kSlotUsed;
      std::memcpy(static_cast<void*>(items()), static_cast<const void*>(first), sizeof(T));
      return;
    }
    // A block of exactly n, made here: nothing is in it to move.
    char* block = static_cast<char*>(slot_pool::allocate(block_bytes(n), pool));
    *reinterpret_cast<Header*>(block) = Header{static_cast<uint32_t>(n), static_cast<uint32_t>(n)};
    bits_ = reinterpret_cast<uintptr_t>(block + offset());
    std::memcpy(static_cast<void*>(items()), static_cast<const void*>(first), n * sizeof(T));
  }

  friend bool operator==(const LazyVector& a, const LazyVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const LazyVector& a, const LazyVector& b) { return !(a == b); }
  template <class U>
  friend bool operator==(const LazyVector& a, const std::vector<U>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  template <class U>
  friend bool operator!=(const LazyVector& a, const std::vector<U>& b) {
    return !(a == b);
  }

 private:
  struct Header {
    uint32_t size;
    uint32_t capacity;
  };
  // The items start this far into the block, aligned for T (a function: T may be incomplete
  // where the class is named).
  static constexpr std::size_t offset() {
    return (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
  }

  // The bytes of a block of room for n > 1 items.
  static std::size_t block_bytes(std::size_t n) { return offset() + n * sizeof(T); }

  // The low bits of bits_ (blocks are at least 8-byte aligned): kOneSlot marks a block of room
  // for one item and nothing else, kSlotUsed that it holds the item.
  // kBorrowed that the items are another vector's.
  static constexpr uintptr_t kOneSlot = 1;
  static constexpr uintptr_t kSlotUsed = 2;
  static constexpr uintptr_t kBorrowed = 4;
  static constexpr uintptr_t kMarks = kOneSlot | kSlotUsed | kBorrowed;

  bool one_slot() const { return (bits_ & kOneSlot) != 0; }
  T* items() const { return reinterpret_cast<T*>(bits_ & ~kMarks); }
  // The items, copied into a block of this vector's own first when they are borrowed.
  T* own() {
    if ((bits_ & kBorrowed) != 0) [[unlikely]] {
      own_copies();
    }
    return items();
  }
  [[gnu::noinline]] void own_copies() {
    LazyVector made(*this);
    bits_ = made.bits_;
    made.bits_ = 0;
  }
  Header* header() const {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(items()) - offset());
  }
  void set_size(size_type n) {
    if (one_slot()) {
      bits_ = n != 0 ? bits_ | kSlotUsed : bits_ & ~kSlotUsed;
    } else {
      header()->size = static_cast<uint32_t>(n);
    }
  }

  // Moves the items into a block of exactly n (n >= size()).
  void regrow(size_type n) {
    static_assert(std::is_nothrow_move_constructible_v<T>, "items move when the block grows");
    static_assert(alignof(T) <= 8, "blocks are slots of the pool, 8-aligned");
    const size_type count = size();
    uintptr_t made;
    if (n == 1) {
      made = reinterpret_cast<uintptr_t>(slot_pool::allocate(sizeof(T))) | kOneSlot;
    } else {
      char* block = static_cast<char*>(slot_pool::allocate(block_bytes(n)));
      *reinterpret_cast<Header*>(block) = Header{0, static_cast<uint32_t>(n)};
      made = reinterpret_cast<uintptr_t>(block + offset());
    }
    std::uninitialized_move(begin(), end(), reinterpret_cast<T*>(made & ~kMarks));
    release();
    bits_ = made;
    set_size(count);
  }

  // The empty case inline: most lists released (a token's, a reading's) hold nothing.
  void release() {
    if (bits_ != 0) release_block();
  }
  // A borrower lets go without touching the items, nor the thread's pool (a reach of it is a
  // call, and most tokens let go of borrowed readings).
  void release_block() {
    if (borrowed()) {
      bits_ = 0;
      return;
    }
    release_block(slot_pool::here());
  }
  void release_block(slot_pool::Local& pool) {
    if (borrowed()) {
      bits_ = 0;
      return;
    }
    std::destroy(items(), items() + size());
    free_block(pool);
  }
  // Gives the block back without destroying the items (none for a borrower).
  void free_block(slot_pool::Local& pool) {
    if (borrowed()) {
      bits_ = 0;
      return;
    }
    if (one_slot()) {
      slot_pool::release(items(), sizeof(T), pool);
    } else {
      slot_pool::release(header(), block_bytes(header()->capacity), pool);
    }
    bits_ = 0;
  }

  uintptr_t bits_ = 0;
};

}  // namespace norvik
}  // namespace jov
