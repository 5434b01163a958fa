// The property names of a token: a sorted vector of unique strings with the set operations the
// stages use. A token holds a few properties at most, so a flat vector (one pointer while
// empty) costs a fraction of a tree set's nodes and keeps the same order (byte order) for every
// walk and printout. The names are a small set shared by all tokens, so each is interned.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/document/interned_text.h"
#include "runtime/document/lazy_vector.h"

namespace jov {
namespace norvik {

// Thread-compatible: one thread at a time. Iterators and references are invalidated by any
// insertion or erasure.
class TokenProperties {
 public:
  using container_type = LazyVector<InternedText>;
  using value_type = std::string;
  using const_iterator = container_type::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  TokenProperties() = default;
  TokenProperties(std::initializer_list<std::string> names) {
    for (const std::string& name : names) insert(name);
  }
  TokenProperties& operator=(std::initializer_list<std::string> names) {
    values_.clear();
    for (const std::string& name : names) insert(name);
    return *this;
  }

  // Adds name unless present; the iterator is the name's position, the bool whether it was added.
  std::pair<iterator, bool> insert(std::string name) {
    auto at = std::lower_bound(values_.begin(), values_.end(), name, before);
    if (at != values_.end() && *at == name) return {at, false};
    return {values_.insert(at, InternedText(name)), true};
  }
  // The same for a name already interned (a caller's constant): no table lookup, no string made.
  std::pair<iterator, bool> insert_interned(const InternedText& name) {
    auto at = std::lower_bound(values_.begin(), values_.end(), name.str(), before);
    if (at != values_.end() && *at == name) return {at, false};
    return {values_.insert(at, name), true};
  }
  template <class InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(std::string(*first));
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return insert(std::string(std::forward<Args>(args)...));
  }

  // Removes name; returns how many were removed (0 or 1).
  size_type erase(std::string_view name) {
    if (values_.empty()) return 0;  // most tokens hold no property
    const auto at = std::lower_bound(values_.begin(), values_.end(), name, before);
    if (at == values_.end() || at->str() != name) return 0;
    values_.erase(at);
    return 1;
  }
  // Removes the name at position; returns the position after it.
  iterator erase(iterator position) { return values_.erase(position); }

  // By view: the stages ask of every token whether it holds a constant name, and a string
  // made for each question cost more than the search.
  const_iterator find(std::string_view name) const {
    if (values_.empty()) return values_.end();
    const auto at = std::lower_bound(values_.begin(), values_.end(), name, before);
    return at != values_.end() && at->str() == name ? at : values_.end();
  }
  size_type count(std::string_view name) const { return find(name) != values_.end() ? 1 : 0; }

  // find and erase for a name already interned (a caller's constant), walked without a string
  // compare: two texts of the table are equal only when they are one entry, so the addresses
  // settle it unless one of them is owned (a full table). A token holds a few names at most.
  const_iterator find_interned(const InternedText& name) const {
    const const_iterator end = values_.end();
    for (const_iterator at = values_.begin(); at != end; ++at) {
      if (at->address() == name.address()) return at;
      if ((!at->shared() || !name.shared()) && at->str() == name.str()) return at;
    }
    return end;
  }
  size_type erase_interned(const InternedText& name) {
    const const_iterator at = find_interned(name);
    if (at == values_.end()) return 0;
    values_.erase(at);
    return 1;
  }

  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  bool empty() const { return values_.empty(); }
  size_type size() const { return values_.size(); }
  // Room for n names in one block: names added together grow it once.
  void reserve(size_type n) { values_.reserve(n); }
  void clear() { values_.clear(); }
  // The same, giving the room back to `pool` (the thread's slot_pool::here()).
  void clear(slot_pool::Local& pool) { values_.release(pool); }

  bool operator==(const TokenProperties& other) const { return values_ == other.values_; }
  bool operator!=(const TokenProperties& other) const { return values_ != other.values_; }
  // Against a tree set of names (both hold each name once, in byte order).
  bool operator==(const std::set<std::string>& other) const {
    return std::equal(values_.begin(), values_.end(), other.begin(), other.end());
  }
  bool operator!=(const std::set<std::string>& other) const { return !(*this == other); }

 private:
  // Compares the text in place: a name looked up is not added to the shared table.
  static bool before(const InternedText& a, std::string_view b) {
    return std::string_view(a.str()) < b;
  }

  container_type values_;  // sorted, unique
};

}  // namespace norvik
}  // namespace jov
