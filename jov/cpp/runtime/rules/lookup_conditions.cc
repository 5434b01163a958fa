// Building the lookup conditions of a language description.
#include "runtime/rules/lookup_conditions.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "format/pos_table.h"
#include "runtime/document/token_tests.h"
#include "util/exception.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace {

using nlohmann::json;

// Marked as never returning, which lets callers such as value_of use their iterator right after
// the check without another branch.
[[noreturn]] void fail(const char* what) {
  std::ostringstream message;
  message << "Invalid language configuration in conditions sections. " << what;
  throw jov::Exception(message);
}

std::string value_of(const json& condition) {
  auto found = condition.find("value");
  if (found == condition.end()) fail("value missing");
  // A value that is present but not a string raises nlohmann's type error, not the jov::Exception
  // from fail.
  return found->get<std::string>();
}

}  // namespace

// Compares by numeric category, while PosStartWithLookup below passes its text prefix to the same
// helper; condition_factory picks between the two.
bool PosIdLookup::is_valid(const Token* token) const {
  return has_pos_components(token, category);
}

bool PosStartWithLookup::is_valid(const Token* token) const {
  return has_pos_components(token, prefix);
}

// Splits a comma-separated list into names with a negation flag: "nf,!x" gives ("nf", false) and
// ("x", true). An empty value gives no properties, and then every token is accepted.
PropertyLookup::PropertyLookup(const std::string& value) {
  if (value.empty()) return;
  for (std::string& part : jov::string::split_vector(value, ',', false)) {
    if (!part.empty() && part.front() == '!') {
      properties.emplace_back(part.substr(1), true);
    } else {
      properties.emplace_back(std::move(part), false);
    }
  }
}

bool PropertyLookup::is_valid(const Token* token) const {
  for (const auto& [name, negated] : properties) {
    // All entries must hold. A plain name fails when the token lacks the property (false ==
    // false), a negated one when the token has it (true == true).
    if (has_token_property(token, name) == negated) return false;
  }
  return true;
}

RegexLookup::RegexLookup(const std::string& pattern)
    : regex(std::make_shared<jov::Regex>(pattern, false)) {}

bool RegexLookup::is_valid(const Token* token) const {
  return regex->regex_match(token->literal);
}

// Builds one condition from its JSON object. "type" is required and each supported type also needs
// "value"; "action" and "input" are optional and leave the condition as constructed when absent.
std::shared_ptr<LookupConditionInterface> condition_factory(const json& condition) {
  if (!condition.is_object() || !condition.contains("type")) fail("type missing");
  const json& type = condition["type"];
  std::shared_ptr<LookupConditionInterface> made;
  // Comparing the JSON value directly means that a type which is not a string equals none of the
  // names and ends in "type not supported", without a conversion error.
  if (type == "pos") {
    const std::string value = value_of(condition);
    const uint32_t category = jov::language::pos_table::get_root_pos_id(value);
    // An id of 0 means the table has no root category for the text, so the text is used as a
    // prefix instead.
    if (category != 0) {
      made = std::make_shared<PosIdLookup>(category);
    } else {
      made = std::make_shared<PosStartWithLookup>(value);
    }
  } else if (type == "property") {
    made = std::make_shared<PropertyLookup>(value_of(condition));
  } else if (type == "regex") {
    made = std::make_shared<RegexLookup>(value_of(condition));
  } else {
    fail("type not supported");
  }
  if (auto action = condition.find("action"); action != condition.end()) {
    made->set_action(action->get<std::string>());
  }
  if (auto input = condition.find("input"); input != condition.end()) {
    made->set_input(input->get<std::string>());
  }
  return made;
}

std::vector<std::shared_ptr<LookupConditionInterface>> make_conditions(const json& config) {
  std::vector<std::shared_ptr<LookupConditionInterface>> conditions;
  // Only a missing section gives the default "nf" condition. A section that is null or empty gives
  // an empty list, so the two cases must stay apart.
  if (!config.is_object() || !config.contains("conditions")) {
    conditions.push_back(std::make_shared<PropertyLookup>("nf"));
    return conditions;
  }
  const json& section = config["conditions"];
  if (section.is_array() || section.is_object()) {
    // For an object the loop visits the values and ignores the keys. A single condition must
    // therefore be wrapped: with {"type": "pos"} directly as the section, the text "pos" reaches
    // the factory and fails with "type missing".
    for (const json& entry : section) conditions.push_back(condition_factory(entry));
  } else if (!section.is_null()) {
    // Only a scalar gets here, and the factory rejects it with "type missing", so a misplaced
    // value is reported and not ignored.
    conditions.push_back(condition_factory(section));
  }
  return conditions;
}

}  // namespace norvik
}  // namespace jov
