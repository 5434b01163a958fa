// Checks of formatted attribute values (f-strings): counting their placeholders ("{keyword.
// name...}") and judging each one. Used by the rule parser and, at run time, by attribute
// resolution; both read only load-time constants, so they may run on any thread.
#pragma once

#include <set>
#include <string>

namespace jov {
namespace compiler {

// The words a placeholder may start with.
const std::set<std::string>& keywords();
// The characters that may follow a placeholder keyword.
constexpr char keyword_next_cahrs[] = ".([";

// The number of placeholders in single braces of text (0 when there is none, the empty text
// included); -2 when one is not a valid placeholder, -1 when one holds a word that is not
// allowed (check_fstring_variable first, then the word check, placeholder by placeholder).
int check_fstring_pattern(const std::string& text);
// The same; without `refuse_denied_words` it never gives -1.
int check_fstring_pattern(const std::string& text, bool refuse_denied_words);

// Whether one placeholder, braces included, is valid: a keyword, then names joined by "."
// with optional calls and one-argument subscripts whose arguments are names, numbers or
// quoted texts without quotes, backslashes or braces inside, as in {capture.literal},
// {rule.name.upper()}, {this.attr[0].x} or {capture.f(a, 'b')}.
bool check_fstring_variable(const std::string& variable);

}  // namespace compiler
}  // namespace jov
