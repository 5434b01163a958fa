// Appending the readings a lookup condition found.
#include "runtime/language/lookup_condition.h"

#include "runtime/document/token_readings.h"
#include "runtime/document/token_tests.h"

namespace jov {
namespace norvik {

LookupConditionInterface* get_condition(
    const std::vector<std::shared_ptr<LookupConditionInterface>>& conditions, const Token* token) {
  for (const std::shared_ptr<LookupConditionInterface>& condition : conditions) {
    if (condition && condition->is_valid(token)) return condition.get();
  }
  return nullptr;
}

void append_tlex_results_token_obj(Token* token, const std::vector<std::string>& results,
                                   const LookupConditionInterface* condition) {
  if (results.empty()) return;
  condition->action(token);
  add_properties(token);
  append_tlex_results_token_obj(token, results);
}

}  // namespace norvik
}  // namespace jov
