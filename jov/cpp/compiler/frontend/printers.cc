// Canonical and readable rule printers and the identity texts built on them.
#include "compiler/frontend/printers.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include "compiler/frontend/visitor.h"
#include "util/exception.h"
#include "util/input_pool.h"
#include "util/output.h"

namespace jov {
namespace compiler {

using ast::node::PairList;
using ast::node::Rule;
using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleItems;
using ast::node::RuleOperator;
using ast::node::RuleToken;

namespace {

// The operator texts by type; sequence (0) has none in sources, ">>" here.
const char* operator_text(const RuleOperator& op) {
  // Indexed by the numeric value of the type, so the order must follow the enum. A new type needs
  // both a text here and a higher limit in the test below, which keeps the index inside the array.
  static const char* const kTexts[] = {">>", "..", "|", "%", "%%", "%%%", ".?", "..."};
  const auto type = static_cast<std::int32_t>(op.type);
  if (type < 0 || type > 7) {
    std::ostringstream message;
    message << "Norvikian Parser: invalid operator.[" << type << "]";
    throw Exception(message);
  }
  return kTexts[type];
}

void write_pairs(std::ostream& os, const PairList& attributes) {
  // An empty list leaves no "@()" behind, so a node without attributes prints as its bare name.
  if (attributes.empty()) return;
  os << "@(";
  jov::operator<<(os, attributes) << ')';
}

template <typename Pass>
void write_items(std::ostream& os, const RuleItems& items) {
  // Starts a fresh pass on the same stream, so a capture or concept can write its items between
  // its own brackets.
  const ast::Visitor<Pass> visitor{Pass(os)};
  for (const auto& item : items) visitor(item);
}

// Quote characters would clash with the quoting of the tables the identities key.
std::string replace_quotes(std::string text) {
  // The two quotes map to different letters so that a stem and a literal stay apart: 'go' becomes
  // "sgos" and "go" becomes "lgol".
  for (char& c : text) {
    if (c == '\'') {
      c = 's';
    } else if (c == '"') {
      c = 'l';
    }
  }
  return text;
}

// The ")" ending a group and its closure: as written when `bare`, else between the brackets.
void close_group(std::ostream& os, const std::string& closure, bool bare, const char* open,
                 const char* close) {
  // With the closure "2,3", StreamRule gets ")[2,3]" and PrintRule gets "){2,3}"; an empty closure
  // leaves only the ")".
  os << ')';
  if (closure.empty()) return;
  if (bare) {
    os << closure;
  } else {
    os << open << closure << close;
  }
}

template <typename Node>
std::string canonical_text(const Node& node) {
  // The identities are made from this text, so a change to a node's operator<< changes its ids
  // too.
  std::ostringstream os;
  os << node;
  return os.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const attribute_printer& printer) {
  write_pairs(os, printer.attributes());
  return os;
}

// The token's own text leaves out what does not make a different token pattern; the rule's
// text keeps the repetition and the head, which change what the rule matches, so that two
// rules differing only there get different identities.
bool StreamRule::enter(const RuleToken& token) const {
  os_ << token;
  if (token.head) os_ << "h'" << *token.head << '\'';
  std::string closure = token.closure;
  if (closure.size() >= 2 && closure.front() == '{' && closure.back() == '}') {
    closure = closure.substr(1, closure.size() - 2);  // as a group's count is held
  }
  // With the braces gone, "{2}" and "2" give the same text "[2]", while "+" is written as it
  // stands.
  if (closure == "*" || closure == "+" || closure == "?") {
    os_ << closure;
  } else if (!closure.empty()) {
    os_ << '[' << closure << ']';
  }
  return true;
}

bool StreamRule::enter(const RuleCapture& capture) const {
  os_ << capture.annotation.uri();
  write_pairs(os_, capture.annotation.attributes());
  os_ << '{';
  write_items<StreamRule>(os_, capture.items);
  os_ << '}';
  // The items are written already; false keeps the visitor from walking them a second time.
  return false;
}

bool StreamRule::enter(const RuleConcept& reference) const {
  os_ << reference;
  if (!reference.items.empty()) {
    os_ << '[';
    // The markers are written only along with nested items, inside the brackets: "uri[^...^]".
    if (reference.leading_marker) os_ << '^';
    write_items<StreamRule>(os_, reference.items);
    if (reference.trailing_marker) os_ << '^';
    os_ << ']';
  }
  return false;
}

bool StreamRule::enter(const RuleGroup& group) const {
  if (group.negated) os_ << '!';
  os_ << '(';
  // Only the opening is written here. Returning true lets the visitor write the items, and leave()
  // then adds the ")" and the closure.
  return true;
}

void StreamRule::leave(const RuleGroup& group) const {
  const std::string& closure = group.closure;
  const bool bare = closure == "*" || closure == "+" || closure == "?";
  close_group(os_, closure, bare, "[", "]");
}

bool StreamRule::enter(const RuleOperator& op) const {
  // Plain sequencing is written out as ">>" here, unlike in PrintRule, which leaves a blank.
  os_ << operator_text(op);
  return true;
}

bool PrintRule::enter(const RuleToken& token) const {
  print_nvk_token(os_, token);
  os_ << ' ';
  return true;
}

// The readable form puts the annotation behind the items, "{ items }= uri", where StreamRule puts
// it in front.
bool PrintRule::enter(const RuleCapture& capture) const {
  os_ << "{ ";
  write_items<PrintRule>(os_, capture.items);
  os_ << "}= " << capture.annotation.uri();
  print_attributes(os_, capture.annotation.attributes());
  os_ << ' ';
  return false;
}

bool PrintRule::enter(const RuleConcept& reference) const {
  // Decides the brackets at both ends, so that a reference without items prints no empty "[ ]".
  const bool nested = !reference.items.empty();
  os_ << reference.uri;
  print_attributes(os_, reference.attributes);
  if (nested) os_ << '[';
  os_ << ' ';
  write_items<PrintRule>(os_, reference.items);
  if (nested) os_ << ']';
  os_ << ' ';
  return false;
}

bool PrintRule::enter(const RuleGroup& group) const {
  if (group.negated) os_ << '!';
  os_ << "( ";
  return true;
}

void PrintRule::leave(const RuleGroup& group) const {
  const std::string& closure = group.closure;
  // The empty test has to come first: closure[0] of an empty string is NUL, and strchr finds the
  // terminator as well. Only the first character decides, so a closure such as "+?" is written
  // without braces.
  const bool bare = !closure.empty() && std::strchr("*+?", closure[0]) != nullptr;
  close_group(os_, closure, bare, "{", "}");
  os_ << ' ';
}

bool PrintRule::enter(const RuleOperator& op) const {
  if (op.type == RuleOperator::sequence) {
    os_ << ' ';
  } else {
    os_ << operator_text(op) << ' ';
  }
  return true;
}

std::string make_id(const RuleToken& token) { return replace_quotes(canonical_text(token)); }

// The uri alone is the identity: references that differ only in attributes or nested items share
// one id.
std::string make_id(const RuleConcept& reference) { return reference.uri; }

std::string make_id(const RuleCapture& capture) { return capture.annotation.uri(); }

// Unlike the ids of concepts and captures, this covers attributes and all items, so rules with the
// same uri but different patterns are kept apart.
std::string make_id(const Rule& rule) { return replace_quotes(canonical_text(rule)); }

void print_nvk_token(std::ostream& os, const RuleToken& token) {
  bool written = false;
  // Writes the separator only when something precedes it, so that whichever part comes first has
  // none in front.
  auto separate = [&](char separator) {
    if (written) os << separator;
    written = true;
  };
  if (token.literal) {
    separate(',');
    os << '"' << *token.literal << '"';
  }
  if (token.stem) {
    separate(',');
    os << '\'' << *token.stem << '\'';
  }
  if (token.pos) {
    separate(',');
    os << *token.pos;
  }
  for (const auto& property : token.properties) {
    separate(',');
    os << '+' << property;
  }
  bool first_component = true;
  for (const auto& component : token.components) {
    // A comma sets the components off from what is before them, semicolons divide them from each
    // other: NN,c'a';c'b'.
    separate(first_component ? ',' : ';');
    first_component = false;
    os << "c'" << component << '\'';
  }
  if (token.head) {
    separate(',');
    os << "h'" << *token.head << '\'';
  }
  // A token for which nothing was written is shown as the any-token form.
  if (!written) os << "<>";
}

void print_attributes(std::ostream& os, const PairList& attributes) {
  if (attributes.empty()) return;
  os << "@(";
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0) os << ',';
    // Pairs are joined as name=value with commas, for example "@(a=1,b=2)".
    os << attributes[i].first << '=' << attributes[i].second;
  }
  os << ')';
}

// Writes the same layout as PrintRule does for a nested capture; a change to one calls for the
// same change to the other.
std::ostream& ast_print(std::ostream& os, const Rule& rule) {
  const RuleCapture& capture = rule.capture;
  os << "{ ";
  write_items<PrintRule>(os, capture.items);
  os << "}= " << capture.annotation.uri();
  print_attributes(os, capture.annotation.attributes());
  os << ' ';
  return os;
}

void tab(std::size_t count) { output::out() << std::string(count, ' '); }

namespace ast {
namespace node {

// The canonical text behind token ids. Properties are joined by ";" without the "+" of
// print_nvk_token, and a token with no parts gives an empty text instead of "<>".
std::ostream& operator<<(std::ostream& os, const RuleToken& token) {
  bool written = false;
  // Components follow bare properties without a comma.
  bool core_written = false;
  auto separate = [&] {
    if (written) os << ',';
    written = true;
  };
  if (token.length) {
    separate();
    // The cast makes the bounds print as digits even if they are held in a character-sized type.
    os << "len(" << static_cast<int>(token.length->first);
    if (token.length->second) os << ',' << static_cast<int>(*token.length->second);
    os << ')';
    core_written = true;
  }
  if (token.literal) {
    separate();
    os << '"' << *token.literal << '"';
    core_written = true;
  }
  if (token.stem) {
    separate();
    os << '\'' << *token.stem << '\'';
    core_written = true;
  }
  if (token.pos) {
    separate();
    os << *token.pos;
    core_written = true;
  }
  if (!token.properties.empty()) {
    separate();
    bool first = true;
    for (const auto& property : token.properties) {
      if (!first) os << ';';
      first = false;
      os << property;
    }
  }
  if (!token.components.empty()) {
    // With the POS NN, a property p and a component x the text is NN,p,c'x'; without the POS it is
    // pc'x'. Token ids depend on this form.
    if (core_written) os << ',';
    bool first = true;
    for (const auto& component : token.components) {
      if (!first) os << ';';
      first = false;
      os << "c'" << component << '\'';
    }
  }
  return os;
}

// Leaves nested items out; StreamRule::enter adds them behind this text when it writes a whole
// rule.
std::ostream& operator<<(std::ostream& os, const RuleConcept& reference) {
  os << reference.uri;
  write_pairs(os, reference.attributes);
  return os;
}

std::ostream& operator<<(std::ostream& os, const RuleCapture& capture) {
  return os << capture.annotation.uri();
}

// The shape is "rule:uri@(attributes){items}", with the items written by StreamRule, so
// repetitions and heads are part of the text that make_id turns into the rule's identity.
std::ostream& operator<<(std::ostream& os, const Rule& rule) {
  const RuleCapture& capture = rule.capture;
  os << "rule:" << capture.annotation.uri();
  write_pairs(os, capture.annotation.attributes());
  os << '{';
  write_items<StreamRule>(os, capture.items);
  os << '}';
  return os;
}

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
