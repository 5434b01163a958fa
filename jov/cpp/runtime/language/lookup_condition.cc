// Appending the readings a lookup condition found.
#include "runtime/language/lookup_condition.h"

#include <sstream>

#include "runtime/document/token_readings.h"
#include "runtime/document/token_tests.h"
#include "util/exception.h"

namespace jov {
namespace norvik {

namespace {

[[noreturn]] void fail(const char* text) {
  std::ostringstream message;
  message << text;
  throw jov::Exception(message);
}

}  // namespace

void LookupConditionInterface::action(Token* token) const {
  // Clearing the readings invalidates a view that text() gave into a stem, so
  // ConditionalPass::token copies the text before it appends anything.
  if (action_mode != kOverwrite) return;
  token->properties.clear();
  token->readings.clear();
}

std::string_view LookupConditionInterface::text(const Token* token) const {
  return input(token);
}

// The comparison is exact and case-sensitive; a rejected value throws before any assignment, so
// the earlier selector stays in place.
void LookupConditionInterface::set_input(const std::string& value) {
  if (value == "literal") {
    input = LookupConditionInputLiteral();
  } else if (value == "stem") {
    input = LookupConditionInputStem();
  } else {
    fail("Invalid input configuration in conditions sections. unknown input_type, choices "
         "[literal,stem]");
  }
}

// Can be const because action_mode is mutable.
void LookupConditionInterface::set_action(const std::string& value) const {
  if (value == "overwrite") {
    action_mode = kOverwrite;
  } else if (value == "merge") {
    action_mode = kMerge;
  } else {
    fail("Invalid language configuration in conditions sections. unknown action, choices "
         "[overwrite,merge]");
  }
}

LookupConditionInterface* get_condition(
    const std::vector<std::shared_ptr<LookupConditionInterface>>& conditions, const Token* token) {
  // List order is priority: when two conditions accept a token, the earlier one decides. Null
  // entries are skipped.
  for (const std::shared_ptr<LookupConditionInterface>& condition : conditions) {
    if (condition && condition->is_valid(token)) return condition.get();
  }
  return nullptr;
}

void append_tlex_results_token_obj(Token* token, const std::vector<std::string>& results,
                                   const LookupConditionInterface* condition) {
  // Keeps the token's old readings when a lookup finds nothing, even under overwrite, so callers
  // can pass on each failed try.
  if (results.empty()) return;
  // Must come before add_properties: under overwrite it would otherwise wipe the properties just
  // added.
  condition->action(token);
  add_properties(token);
  // The two-argument overload, not a recursive call.
  append_tlex_results_token_obj(token, results);
}

}  // namespace norvik
}  // namespace jov
