// The matcher type of a rule (transducer walk or forward matcher), its name, and the list of a
// rule's token and concept identifiers with gap markers.
#pragma once

#include <string>

#include "compiler/frontend/syntax_tree.h"
#include "format/compiler_tables.h"
#include "format/domain_file.h"

namespace jov {
namespace compiler {
namespace rule {
namespace specialization {

// Matched by walking the rule transducer.
constexpr unsigned long RT_FSM = domain_file::kRuleKindTransducer;
// Simple enough for the forward matcher.
constexpr unsigned long RT_FORWARD = domain_file::kRuleKindForward;

extern const std::string RT_FSM_STRING;      // "FSM"
extern const std::string RT_FORWARD_STRING;  // "FWRD"
extern const std::string RT_EMPTY;           // ""

// The pass behind rule_specialization_type over one item list and the captures in it.
// `result` starts at RT_FORWARD and is only ever lowered to RT_FSM; `after_gap` is set by ".."
// until the next token or concept. Not thread-safe.
struct Collector {
  struct State {
    unsigned long result = RT_FORWARD;
    bool after_gap = false;
  };

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  bool enter(const ast::node::RuleOperator& op) const;
  bool enter(const ast::node::RuleCapture& capture) const;

  State& state;
};

// The pass behind collect_ids. Not thread-safe.
struct IDCollector {
  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleOperator& op) const;

  IDCollection& ids;
};

// RT_FORWARD when every item list of the rule (the top level and every capture's) holds only
// tokens without closure, concepts without nested items, sequence and ".." operators, and no
// capture follows a ".." with only sequence operators between; RT_FSM otherwise. Pure.
unsigned long rule_specialization_type(const ast::node::Rule& rule);

// "FSM" for 1, "FWRD" for 2, "" for anything else; the texts live as long as the library.
const std::string& specialization_type_name(unsigned long type);

// The identifiers of the rule's tokens and concepts, depth first in source order (a concept
// before its nested items), with NVK_OPERATOR_SHORTEST_MATCH for every sequence, ".." and "..."
// operator; the text member stays empty. Pure.
IDCollection collect_ids(const ast::node::Rule& rule);

}  // namespace specialization
}  // namespace rule
}  // namespace compiler
}  // namespace jov
