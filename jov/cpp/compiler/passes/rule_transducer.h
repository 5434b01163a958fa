// Lowering of one rule's syntax tree onto a transducer builder: the rule transducer, whose input
// labels are still symbol texts ("0x..." and capture attributes) until label replacement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <fst/fst-decl.h>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace tlex {
class Builder;
}
namespace compiler {

// The domain build's result store; handed through the lowering passes for its callers.
class ResultStore;

namespace detail {

// Opens a group for a token's closure and closes it with that closure, so that the closure
// repeats the token arc together with its property arcs. Does nothing for an empty closure.
// Not thread-safe: one per token being pushed.
class ClosureGuard {
 public:
  ClosureGuard(tlex::Builder& builder, const std::string& closure);
  // Closes a group still open: an exception is already leaving the token, so errors of that
  // close are dropped and the builder's group stack stays balanced.
  ~ClosureGuard();
  ClosureGuard(const ClosureGuard&) = delete;
  ClosureGuard& operator=(const ClosureGuard&) = delete;

  // Closes the group now; builder errors propagate.
  void close();

 private:
  tlex::Builder& builder_;
  const std::string& closure_;
  bool open_;
};

// The pass that pushes a rule's items as arcs and groups (run by ast::Visitor). It keeps one
// flag per capture being visited (innermost last): whether ".?" was met in that capture's
// scope; such a capture gets the attribute match="shortest" appended to its annotation when it
// is left, the pass's one change to the tree. Every arc's output is "eps". Throws
// jov::Exception "Norvikian Parser: invalid operator.[<kind>]" for an operator kind above 7;
// builder errors propagate. Not thread-safe: one pass per rule and builder.
class PushRuleFst {
 public:
  PushRuleFst(std::shared_ptr<tlex::Builder> builder, ResultStore& store);

  bool enter(ast::node::RuleCapture& capture) const;
  void leave(ast::node::RuleCapture& capture) const;
  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  void leave(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  void leave(const ast::node::RuleGroup& group) const;
  bool enter(const ast::node::RuleOperator& op) const;

 private:
  void arc(unsigned label) const;
  void text(const std::string& symbol) const;
  void any_group() const;

  std::shared_ptr<tlex::Builder> builder_;
  mutable std::vector<bool> shortest_match_;
  [[maybe_unused]] ResultStore& store_;
};

// Pushes the rule's top-level capture (enter, its items, leave) onto the builder's current
// network. The rule's tokens, concepts and captures must carry their identifiers.
void push_ast_node(const std::shared_ptr<tlex::Builder>& builder, ResultStore& store,
                   ast::node::Rule& rule);

// open_rule, push_ast_node, close_rule, then build(true): returns the builder's own network
// (determinised, minimal, epsilon-free), owned by the builder and valid until its next change.
fst::StdVectorFst* push_ast_rule(const std::shared_ptr<tlex::Builder>& builder,
                                 ResultStore& store, ast::node::Rule& rule);

}  // namespace detail
}  // namespace compiler
}  // namespace jov
