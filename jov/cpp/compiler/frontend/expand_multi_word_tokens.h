// Multi-word token expansion: a rule token whose literal or stem holds several words separated
// by blanks becomes a sequence of single-word tokens, since the matcher works on single tokens.
// Rewrites rules in place; run before identifiers are assigned.
#pragma once

#include <cstddef>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {
namespace detail {

// Expands every multi-word token of the rule's body, in nested captures, groups and concept
// items too. A rule without blanks in any literal or stem is left as it was.
void expand_multi_tokens(ast::node::Rule& rule);
// Walks one vector of items; the vector grows while it is walked.
void visit(ast::node::RuleItems& items);
// Rewrites the token at `index` of `items` (`token` is that element; it is not valid after the
// call when words were inserted). A literal with blanks is split into its non-empty words: the
// token keeps the first, and copies of it carrying the others are inserted after it, with no
// operator between them; otherwise the stem is split the same way. A literal or stem of blanks
// only has no word to keep and is left unchanged.
void expand_multi_token(ast::node::RuleToken& token, ast::node::RuleItems& items,
                        std::size_t index);

}  // namespace detail
}  // namespace compiler
}  // namespace jov
