// The lookup conditions of a language description's "conditions" section: which tokens the
// morphology pass looks up in a domain's lexicons, with which text, and whether the readings
// found replace the token's or join them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/language/lookup_condition.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

// A reading, or a compound-part reading, in the main part-of-speech category.
class PosIdLookup : public LookupConditionInterface {
 public:
  explicit PosIdLookup(uint32_t category) : category(category) {}
  bool is_valid(const Token* token) const override;

  uint32_t category;
};

// A reading, or a compound-part reading, whose part of speech starts with the prefix.
class PosStartWithLookup : public LookupConditionInterface {
 public:
  explicit PosStartWithLookup(std::string prefix) : prefix(std::move(prefix)) {}
  bool is_valid(const Token* token) const override;

  std::string prefix;
};

// Every plain name a property of the token, every "!"-name not one; the value is split at each
// ',' with nothing trimmed. An empty value accepts every token.
class PropertyLookup : public LookupConditionInterface {
 public:
  explicit PropertyLookup(const std::string& value);
  bool is_valid(const Token* token) const override;

  std::vector<std::pair<std::string, bool>> properties;  // (name, negated)
};

// The literal as a whole matches the case-sensitive pattern, whatever the input selector.
class RegexLookup : public LookupConditionInterface {
 public:
  // Throws what jov::Regex throws for a pattern that does not compile.
  explicit RegexLookup(const std::string& pattern);
  bool is_valid(const Token* token) const override;

  std::shared_ptr<jov::Regex> regex;
};

// Every token; no description names it.
class AnyLookup : public LookupConditionInterface {
 public:
  bool is_valid(const Token*) const override { return true; }
};

// The condition of one section entry {"type", "value"[, "action"][, "input"]}. Throws
// jov::Exception "Invalid language configuration in conditions sections. type missing" (no
// "type", or not an object), "... type not supported", "... value missing" and the errors of
// set_action and set_input; the JSON library's type error for a value that is not text.
std::shared_ptr<LookupConditionInterface> condition_factory(const nlohmann::json& condition);

// The conditions of a whole description, in section order (an array's elements, an object's
// values, nothing for null). Without a "conditions" key: one PropertyLookup "nf", so only
// tokens with the property "nf" qualify. An error of any entry propagates.
std::vector<std::shared_ptr<LookupConditionInterface>> make_conditions(
    const nlohmann::json& config);

}  // namespace norvik
}  // namespace jov
