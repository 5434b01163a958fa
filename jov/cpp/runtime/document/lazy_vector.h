// A vector that costs one pointer while empty and one heap block (its size and capacity in
// front of the items) once it holds something: the document keeps millions of small lists
// (reading attributes, compound parts, rule ids, property names), most empty or of one item.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace jov {
namespace norvik {

// Copies are deep; moves keep the elements where they are. T must be nothrow movable. Like a
// vector, any insertion may move the items, and references to items at or after an erased
// one are invalidated. Thread-compatible: one thread at a time.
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
      std::uninitialized_copy(other.begin(), other.end(), items_);
    } catch (...) {
      release();
      throw;
    }
    header()->size = static_cast<uint32_t>(other.size());
  }
  LazyVector(LazyVector&& other) noexcept : items_(std::exchange(other.items_, nullptr)) {}
  ~LazyVector() { release(); }

  LazyVector& operator=(const LazyVector& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  LazyVector& operator=(LazyVector&& other) noexcept {
    if (this != &other) {
      release();
      items_ = std::exchange(other.items_, nullptr);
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

  bool empty() const { return size() == 0; }
  size_type size() const { return items_ ? header()->size : 0; }
  size_type capacity() const { return items_ ? header()->capacity : 0; }

  T* begin() { return items_; }
  T* end() { return items_ + size(); }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size(); }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](size_type i) { return items_[i]; }
  const T& operator[](size_type i) const { return items_[i]; }
  T& front() { return items_[0]; }
  T& back() { return items_[size() - 1]; }
  const T& front() const { return items_[0]; }
  const T& back() const { return items_[size() - 1]; }

  // Makes room for n items without moving them again (the block holds exactly n then).
  void reserve(size_type n) {
    if (n > capacity()) regrow(n);
  }

  // Lets go of the room beyond the items (all of the block when there are none).
  void shrink_to_fit() {
    if (empty()) {
      release();
    } else if (capacity() > size()) {
      regrow(size());
    }
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // The new item is made before the old ones move: args may refer to one of them.
      T item(std::forward<Args>(args)...);
      regrow(size() == 0 ? 1 : 2 * size());
      new (end()) T(std::move(item));
    } else {
      new (end()) T(std::forward<Args>(args)...);
    }
    ++header()->size;
    return back();
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }

  // Inserts item before position; returns the inserted item's position.
  iterator insert(const_iterator position, T item) {
    const difference_type at = position - begin();
    if (at == static_cast<difference_type>(size())) return &emplace_back(std::move(item));
    if (size() == capacity()) regrow(2 * size());
    new (end()) T(std::move(back()));
    std::move_backward(begin() + at, end() - 1, end());
    ++header()->size;
    begin()[at] = std::move(item);
    return begin() + at;
  }

  // Removes [first, last); returns the position after the removed items.
  iterator erase(const_iterator first, const_iterator last) {
    T* from = begin() + (first - begin());
    T* to = begin() + (last - begin());
    if (from == to) return from;
    T* kept_end = std::move(to, end(), from);
    std::destroy(kept_end, end());
    header()->size = static_cast<uint32_t>(kept_end - begin());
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

  friend bool operator==(const LazyVector& a, const LazyVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const LazyVector& a, const LazyVector& b) { return !(a == b); }
  friend bool operator==(const LazyVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const LazyVector& a, const std::vector<T>& b) { return !(a == b); }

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

  Header* header() const {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(items_) - offset());
  }

  // Moves the items into a block of exactly n (n >= size()).
  void regrow(size_type n) {
    static_assert(std::is_nothrow_move_constructible_v<T>, "items move when the block grows");
    static_assert(alignof(T) <= alignof(std::max_align_t), "the block is plainly aligned");
    void* block = ::operator new(offset() + n * sizeof(T));
    T* items = reinterpret_cast<T*>(static_cast<char*>(block) + offset());
    const size_type count = size();
    std::uninitialized_move(begin(), end(), items);
    release();
    items_ = items;
    *header() = Header{static_cast<uint32_t>(count), static_cast<uint32_t>(n)};
  }

  void release() {
    if (!items_) return;
    std::destroy(begin(), end());
    ::operator delete(header());
    items_ = nullptr;
  }

  T* items_ = nullptr;
};

}  // namespace norvik
}  // namespace jov
