// Matcher types and identifier lists of rules.
#include "compiler/passes/rule_specialization.h"

#include "compiler/frontend/visitor.h"
#include "format/label_encoding.h"

namespace jov {
namespace compiler {
namespace rule {
namespace specialization {

using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleOperator;
using ast::node::RuleToken;

// Sorts rules between the forward matcher and the transducer walk, and flattens a rule into a list
// of identifiers. Each job runs a small pass through ast::Visitor over the items of the rule's
// top-level capture. The pass holds only a reference, so its findings land in a local of the
// calling function, which returns them after the walk.
const std::string RT_FSM_STRING = "FSM";
const std::string RT_FORWARD_STRING = "FWRD";
const std::string RT_EMPTY;

bool Collector::enter(const RuleToken& token) const {
  state.after_gap = false;
  if (!token.closure.empty()) state.result = RT_FSM;
  return true;
}

bool Collector::enter(const RuleConcept& reference) const {
  state.after_gap = false;
  if (!reference.items.empty()) state.result = RT_FSM;
  return false;
}

bool Collector::enter(const RuleGroup&) const {
  state.result = RT_FSM;
  return false;
}

// The any_skip kind is neither skip nor sequence, so it forces RT_FSM. A sequence leaves after_gap
// alone: a skip, a sequence and then a capture still ends in RT_FSM, while a token or concept in
// between clears the flag.
bool Collector::enter(const RuleOperator& op) const {
  if (op.type == RuleOperator::skip) {
    state.after_gap = true;
  } else if (op.type != RuleOperator::sequence) {
    state.result = RT_FSM;
  }
  return true;
}

bool Collector::enter(const RuleCapture&) const {
  if (!state.after_gap) return true;
  state.result = RT_FSM;
  return false;
}

bool IDCollector::enter(const RuleToken& token) const {
  ids.push_back(token.id);
  return true;
}

bool IDCollector::enter(const RuleConcept& reference) const {
  ids.push_back(reference.id);
  return true;
}

bool IDCollector::enter(const RuleOperator& op) const {
  if (op.type == RuleOperator::sequence || op.type == RuleOperator::skip ||
      op.type == RuleOperator::any_skip) {
    ids.push_back(NVK_OPERATOR_SHORTEST_MATCH);
  }
  return true;
}

// A rule without items keeps the starting value RT_FORWARD, since only the passes lower it.
unsigned long rule_specialization_type(const ast::node::Rule& rule) {
  Collector::State state;
  const ast::Visitor<Collector> visitor{Collector{state}};
  for (const auto& item : rule.capture.items) visitor(item);
  return state.result;
}

const std::string& specialization_type_name(unsigned long type) {
  if (type == RT_FSM) return RT_FSM_STRING;
  if (type == RT_FORWARD) return RT_FORWARD_STRING;
  return RT_EMPTY;
}

// Two tokens joined by a sequence operator give three entries: first id, marker, second id.
IDCollection collect_ids(const ast::node::Rule& rule) {
  IDCollection ids;
  const ast::Visitor<IDCollector> visitor{IDCollector{ids}};
  for (const auto& item : rule.capture.items) visitor(item);
  return ids;
}

}  // namespace specialization
}  // namespace rule
}  // namespace compiler
}  // namespace jov
