// The two cheap descriptions that let the rule runtime skip a rule: the pre-filter ("bitset")
// transducer over the token and concept labels a match needs, and the list of labels a match
// can begin with ("tlb").
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fst/fst-decl.h>

#include "compiler/frontend/syntax_tree.h"
#include "core-tlex/visitor.h"

namespace jov {
namespace tlex {
class Builder;
}
namespace compiler {

// The domain build's result store; carried through the passes, not read.
class ResultStore;

namespace detail {

// True for the closures that let an item match nothing: exactly "*" or "?", or a repetition
// whose minimum is 0 (the text begins with "0"). False for "".
bool can_optimize_closure(const std::string& closure);

// The pre-filter pass: pushes only what every match needs, as arcs whose outputs are "eps".
// Captures push nothing; tokens one arc unless they are any-tokens or optional (no properties,
// no closure); concepts one concept arc whatever their nesting, then their nested items;
// groups nothing when optional or negated, else their members with their closure ("+" none);
// "|" and the unordered operators separate, the others push nothing. Builder errors
// propagate; nothing else throws. Not thread-safe: one pass per rule and builder.
class PushRuleBitsetFST {
 public:
  PushRuleBitsetFST(std::shared_ptr<tlex::Builder> builder, ResultStore& store);

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  void leave(const ast::node::RuleGroup& group) const;
  bool enter(const ast::node::RuleOperator& op) const;

 private:
  std::shared_ptr<tlex::Builder> builder_;
  [[maybe_unused]] ResultStore& store_;
};

// The walks of optimize_bitset over a built network. Each holds a network that is the
// builder's own (only its handle is const) and may set input labels to 0 in place; the next
// build drops such arcs. Thread-compatible: one walk at a time.

// States with one arc: a label already required turns into epsilon, else it is recorded in
// `required`.
class OptimizeArcsVisitor : public tlex::Visitor {
 public:
  OptimizeArcsVisitor(const fst::StdVectorFst& network, std::set<unsigned>& required);

  using tlex::Visitor::visit;
  void visit(const int& state) override;

 private:
  std::set<unsigned>& required_;
};

// States with two or more arcs whose labels are all in `required` turn every arc into epsilon.
class OptimizeMultiArcsVisitor : public tlex::Visitor {
 public:
  OptimizeMultiArcsVisitor(const fst::StdVectorFst& network, const std::set<unsigned>& required);

  using tlex::Visitor::visit;
  void visit(const int& state) override;

 private:
  const std::set<unsigned>& required_;
};

// Records (number of arcs, state) per state while the network is one chain (no state has arcs
// to two different states); at the first branching state `chain` is cleared and `counts`
// emptied for good. Changes nothing.
class CollectArcCountVisitor : public tlex::Visitor {
 public:
  CollectArcCountVisitor(const fst::StdVectorFst& network, std::multimap<unsigned, int>& counts,
                         bool& chain);

  using tlex::Visitor::visit;
  void visit(const int& state) override;

 private:
  std::multimap<unsigned, int>& counts_;
  bool& chain_;
};

// Shrinks the builder's rule network: repeated single requirements and alternative sets that
// are all required elsewhere become epsilons, and a network that is one chain is rebuilt as a
// new rule network with its states in ascending number of alternatives (output labels are then
// the input symbol indexes). Leaves the result unbuilt in the builder. Builder errors propagate.
void optimize_bitset(std::shared_ptr<tlex::Builder> builder);

}  // namespace detail

// Fills `builder` (fresh, one per rule) with the rule's pre-filter network: open_rule, the
// pre-filter pass over the top-level capture's items, close_rule, optimize_bitset, build(true).
// The network stays in the builder with symbolic labels; the caller builds it again, replaces
// its labels and stores it. The rule's identifiers must be assigned. Builder errors propagate.
void make_bitset_fst(std::shared_ptr<tlex::Builder> builder, ResultStore& store,
                     const ast::node::Rule& rule);

// The labels of the arcs a match of the rule can begin with, in arc order; empty when a
// negation can begin it, [0x90000000] alone when an any-token can. Uses a builder of its own
// for the call. Builder errors propagate.
std::vector<unsigned> toplevel_arcs_fst(ResultStore& store, const ast::node::Rule& rule);

namespace top_arcs {

// The top-level pass: like the pre-filter pass, but any-tokens push their own arc, a negated
// group pushes one negation arc and nothing of its members, optional groups stay as optional
// groups and other closures are dropped. Not thread-safe: one pass per rule and builder.
class PushRuleTopLevelFST {
 public:
  explicit PushRuleTopLevelFST(std::shared_ptr<tlex::Builder> builder);

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  void leave(const ast::node::RuleGroup& group) const;
  bool enter(const ast::node::RuleOperator& op) const;

 private:
  std::shared_ptr<tlex::Builder> builder_;
};

// Appends the label each arc of the start state spells ("0x" and hex digits, read up to the
// first other character) to `labels`. Thread-compatible.
class TopLevelArcsVisitor : public tlex::Visitor {
 public:
  TopLevelArcsVisitor(const fst::StdVectorFst& network, std::vector<unsigned>& labels);

  using tlex::Visitor::visit;
  void visit(const int& state, const fst::StdArc& arc) override;

 private:
  std::vector<unsigned>& labels_;
};

// Builds the builder's network (with optimisation) and appends the labels of its start arcs
// to `labels`; then empties the list when it holds a negation, or leaves only the any-token
// label when it holds that.
void collect_toplevel_arcs(std::shared_ptr<tlex::Builder> builder, std::vector<unsigned>& labels);

}  // namespace top_arcs
}  // namespace compiler
}  // namespace jov
