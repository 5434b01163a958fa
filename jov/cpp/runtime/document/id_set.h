// A sorted set of 32-bit ids in one pointer while empty: each sentence keeps two (the rule
// input ids its annotations carry), and a tree set paid 48 bytes each plus a node per id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>

#include "runtime/document/lazy_vector.h"

namespace jov {
namespace norvik {

// Ascending, without duplicates. Thread-compatible: one thread at a time. Iterators are
// invalidated by any insertion.
class IdSet {
 public:
  using value_type = uint32_t;
  using const_iterator = const uint32_t*;
  using iterator = const_iterator;
  using size_type = std::size_t;

  IdSet() = default;
  IdSet(std::initializer_list<uint32_t> ids) { assign(ids.begin(), ids.end()); }
  IdSet(const std::set<uint32_t>& ids) { assign(ids.begin(), ids.end()); }  // NOLINT
  IdSet& operator=(std::initializer_list<uint32_t> ids) {
    assign(ids.begin(), ids.end());
    return *this;
  }
  IdSet& operator=(const std::set<uint32_t>& ids) {
    assign(ids.begin(), ids.end());
    return *this;
  }

  std::pair<const_iterator, bool> insert(uint32_t id) {
    const uint32_t* at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at != ids_.end() && *at == id) return {at, false};
    return {ids_.insert(at, id), true};
  }
  size_type count(uint32_t id) const {
    return std::binary_search(ids_.begin(), ids_.end(), id) ? 1 : 0;
  }
  bool empty() const { return ids_.empty(); }
  size_type size() const { return ids_.size(); }
  void clear() { ids_.clear(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

  friend bool operator==(const IdSet& a, const IdSet& b) { return a.ids_ == b.ids_; }
  friend bool operator!=(const IdSet& a, const IdSet& b) { return !(a == b); }
  friend bool operator==(const IdSet& a, const std::set<uint32_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const IdSet& a, const std::set<uint32_t>& b) { return !(a == b); }

 private:
  template <class It>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) insert(*first);
  }

  LazyVector<uint32_t> ids_;
};

}  // namespace norvik
}  // namespace jov
