// Rule printers: the compact canonical form that gives tokens, concepts, captures and rules
// their identity texts (stored byte for byte in domain files), and the readable form shown by
// the in-source test runner. All functions are pure apart from writing to the given stream and
// may run on any thread over trees that thread owns.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {

// Writes a pair list with an output operator: "@(" k=v;k2=v2 ")", nothing for an empty list.
// Holds a reference: the list must outlive the printer.
class attribute_printer {
 public:
  explicit attribute_printer(const ast::node::PairList& attributes) : attributes_(attributes) {}
  const ast::node::PairList& attributes() const { return attributes_; }

 private:
  const ast::node::PairList& attributes_;
};

std::ostream& operator<<(std::ostream& os, const attribute_printer& printer);

// The canonical form, written through the syntax-tree visitor. Every handler throws
// jov::Exception "Norvikian Parser: invalid operator.[<type>]" for an operator type outside
// 0 to 7 (the stream then holds what was written before it).
class StreamRule {
 public:
  explicit StreamRule(std::ostream& os) : os_(os) {}

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleCapture& capture) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  void leave(const ast::node::RuleGroup& group) const;
  bool enter(const ast::node::RuleOperator& op) const;

 private:
  std::ostream& os_;
};

// The readable form; throws like StreamRule for an invalid operator.
class PrintRule {
 public:
  explicit PrintRule(std::ostream& os) : os_(os) {}

  bool enter(const ast::node::RuleToken& token) const;
  bool enter(const ast::node::RuleCapture& capture) const;
  bool enter(const ast::node::RuleConcept& reference) const;
  bool enter(const ast::node::RuleGroup& group) const;
  void leave(const ast::node::RuleGroup& group) const;
  bool enter(const ast::node::RuleOperator& op) const;

 private:
  std::ostream& os_;
};

// Identity texts. Tokens and rules: the canonical text with every ' replaced by s and every "
// by l. Concepts: the URI. Captures: the URI of their annotation. Attributes never count for
// concepts and captures. The rule form throws like StreamRule.
std::string make_id(const ast::node::RuleToken& token);
std::string make_id(const ast::node::RuleConcept& reference);
std::string make_id(const ast::node::RuleCapture& capture);
std::string make_id(const ast::node::Rule& rule);

// The readable token: literal, stem, POS, +properties, c'components', h'head' joined by ",";
// "<>" when it has none of them. Length and closure are not written.
void print_nvk_token(std::ostream& os, const ast::node::RuleToken& token);
// "@(" k=v,k2=v2 ")"; nothing for an empty list.
void print_attributes(std::ostream& os, const ast::node::PairList& attributes);
// The readable rule; returns `os`. Throws like StreamRule.
std::ostream& ast_print(std::ostream& os, const ast::node::Rule& rule);
// Indentation for debug output: `count` blanks on the library's output stream.
void tab(std::size_t count);

namespace ast {
namespace node {

// The canonical token text: len(min[,max]), "literal", 'stem', POS, properties joined by ";"
// and c'component' joined by ";", each only when present. Parts are separated by ",", except
// that components follow bare properties directly. Head, closure, id and position are never
// written, so every any-token gives the empty text.
std::ostream& operator<<(std::ostream& os, const RuleToken& token);
// The URI, then "@(" PAIRS ")" when it has attributes; nested items are not written.
std::ostream& operator<<(std::ostream& os, const RuleConcept& reference);
// The URI of the capture's annotation.
std::ostream& operator<<(std::ostream& os, const RuleCapture& capture);
// The canonical rule text "rule:<uri>[@(PAIRS)]{<items>}". Throws like StreamRule.
std::ostream& operator<<(std::ostream& os, const Rule& rule);

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
