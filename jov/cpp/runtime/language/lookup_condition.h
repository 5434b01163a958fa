// Lookup conditions: which tokens a lexicon lookup of the morphology pass serves, the text it
// looks up, and what the token loses before the readings found are appended. The rule layer
// builds the conditions of a language; the morphology pass uses them through this interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// Read-only once built: one condition may serve documents on several threads (action changes
// only the token it is given).
class LookupConditionInterface {
 public:
  virtual ~LookupConditionInterface() = default;
  // True when the condition applies to the token.
  virtual bool is_valid(const Token* token) const = 0;
  // The condition's change to a token just before readings it found are appended.
  virtual void action(Token* token) const = 0;
  // The text to look up for the token; a reference into the token.
  virtual const std::string& text(const Token* token) const = 0;
};

// The first condition of the list whose is_valid holds for the token, or null. The pointer is
// into the list, which owns the condition.
LookupConditionInterface* get_condition(
    const std::vector<std::shared_ptr<LookupConditionInterface>>& conditions, const Token* token);

// When `results` is not empty: condition->action(token), add_properties(token), then the
// readings of `results` appended as append_tlex_results_token_obj does. Nothing at all when
// `results` is empty. `condition` not null. Errors of add_properties (invalid UTF-8 in the
// literal) propagate, after the action has run.
void append_tlex_results_token_obj(Token* token, const std::vector<std::string>& results,
                                   const LookupConditionInterface* condition);

}  // namespace norvik
}  // namespace jov
