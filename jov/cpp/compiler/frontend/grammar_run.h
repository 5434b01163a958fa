// Building and running the source and define parsers without seeing Spirit: the grammar types
// stay incomplete here, so the entry points and benchmarks compile fast.
#pragma once

#include <memory>
#include <string>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {

struct DomainParser;
struct DefineParser;

struct GrammarDeleter {
  void operator()(DomainParser* parser) const;
  void operator()(DefineParser* parser) const;
};

// Build a grammar on the calling thread (its messages go to that thread's message table, its
// handlers report there); use it only on that thread.
std::unique_ptr<DomainParser, GrammarDeleter> make_domain_parser();
std::unique_ptr<DefineParser, GrammarDeleter> make_define_parser();

// Runs the parser's start rule over the whole of `text` with the skipper, appending the
// statements to `root`, then skips trailing blanks and comments. Returns whether the start rule
// matched. Actions may throw (ParseException among others); the text must outlive the call.
bool run_grammar(const DomainParser& parser, const std::string& text, ast::node::Root& root);
bool run_grammar(const DefineParser& parser, const std::string& text, ast::node::Root& root);

}  // namespace compiler
}  // namespace jov
