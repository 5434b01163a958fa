// Escape-aware reading of rule, lexicon and class text one code point at a time, decoding and
// trimming of whole texts, and the clean-ups applied to lexicon input.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/export.h"

namespace jov {
namespace string {
namespace unicode {

// Collects the complaints of the readers: `error` becomes 1 at the first invalid escape and
// every message is appended to `text`.
struct ErrorCode {
  int error = 0;
  std::string text;
};

// Characters a backslash may escape. Inline variables: one copy, built before any load-time
// object of a file that includes this header.
inline const std::set<char> default_valid_escape_characters = {
    '.', '*', '\\', '+', '?', ':', '(', ')', '[', ']', '{', '}', ',', '|', '$'};
inline const std::set<char> token_valid_escape_characters = {
    '.', '*', '\\', '+', '?', ':', '(', ')', '[', ']', '{', '}', ',', '|', '$', '\'', '"', '='};
inline const std::set<char> lexicon_valid_escape_characters = {
    '.', '*', '\\', '+', '?', ':', '(', ')', '[', ']', '{', '}', ',', '|', '$', '\'', '"'};
inline const std::set<char> no_special_escape_characters = {};

// Reads one code point at `it` and moves past it. \uXXXX, \xHH and \UXXXXXXXX give their code
// point; a backslash before a member of `valid` gives the backslash and leaves `it` on the
// escaped character; any other escape gives the character, and is reported in `error` (or on
// standard error when `error` is null). A malformed numeric escape throws jov::Exception;
// invalid UTF-8 and a trailing backslash throw utfcpp's exceptions. Thread-safe.
unsigned int next_parse_error_code(const char*& it, const char* end, const std::set<char>& valid,
                                   ErrorCode* error);
unsigned int next_parse_error_code(std::string::iterator& it, std::string::iterator end,
                                   const std::set<char>& valid, ErrorCode* error);
unsigned int next_parse_error_code(std::string::const_iterator& it, std::string::const_iterator end,
                                   const std::set<char>& valid, ErrorCode* error);
// The same, reporting invalid escapes on standard error.
NORVIK_EXPORT unsigned int next_parse(const char*& it, const char* end,
                                      const std::set<char>& valid);
NORVIK_EXPORT unsigned int next_parse(std::string::iterator& it, std::string::iterator end,
                                      const std::set<char>& valid);
NORVIK_EXPORT unsigned int next_parse(std::string::const_iterator& it,
                                      std::string::const_iterator end, const std::set<char>& valid);

namespace detail {
// The text with numeric escapes replaced by their characters; accepted escapes stay as
// backslash and character, invalid ones lose the backslash. Throws as next_parse_error_code.
NORVIK_EXPORT std::string decode(const char* begin, const char* end, const std::set<char>& valid,
                                 ErrorCode* error);
}  // namespace detail

}  // namespace unicode

// Decodes `text`, trims spaces and control bytes below 0x0E from both ends, folds runs of
// spaces into one and decodes once more. Throws as unicode::detail::decode.
void clean_and_trim(std::string& text, const std::set<char>& valid, unicode::ErrorCode* error);

namespace detail {
// The table behind `jov_input_converter`, built on first use. Exported because the reference
// below is bound in every file that includes this header, programs included.
NORVIK_EXPORT const std::map<unsigned int, unsigned int>& input_converter_table();
}  // namespace detail

// Typographic punctuation to ASCII and the stroked Ls to "l" (U+2019 is left alone).
// Read-only; code that may run while the library loads uses detail::input_converter_table().
inline const std::map<unsigned int, unsigned int>& jov_input_converter =
    detail::input_converter_table();

// The converter over jov_input_converter (see push_std_string). Thread-safe.
struct InputCleanupCharTraits {
  static std::vector<unsigned int> convert(unsigned int c);
};

// jov_input_converter applied to every code point. Throws utfcpp's exceptions on invalid UTF-8.
std::string cleanup_input(const std::string& text);
// U+2018 and U+2019 become an apostrophe. Throws utfcpp's exceptions on invalid UTF-8.
std::string cleanup_input_data(const std::string& text);
// normalize_word of the entry. Sets `status` to 1 when its first dash or underscore stands
// between two spaces (" - " is then folded into " "), to 2 when it has neither character and
// normalisation changed it; never sets it to 0.
std::string cleanup_normalized_entry(const std::string& entry, int& status);

}  // namespace string
}  // namespace jov
