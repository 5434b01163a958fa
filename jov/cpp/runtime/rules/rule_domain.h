// What rule execution reads of a loaded domain: the rule collections, the concept tables and the
// token encoder. The engine's domain facade implements it, so the rule layer never sees the
// engine.
#pragma once

#include <fst/fst-decl.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "runtime/rules/rule_loading.h"

namespace jov {
namespace norvik {

namespace idstrm {
class EncoderTables;
}  // namespace idstrm

// Read-only after loading: shared by analyses on several threads.
class RuleDomainInterface {
 public:
  virtual const std::string& name() const = 0;
  virtual const RuleCollections& get_rule_collections() const = 0;
  // Concept name -> concept id of the domain's tables.
  virtual const std::map<std::string, unsigned>& get_concept_ids() const = 0;
  // Concept id -> name of the domain's tables.
  virtual const std::map<unsigned, std::string>& get_concept_names() const = 0;
  // Scope text -> the concepts defined with that scope.
  virtual const std::map<std::string, std::set<std::string>>& get_concepts_by_scope() const = 0;
  // The token-encoder transducer; null when the domain file has none.
  virtual const fst::StdFst* get_encoder_network() const = 0;
  // The encoder network's tables made once for the domain; null makes each encoding build
  // them, a pass over every label of the encoder.
  virtual std::shared_ptr<const idstrm::EncoderTables> get_encoder_tables() const = 0;
  // kInstancesEnabled, kAnaphoraEnabled.
  virtual unsigned get_flags() const = 0;
  virtual ~RuleDomainInterface() = default;
};

}  // namespace norvik
}  // namespace jov
