// Label helpers over rule trees.
#include "compiler/passes/rule_labels.h"

#include <sstream>

#include "util/input_pool.h"

namespace jov {
namespace compiler {
namespace detail {

// Small helpers over rule trees: whether a token constrains nothing, what key a rule's row gets,
// and how attribute pairs read as text.
bool is_any_token(const ast::node::RuleToken& token) {
  return !token.literal && !token.stem && !token.pos && token.properties.empty() &&
         token.components.empty() && !token.head && !token.length;
}

std::string get_rule_uuid(const std::string& prefix, const std::string& rule_id,
                          const ast::node::Rule&) {
  return prefix + rule_id;
}

std::string attribute_text(const ast::node::PairList& pairs) {
  std::ostringstream text;
  // The qualified name selects the operator of namespace jov without relying on argument-dependent
  // lookup.
  jov::operator<<(text, pairs);
  return text.str();
}

}  // namespace detail
}  // namespace compiler
}  // namespace jov
