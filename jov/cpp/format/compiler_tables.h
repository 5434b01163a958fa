// The compiler's identifier tables, file map and concept definitions, with the JSON texts they
// are stored as (one row each in a domain file or its cache database).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "format/capture_group.h"

namespace jov {
namespace compiler {

// One identifier.
struct IdInfo {
  std::uint64_t id = 0;

  friend bool operator==(const IdInfo& a, const IdInfo& b) { return a.id == b.id; }
};

using KeyValueList = std::vector<std::pair<std::string, std::string>>;
// One attribute value of a concept definition: a text, one group, a list of groups, or a list
// of key/value pairs (in this order).
using AttributeValue = ast::node::AttributeValue;
// (attribute name, value) in insertion order; names may repeat.
using AttributeList = std::vector<std::pair<std::string, AttributeValue>>;

// The stream members write compact JSON (members in ascending byte order) and read one JSON
// value, replacing the whole content. Text that is not JSON throws the JSON library's parse
// error; JSON of the wrong shape leaves the table as it was (see each class). Writing a text
// that is not UTF-8 throws the JSON library's type error. Plain values: thread-compatible.

// Text key -> identifier. JSON: an object of numbers, "{}" when empty. A wrong shape is
// ignored silently.
class Id2Info : public std::map<std::string, IdInfo> {
 public:
  void ostream(std::ostream& out) const;
  void istream(std::istream& in);
};

// Text -> text. JSON: an object of strings, "null" when empty. A wrong shape prints
// "Invalid json stream StringStringMap" and the JSON library's message on standard output.
class StringStringMap : public std::map<std::string, std::string> {
 public:
  void ostream(std::ostream& out) const;
  void istream(std::istream& in);
};

// The identifiers of a rule's tokens and concepts with gap markers, in item order, plus a
// text. The list is the vector itself, so the JSON library treats it as an array. JSON: the
// list only, "[]" when empty. A wrong shape prints "Invalid json stream IDCollection" and the
// library's message on standard output; a good read also empties `text`.
class IDCollection : public std::vector<std::uint32_t> {
 public:
  void ostream(std::ostream& out) const;
  void istream(std::istream& in);

  std::string text;
};

// One cached lexicon entry: the entry text, the concept it annotates, the entry's second text
// (emitted as its output), the deterministic mark of the lexicon builder and the source line.
// Only the target, the second text and the mark have a JSON form.
struct EntryInfo {
  std::string text;
  ast::node::AssignCaptureGroup target;
  std::string second_text;
  bool deterministic = false;
  std::int32_t line = 0;

  friend bool operator==(const EntryInfo& a, const EntryInfo& b) {
    return a.text == b.text && a.target == b.target && a.second_text == b.second_text &&
           a.deterministic == b.deterministic && a.line == b.line;
  }
};

// Concept URI -> attribute list. JSON: an object of arrays of [name, value] pairs (null for an
// empty list), "null" when empty. A wrong shape prints "Invalid json stream
// AttributeCollectionMap" and the library's message on standard output.
class AttributeCollectionMap : public std::map<std::string, AttributeList> {
 public:
  void ostream(std::ostream& out) const;
  void istream(std::istream& in);
};

// One value read from a stream with formatted extraction (for a string: one word).
template <typename T>
struct StreamObjectInfo {
  T value{};

  void istream(std::istream& in) { in >> value; }
};

// JSON forms. The readers throw the JSON library's type or index error for a wrong shape.

// A number; integers are taken unchanged (negative ones wrap), fractions are cut toward zero.
void to_json(nlohmann::json& j, const IdInfo& id);
void from_json(const nlohmann::json& j, IdInfo& id);
void to_json(nlohmann::json& j, const StringStringMap& map);
void from_json(const nlohmann::json& j, StringStringMap& map);
void to_json(nlohmann::json& j, const AttributeCollectionMap& map);
void from_json(const nlohmann::json& j, AttributeCollectionMap& map);
// An array of numbers, each read as an IdInfo cut to 32 bits; `text` is not touched.
void to_json(nlohmann::json& j, const IDCollection& ids);
void from_json(const nlohmann::json& j, IDCollection& ids);
// [[uri, [[k, v], ...]], second text, mark]. The reader needs an array of at least three
// elements of those kinds and changes the entry (not its text and line) only when all were read.
void to_json(nlohmann::json& j, const EntryInfo& entry);
void from_json(const nlohmann::json& j, EntryInfo& entry);
// {"type":"AssignCaptureGroup","function":uri,"attributes":[[k,v],...]} ("attributes" only when
// there are some). The reader changes nothing unless "type" is "AssignCaptureGroup".
void to_json(nlohmann::json& j, const ast::node::AssignCaptureGroup& group);
void from_json(const nlohmann::json& j, ast::node::AssignCaptureGroup& group);
// {"type":"AttributeCollection","array":[[k,v],...]}. The reader changes nothing unless "type"
// is "AttributeCollection".
void to_json(nlohmann::json& j, const KeyValueList& pairs);
void from_json(const nlohmann::json& j, KeyValueList& pairs);
// The text form of the value as a JSON string; the reader takes a string as alternative 0.
void to_json(nlohmann::json& j, const AttributeValue& value);
void from_json(const nlohmann::json& j, AttributeValue& value);

// The text of alternative 0, "jov::compiler::ast::node::AssignCaptureGroup" for one group,
// "<T>" for the lists.
std::string to_variant_string(const AttributeValue& value);

struct attribute_to_string {
  std::string operator()(const std::string& text) const;
  std::string operator()(const ast::node::AssignCaptureGroup& group) const;
  std::string operator()(const std::vector<ast::node::AssignCaptureGroup>& groups) const;
  std::string operator()(const KeyValueList& pairs) const;
};

// The form of a value inside an AttributeCollectionMap.
struct attribute_to_json {
  nlohmann::json operator()(const std::string& text) const;
  nlohmann::json operator()(const ast::node::AssignCaptureGroup& group) const;
  nlohmann::json operator()(const std::vector<ast::node::AssignCaptureGroup>& groups) const;
  nlohmann::json operator()(const KeyValueList& pairs) const;
};

// Appends the pairs that one stored attribute value reads as: a string, a group, one pair per
// group of a group list, a pair list; arrays element by element; anything else adds nothing.
void add_attribute_object(const std::string& name, const nlohmann::json& value,
                          AttributeList& list);

}  // namespace compiler
}  // namespace jov
