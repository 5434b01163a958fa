// The define pass: collecting `define` variables of every source into the build's table, and
// substituting variable references ("${name}") in a source text before it is parsed.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <variant>

#include "compiler/frontend/parser.h"
#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {

class Blackboard;

// Bounds on what references may grow to: one define's value, and a source text (or all defines
// together) after substitution. Far above any real use; a few lines doubling each other would
// otherwise take all memory.
constexpr std::size_t kMaxDefineLength = std::size_t{1} << 20;
constexpr std::size_t kMaxExpandedText = std::size_t{64} << 20;

// Name -> definition, one per build; a name is entered at most once.
using VariableTable = std::map<std::string, ast::node::VariableDefinition>;

// Replaces every braced reference of a defined variable by its value. Every reference found,
// resolved or not, counts in `count`. A reference in parentheses or to an undefined name is
// reported as an error (line of the reference, column 0, code 0) through the calling thread's
// bound build, stays in the text as written, and leaves `complete` false; the other references
// are still replaced. When nothing was found `text` stays empty (callers keep their input).
// `locations` starts with (0, 0) and gets, per replacement, (last position before the value,
// the name) and (last position of the value, the running offset delta); positions before the
// start of the text are recorded as 0. Names of one character are not references. Throws
// std::logic_error when a report is due and the thread has no bound build.
// A text that would grow past `limit` bytes stops at the reference that grows it: reported as
// an error (naming `owner`, the variable being defined, when given), `complete` false. Lines of
// reports count from `first_line`.
ast::node::ResolveLocationResult resolve_variables(const std::string& text,
                                                   const VariableTable& variables,
                                                   std::size_t limit = kMaxExpandedText,
                                                   int first_line = 1,
                                                   const std::string& owner = std::string());

// Enters the `Variable` statements of a parsed source, nested ones included, into a table.
// Holds references: the table and the file name must outlive the pass.
class CollectVariables {
 public:
  CollectVariables(VariableTable& variables, const std::string& file)
      : variables_(variables), file_(file) {}
  // The pass keeps the name by reference, so it may not be a temporary.
  CollectVariables(VariableTable& variables, std::string&& file) = delete;

  // Stores the value with CR and LF removed, its references resolved against the table (up to
  // ten rounds, for references that only appear after a substitution) and trailing blanks and
  // control bytes trimmed. A value whose references cannot all be resolved is reported by
  // resolve_variables and not entered; neither is one that still holds references after ten
  // rounds. Throws jov::Exception when the name is already in the table. Returns true.
  bool enter(const ast::node::Variable& variable) const;

 private:
  VariableTable& variables_;
  const std::string& file_;
};

// Parses `text` with the define-only grammar and, when that succeeded, collects its variables
// into `variables` under `file`. Returns the parse result; for an empty text it parses nothing
// and returns a failed result with no diagnostics. Throws what CollectVariables throws.
ParserResultType get_define_variables(Blackboard& blackboard, const std::string& text,
                                      VariableTable& variables, const std::string& file);
// The same, called by the build once per input with the input's file name.
ParserResultType parse_define_data(Blackboard& blackboard, const std::string& text,
                                   VariableTable& variables, std::string file);

// One location value: the number in decimal or the text as is.
std::ostream& operator<<(std::ostream& os,
                         const std::variant<std::int32_t, std::string>& location);

namespace ast {
namespace node {

// "name: (value);" per entry in name order, nothing between entries.
std::ostream& operator<<(std::ostream& os,
                         const std::map<std::string, VariableDefinition>& variables);

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
