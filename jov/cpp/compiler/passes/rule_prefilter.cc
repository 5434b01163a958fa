// The pre-filter transducer and the top-level labels of a rule.
#include "compiler/passes/rule_prefilter.h"

#include <fst/vector-fst.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "compiler/frontend/visitor.h"
#include "compiler/passes/rule_labels.h"
#include "core-tlex/builder.h"
#include "format/label_encoding.h"

namespace jov {
namespace compiler {

using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleOperator;
using ast::node::RuleToken;

namespace {

// Pushes a rule's capture items into a builder to get either the network of labels a match needs
// or the list of labels it can begin with. For the first, optional and negated parts are left out,
// and walks over the built network then remove repeated requirements and reorder a single chain.
// For the second, optional parts stay skippable, negations and any-tokens get labels of their own,
// and the start state's arcs are read back as numbers. In both, a group's enter and leave apply
// the same test, so that the builder's open and close calls pair up.
constexpr char kEpsilon[] = "eps";

void push_label(tlex::Builder& builder, unsigned label) {
  builder.pushArc(detail::make_string_id(label), kEpsilon);
}

// Both passes separate members for "|" and the unordered operators only.
void push_separator(tlex::Builder& builder, const RuleOperator& op) {
  switch (op.type) {
    case RuleOperator::alternative:
      builder.separator("union");
      break;
    case RuleOperator::unordered_adjacent:
      builder.unordered_separator("adjacent");
      break;
    case RuleOperator::unordered_shortest:
      builder.unordered_separator("shortest");
      break;
    case RuleOperator::unordered_longest:
      builder.unordered_separator("longest");
      break;
    // Other operators push nothing, so the members around them simply follow one another.
    default:
      break;
  }
}

// The walk hands the visitors a const network that is in fact the builder's own; a mutable
// iterator keeps the network's cached properties true to the new labels.
void set_epsilon_inputs(const fst::StdVectorFst& network, int state) {
  auto& mutable_network = const_cast<fst::StdVectorFst&>(network);
  for (fst::MutableArcIterator<fst::StdVectorFst> arcs(&mutable_network, state); !arcs.Done();
       arcs.Next()) {
    fst::StdArc arc = arcs.Value();
    // Label 0 is epsilon in OpenFst. The arc is a copy, so it has to be written back with
    // SetValue; output label, weight and target stay.
    arc.ilabel = 0;
    arcs.SetValue(arc);
  }
}

unsigned input_label(const fst::StdArc& arc) { return static_cast<unsigned>(arc.ilabel); }

bool dropped_from_prefilter(const RuleGroup& group) {
  return group.negated || detail::can_optimize_closure(group.closure);
}

}  // namespace

namespace detail {

bool can_optimize_closure(const std::string& closure) {
  // "0,3" is true because its minimum is 0; "1,3", "+" and "" are false.
  return closure == "*" || closure == "?" || (!closure.empty() && closure[0] == '0');
}

PushRuleBitsetFST::PushRuleBitsetFST(std::shared_ptr<tlex::Builder> builder, ResultStore& store)
    : builder_(std::move(builder)), store_(store) {}

bool PushRuleBitsetFST::enter(const RuleToken& token) const {
  // An any-token has no label to require, and an optional token may be absent from a match, so
  // neither may become a requirement.
  if (!is_any_token(token) && !can_optimize_closure(token.closure)) {
    push_label(*builder_, token.id | NVK_TOKEN);
  }
  return true;
}

bool PushRuleBitsetFST::enter(const RuleConcept& reference) const {
  push_label(*builder_, reference.id | NVK_CONCEPT);
  return true;
}

bool PushRuleBitsetFST::enter(const RuleGroup& group) const {
  // False keeps the walk out of the members, whose labels a match can do without.
  if (dropped_from_prefilter(group)) return false;
  builder_->open_group();
  return true;
}

void PushRuleBitsetFST::leave(const RuleGroup& group) const {
  // Repeats the test of enter, so a group that was not opened is not closed.
  if (dropped_from_prefilter(group)) return;
  // "+" needs its members at least once, and one pass through them already states that
  // requirement.
  builder_->close_group(group.closure == "+" ? std::string() : group.closure);
}

bool PushRuleBitsetFST::enter(const RuleOperator& op) const {
  push_separator(*builder_, op);
  return true;
}

OptimizeArcsVisitor::OptimizeArcsVisitor(const fst::StdVectorFst& network,
                                         std::set<unsigned>& required)
    : tlex::Visitor(network), required_(required) {}

void OptimizeArcsVisitor::visit(const int& state) {
  if (network.NumArcs(state) != 1) return;
  const unsigned label = input_label(fst::ArcIterator<fst::StdVectorFst>(network, state).Value());
  // insert reports whether the label is new. On a chain A, B, A the second A met by the walk
  // becomes epsilon and the first stays as the requirement.
  if (!required_.insert(label).second) set_epsilon_inputs(network, state);
}

OptimizeMultiArcsVisitor::OptimizeMultiArcsVisitor(const fst::StdVectorFst& network,
                                                   const std::set<unsigned>& required)
    : tlex::Visitor(network), required_(required) {}

void OptimizeMultiArcsVisitor::visit(const int& state) {
  if (network.NumArcs(state) < 2) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    // One label outside the set keeps the whole choice: with A and B required, a state offering A
    // or B is cleared, while one offering A or C stays.
    if (required_.count(input_label(arcs.Value())) == 0) return;
  }
  set_epsilon_inputs(network, state);
}

CollectArcCountVisitor::CollectArcCountVisitor(const fst::StdVectorFst& network,
                                               std::multimap<unsigned, int>& counts, bool& chain)
    : tlex::Visitor(network), counts_(counts), chain_(chain) {}

void CollectArcCountVisitor::visit(const int& state) {
  unsigned arcs_seen = 0;
  int next = fst::kNoStateId;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    const int target = arcs.Value().nextstate;
    // The first arc has no predecessor to compare with. Parallel arcs to one target are
    // alternatives within the chain; a second target means a branch.
    if (arcs_seen++ > 0 && target != next) {
      chain_ = false;
      counts_.clear();
    }
    next = target;
  }
  // The multimap sorts by arc count, so states with 3, 1 and 2 arcs are later read as 1, 2, 3.
  if (chain_) counts_.emplace(arcs_seen, state);
}

void optimize_bitset(std::shared_ptr<tlex::Builder> builder) {
  std::set<unsigned> required;
  // Fills `required`, which the next walk only reads, so the order of these two matters. Each walk
  // gets a fresh build, without the epsilons set before it.
  OptimizeArcsVisitor(*builder->build(true), required).travers();
  OptimizeMultiArcsVisitor(*builder->build(true), required).travers();

  std::multimap<unsigned, int> counts;
  bool chain = true;
  CollectArcCountVisitor(*builder->build(true), counts, chain).travers();
  if (!chain) return;

  // The counted network itself is the source: its state numbers are the ones recorded, which a
  // further build need not keep. The new rule network shares the builder's tables.
  const tlex::NetworkPtr source = builder->current->network;
  builder->open_rule();
  for (const auto& [arc_count, state] : counts) {
    // A state without arcs, such as the end of the chain, adds no requirement.
    if (arc_count == 0) continue;
    fst::ArcIterator<fst::StdVectorFst> arcs(*source, state);
    // Captures the iterator by reference, so each call pushes the arc it stands on at that moment.
    const auto push = [&builder, &arcs] {
      const fst::StdArc::Label label = arcs.Value().ilabel;
      builder->pushArcIDs(label, label);
    };
    if (arc_count == 1) {
      push();
      continue;
    }
    builder->open_group();
    // The first arc goes in before the loop so that separators fall only between arcs: A, B and C
    // need two.
    push();
    for (arcs.Next(); !arcs.Done(); arcs.Next()) {
      builder->separator("union");
      push();
    }
    builder->close_group("");
  }
  builder->close_rule();
}

}  // namespace detail

void make_bitset_fst(std::shared_ptr<tlex::Builder> builder, ResultStore& store,
                     const ast::node::Rule& rule) {
  builder->open_rule();
  const ast::Visitor<detail::PushRuleBitsetFST> pass{detail::PushRuleBitsetFST(builder, store)};
  for (const auto& item : rule.capture.items) pass(item);
  // The rule must be closed before optimize_bitset, which starts by building it.
  builder->close_rule();
  detail::optimize_bitset(builder);
  builder->build(true);
}

std::vector<unsigned> toplevel_arcs_fst(ResultStore&, const ast::node::Rule& rule) {
  auto builder = std::make_shared<tlex::Builder>();
  builder->set_late_tables(true);
  builder->open_rule();
  const ast::Visitor<top_arcs::PushRuleTopLevelFST> pass{top_arcs::PushRuleTopLevelFST(builder)};
  for (const auto& item : rule.capture.items) pass(item);
  builder->close_rule();
  std::vector<unsigned> labels;
  top_arcs::collect_toplevel_arcs(builder, labels);
  return labels;
}

namespace top_arcs {

PushRuleTopLevelFST::PushRuleTopLevelFST(std::shared_ptr<tlex::Builder> builder)
    : builder_(std::move(builder)) {}

bool PushRuleTopLevelFST::enter(const RuleToken& token) const {
  // Every any-token gets the same label, since its own id would say nothing about what can begin a
  // match.
  const unsigned label = detail::is_any_token(token) ? NVK_ANY_TOKEN : token.id | NVK_TOKEN;
  if (!detail::can_optimize_closure(token.closure)) {
    push_label(*builder_, label);
    return true;
  }
  // An optional token can still begin a match, as an optional group's tokens can: dropping it
  // would never try the rule where the token is present.
  builder_->open_group();
  push_label(*builder_, label);
  builder_->close_group("?");
  return true;
}

bool PushRuleTopLevelFST::enter(const RuleConcept& reference) const {
  push_label(*builder_, reference.id | NVK_CONCEPT);
  return true;
}

bool PushRuleTopLevelFST::enter(const RuleGroup& group) const {
  if (group.negated) {
    // The negation is marked by one arc and its members are skipped; collect_toplevel_arcs later
    // looks for this label.
    push_label(*builder_, NVK_NEGATION);
    return false;
  }
  builder_->open_group();
  return true;
}

void PushRuleTopLevelFST::leave(const RuleGroup& group) const {
  if (group.negated) return;
  // At the start of a match it matters only whether the group can be skipped: "*" and "0,3" become
  // "?", while "+" and "2,5" become a plain group.
  builder_->close_group(detail::can_optimize_closure(group.closure) ? "?" : "");
}

bool PushRuleTopLevelFST::enter(const RuleOperator& op) const {
  push_separator(*builder_, op);
  return true;
}

TopLevelArcsVisitor::TopLevelArcsVisitor(const fst::StdVectorFst& network,
                                         std::vector<unsigned>& labels)
    : tlex::Visitor(network), labels_(labels) {}

void TopLevelArcsVisitor::visit(const int& state, const fst::StdArc& arc) {
  // The walk covers the whole network, but only arcs leaving the start state can begin a match.
  if (state != network.Start() || input_symbols == nullptr) return;
  const std::string text = input_symbols->Find(arc.ilabel);
  const char* begin = text.data();
  const char* const end = begin + text.size();
  // from_chars does not accept a "0x" prefix: "0x1f" would stop at the x and read 0 instead of 31.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) begin += 2;
  unsigned label = 0;
  // Only label texts reach the start state; a text that spells no number reads as 0.
  std::from_chars(begin, end, label, 16);
  labels_.push_back(label);
}

void collect_toplevel_arcs(std::shared_ptr<tlex::Builder> builder, std::vector<unsigned>& labels) {
  TopLevelArcsVisitor(*builder->build(true), labels).travers();
  // Tested first, so a negation wins over an any-token when both can begin the match.
  if (std::find(labels.begin(), labels.end(), NVK_NEGATION) != labels.end()) {
    labels.clear();
  } else if (std::find(labels.begin(), labels.end(), NVK_ANY_TOKEN) != labels.end()) {
    // An any-token already covers the other labels, so it replaces the whole list, duplicates
    // included.
    labels.assign(1, NVK_ANY_TOKEN);
  }
}

}  // namespace top_arcs
}  // namespace compiler
}  // namespace jov
