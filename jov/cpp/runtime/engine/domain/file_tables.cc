// Reading the identifier tables and concept definitions of a domain file.
#include "runtime/engine/domain/file_tables.h"

#include <variant>

#include "core-tlex/tlex_exception.h"
#include "core-tlex/transducer_store.h"
#include "format/compiler_tables.h"
#include "format/domain_file_store.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

namespace {

using domain_file::kCaptureMapRow;
using domain_file::kConceptDefinitionsRow;
using domain_file::kConceptMapRow;
constexpr const char* kSdkVersionRow = domain_file::kVersionRow;
const char kScope[] = "scope";

bool internal_name(const std::string& name) { return !name.empty() && name[0] == '$'; }

// Keeps the first name seen for an id, because emplace leaves an existing key alone. If "A" and
// "B" both carry id 7, the result is 7 -> "A".
std::map<unsigned, std::string> load_id_map(const core::Database& db, const char* row,
                                            bool keep_internal) {
  const auto table = domain_file::Reader(db).object<compiler::Id2Info>(row);
  std::map<unsigned, std::string> ids;
  for (const auto& [name, info] : table) {
    // Skipping before the insert matters: a dropped "$x" does not occupy its id, so a public name
    // that shares the id can still take it.
    if (!keep_internal && internal_name(name)) continue;
    ids.emplace(static_cast<unsigned>(info.id), name);
  }
  return ids;
}

}  // namespace

NvkFunctionPlaceHolder::NvkFunctionPlaceHolder(
    std::string function_name, const std::vector<std::pair<std::string, std::string>>& arguments)
    : name(std::move(function_name)), attributes(convert_attributes(arguments)) {}

Attributes convert_attributes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Attributes attributes;
  // Quotes go here and are not put back by the reverse overload, so a value written as "red" with
  // its quotes comes back as plain red.
  for (const auto& [key, text] : pairs) attributes.add(key, string::strip_quotes(text));
  return attributes;
}

std::vector<std::pair<std::string, std::string>> convert_attributes(const Attributes& attributes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(attributes.size());
  for (const auto& [key, value] : attributes) pairs.emplace_back(key, to_string(value));
  return pairs;
}

namespace core {

// Presence is tested first, so a file without the row yields "" and the row is decoded only when
// it is there.
std::string load_sdk_version(const Database& db) {
  const domain_file::Reader reader(db);
  if (!reader.has(kSdkVersionRow)) return "";
  return reader.object<compiler::StreamObjectInfo<std::string>>(kSdkVersionRow).value;
}

std::map<unsigned, std::string> load_concept_groups_pairs(const Database& db,
                                                          bool keep_internal) {
  return load_id_map(db, kConceptMapRow, keep_internal);
}

std::map<unsigned, std::string> load_capture_groups_pairs(const Database& db,
                                                          bool keep_internal) {
  return load_id_map(db, kCaptureMapRow, keep_internal);
}

std::map<std::string, unsigned> reverse_map(const std::map<unsigned, std::string>& ids) {
  std::map<std::string, unsigned> names;
  // Ids arrive in ascending order and emplace refuses a second entry, so {3: "A", 9: "A"} becomes
  // {"A": 3}.
  for (const auto& [id, name] : ids) names.emplace(name, id);
  return names;
}

std::vector<std::string> get_dom_db_annotations(const Database& db) {
  std::vector<std::string> names;
  if (!db) return names;
  try {
    // The map is complete before the first pass of the loop, so a format error raised while
    // loading leaves `names` empty. Other exceptions, such as a JSON parse error, still reach the
    // caller. Internal names are loaded too and filtered afterwards, so when "$a" wins an id, a
    // public "b" with the same id is not listed.
    for (const auto& [id, name] : load_capture_groups_pairs(db, true)) {
      if (!internal_name(name)) names.push_back(name);
    }
  } catch (const tlex::serialization::FileFormatException&) {
  }
  return names;
}

ConceptDefinitions load_concept_definitions(const Database& db) {
  return convert_concept_definitions(
      domain_file::Reader(db).object<compiler::AttributeCollectionMap>(kConceptDefinitionsRow));
}

ConceptDefinitions convert_concept_definitions(const compiler::AttributeCollectionMap& table) {
  ConceptDefinitions definitions;
  for (const auto& [concept_name, items] : table) {
    ConceptDefinition definition;
    // The type held by each item decides where it goes. get_if gives null for a type that does not
    // match, so an item that fits none of the three branches is passed over without an error.
    for (const auto& [key, value] : items) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        // Plain text is stored as it stands; only the pair lists and call arguments below lose
        // their quotes.
        definition.attributes.add(key, *text);
      } else if (const auto* call = std::get_if<compiler::ast::node::AssignCaptureGroup>(&value)) {
        // The placeholder is a temporary used to convert the call's arguments; its two members are
        // then moved into the action.
        NvkFunctionPlaceHolder function(call->uri(), call->attributes());
        definition.actions.emplace_back(std::move(function.name), std::move(function.attributes));
      } else if (const auto* pairs = std::get_if<compiler::KeyValueList>(&value)) {
        for (const auto& [pair_key, pair_text] : *pairs) {
          definition.attributes.add(pair_key, string::strip_quotes(pair_text));
        }
      }
    }
    // Runs for every concept, so one without usable items still gets an empty definition.
    definitions.emplace(concept_name, std::move(definition));
  }
  return definitions;
}

// Changes its argument: the scopes move from the definitions into the result, so a second call on
// the same definitions returns an empty map.
std::map<std::string, std::set<std::string>> dispatch_concept_definitions(
    ConceptDefinitions& definitions) {
  std::map<std::string, std::set<std::string>> by_scope;
  for (auto& [concept_name, definition] : definitions) {
    auto& attributes = definition.attributes;
    for (auto at = attributes.begin(); at != attributes.end();) {
      if (at->first == kScope) {
        // The scope text must be read before the erase below invalidates `at`. The loop does not
        // stop at the first match, so a concept with scopes "a" and "b" is listed under both.
        by_scope[to_string(at->second)].insert(concept_name);
        // erase returns the element after the removed one, so the iterator is advanced by hand
        // only in the other branch; doing both would skip an attribute.
        at = attributes.erase(at);
      } else {
        ++at;
      }
    }
  }
  return by_scope;
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
