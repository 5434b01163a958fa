// Passes over the captures of rules: generated names for unnamed captures, and the checks of
// the attributes of built-in function captures ("nvk::anaphora", "nvk::filter",
// "nvk::push_att") and of the deprecated "jov::" namespace.
#pragma once

#include <string>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {

// Computes the generated capture name of a rule: "$" and the standard library's string hash of
// "<file>:<line>" in unsigned decimal, the file being the source bound to the calling thread's
// parser context. Names are stable only between builds that use the same hash implementation.
// Not thread-safe: one pass per rule.
struct RenameCaptureGroups {
  // Writes the rule's name into `name`; returns true.
  bool enter(const ast::node::Rule& rule) const;
  // Names the capture when it has no URI; returns true.
  bool enter(ast::node::RuleCapture& capture) const;

  std::string& name;
};

// Gives the rule's top-level capture and every nested capture without a URI (also inside
// concepts and groups) the rule's generated name; captures with a URI keep it. Run it while the
// thread's parser context is bound to the rule's source. Never fails.
void rename_capture_groups(ast::node::Rule& rule);

namespace detail {

// The checks of one capture, by its URI (compared whole): the attribute formats of
// "nvk::anaphora", the required attributes and regexes of "nvk::filter" and "nvk::push_att",
// and the deprecation of any other "jov::" URI. Findings are diagnostics with the rule's
// `line`, column 0 and code 0. Not thread-safe: one walk at a time.
struct CheckCaptureGroups {
  // Sets `line` to the rule's and checks its top-level capture.
  bool enter(const ast::node::Rule& rule) const;
  // False, stopping the walk into the capture, after an anaphora attribute of a bad format.
  bool enter(const ast::node::RuleCapture& capture) const;
  bool enter(const ast::node::Lexicon&) const { return false; }

  int& line;
};

// Reports an error when `pattern` (as written, quotes included) does not compile in the
// process-wide regex cache; a valid pattern stays compiled there.
void check_pattern(int line, const std::string& pattern);

}  // namespace detail

// Checks the function captures of every rule in `root`, inside namespaces and chains too.
// Findings are diagnostics of the current source file (errors fail the parse, warnings do not);
// nothing in the tree changes and nothing is thrown of its own, but the calling thread must
// have a bound build, as every report needs. The compile driver hands this to the parse entry
// points through Blackboard::function_attribute_check.
void check_function_attributes(ast::node::Root& root);

}  // namespace compiler
}  // namespace jov
