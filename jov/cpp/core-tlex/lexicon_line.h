// Lexicon lines ("in:out" pairs of symbol sequences, or "regex:" patterns with groups,
// alternatives and closures) and formatted strings, tokenised and pushed onto a Builder.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/escapes.h"

namespace jov {
namespace tlex {

class Builder;

// The characters a lexicon line may escape with a backslash (":" is not among them).
inline const std::set<char> tlex_escape_characters = {'.', '*', '\\', '+', '?', '(', ')',
                                                      '[', ']', '{', '}', ',', '|', '$'};

// (input symbol, output symbol), or (structure text, "format") for "(", "|" and ")" followed by
// its closure text.
using LineToken = std::pair<std::string, std::string>;
using LineTokens = std::vector<LineToken>;

// Results of push_arcs_line.
constexpr int kLinePushed = 0;
constexpr int kLineEmpty = 1;
// A "){" closure without its "}"; nothing was pushed.
constexpr int kLineUnclosedBrace = 252;
// A ")" without its "(" or a "(" without its ")"; nothing was pushed.
constexpr int kLineUnbalancedGroup = 253;
constexpr int kLineUnknownFormat = 254;

// Pushes one lexicon line onto the builder's current network: a literal line, or the pattern
// after "regex:". Opens and closes no rule. Returns one of the codes above; a line with
// unbalanced groups is refused whole (message on standard error) and leaves the builder as it
// was. Invalid escapes do not stop the line (in "regex:" lines they are printed on standard
// error). Throws for invalid UTF-8 and malformed numeric escapes (before anything is pushed)
// and passes on what the builder throws (the builder is then unusable). Thread-compatible: one
// builder per thread.
int push_arcs_line(Builder& builder, const std::string& line);

// Tokens of a literal line: sides split at the first unescaped ":" outside brackets, paired
// from the left, the shorter padded with "eps"; without ":" every output is "in". "[#end...]"
// is one symbol, any other "[" a plain one. Invalid escapes are recorded in `error`.
LineTokens parseline_raw(const std::string& line, const std::set<char>& escapes,
                         jov::string::unicode::ErrorCode& error);
// Tokens of a "regex:" pattern (without the prefix): "(", "|", ")" with its closure, "." as
// "??" and "[...]" as one symbol. A ")" without "(" prints "Error missing open bracket in FST
// push [<line>]" on standard error and gives no tokens. Prints the error text, if any, at the end.
LineTokens parseline(const std::string& line, const std::set<char>& escapes,
                     jov::string::unicode::ErrorCode& error);
LineTokens parseline(std::string_view line, const std::set<char>& escapes,
                     jov::string::unicode::ErrorCode& error);

// `out` becomes the text before and after the first ":" that is neither escaped nor inside
// brackets, or the whole line when there is none. `unused` is not read. Invalid escapes met on
// the way are printed on standard error.
void split_up_down(std::vector<std::string>& out, const std::string& line, const char* unused,
                   const std::set<char>& escapes);

// Reads the closure after a ")" whose position is `token_start`; `it` stands just after it.
// `token` becomes ")" followed by "*", "+", "?" or a "{...}" text (to the "}" or the end), and
// the result is true; otherwise `token` is ")", `it` stays just after the ")" and the result is
// false.
bool get_closure_string(std::string::const_iterator token_start, std::string::const_iterator& it,
                        std::string::const_iterator end, std::string& token);

// Pushes a formatted string (a pattern on the input side, every output "eps"): "(" "|" ")"
// with "*", "+", "?" or "{m,n}", "." as "??", "[...]" as one symbol, "\" before a literal.
// The text is checked whole first: a missing "]" throws std::runtime_error "missing braket ]",
// a missing "}" "missing } braket]", unbalanced parentheses "missing open bracket in formatted
// string [<text>]" or "missing close bracket ...", all before anything is pushed. A trailing
// lone backslash ends the text. The surrounding rule is the caller's.
void add_formatted_string(Builder* builder, const char* text);
void add_formatted_string(Builder* builder, const std::string& text);
void add_formatted_string(const std::shared_ptr<Builder>& builder, const char* text);
void add_formatted_string(const std::shared_ptr<Builder>& builder, const std::string& text);

}  // namespace tlex
}  // namespace jov
