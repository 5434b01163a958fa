// The syntax tree of one rule source: plain value types that own their children, copy deeply
// and carry no parent links, plus the records of the define pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/optional.hpp>
#include <boost/variant/recursive_wrapper.hpp>
#include <boost/variant/get.hpp>
#include <boost/variant/variant.hpp>
#include <nlohmann/json_fwd.hpp>

#include "format/capture_group.h"
#include "format/compiler_definitions.h"

namespace jov {
namespace compiler {
namespace ast {
namespace node {

using TextSet = std::set<std::string>;
// A text that may be absent; absent and empty are different states.
using OptionalText = boost::optional<std::string>;
// A source line (1-based) of a node's start; 0 when the node was not parsed.
using Line = std::int32_t;
// 0 after parsing; rule compilation assigns the real identifiers.
using Id = std::uint32_t;

// Where a node started in its source, after leading blanks and comments: the byte offset into
// the source text, the 1-based line and the character before it. Passes read only `line`.
struct SourcePosition {
  std::size_t offset = 0;
  std::size_t line = 0;
  char previous = 0;

  friend bool operator==(const SourcePosition& a, const SourcePosition& b) {
    return a.offset == b.offset && a.line == b.line && a.previous == b.previous;
  }
  friend bool operator!=(const SourcePosition& a, const SourcePosition& b) { return !(a == b); }
};

struct RuleCapture;
struct RuleToken;
struct RuleConcept;
struct RuleGroup;
struct RuleOperator;

// The parts of a rule body; the alternative order is relied on by every pass. A capture holds
// rule items itself, hence the wrapper.
using RuleItem = boost::variant<boost::recursive_wrapper<RuleCapture>, RuleToken, RuleConcept,
                                RuleGroup, RuleOperator>;
using RuleItems = std::vector<RuleItem>;

struct RuleToken {
  // A minimum and an optional maximum number of characters.
  using Length = std::pair<std::int16_t, boost::optional<std::int16_t>>;

  OptionalText literal;
  OptionalText stem;
  OptionalText pos;
  // Property names without their leading '+'.
  TextSet properties;
  Id id = 0;
  // The repetition suffix as written ("*", "+", "?", "{2,5}"); empty when none.
  std::string closure;
  TextSet components;
  OptionalText head;
  boost::optional<Length> length;
  SourcePosition location;
};

struct RuleOperator {
  // Kinds by their source text; items side by side form a sequence without an operator item.
  enum Type : std::int32_t {
    sequence = 0,
    skip = 1,                 // ".."
    alternative = 2,          // "|"
    unordered_adjacent = 3,   // "%"
    unordered_shortest = 4,   // "%%"
    unordered_longest = 5,    // "%%%"
    shortest_skip = 6,        // ".?"
    any_skip = 7,             // "..."
  };

  Type type = sequence;
};

struct RuleConcept {
  std::string uri;
  // Attribute conditions.
  PairList attributes;
  // Present when the caret marker follows the opening bracket of `items`: nothing may stand
  // between the concept's start and its first item. Only presence matters.
  OptionalText leading_marker;
  // Items that must match inside the concept.
  RuleItems items;
  // Present when the caret marker precedes the closing bracket of `items`.
  OptionalText trailing_marker;
  Id id = 0;
};

struct RuleGroup {
  RuleItems members;
  std::string closure;
  bool negated = false;
};

struct RuleCapture {
  RuleItems items;
  AssignCaptureGroup annotation;
  Id id = 0;
};

struct Rule {
  // The whole body with the rule's own annotation.
  RuleCapture capture;
  Line line = 0;
};

struct LexiconEntry {
  // The entry as written.
  std::string text;
  // What follows the entry separator ':', else empty.
  std::string colon_text;
  SourcePosition location;
  // The entry in the normal form of its lexicon's input stream, when it has one.
  OptionalText normalized;
};

struct Lexicon {
  // Lexicon options such as "input".
  PairList attributes;
  std::vector<LexiconEntry> entries;
  // What every entry produces.
  AssignCaptureGroup annotation;
  Line line = 0;
};

struct AttributeDefinition {
  std::string name;
  PairList values;
};

// No grammar produces one yet; every pass accepts it.
struct Instance {
  std::string name;
  std::vector<AttributeDefinition> definitions;
};

// A define statement; the value stays the text the grammar delivered, numeric or not.
struct Variable {
  std::string name;
  std::string value;
  Line line = 0;
};

// An "on" statement.
struct AnnotationDefinition {
  std::string uri;
  std::vector<std::pair<std::string, AttributeValue>> attributes;
  Line line = 0;
};

// A decorator line in front of a rule: "@" keyword ":" value.
struct StatementDecorator {
  std::string keyword;
  std::string value;
  SourcePosition location;
};

struct Namespace;
struct PriorityGroup;

// The top-level statement kinds; the alternative order is relied on by every pass.
using Statement = boost::variant<Lexicon, Rule, Namespace, Instance, PriorityGroup, Variable,
                                 AnnotationDefinition, StatementDecorator>;
using Statements = std::vector<Statement>;

struct Namespace {
  std::string name;
  Statements statements;
};

// A "chain": statements in priority order.
struct PriorityGroup {
  Statements statements;
};

// A parsed source; discarding it discards the whole tree.
struct Root {
  Statements statements;
};

// One entry of the variable table (ordered by name).
struct VariableDefinition {
  VariableDefinition() = default;
  VariableDefinition(std::string name, std::string value, std::string file)
      : length(value.size()), name(std::move(name)), value(std::move(value)),
        file(std::move(file)) {}

  std::uint64_t offset = 0;
  // Byte length of `value` when created.
  std::uint64_t length = 0;
  std::string name;
  // The resolved value.
  std::string value;
  // The source that defined it.
  std::string file;
};

// A source text with its variable references substituted.
struct ResolveLocationResult {
  // A position in `text` and either an offset delta or a text.
  using Location = std::pair<std::uint64_t, std::variant<std::int32_t, std::string>>;

  // Number of references found.
  std::int32_t count = 0;
  std::string text;
  std::vector<Location> locations;
  // Set when the substitution ran to its end.
  bool complete = false;
};

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
