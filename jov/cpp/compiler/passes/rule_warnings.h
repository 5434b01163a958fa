// Style warnings on a compiled rule: code 4 (the rule only maps a concept to a capture, which an
// "on" statement says directly) and code 8 (an or-list of plain words that one literal or stem
// could hold).
#pragma once

#include <string>
#include <vector>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {
namespace warnings {

// Counts the tokens of one group that fit an or-list of plain words (no part of speech,
// property, closure, component, head or length): a token is taken only while as many operators
// as taken tokens were met; `quote` is the word kind of the first ('\'' stem, '"' literal,
// 0 neither), `mixed` is set when a taken token does not fit. Not thread-safe.
struct TokenCounter {
  struct State {
    int count = 0;
    int operators = 0;
    char quote = 0;
    bool mixed = false;
  };

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleOperator& op) const;

  State& state;
};

// Walks one rule: `weight` adds 1 per concept (2 with nested items), `count` 1 per token,
// operator and group; `captures` keeps the captures not named "$..." as their walks end.
// Reports code 8 for each qualifying group as it meets it. Not thread-safe.
struct Collector {
  struct State {
    int weight = 0;
    std::vector<const ast::node::RuleConcept*> concepts;
    std::vector<const ast::node::RuleCapture*> captures;
    int count = 0;
  };

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleOperator& op) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  void leave(const ast::node::RuleCapture& capture) const;

  State& state;
  ast::node::Line line;
  const std::vector<std::string>& namespaces;
};

// Records warnings (codes 4 and 8, the rule's line, column 0) for the source bound to the
// calling thread's parser context, which must hold a build. `namespaces` are the namespace
// names open at the rule. Changes nothing and never fails otherwise.
void check_for_warning(const ast::node::Rule& rule, const std::vector<std::string>& namespaces);

}  // namespace warnings
}  // namespace compiler
}  // namespace jov
