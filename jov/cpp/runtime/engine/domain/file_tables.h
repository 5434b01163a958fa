// The tables of a domain file in the runtime's own types: the version that built it, the
// concept and capture id maps, the annotation names and the concept definitions by scope.
// Every reader takes the open database; none keeps state or takes a lock.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/attributes.h"
#include "runtime/document/concept_insertion.h"

struct sqlite3;

namespace jov {
namespace compiler {
class AttributeCollectionMap;
}  // namespace compiler
}  // namespace jov

namespace jov {
namespace norvik {

// One rule-function call of a concept definition: the function's URI and its arguments (the
// argument texts without their enclosing double quotes).
struct NvkFunctionPlaceHolder {
  NvkFunctionPlaceHolder(std::string function_name,
                         const std::vector<std::pair<std::string, std::string>>& arguments);

  std::string name;
  Attributes attributes;
};

// Pairs into an attribute set, each text through string::strip_quotes, held as std::string.
Attributes convert_attributes(const std::vector<std::pair<std::string, std::string>>& pairs);
// An attribute set into (key, value text) pairs, in order.
std::vector<std::pair<std::string, std::string>> convert_attributes(const Attributes& attributes);

namespace core {

using Database = std::shared_ptr<sqlite3>;

// The first word of the row "sdk_version"; "" when the row is absent.
std::string load_sdk_version(const Database& db);
// Id -> name of the row "uniq_concept_map" ("uniq_capture_map"); names beginning with "$" only
// when `keep_internal`. Of names sharing an id the first in byte order wins. A missing row gives
// an empty map; a row that is not JSON throws the JSON library's parse error.
std::map<unsigned, std::string> load_concept_groups_pairs(const Database& db, bool keep_internal);
std::map<unsigned, std::string> load_capture_groups_pairs(const Database& db, bool keep_internal);
// Name -> id; of ids sharing a name the smallest wins.
std::map<std::string, unsigned> reverse_map(const std::map<unsigned, std::string>& ids);
// The capture names not beginning with "$", in id order; empty for a null database. A
// file-format error of the store is swallowed (the names read so far are returned).
std::vector<std::string> get_dom_db_annotations(const Database& db);
// The definitions of the row "uniq_concept_definitions" by concept name: text items become
// attributes, calls become actions (name, arguments), pair lists become attributes with their
// quotes stripped; lists of calls are ignored. A missing row gives no definitions.
ConceptDefinitions load_concept_definitions(const Database& db);
// The same conversion of a table already read.
ConceptDefinitions convert_concept_definitions(const compiler::AttributeCollectionMap& table);
// Takes every "scope" attribute out of the definitions and returns scope text -> the names of
// the concepts that declared it.
std::map<std::string, std::set<std::string>> dispatch_concept_definitions(
    ConceptDefinitions& definitions);

}  // namespace core
}  // namespace norvik
}  // namespace jov
