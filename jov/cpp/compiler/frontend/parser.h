// Entry points that run the rule grammars over one source text. The grammars themselves live
// in a few translation units of their own; nothing else includes Spirit.
#pragma once

#include <memory>
#include <string>
#include <tuple>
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

// Parses a whole rule source, then checks the function attributes of its statements.
ParserResultType parse_norvik_source(Blackboard& blackboard, const std::string& text,
                                     const std::string& file_name,
                                     std::shared_ptr<IOptions> options);

// Parses only the `define` statements of a source.
ParserResultType parse_variable_data(Blackboard& blackboard, const std::string& text,
                                     const std::string& file_name);

namespace unit_test {
// A self-contained parse with strict options: ok, the formatted error lines, the root.
std::tuple<bool, std::vector<std::string>, ast::node::Root> parse_data(
    const std::string& text, const std::string& file_name);
std::tuple<bool, std::vector<std::string>, ast::node::Root> parse_data(const std::string& text);
}  // namespace unit_test

}  // namespace compiler
}  // namespace jov
