// Lookup conditions: which tokens a lexicon lookup of the morphology pass serves, the text it
// looks up, and what the token loses before the readings found are appended. The rule layer
// builds the conditions of a language; the morphology pass uses them through this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// Input selectors: the text of a token a condition looks up; a view into the token.
struct LookupConditionInputLiteral {
  std::string_view operator()(const Token* token) const { return token->literal; }
};
// The stem of the first reading; the literal when the token has no reading.
struct LookupConditionInputStem {
  std::string_view operator()(const Token* token) const {
    return token->readings.empty() ? token->literal : token->readings.front().stem;
  }
};
using LookupConditionInput = std::function<std::string_view(const Token*)>;

// Read-only once built: one condition may serve documents on several threads (action changes
// only the token it is given). set_input and set_action are for construction only.
class LookupConditionInterface {
 public:
  // True when the condition applies to the token.
  virtual bool is_valid(const Token* token) const = 0;
  // The condition's change to a token just before readings it found are appended: overwrite
  // empties its properties and readings, merge leaves it alone.
  virtual void action(Token* token) const;
  // The text to look up for the token (the input selector's); a view into the token, valid until it changes.
  virtual std::string_view text(const Token* token) const;
  // "literal" or "stem"; throws jov::Exception "Invalid input configuration in conditions
  // sections. unknown input_type, choices [literal,stem]" for anything else.
  virtual void set_input(const std::string& input);
  // "overwrite" or "merge"; throws jov::Exception "Invalid language configuration in
  // conditions sections. unknown action, choices [overwrite,merge]" for anything else.
  virtual void set_action(const std::string& action) const;
  virtual ~LookupConditionInterface() = default;

  static constexpr int32_t kOverwrite = 0;
  static constexpr int32_t kMerge = 1;
  mutable int32_t action_mode = kOverwrite;
  LookupConditionInput input = LookupConditionInputLiteral();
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
