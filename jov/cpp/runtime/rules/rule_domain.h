// What rule execution reads of a loaded domain; the engine's domain facade implements it, so
// the rule layer never sees the engine.
#pragma once

#include <map>
#include <set>
#include <string>

#include "runtime/rules/rule_loading.h"

namespace jov {
namespace norvik {

class EncoderFacade;

// Read-only after loading: shared by analyses on several threads.
class RuleDomainInterface {
 public:
  virtual const RuleCollections& get_rule_collections() const = 0;
  // Concept id -> name of the domain's tables.
  virtual const std::map<unsigned, std::string>& get_concept_names() const = 0;
  // Scope text -> the concepts defined with that scope.
  virtual const std::map<std::string, std::set<std::string>>& get_concepts_by_scope() const = 0;
  // The token-encoder transducer; null when the domain has none.
  virtual const EncoderFacade* get_token_encoder() const = 0;
  // kInstancesEnabled, kAnaphoraEnabled.
  virtual unsigned get_flags() const = 0;
  virtual ~RuleDomainInterface() = default;
};

}  // namespace norvik
}  // namespace jov
