// The rule transducer: each rule item becomes arcs and builder groups.
#include "compiler/passes/rule_transducer.h"

#include <sstream>
#include <utility>

#include "compiler/frontend/visitor.h"
#include "compiler/passes/rule_labels.h"
#include "core-tlex/builder.h"
#include "util/exception.h"

namespace jov {
namespace compiler {
namespace detail {

using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleOperator;
using ast::node::RuleToken;

namespace {

// Lowers a rule's syntax tree to a transducer by sending a tlex::Builder arcs, groups and
// separators in the order the walk meets them. push_ast_rule opens a rule, walks the top-level
// capture with PushRuleFst, closes the rule and builds the network. What an enter method opens,
// the matching leave method must close, because the builder is shared by the whole walk.
constexpr char kEpsilon[] = "eps";
// The attribute a capture gets when ".?" was met in it; the value keeps its quotes.
constexpr char kMatchKey[] = "match";
constexpr char kShortestValue[] = "\"shortest\"";

}  // namespace

// Keeps a reference to the closure text, so that string must outlive the guard; here it belongs to
// the token being visited.
ClosureGuard::ClosureGuard(tlex::Builder& builder, const std::string& closure)
    : builder_(builder), closure_(closure), open_(!closure.empty()) {
  if (open_) builder_.open_group();
}

ClosureGuard::~ClosureGuard() {
  if (!open_) return;
  // A destructor that lets an exception out ends the program, so errors stop here.
  try {
    builder_.close_group(closure_);
  } catch (...) {
  }
}

void ClosureGuard::close() {
  if (!open_) return;
  // Cleared before the call: if close_group throws, the destructor must not close the same group a
  // second time.
  open_ = false;
  builder_.close_group(closure_);
}

PushRuleFst::PushRuleFst(std::shared_ptr<tlex::Builder> builder, ResultStore& store)
    : builder_(std::move(builder)), store_(store) {}

void PushRuleFst::arc(unsigned label) const { builder_->pushArc(make_string_id(label), kEpsilon); }

void PushRuleFst::text(const std::string& symbol) const { builder_->pushArc(symbol, kEpsilon); }

// Matches any run of tokens, including an empty one, through the "*" closure.
void PushRuleFst::any_group() const {
  static const std::string zero_or_none = "*";
  builder_->open_group();
  arc(NVK_ANY_TOKEN);
  builder_->close_group(zero_or_none);
}

bool PushRuleFst::enter(RuleCapture& capture) const {
  arc(capture.id | NVK_CAPTURE_BEGIN);
  shortest_match_.push_back(false);
  return true;
}

void PushRuleFst::leave(RuleCapture& capture) const {
  arc(capture.id | NVK_CAPTURE_END);
  auto& attributes = capture.annotation.attributes();
  // The flag is read before it is popped, and the attribute is added before the text arc is made,
  // so that arc carries it too.
  if (!shortest_match_.empty() && shortest_match_.back()) {
    attributes.emplace_back(kMatchKey, kShortestValue);
  }
  if (!attributes.empty()) text("@" + attribute_text(attributes));
  if (!shortest_match_.empty()) shortest_match_.pop_back();
}

bool PushRuleFst::enter(const RuleToken& token) const {
  ClosureGuard closure(*builder_, token.closure);
  arc(is_any_token(token) ? NVK_ANY_TOKEN : token.id | NVK_TOKEN);
  for (const std::string& property : token.properties) {
    text(make_string_id(NVK_PROPERTIES) + "+" + property);
  }
  // Closed by hand so that a builder error reaches the caller; the destructor would swallow it.
  closure.close();
  return true;
}

bool PushRuleFst::enter(const RuleConcept& reference) const {
  const bool nested = !reference.items.empty();
  arc(reference.id | (nested ? NVK_CONCEPT_BEGIN : NVK_CONCEPT));
  if (!reference.attributes.empty()) {
    text(make_string_id(NVK_ATTRIBUTES) + "@" + attribute_text(reference.attributes));
  }
  // Nested items may sit anywhere inside the concept, so a gap of any tokens is allowed before
  // them unless the rule places a leading marker. The leave method does the same at the end.
  if (nested && !reference.leading_marker) any_group();
  return true;
}

void PushRuleFst::leave(const RuleConcept& reference) const {
  // Must agree with the nested test in enter, or an end arc would appear without its begin arc.
  if (reference.items.empty()) return;
  if (!reference.trailing_marker) any_group();
  arc(reference.id | NVK_CONCEPT_END);
}

bool PushRuleFst::enter(const RuleGroup& group) const {
  // The outer group spans both branches and the inner one only the match branch. With the continue
  // group opened in leave, three groups are opened and three closed.
  if (group.negated) {
    arc(NVK_NEGATION);
    builder_->open_group();
    builder_->open_group();
    arc(NVK_NEGATION_MATCH);
  } else {
    builder_->open_group();
  }
  return true;
}

void PushRuleFst::leave(const RuleGroup& group) const {
  if (!group.negated) {
    builder_->close_group(group.closure);
    return;
  }
  // NEGATION ((NEGATION_MATCH members NEGATION_END) | NEGATION_CONTINUE); no closure.
  arc(NVK_NEGATION_END);
  builder_->close_group("");
  builder_->separator("union");
  builder_->open_group();
  arc(NVK_NEGATION_CONTINUE);
  builder_->close_group("");
  builder_->close_group("");
}

bool PushRuleFst::enter(const RuleOperator& op) const {
  switch (op.type) {
    case RuleOperator::sequence:
      // Needs no arc of its own: the items on both sides are already pushed one after the other.
      return true;
    case RuleOperator::skip:
      arc(NVK_OPERATOR_SHORTEST_MATCH);
      return true;
    case RuleOperator::alternative:
      builder_->separator("union");
      return true;
    case RuleOperator::unordered_adjacent:
      builder_->unordered_separator("adjacent");
      return true;
    case RuleOperator::unordered_shortest:
      builder_->unordered_separator("shortest");
      return true;
    case RuleOperator::unordered_longest:
      builder_->unordered_separator("longest");
      return true;
    case RuleOperator::shortest_skip:
      arc(NVK_OPERATOR_SHORTEST_MATCH);
      // Marks only the innermost capture. The arc is the same as for skip, so this flag is what
      // tells the two operators apart.
      if (!shortest_match_.empty()) shortest_match_.back() = true;
      return true;
    case RuleOperator::any_skip:
      any_group();
      return true;
  }
  std::ostringstream message;
  message << "Norvikian Parser: invalid operator.[" << static_cast<long>(op.type) << "]";
  throw Exception(message);
}

void push_ast_node(const std::shared_ptr<tlex::Builder>& builder, ResultStore& store,
                   ast::node::Rule& rule) {
  ast::Visitor<PushRuleFst> visitor{PushRuleFst(builder, store)};
  visitor(rule.capture);
}

fst::StdVectorFst* push_ast_rule(const std::shared_ptr<tlex::Builder>& builder,
                                 ResultStore& store, ast::node::Rule& rule) {
  builder->open_rule();
  push_ast_node(builder, store, rule);
  builder->close_rule();
  return builder->build(true);
}

}  // namespace detail
}  // namespace compiler
}  // namespace jov
