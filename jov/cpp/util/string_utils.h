// Plain string helpers shared by the whole library: UTF-8 encoding of code points, character
// predicates, splitting, joining, prefix and suffix tests and small in-place clean-ups.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/export.h"

namespace jov {
namespace string {

// UTF-8 encoding. The code-point forms throw utf8::invalid_code_point for surrogates and values
// above U+10FFFF; the UTF-16 forms throw utf8::invalid_utf16 for unpaired surrogates.
std::string from_uint(const unsigned int* first, const unsigned int* last);
std::string from_uint(unsigned int code_point);
std::string from_uint(const unsigned short* first, const unsigned short* last);
std::string from_uint(unsigned short unit);

// Character predicates over code points.
bool is_whitespace(unsigned int c);  // ICU white space, or U+00A0
bool withespace(unsigned int c);      // ICU u_isspace
bool no_withespace(unsigned int c);
bool visual_withespace(unsigned int c);  // tab and space only
bool is_nummber(unsigned int c);         // ICU u_isdigit
bool is_quote(unsigned int c);
bool closing_quoteations(unsigned int c);
bool sentence_begin(unsigned int c);
bool inverted_sentence_begin(unsigned int c);

bool starts_with(const std::string& text, const std::string_view& prefix);
bool ends_with(const std::string& text, const std::string_view& suffix);
// Equal length and equal bytes after ASCII tolower.
bool iequals(const std::string& a, const std::string& b);
// Index of the n-th `c` at index 1 or later; the text's size when there are fewer; 0 for n <= 0.
size_t findn(const std::string& text, char c, int n);
// Replaces in place, left to right; inserted text is never searched again. `from` not empty.
void replace_all(std::string& text, const std::string& from, const std::string& to);
// Drops the first and last byte when the text has two or more bytes and begins with '"'.
std::string strip_quotes(const std::string& text);

void clean_multi_spaces(std::string& text);  // runs of spaces become one
void clean_dashes(std::string& text);        // " - " becomes " ", repeatedly
void cleanup_crlf(std::string& text);        // removes CR and LF bytes

// Splitting at one separator: a run of separators is one break. A text that begins or ends with
// a break gives an empty first or last part unless drop_empty. The forms returning a new vector
// from a std::string give an empty vector for an empty text.
NORVIK_EXPORT void split_vector(std::vector<std::string>& out, std::string_view text,
                                char separator, bool drop_empty);
NORVIK_EXPORT std::vector<std::string> split_vector(const std::string& text, char separator,
                                                    bool drop_empty);
NORVIK_EXPORT void split_vector(std::vector<std::string>& out, std::string::const_iterator begin,
                                std::string::const_iterator end, char separator,
                                bool drop_empty);
NORVIK_EXPORT std::vector<std::string> split_vector(std::string::const_iterator begin,
                                                    std::string::const_iterator end,
                                                    char separator, bool drop_empty);
// Splitting at any byte of `delimiters`: with drop_empty runs are one break and empty parts go;
// without it every delimiter is a break of its own and all parts stay.
NORVIK_EXPORT void split_vector(std::vector<std::string>& out, std::string::const_iterator begin,
                                std::string::const_iterator end, const char* delimiters,
                                bool drop_empty);
NORVIK_EXPORT void split_vector(std::vector<std::string>& out, const std::string& text,
                                const char* delimiters, bool drop_empty);
NORVIK_EXPORT std::vector<std::string> split_vector(const std::string& text,
                                                    const char* delimiters, bool drop_empty);
// Replaces `out` with the set of parts; leaves it untouched for an empty text.
NORVIK_EXPORT void split_set(std::set<std::string>& out, const std::string& text, char separator);

// Joins parts [from, to) with `separator`; negative bounds count from the end (-1 is the size).
NORVIK_EXPORT std::string join(const std::vector<std::string>& parts, std::string separator,
                               int from = 0, int to = -1);
NORVIK_EXPORT std::string join(const std::set<std::string>& parts, std::string separator,
                               int from = 0, int to = -1);

}  // namespace string
}  // namespace jov
