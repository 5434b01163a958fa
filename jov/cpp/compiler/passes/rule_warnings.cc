// Lint warnings on rules.
#include "compiler/passes/rule_warnings.h"

#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/visitor.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {
namespace warnings {

using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleOperator;
using ast::node::RuleToken;

namespace {

// Looks for rules that could be written more simply and records a compiler warning for them.
// check_for_warning walks the rule with Collector, which hands each group it enters to
// check_or_list at once; that runs a separate TokenCounter over the group's members. The advice
// about "on" statements has to wait for the end of the walk, because it depends on the totals in
// Collector::State. A plain token, as tested here, carries nothing beyond its word.
bool is_plain(const RuleToken& token) {
  return !token.pos && token.properties.empty() && token.closure.empty() &&
         token.components.empty() && !token.head && !token.length;
}

void check_or_list(const RuleGroup& group, ast::node::Line line) {
  if (group.members.size() < 3) return;
  TokenCounter::State counted;
  const ast::Visitor<TokenCounter> visitor{TokenCounter{counted}};
  for (const auto& member : group.members) visitor(member);
  // Three words with two operators between them pass, as 3 == 2 + 1. A quote of 0 means the first
  // token was neither stem nor literal, so there is no quote sign to build the advice with.
  if (counted.count < 3 || counted.mixed || counted.quote == 0 ||
      counted.count != counted.operators + 1) {
    return;
  }
  const std::string q(1, counted.quote);
  compiler_warning(" Try reducing the or statement in the literal or stem. ex: " + q +
                       "(w1|w2|w3)" + q + " instead of (" + q + "w1" + q + "|" + q + "w2" + q +
                       "|" + q + "w3" + q + ")",
                   line, 0, kCodeReduceAlternation);
}

}  // namespace

bool TokenCounter::enter(const RuleToken& token) const {
  if (state.count == 0) {
    state.quote = token.stem ? '\'' : token.literal ? '"' : 0;
    if (!is_plain(token)) state.mixed = true;
    state.count = 1;
    return true;
  }
  // After n taken tokens the next one counts only once n operators were met, so a second token
  // with no operator before it is passed over.
  if (state.count != state.operators) return true;
  if ((state.quote == '"' && (token.stem || !is_plain(token))) ||
      (state.quote == '\'' && (token.literal || !is_plain(token)))) {
    state.mixed = true;
  }
  ++state.count;
  return true;
}

bool TokenCounter::enter(const RuleOperator&) const {
  ++state.operators;
  return true;
}

bool Collector::enter(const RuleToken&) const {
  ++state.count;
  return true;
}

bool Collector::enter(const RuleOperator&) const {
  ++state.count;
  return true;
}

bool Collector::enter(const RuleConcept& reference) const {
  state.concepts.push_back(&reference);
  // Nested items weigh 2, so a total weight of 1 proves there is one concept and that it has no
  // nested items.
  state.weight += reference.items.empty() ? 1 : 2;
  return false;
}

bool Collector::enter(const RuleGroup& group) const {
  ++state.count;
  check_or_list(group, line);
  return true;
}

void Collector::leave(const RuleCapture& capture) const {
  // Names starting with "$" are the generated ones, which are no use as a mapping target.
  if (!string::starts_with(capture.annotation.uri(), "$")) state.captures.push_back(&capture);
}

void check_for_warning(const ast::node::Rule& rule, const std::vector<std::string>& namespaces) {
  Collector::State state;
  const ast::Visitor<Collector> visitor{Collector{state, rule.line, namespaces}};
  // The top-level capture as a capture: its items, then the capture itself.
  visitor(rule.capture);
  // An "on" statement applies to every concept of the name, so a concept with attribute
  // conditions has no "on" equivalent; the capture's own attributes go into the advice.
  if (namespaces.empty() && state.weight == 1 && state.count == 0 &&
      state.concepts.size() == 1 && state.captures.size() == 1 &&
      state.concepts.front()->attributes.empty()) {
    const auto& target = state.captures.front()->annotation;
    std::string mapped = target.uri();
    if (!target.attributes().empty()) {
      mapped += "@(";
      // Empty for the first pair, so attributes k=v and a=b on P give "P@(k=v, a=b)".
      const char* separator = "";
      for (const auto& [key, value] : target.attributes()) {
        mapped += separator + key + "=" + value;
        separator = ", ";
      }
      mapped += ")";
    }
    compiler_warning(" Use a 'on' statement:  'on " + state.concepts.front()->uri +
                         ":{ map = [ " + mapped + " ]};'",
                     rule.line, 0, kCodeUseOnStatement);
  }
}

}  // namespace warnings
}  // namespace compiler
}  // namespace jov
