// Entry points that run the rule grammars over one source text. The grammars themselves live
// in a few translation units of their own; nothing else includes Spirit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/syntax_tree.h"

namespace jov {
class IOptions;

namespace compiler {
class Blackboard;

struct ParserResultType {
  // No error recorded for any file of the build after the parse.
  bool success = false;
  DiagnosticsSinks diagnostics;
  // The statements built, also when the parse stopped part-way.
  ast::node::Root root;
};

// Parses a whole rule source, then runs the blackboard's function-attribute check (if any) over
// its statements. Syntax errors, and any exception a check throws while parsing, become
// diagnostics of the build's current source file (a UTF-8 sequence cut short at the end of the
// text gives "Invalid utf8 nvk file, (parser) Not enough space"): this never throws, and the
// caller can go on with its other sources.
// Builds its grammar on the calling thread; several threads may parse at once.
// The line and column (from 1, in bytes) of a byte of `text`.
std::pair<int, int> position_of_byte(const std::string& text, std::size_t offset);
// The same for the first byte that is not valid UTF-8; {-1, 0} when there is none.
std::pair<int, int> first_invalid_utf8(const std::string& text);

ParserResultType parse_norvik_source(Blackboard& blackboard, const std::string& text,
                                     const std::string& file_name,
                                     std::shared_ptr<IOptions> options);

// Parses only the `define` statements of a source. The build's diagnostics are kept, so the
// errors of every source survive the define pass; success means this parse added no error.
// Never throws, like parse_norvik_source.
ParserResultType parse_variable_data(Blackboard& blackboard, const std::string& text,
                                     const std::string& file_name);

// False, after reporting "Cannot mix operators in a group '()'", when the operators of `items`
// other than plain sequencing are not all of one type.
bool check_group_operators(const ast::node::RuleItems& items);
// check_group_operators for `items` whose operators before the last were checked already: the
// last item against the nearest operator before it only, so that a group checked at each new
// operator costs linear time in its size.
bool check_last_group_operator(const ast::node::RuleItems& items);

namespace unit_test {
// A self-contained parse with strict options and the function-attribute check of the thread's
// bound build (none without one): ok, the formatted error lines (only when errors
// were recorded), the root. Parses for a build of its own, bound to the calling thread's parser
// context during the call; the thread's previous build is bound again on return. A
// ParseException reaches the caller.
std::tuple<bool, std::vector<std::string>, ast::node::Root> parse_data(
    const std::string& text, const std::string& file_name);
std::tuple<bool, std::vector<std::string>, ast::node::Root> parse_data(const std::string& text);

// A strict build bound to the calling thread's parser context, which starts at `source` (kept
// by the caller while parsing) and files diagnostics under `name`. The caller keeps the
// returned blackboard alive while the thread parses or reports.
std::shared_ptr<Blackboard> set_context(const std::string& source, const std::string& name);
}  // namespace unit_test

}  // namespace compiler
}  // namespace jov
