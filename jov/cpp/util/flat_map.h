// Ordered maps kept as one sorted vector of pairs: flat_multimap (keys may repeat) and flat_map
// (unique keys). Made for tables filled in increasing key order, where an insert at the end is
// an append; an insert elsewhere moves the later entries and costs linear time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace jov {

namespace detail {

// The lookups shared by both maps. Iteration is in key order and read-only: a changed key would
// break the order. Thread-compatible: one writer, or any number of readers.
template <class Key, class T>
class flat_map_base {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using container_type = std::vector<value_type>;
  using size_type = typename container_type::size_type;
  using const_iterator = typename container_type::const_iterator;
  using iterator = const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(size_type n) { entries_.reserve(n); }

  // The first entry whose key is not below `key`, and the first whose key is above it.
  const_iterator lower_bound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& e, const Key& k) { return e.first < k; });
  }
  const_iterator upper_bound(const Key& key) const {
    return std::upper_bound(entries_.begin(), entries_.end(), key,
                            [](const Key& k, const value_type& e) { return k < e.first; });
  }
  std::pair<const_iterator, const_iterator> equal_range(const Key& key) const {
    return {lower_bound(key), upper_bound(key)};
  }
  // The first entry with `key`, or end().
  const_iterator find(const Key& key) const {
    const_iterator it = lower_bound(key);
    return it != entries_.end() && !(key < it->first) ? it : entries_.end();
  }
  size_type count(const Key& key) const {
    const auto range = equal_range(key);
    return static_cast<size_type>(range.second - range.first);
  }

  friend bool operator==(const flat_map_base& a, const flat_map_base& b) {
    return a.entries_ == b.entries_;
  }
  friend bool operator!=(const flat_map_base& a, const flat_map_base& b) { return !(a == b); }

 protected:
  const_iterator place(const_iterator at, value_type&& entry) {
    if (at == entries_.end()) {
      entries_.push_back(std::move(entry));
      return std::prev(entries_.end());
    }
    return entries_.insert(at, std::move(entry));
  }

  container_type entries_;
};

}  // namespace detail

// An ordered multimap: an entry goes after the entries with the same key, as in std::multimap.
template <class Key, class T>
class flat_multimap : public detail::flat_map_base<Key, T> {
  using base = detail::flat_map_base<Key, T>;

 public:
  using typename base::const_iterator;
  using typename base::value_type;

  const_iterator insert(value_type entry) {
    const Key& key = entry.first;
    if (this->entries_.empty() || !(key < this->entries_.back().first)) {
      return this->place(this->end(), std::move(entry));
    }
    return this->place(this->upper_bound(key), std::move(entry));
  }
  template <class... Args>
  const_iterator emplace(Args&&... args) {
    return insert(value_type(std::forward<Args>(args)...));
  }
  // Inserts as close as the order allows to the place right before `hint`: there, or at the
  // end of the equal keys nearest to it.
  template <class... Args>
  const_iterator emplace_hint(const_iterator hint, Args&&... args) {
    value_type entry(std::forward<Args>(args)...);
    const Key& key = entry.first;
    if (hint != this->end() && hint->first < key) {
      return this->place(this->lower_bound(key), std::move(entry));
    }
    if (hint != this->begin() && key < std::prev(hint)->first) {
      return this->place(this->upper_bound(key), std::move(entry));
    }
    return this->place(hint, std::move(entry));
  }
};

// An ordered map with unique keys: inserting a key already present leaves the present entry.
template <class Key, class T>
class flat_map : public detail::flat_map_base<Key, T> {
  using base = detail::flat_map_base<Key, T>;

 public:
  using typename base::const_iterator;
  using typename base::value_type;

  // The entry with the key and whether it was inserted.
  std::pair<const_iterator, bool> insert(value_type entry) {
    const Key& key = entry.first;
    if (this->entries_.empty() || this->entries_.back().first < key) {
      return {this->place(this->end(), std::move(entry)), true};
    }
    const_iterator at = this->lower_bound(key);
    if (at != this->end() && !(key < at->first)) return {at, false};
    return {this->place(at, std::move(entry)), true};
  }
  template <class... Args>
  std::pair<const_iterator, bool> emplace(Args&&... args) {
    return insert(value_type(std::forward<Args>(args)...));
  }
  // As insert, trying the place right before `hint` first; returns the entry with the key.
  template <class... Args>
  const_iterator emplace_hint(const_iterator hint, Args&&... args) {
    value_type entry(std::forward<Args>(args)...);
    const Key& key = entry.first;
    const bool after_previous = hint == this->begin() || std::prev(hint)->first < key;
    if (after_previous && (hint == this->end() || key < hint->first)) {
      return this->place(hint, std::move(entry));
    }
    return insert(std::move(entry)).first;
  }
};

}  // namespace jov
