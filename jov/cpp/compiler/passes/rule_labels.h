// What the lowering passes and the result store ask of a rule tree about labels and row keys.
#pragma once

#include <string>

#include "compiler/frontend/syntax_tree.h"
#include "format/label_encoding.h"

namespace jov {
namespace compiler {
namespace detail {

// True when the token names nothing to match (no literal, stem, part of speech, property,
// component, head or length): it stands for any one token. Its closure and identifier are not
// looked at.
bool is_any_token(const ast::node::RuleToken& token);

// The key of one of a rule's rows: `prefix` ("rule_" or "bitset_") followed by the rule's
// identity text. The rule itself is not read.
std::string get_rule_uuid(const std::string& prefix, const std::string& rule_id,
                          const ast::node::Rule& rule);

// The attribute text of label symbols: key=value pairs joined by ";", nothing quoted or
// escaped.
std::string attribute_text(const ast::node::PairList& pairs);

}  // namespace detail
}  // namespace compiler
}  // namespace jov
