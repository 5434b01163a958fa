// A non-owning intrusive doubly linked list: elements carry their own links (BaseHook), so
// linking and unlinking never allocate and iterators stay valid across insertions.
#pragma once

#include <cstddef>
#include <iterator>

namespace qel {
namespace common {

// The links of one list element; both null in a new element.
template <class T>
struct BaseHook {
  T* next = nullptr;
  T* prev = nullptr;
};

// The list never allocates and never deletes an element. All operations are constant time.
// Not thread-safe: a list and its elements belong to one thread at a time.
template <class T>
class RawPtrList {
 public:
  // A position in a list; the null position is the end.
  class RawPtrIterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    // operator* yields the pointer by value: adaptors that return `reference` (filters,
    // reverse iterators) would otherwise hand out a reference to a temporary.
    using reference = T*;

    RawPtrIterator() = default;
    explicit RawPtrIterator(T* element) : element_(element) {}

    T* operator*() const { return element_; }
    T* operator->() const { return element_; }
    T* get() const { return element_; }
    RawPtrIterator& operator++() {
      element_ = element_->next;
      return *this;
    }
    RawPtrIterator operator++(int) {
      RawPtrIterator old = *this;
      element_ = element_->next;
      return old;
    }
    RawPtrIterator& operator--() {
      element_ = element_->prev;
      return *this;
    }
    RawPtrIterator operator--(int) {
      RawPtrIterator old = *this;
      element_ = element_->prev;
      return old;
    }
    bool operator==(const RawPtrIterator& other) const { return element_ == other.element_; }
    bool operator!=(const RawPtrIterator& other) const { return element_ != other.element_; }

   private:
    T* element_ = nullptr;
  };
  using iterator = RawPtrIterator;
  using const_iterator = RawPtrIterator;

  RawPtrList() = default;
  RawPtrList(const RawPtrList&) = delete;
  RawPtrList& operator=(const RawPtrList&) = delete;

  // Appends e. The element's links are set afresh, so an unlinked element may be reinserted.
  void push_back(T* e) {
    e->next = nullptr;
    e->prev = _last;
    if (_last == nullptr) {
      _first = e;
    } else {
      _last->next = e;
    }
    _last = e;
  }

  // Links e immediately before pos; a null pos appends.
  void insert(T* pos, T* e) {
    if (pos == nullptr) {
      push_back(e);
      return;
    }
    e->prev = pos->prev;
    e->next = pos;
    if (pos->prev == nullptr) {
      _first = e;
    } else {
      pos->prev->next = e;
    }
    pos->prev = e;
  }
  void insert(RawPtrIterator pos, T* e) { insert(pos.get(), e); }

  // Takes e out of the list and returns it; e's own links are left as they were.
  T* unlink(T* e) {
    if (e == _last) _last = e->prev;
    if (e == _first) _first = e->next;
    if (e->prev != nullptr) e->prev->next = e->next;
    if (e->next != nullptr) e->next->prev = e->prev;
    return e;
  }

  // Moves `first` and every element after it in `from` to the end of this list; `first`
  // must be an element of `from`.
  void splice_back(RawPtrList& from, T* first) {
    T* const last = from._last;
    from._last = first->prev;
    if (first->prev == nullptr) {
      from._first = nullptr;
    } else {
      first->prev->next = nullptr;
    }
    first->prev = _last;
    if (_last == nullptr) {
      _first = first;
    } else {
      _last->next = first;
    }
    _last = last;
  }

  RawPtrIterator begin() const { return RawPtrIterator(_first); }
  RawPtrIterator end() const { return RawPtrIterator(); }
  T* front() const { return _first; }
  T* back() const { return _last; }
  T* first() const { return _first; }
  T* last() const { return _last; }
  bool empty() const { return _first == nullptr; }

 protected:
  T* _first = nullptr;
  T* _last = nullptr;
};

}  // namespace common
}  // namespace qel
