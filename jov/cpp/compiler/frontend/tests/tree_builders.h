// Short ways to build rule bodies by hand in tests.
#pragma once

#include <string>
#include <utility>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {
namespace testing {

using namespace ast::node;

// Makes rule nodes from a few arguments, so that calls can be nested the way the tree is, as in
// rule({literal("a"), group({stem("b")})}). Each helper sets just the fields it takes and leaves
// the others at their defaults; arguments come by value and are moved into the node.
inline RuleToken literal(std::string text) {
  RuleToken token;
  token.literal = std::move(text);
  return token;
}

inline RuleToken stem(std::string text) {
  RuleToken token;
  token.stem = std::move(text);
  return token;
}

inline RuleOperator op(RuleOperator::Type type) {
  RuleOperator result;
  result.type = type;
  return result;
}

inline RuleGroup group(RuleItems members, std::string closure = "", bool negated = false) {
  RuleGroup result;
  result.members = std::move(members);
  result.closure = std::move(closure);
  result.negated = negated;
  return result;
}

inline RuleConcept concept_ref(std::string uri, PairList attributes = {}, RuleItems items = {}) {
  RuleConcept result;
  result.uri = std::move(uri);
  result.attributes = std::move(attributes);
  result.items = std::move(items);
  return result;
}

inline RuleCapture capture(std::string uri, RuleItems items, PairList attributes = {}) {
  RuleCapture result;
  result.annotation = AssignCaptureGroup(std::move(uri), std::move(attributes));
  result.items = std::move(items);
  return result;
}

// Takes the items before the uri, the reverse of capture(), so that the uri can default to "R"
// when a test does not care.
inline Rule rule(RuleItems items, std::string uri = "R", PairList attributes = {}) {
  Rule result;
  result.capture = capture(std::move(uri), std::move(items), std::move(attributes));
  return result;
}

}  // namespace testing
}  // namespace compiler
}  // namespace jov
