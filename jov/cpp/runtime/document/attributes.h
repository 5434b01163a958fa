// Attribute lists (Attributes) and the two-level attribute store of a concept
// (ConceptAttributes: own pairs plus a set shared with other concepts), with their text and
// JSON forms and the resolution of formatted values.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/document/attribute_value.h"

namespace jov {
namespace norvik {

// A predicate on attribute keys; true lets the key through.
using KeyFilter = std::function<bool(const std::string&)>;
// A predicate on value texts; true lets the value through.
using ValueFilter = std::function<bool(const std::string&)>;

// A list of attribute pairs. Pairs added through add() stay ordered by key (byte order), with
// the values of one key together in the order added, and never hold the same key and value
// twice. Thread-compatible: one thread at a time.
class Attributes {
 public:
  using container_type = std::vector<AttributePair>;
  using iterator = container_type::iterator;
  using const_iterator = container_type::const_iterator;

  // Inserts the pair after the last pair of its key; returns 1, or 0 (nothing changed) when
  // the key already holds a value with the same raw text.
  unsigned add(const AttributePair& pair);
  unsigned add(const std::string& key, const std::string& value);
  // Adds every pair of other in its order; returns how many were added.
  unsigned add(const Attributes& other);

  // Binary search: meaningful for lists built with add().
  bool has_attribute(const std::string& key) const;
  // The text of the first value of key; `notfound` ("") when the key is absent.
  const std::string& get_attribute(const std::string& key) const;
  // The same text, or null when the key is absent: one search where has_attribute and
  // get_attribute take two.
  const std::string* find_attribute(const std::string& key) const;

  // Remove every pair of key; the others keep their order.
  void remove_attributes(const std::string& key);
  void remove_key(const std::string& key);
  // Removes the pair at position; returns the position after it.
  iterator erase(iterator position);
  // Removes every pair of key whose value text passes the value filter made from pattern: a
  // regex between slashes, else the literal text. Throws the regex error for a bad pattern.
  void remove_attribute(const std::string& key, const std::string& pattern);
  // Removes every pair of key whose value text passes filter.
  void remove_attribute_if(const std::string& key, const ValueFilter& filter);

  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  iterator begin() { return values_.begin(); }
  iterator end() { return values_.end(); }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  void clear() { values_.clear(); }

  // The pairs themselves. The attribute text parsers append to it in text order, without the
  // ordering and uniqueness that add() keeps.
  container_type& values() { return values_; }
  const container_type& values() const { return values_; }

 private:
  container_type values_;
};

// Where an add goes: `prefer_shared` into the shared set when there is one and the key does
// not begin with "_", else into the own pairs; `own_only` always into the own pairs.
enum ConceptAttributeStoreType { prefer_shared = 0, own_only = 1 };

// The attribute store of one concept. Keys that begin with "_" are internal: they stay in
// `own` and never enter or leave a shared set. Thread-compatible; a shared set is held by
// shared pointers and outlives the stores that drop it in any order.
class ConceptAttributes {
 public:
  // The key filter that passes every key.
  static bool CAFT_None(const std::string&) { return true; }

  // True when the own pairs or the shared set have the key.
  bool has_attribute(const std::string& key) const;
  // The first own value of key, else the first shared one; "" when neither has it.
  const std::string& get_attribute(const std::string& key) const;
  // The same value, or null when neither has the key.
  const std::string* find_attribute(const std::string& key) const;

  // As Attributes::add, routed pair by pair by store; each returns the number added.
  unsigned add(const AttributePair& pair, ConceptAttributeStoreType store);
  unsigned add(const std::string& key, const std::string& value, ConceptAttributeStoreType store);
  unsigned add(const Attributes& attributes, ConceptAttributeStoreType store);

  // Attributes::remove_attribute on the own pairs, then on the shared set.
  void remove_attribute(const std::string& key, const std::string& pattern);

  // Creates the shared set when absent and moves into it every non-internal pair of source:
  // the pairs are added, then their keys are removed from source.
  void share_from_this(Attributes& source);
  // Creates the shared set when absent; adds the pairs of other's shared set and the
  // non-internal own pairs of other whose keys pass filter; removes those keys from other's
  // own pairs; then other uses this store's shared set (dropping its previous one).
  void share_from_this(ConceptAttributes& other, const KeyFilter& filter);
  // As the filter form without a filter, except that a pair is added only when the shared set
  // lacks its key (the first value of each key wins).
  void share_from_this_uniq(ConceptAttributes& other);

  Attributes own;
  std::shared_ptr<Attributes> shared;
};

// A store whose shared set exists (empty) from the start; the instance stores make them.
class SharedAttributes : public ConceptAttributes {
 public:
  SharedAttributes() { shared = std::make_shared<Attributes>(); }
};

// Prints a store in the verbose form: "l:" key ":" value ";" per own pair, then "s:" ... per
// shared pair.
struct print_verbose {
  explicit print_verbose(const ConceptAttributes& a) : attributes(a) {}
  const ConceptAttributes& attributes;
};

// Empty strings answered for missing keys; they live for the whole process.
extern const std::string notfound;     // by Attributes::get_attribute
extern const std::string empty_value;  // by ConceptAttributes::get_attribute

// key "=" value ";" for every pair, nothing between pairs.
std::ostream& operator<<(std::ostream& os, const Attributes& attributes);
// The own pairs, then the shared ones, in the form above.
std::ostream& operator<<(std::ostream& os, const ConceptAttributes& attributes);
std::ostream& operator<<(std::ostream& os, const print_verbose& verbose);

// Writes the store as one JSON object of arrays of value texts, own pairs first, skipping keys
// that filter rejects. Consecutive pairs with one key share an array; a key met again later
// opens a second member of that name.
void to_json(std::ostream& os, const ConceptAttributes& attributes, const KeyFilter& filter);
class JsonText;
// The same, staged into a document writer's text.
void to_json(JsonText& out, const ConceptAttributes& attributes, const KeyFilter& filter);

// Linear walks that do not rely on order (parsed attribute texts are unordered).
// True when some pair has the key.
bool has(const Attributes& attributes, const std::string& key);
// The text of the first pair with the key; `empty_string` when there is none.
const std::string& get_value(const Attributes& attributes, const std::string& key);

// The plugin call behind a formatted value: the resolved text of a format text, "" when it
// stays unresolved.
using FormatResolver = std::function<std::string(const std::string& format_text)>;

// Resolves every formatted value of the list: a resolved value is kept; otherwise, when
// allow_plugins, resolve fills it; a value still empty becomes AttributeFormatInvalidValue,
// and when any did, those pairs are removed (the others keep their order). Other values are
// not touched. Exceptions of resolve pass through.
void resolve_attributes(Attributes& attributes, bool allow_plugins, const FormatResolver& resolve);

}  // namespace norvik
}  // namespace jov
