// JSON forms and stream members of the compiler tables.
#include "format/compiler_tables.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "util/output.h"

namespace jov {
namespace compiler {

using nlohmann::json;
using ast::node::AssignCaptureGroup;

namespace {

// Turns the compiler's tables into compact JSON text and back. Reading goes from a stream through
// read_table, which parses one value, lets a from_json overload fill a fresh table and swaps it in
// only on success, so a refused shape never leaves a half-filled table. Attribute values are
// stored as objects carrying a type tag, and add_attribute_object picks the variant alternative
// from that tag. A group has two JSON forms, this namespace's tagged object and the array form of
// ast::node, so calls that convert a group name the namespace they mean.
constexpr char kGroupType[] = "AssignCaptureGroup";
// Writers and readers share these tags. After a change to one, values already stored with the old
// tag match no branch of add_attribute_object and are dropped without an error.
constexpr char kGroupListType[] = "vector<AssignCaptureGroup>";
constexpr char kPairListType[] = "AttributeCollection";

// False for a value that is no object too, since find() then returns end(); callers need no check
// of their own.
bool has_type(const json& j, const char* type) {
  const auto it = j.find("type");
  return it != j.end() && *it == type;
}

// Reads one JSON value and hands a fresh table to `convert`; a wrong shape (type or index
// error) is reported through `on_shape_error` and keeps `table` as it was. Returns whether the
// table was replaced.
template <typename Table, typename Convert, typename OnError>
bool read_table(std::istream& in, Table& table, Convert convert, OnError on_shape_error) {
  // Parsing stays outside the try block, so a parse error reaches the caller instead of
  // on_shape_error, with the table still untouched.
  json j;
  in >> j;
  Table fresh;
  try {
    convert(j, fresh);
  } catch (const json::type_error& e) {
    on_shape_error(e);
    return false;
  } catch (const json::out_of_range& e) {
    on_shape_error(e);
    return false;
  }
  // For IDCollection this is the vector's own swap, which exchanges the identifiers but not the
  // text member.
  table.swap(fresh);
  return true;
}

void print_shape_error(const char* type, const std::exception& e) {
  output::out() << "Invalid json stream " << type << e.what() << std::endl;
}

}  // namespace

void to_json(json& j, const IdInfo& id) { j = id.id; }

void from_json(const json& j, IdInfo& id) {
  if (j.is_number_unsigned()) {
    id.id = j.get<std::uint64_t>();
  } else if (j.is_number_integer()) {
    // A negative number wraps modulo 2^64: -1 becomes 18446744073709551615.
    id.id = static_cast<std::uint64_t>(j.get<std::int64_t>());
  } else if (j.is_number_float()) {
    // Cut toward zero like an integer conversion; values no 64-bit integer holds are refused
    // rather than converted with undefined behaviour.
    const double value = std::trunc(j.get<double>());
    // Both limits are powers of two that a double holds exactly, hence the strict upper comparison
    // below. 2.9 gives 2, -2.9 is cut to -2 and wraps to 18446744073709551614, and -0.5 becomes
    // negative zero, which takes the second branch and gives 0. NaN fails both tests and is
    // refused.
    if (value >= -9223372036854775808.0 && value < 0) {
      id.id = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else if (value >= 0 && value < 18446744073709551616.0) {
      id.id = static_cast<std::uint64_t>(value);
    } else {
      // Thrown as the library's own type error because read_table catches just that and
      // out_of_range; another exception type would escape the stream readers.
      throw json::type_error::create(302, "number out of range of an identifier", &j);
    }
  } else {
    throw json::type_error::create(302, std::string("type must be number, but is ") +
                                            j.type_name(), &j);
  }
}

void to_json(json& j, const StringStringMap& map) {
  // Starts as null and becomes an object with the first key, so an empty map is written as null.
  // The reader accepts that, as iterating null yields no members.
  j = nullptr;
  for (const auto& [key, value] : map) j[key] = value;
}

void from_json(const json& j, StringStringMap& map) {
  for (const auto& member : j.items()) {
    if (!member.value().is_string()) {
      throw json::type_error::create(
          302, std::string("type must be string, but is ") + member.value().type_name(),
          &member.value());
    }
    map.emplace(member.key(), member.value().get<std::string>());
  }
}

void to_json(json& j, const AssignCaptureGroup& group) {
  j = json::object();
  j["type"] = kGroupType;
  j["function"] = group.uri();
  if (!group.attributes().empty()) j["attributes"] = group.attributes();
}

// Expects an empty group: when "attributes" is absent the pairs already in the target stay, and
// the URI is set before the attributes are read, so a failure there leaves it changed.
void from_json(const json& j, AssignCaptureGroup& group) {
  if (!has_type(j, kGroupType)) return;
  group.uri() = j.at("function").get<std::string>();
  const auto attributes = j.find("attributes");
  if (attributes != j.end()) group.attributes() = attributes->get<KeyValueList>();
}

void to_json(json& j, const KeyValueList& pairs) {
  j = json::object();
  j["type"] = kPairListType;
  j["array"] = pairs.empty() ? json::array() : json(pairs);
}

void from_json(const json& j, KeyValueList& pairs) {
  if (!has_type(j, kPairListType)) return;
  const auto array = j.find("array");
  pairs = array == j.end() ? KeyValueList() : array->get<KeyValueList>();
}

// These texts are lossy for the three other alternatives: a group written this way reads back as a
// plain string. Storage in a concept map goes through attribute_to_json instead. std::visit needs
// both visitors to accept every alternative, so a new one requires an overload in each.
std::string attribute_to_string::operator()(const std::string& text) const { return text; }
std::string attribute_to_string::operator()(const AssignCaptureGroup&) const {
  return "jov::compiler::ast::node::AssignCaptureGroup";
}
std::string attribute_to_string::operator()(const std::vector<AssignCaptureGroup>&) const {
  return "<T>";
}
std::string attribute_to_string::operator()(const KeyValueList&) const { return "<T>"; }

std::string to_variant_string(const AttributeValue& value) {
  return std::visit(attribute_to_string(), value);
}

void to_json(json& j, const AttributeValue& value) { j = to_variant_string(value); }

void from_json(const json& j, AttributeValue& value) { value = j.get<std::string>(); }

json attribute_to_json::operator()(const std::string& text) const { return text; }

json attribute_to_json::operator()(const AssignCaptureGroup& group) const {
  json j;
  // The qualified name switches off argument-dependent lookup, which would also find the equally
  // good overload in ast::node and make the call ambiguous.
  compiler::to_json(j, group);
  return j;
}

json attribute_to_json::operator()(const std::vector<AssignCaptureGroup>& groups) const {
  json j = json::object();
  j["type"] = kGroupListType;
  for (const AssignCaptureGroup& group : groups) j["array"].push_back((*this)(group));
  return j;
}

json attribute_to_json::operator()(const KeyValueList& pairs) const {
  json j;
  to_json(j, pairs);
  return j;
}

// Works by recursion, so nested arrays flatten into pairs under the same name. A stored list of
// groups g1 and g2 named "a" yields ("a", g1) and ("a", g2), and writing the map again produces
// two entries instead of one list.
void add_attribute_object(const std::string& name, const json& value, AttributeList& list) {
  if (value.is_string()) {
    list.emplace_back(name, value.get<std::string>());
  } else if (value.is_object()) {
    if (has_type(value, kGroupType)) {
      AssignCaptureGroup group;
      compiler::from_json(value, group);
      list.emplace_back(name, std::move(group));
    } else if (has_type(value, kGroupListType)) {
      // A list of groups reads back as one pair per group; an empty list has no "array".
      const auto array = value.find("array");
      if (array != value.end()) {
        for (const json& element : *array) add_attribute_object(name, element, list);
      }
    } else if (has_type(value, kPairListType)) {
      KeyValueList pairs;
      from_json(value, pairs);
      list.emplace_back(name, std::move(pairs));
    }
  } else if (value.is_array()) {
    for (const json& element : value) add_attribute_object(name, element, list);
  }
}

void to_json(json& j, const AttributeCollectionMap& map) {
  j = nullptr;
  for (const auto& [uri, attributes] : map) {
    // The subscript creates the member as null even when the list is empty, so a concept without
    // attributes keeps its key; the reader iterates that null as an empty list.
    json& entry = j[uri];
    for (const auto& [name, value] : attributes) {
      entry.push_back(json::array({name, std::visit(attribute_to_json(), value)}));
    }
  }
}

void from_json(const json& j, AttributeCollectionMap& map) {
  for (const auto& member : j.items()) {
    AttributeList list;
    for (const json& element : member.value()) {
      // Each element is a [name, value] array; a name without a value adds nothing.
      const std::string name = element.at(0).get<std::string>();
      if (element.size() > 1) add_attribute_object(name, element.at(1), list);
    }
    map.emplace(member.key(), std::move(list));
  }
}

void to_json(json& j, const IDCollection& ids) {
  j = json::array();
  for (const std::uint32_t id : ids) j.push_back(id);
}

void from_json(const json& j, IDCollection& ids) {
  if (!j.is_array()) {
    throw json::type_error::create(302, std::string("type must be array, but is ") +
                                            j.type_name(), &j);
  }
  IDCollection read;
  read.reserve(j.size());
  for (const json& element : j) {
    // Booleans would pass the library's own number conversion.
    if (!element.is_number()) {
      throw json::type_error::create(
          302, std::string("type must be number, but is ") + element.type_name(), &element);
    }
    IdInfo id;
    from_json(element, id);
    // Keeps the low 32 bits: 4294967301 becomes 5 and -1 becomes 4294967295.
    read.push_back(static_cast<std::uint32_t>(id.id));
  }
  ids.swap(read);
}

void to_json(json& j, const EntryInfo& entry) {
  json target;
  // Uses the array form [uri, pairs], which the reader below must match by calling the same
  // namespace's from_json.
  ast::node::to_json(target, entry.target);
  j = json::array({std::move(target), entry.second_text, entry.deterministic});
}

void from_json(const json& j, EntryInfo& entry) {
  if (!j.is_array()) {
    throw json::type_error::create(302, std::string("type must be array, but is ") +
                                            j.type_name(), &j);
  }
  AssignCaptureGroup target;
  ast::node::from_json(j.at(0), target);
  std::string second_text = j.at(1).get<std::string>();
  const bool deterministic = j.at(2).get<bool>();
  // Assignments start only after all three elements were read, so a short array or a wrong kind
  // throws with the entry unchanged.
  entry.target = std::move(target);
  entry.second_text = std::move(second_text);
  entry.deterministic = deterministic;
}

void IDCollection::ostream(std::ostream& out) const {
  json j;
  to_json(j, *this);
  out << j.dump();
}

void IDCollection::istream(std::istream& in) {
  const bool replaced = read_table(
      in, *this, [](const json& j, IDCollection& table) { from_json(j, table); },
      [](const std::exception& e) { print_shape_error("IDCollection", e); });
  // The swap left the old text in place; it is emptied only when new identifiers arrived, so a
  // refused read keeps list and text together.
  if (replaced) text.clear();
}

void Id2Info::ostream(std::ostream& out) const {
  json j = json::object();
  for (const auto& [key, id] : *this) j[key] = id.id;
  out << j.dump();
}

void Id2Info::istream(std::istream& in) {
  read_table(
      in, *this,
      [](const json& j, Id2Info& table) {
        // Without this check items() would walk an array as well, with "0", "1" and so on as keys,
        // and would take null for an empty table.
        if (!j.is_object()) {
          throw json::type_error::create(
              302, std::string("type must be object, but is ") + j.type_name(), &j);
        }
        for (const auto& member : j.items()) {
          IdInfo id;
          from_json(member.value(), id);
          table.emplace(member.key(), id);
        }
      },
      [](const std::exception&) {});
}

void StringStringMap::ostream(std::ostream& out) const {
  json j;
  to_json(j, *this);
  out << j.dump();
}

void StringStringMap::istream(std::istream& in) {
  read_table(
      in, *this, [](const json& j, StringStringMap& table) { from_json(j, table); },
      [](const std::exception& e) { print_shape_error("StringStringMap", e); });
}

void AttributeCollectionMap::ostream(std::ostream& out) const {
  json j;
  to_json(j, *this);
  out << j.dump();
}

void AttributeCollectionMap::istream(std::istream& in) {
  read_table(
      in, *this, [](const json& j, AttributeCollectionMap& table) { from_json(j, table); },
      [](const std::exception& e) { print_shape_error("AttributeCollectionMap", e); });
}

}  // namespace compiler
}  // namespace jov
