// Semantic actions of the rule grammars that judge tokens, names and closures, the report of a
// statement that matches nothing, and the token spacing rewrite of lexicon entries. They keep
// no state: what they need of the build comes from the calling thread's parser context, and
// they report through its reporting functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/frontend/pos_iterator.h"

namespace jov {
namespace compiler {

// The text of a range.
std::string range_text(const source_range& range);
// The text without the blanks and bytes 0x00 to 0x0D at both ends.
std::string trim_text(const std::string& text);

// The line of the range's first position and its column, counted from the thread's source
// start with tab stops every 4.
std::pair<int, int> get_location(const source_range& range);

// Reports message + the range's first line as an error, unless the build already holds an
// error. Always false.
bool invalid_statement(const source_range& range, std::string message);

// How deep rule items and token sub-patterns may nest, all brackets counted together on the
// calling thread: the parser's recursion would run out of stack long before the text ends.
constexpr int kMaxNesting = 256;
// One level deeper at the range's start; beyond kMaxNesting reports an error at its line and
// column and throws ParseException. Always true otherwise.
bool enter_nesting(const source_range& range);
// One level back out; true.
bool leave_nesting();
// Back to no nesting, at the start of a parse.
void reset_nesting();

// The built-in rule function names.
const std::set<std::string>& function_collection();

namespace parser {
namespace action {

// Words that cannot name a concept.
const std::set<std::string>& invalid_keyword();
constexpr char any_token_pattern[] = "<>";
constexpr char any_token_replace[] = "(.)+";

// Whether the POS table knows the tag (exact comparison). Reports nothing.
bool is_valid_pos(const std::string& text);
// The same for the range's text; a failure reports the tag with the sorted list of valid tags.
bool is_valid_pos_iter(const source_range& range);
// Under a strict build, false for a property that starts with an ASCII upper-case letter.
bool is_valid_property(const std::string& text);

// Trims `text` in place and returns a copy.
std::string check_closure_value(std::string& text);
// "*", "+", "?" or a brace closure whose range is checked; always true.
bool check_closure_value_location(const source_range& range);
// "length(m[,n])" with m > 0.
bool check_length_closure_value_location(const source_range& range);
// Checks the numbers of a closure `closure` (one or two, the second may be empty). A wrong
// count reports and returns false; a bad or misordered number reports and throws
// ParseException.
bool check_range(const std::vector<std::string>& parts, const std::string& closure,
                 const source_range& range, bool allow_zero);

// Refuses keywords, one-byte names and unknown "nvk::" functions; a plugin URI ("::...") is
// reported while the build disables plugin calls but accepted.
bool check_concept_names(const source_range& range);

// The items of a lexicon entry: split at blanks, except inside a group opened after a blank or
// at the start, which runs to its closing parenthesis and closure.
std::vector<std::string> split_lexicon_entry(const std::string& entry);
// Moves `p` from the "(" of a group just behind it and its closure (or to `end`).
void process_group(const std::string& entry, std::size_t& p, std::size_t end);
// Moves `p` from a ")" just behind the closure that follows it.
void process_capture(const std::string& entry, std::size_t& p, std::size_t end);
// The closure after the ")" at `i` as (begin, end); begin == end when there is none.
std::pair<std::size_t, std::size_t> get_closure(const std::string& text, std::size_t i);
// For a text starting with "(": (groups, longest alternative, whether "|" occurs), read up to
// the first group's closing parenthesis; (0, 0, alternation) when it does not close.
std::tuple<std::size_t, std::size_t, bool> is_multicharacter_token(const std::string& text);
// Replaces any-token forms by "(.)+" ("(.)*" alone with a code-16 warning).
void replace_any_token_entries(std::vector<std::string>& items, std::uint64_t line);
// Rewrites the blanks around groups with closures so that the closure repeats whole tokens.
// Raw entries (between three double quotes) stay as they are.
void replace_special_entries(std::string& entry, std::uint64_t line);

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace jov
