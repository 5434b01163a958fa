// The handler that turns a failed expectation of a rule grammar into a syntax error and two
// context lines showing where the source went wrong.
#pragma once

#include <string>

#include "compiler/frontend/pos_iterator.h"

namespace boost {
namespace spirit {
struct info;
}  // namespace spirit
}  // namespace boost

namespace jov {
namespace compiler {

class Diagnostics;

namespace parser {

// Stateless; one lives in each thread's parser context. Grammars bind it, with the thread's
// message table and the protected rule's name, as the rule's failure handler.
struct ErrorHandlerImpl {
  using result_type = void;

  // Reports, through the thread's parser context, an error with the message registered for
  // what's tag (else for `rule_name`, else "Invalid syntax: expected <tag> in <rule_name>") at
  // the error position's line and column (counted from `first`, tab stops every 4), then an
  // excerpt of up to 9 characters on each side and a caret line under the position. Throws the
  // UTF-8 decoder's error when the source is not valid UTF-8.
  void operator()(const Diagnostics& table, const std::string& rule_name,
                  pos_iterator_type first, pos_iterator_type last,
                  pos_iterator_type error_position, const boost::spirit::info& what) const;
};

}  // namespace parser
}  // namespace compiler
}  // namespace jov
