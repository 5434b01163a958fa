// Syntax error reports: message choice, column, source excerpt and caret line.
#include "compiler/frontend/error_handler.h"

#include <boost/spirit/home/support/info.hpp>

#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/reporting.h"
#include "util/utf8.h"

namespace jov {
namespace compiler {
namespace parser {

namespace {

constexpr int kExcerptCharacters = 9;
constexpr char kExcerptFrame[] = "... ";

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

std::string choose_message(const Diagnostics& table, const std::string& rule_name,
                           const std::string& tag) {
  if (const char* message = table[tag.c_str()]) return message;
  if (const char* message = table[rule_name.c_str()]) return message;
  return "Invalid syntax: expected " + tag + " in " + rule_name;
}

// Columns count from `first`, never from before it: a rule that began mid-line counts from its
// own start.
int column_of(const char* first, const char* position) {
  if (position == first || is_line_break(position[-1])) return 1;
  const char* line_start = first;
  for (const char* p = first; p != position; ++p) {
    if (is_line_break(*p)) line_start = p + 1;
  }
  int column = 1;
  for (const char* p = line_start; p != position; ++p) {
    column = *p == '\t' ? column + 4 - ((column - 1) % 4) : column + 1;
  }
  return column;
}

// Up to kExcerptCharacters whole characters before `position`, not before `first`.
const char* excerpt_begin(const char* first, const char* position) {
  const char* p = position;
  for (int i = 0; i < kExcerptCharacters && p > first; ++i) {
    do {
      --p;
    } while (p > first && (static_cast<unsigned char>(*p) & 0xC0) == 0x80);
  }
  return p;
}

// Up to kExcerptCharacters whole characters from `position`, not past `last`, ending after a
// line break.
const char* excerpt_end(const char* position, const char* last) {
  const char* p = position;
  for (int i = 0; i < kExcerptCharacters && p < last; ++i) {
    const char* start = p;
    string::unicode::next(p, last);
    if (p - start == 1 && is_line_break(*start)) break;
  }
  return p;
}

}  // namespace

void ErrorHandlerImpl::operator()(const Diagnostics& table, const std::string& rule_name,
                                  pos_iterator_type first, pos_iterator_type last,
                                  pos_iterator_type error_position,
                                  const boost::spirit::info& what) const {
  const char* begin = first.base();
  const char* position = error_position.base();
  const std::string message = choose_message(table, rule_name, what.tag);
  if (!get_ctx().first_report(position, message)) return;
  const int column = column_of(begin, position);

  const char* from = excerpt_begin(begin, position);
  const char* to = excerpt_end(position, last.base());
  std::string excerpt = kExcerptFrame + std::string(from, to) + " ...";
  for (char& c : excerpt) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  }
  std::string caret(sizeof(kExcerptFrame) - 1 + (position - from), '-');
  caret += '^';

  compiler_error(message, static_cast<int>(error_position.position()), column, std::string(),
                 0);
  compiler_error_marker(std::move(excerpt), -1, column);
  compiler_error_marker(std::move(caret), -1, column);
}

}  // namespace parser
}  // namespace compiler
}  // namespace jov
