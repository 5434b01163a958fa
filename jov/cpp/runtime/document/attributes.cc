// Attribute lists, concept attribute stores, their printers and formatted-value resolution.
#include "runtime/document/attributes.h"

#include <algorithm>
#include <set>

#include "runtime/document/quoted_string.h"
#include "runtime/document/value_filter.h"

namespace jov {
namespace norvik {

// Keeps attribute pairs in lists sorted by key and lets several concepts hold one shared list
// beside their own. Attributes::add maintains the order that the binary-search lookups depend on,
// while has and get_value scan and so also work on unsorted parser results. A concept looks in its
// own list first, then in the shared one; the share functions move pairs from the first to the
// second. Formatted values are resolved in place, and those left without text are dropped.
const std::string notfound;
const std::string empty_value;

namespace {

bool is_internal(const std::string& key) { return !key.empty() && key[0] == '_'; }

// Finds the first pair whose key is not less than the given one. The list must be sorted by key,
// or the binary search can miss a key that is present.
Attributes::const_iterator lower_bound_key(const Attributes::container_type& values,
                                           const std::string& key) {
  return std::lower_bound(
      values.begin(), values.end(), key,
      [](const AttributePair& pair, const std::string& k) { return pair.first < k; });
}

void remove_keys(Attributes& attributes, const std::set<std::string>& keys) {
  auto& values = attributes.values();
  values.erase(
      std::remove_if(values.begin(), values.end(),
                     [&keys](const AttributePair& pair) { return keys.count(pair.first) != 0; }),
      values.end());
}

}  // namespace

// A key may carry several values, but each text once. The loop walks the key's run and leaves the
// iterator just past it, so a new value lands behind the older ones. With a=1, a=2, b=1, adding
// a=2 returns 0, while a=3 goes in before b=1 and returns 1.
unsigned Attributes::add(const AttributePair& pair) {
  // The search yields a const iterator; its distance from the start converts it into a mutable
  // one.
  auto it = values_.begin() + (lower_bound_key(values_, pair.first) - values_.cbegin());
  const std::string& text = raw_string(pair.second);
  for (; it != values_.end() && it->first == pair.first; ++it) {
    if (raw_string(it->second) == text) return 0;
  }
  values_.insert(it, pair);
  return 1;
}

unsigned Attributes::add(const std::string& key, const std::string& value) {
  return add(AttributePair(key, value));
}

unsigned Attributes::add(const Attributes& other) {
  if (&other == this) return 0;  // every pair is present already
  unsigned added = 0;
  for (const AttributePair& pair : other.values_) added += add(pair);
  return added;
}

bool Attributes::has_attribute(const std::string& key) const {
  auto it = lower_bound_key(values_, key);
  return it != values_.end() && it->first == key;
}

const std::string& Attributes::get_attribute(const std::string& key) const {
  const std::string* text = find_attribute(key);
  return text != nullptr ? *text : notfound;
}

// Gives the key's first value. nullptr marks a missing key, so callers can tell it from a key
// whose text is empty.
const std::string* Attributes::find_attribute(const std::string& key) const {
  auto it = lower_bound_key(values_, key);
  if (it == values_.end() || it->first != key) return nullptr;
  return &to_string(it->second);
}

void Attributes::remove_attributes(const std::string& key) {
  values_.erase(std::remove_if(values_.begin(), values_.end(),
                               [&key](const AttributePair& pair) { return pair.first == key; }),
                values_.end());
}

void Attributes::remove_key(const std::string& key) { remove_attributes(key); }

Attributes::iterator Attributes::erase(iterator position) { return values_.erase(position); }

void Attributes::remove_attribute(const std::string& key, const std::string& pattern) {
  remove_attribute_if(key, get_attribute_filter(pattern));
}

void Attributes::remove_attribute_if(const std::string& key, const ValueFilter& filter) {
  values_.erase(std::remove_if(values_.begin(), values_.end(),
                               [&](const AttributePair& pair) {
                                 // The key is compared first, so the filter runs only on values of
                                 // that key.
                                 return pair.first == key && filter(to_string(pair.second));
                               }),
                values_.end());
}

bool ConceptAttributes::has_attribute(const std::string& key) const {
  return own.has_attribute(key) || (shared && shared->has_attribute(key));
}

const std::string& ConceptAttributes::get_attribute(const std::string& key) const {
  if (const std::string* text = find_attribute(key)) return *text;
  // A shared set answers for the keys it lacks, as Attributes::get_attribute does.
  return shared ? notfound : empty_value;
}

// An own value hides the shared values of the same key; they are consulted only when the own list
// lacks it.
const std::string* ConceptAttributes::find_attribute(const std::string& key) const {
  if (const std::string* text = own.find_attribute(key)) return text;
  return shared ? shared->find_attribute(key) : nullptr;
}

// With prefer_shared the pair becomes visible to every concept holding the same shared list.
// Without such a list, or for a key starting with '_', it goes to the own list. Duplicates are
// checked only in the list that receives the pair.
unsigned ConceptAttributes::add(const AttributePair& pair, ConceptAttributeStoreType store) {
  if (store == prefer_shared && shared && !is_internal(pair.first)) return shared->add(pair);
  return own.add(pair);
}

unsigned ConceptAttributes::add(const std::string& key, const std::string& value,
                                ConceptAttributeStoreType store) {
  return add(AttributePair(key, value), store);
}

unsigned ConceptAttributes::add(const Attributes& attributes, ConceptAttributeStoreType store) {
  if (&attributes == &own || &attributes == shared.get()) {
    // Adding a set to itself changes nothing, and walking it while it grows is unsafe.
    const Attributes copy = attributes;
    // The copy has a different address from both lists, so this recursion goes one level deep.
    return add(copy, store);
  }
  unsigned added = 0;
  for (const AttributePair& pair : attributes) added += add(pair, store);
  return added;
}

void ConceptAttributes::remove_attribute(const std::string& key, const std::string& pattern) {
  const ValueFilter filter = get_attribute_filter(pattern);
  own.remove_attribute_if(key, filter);
  // The removal shows in every concept that holds this shared list.
  if (shared) shared->remove_attribute_if(key, filter);
}

void ConceptAttributes::share_from_this(Attributes& source) {
  if (!shared) shared = std::make_shared<Attributes>();
  // Without this return, each pair would be rejected as a duplicate and its key then removed,
  // emptying the shared list of all but its internal keys.
  if (&source == shared.get()) return;
  // Keys are collected first and removed after the loop, since erasing during the walk would
  // invalidate its iterators. From _x=1 and a=1, the source keeps just _x=1.
  std::set<std::string> moved;
  for (const AttributePair& pair : source) {
    if (is_internal(pair.first)) continue;
    shared->add(pair);
    moved.insert(pair.first);
  }
  remove_keys(source, moved);
}

void ConceptAttributes::share_from_this(ConceptAttributes& other, const KeyFilter& filter) {
  if (!shared) shared = std::make_shared<Attributes>();
  // Pairs the filter refuses are not carried over, and other loses sight of them once its pointer
  // is replaced below. The old list itself is not changed, so further holders still see it whole.
  if (other.shared && other.shared != shared) {
    for (const AttributePair& pair : *other.shared) {
      if (filter(pair.first)) shared->add(pair);
    }
  }
  std::set<std::string> moved;
  for (const AttributePair& pair : other.own) {
    if (is_internal(pair.first) || !filter(pair.first)) continue;
    shared->add(pair);
    moved.insert(pair.first);
  }
  remove_keys(other.own, moved);
  // From here on both concepts hold one list, so a later shared change made through either shows
  // in both.
  other.shared = shared;
}

void ConceptAttributes::share_from_this_uniq(ConceptAttributes& other) {
  if (!shared) shared = std::make_shared<Attributes>();
  if (other.shared && other.shared != shared) {
    for (const AttributePair& pair : *other.shared) {
      // Keys already present keep their values. The test runs for each pair, so when a=1 and a=2
      // arrive at a list without a, a=1 goes in and a=2 is then refused.
      if (!shared->has_attribute(pair.first)) shared->add(pair);
    }
  }
  std::set<std::string> moved;
  for (const AttributePair& pair : other.own) {
    if (is_internal(pair.first)) continue;
    if (!shared->has_attribute(pair.first)) shared->add(pair);
    // Recorded even when the pair was not added: the value already shared wins and other's own
    // value is discarded.
    moved.insert(pair.first);
  }
  remove_keys(other.own, moved);
  other.shared = shared;
}

std::ostream& operator<<(std::ostream& os, const Attributes& attributes) {
  for (const AttributePair& pair : attributes) {
    os << pair.first << '=' << to_string(pair.second) << ';';
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const ConceptAttributes& attributes) {
  os << attributes.own;
  if (attributes.shared) os << *attributes.shared;
  return os;
}

// The prefix tells where a pair is stored: "l:" for the own list, "s:" for the shared one.
std::ostream& operator<<(std::ostream& os, const print_verbose& verbose) {
  for (const AttributePair& pair : verbose.attributes.own) {
    os << "l:" << pair.first << ':' << to_string(pair.second) << ';';
  }
  if (verbose.attributes.shared) {
    for (const AttributePair& pair : *verbose.attributes.shared) {
      os << "s:" << pair.first << ':' << to_string(pair.second) << ';';
    }
  }
  return os;
}

// Writes one object in which each run of equal keys becomes an array, so own pairs a=1, a=2, b=3
// give the shape {a:[1,2],b:[3]}. Grouping relies on equal keys being adjacent, as they are in a
// sorted list.
void to_json(JsonText& out, const ConceptAttributes& attributes, const KeyFilter& filter) {
  // Null until the first pair is written; afterwards it also means that an array is still open. It
  // points into the lists, which must not change during the writing.
  const std::string* last_key = nullptr;
  auto write_value = [&](const AttributePair& pair) {
    const std::string& value = to_string(pair.second);
    out.string(value.data(), value.size());
  };
  auto write = [&](const Attributes& set) {
    for (const AttributePair& pair : set) {
      if (!filter(pair.first)) continue;
      if (last_key != nullptr && *last_key == pair.first) {
        out.put(',');
        write_value(pair);
        continue;
      }
      // An array is closed only when the next key turns up, so the last one is closed after both
      // lists; if nothing passed the filter, the result is just {}.
      if (last_key != nullptr) out.put("],");
      last_key = &pair.first;
      out.string(pair.first.data(), pair.first.size());
      out.put(":[");
      write_value(pair);
    }
  };
  out.put('{');
  write(attributes.own);
  if (attributes.shared) write(*attributes.shared);
  if (last_key != nullptr) out.put(']');
  out.put('}');
}

void to_json(std::ostream& os, const ConceptAttributes& attributes, const KeyFilter& filter) {
  JsonText out(os);
  to_json(out, attributes, filter);
}

bool has(const Attributes& attributes, const std::string& key) {
  for (const AttributePair& pair : attributes) {
    if (pair.first == key) return true;
  }
  return false;
}

// Gives the first match in list order, which for parsed attributes is the order of the text.
const std::string& get_value(const Attributes& attributes, const std::string& key) {
  for (const AttributePair& pair : attributes) {
    if (pair.first == key) return to_string(pair.second);
  }
  return empty_string;
}

// Resolves what is still open and drops what stays without text. With allow_plugins false the
// resolver is not called, so every unresolved formatted value is removed.
void resolve_attributes(Attributes& attributes, bool allow_plugins, const FormatResolver& resolve) {
  bool replaced = false;
  for (AttributePair& pair : attributes) {
    auto* value = boost::any_cast<AttributeFormatValue>(&pair.second);
    // Plain strings and values resolved earlier are left alone, so a second run does not call the
    // resolver for them again.
    if (value == nullptr || !value->resolved.empty()) continue;
    if (allow_plugins) value->resolved = resolve(value->format);
    if (value->resolved.empty()) {
      // This assignment destroys the object that value points to, so value must not be used after
      // it. The pair is only marked here, because erasing it inside the loop would invalidate the
      // iteration.
      pair.second = AttributeFormatInvalidValue();
      replaced = true;
    }
  }
  if (!replaced) return;
  auto& values = attributes.values();
  // remove_if keeps the remaining pairs in their order, so a sorted list stays sorted.
  values.erase(std::remove_if(values.begin(), values.end(),
                              [](const AttributePair& pair) {
                                return pair.second.type() == typeid(AttributeFormatInvalidValue);
                              }),
               values.end());
}

}  // namespace norvik
}  // namespace jov
