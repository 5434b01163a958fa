// Reduced word forms: lower case, accents dropped and compatibility characters replaced, plus
// capitalisation helpers and thin wrappers around ICU's NFKD and NFKC normalisers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <unicode/uversion.h>  // only the versioned ICU namespace, for the declarations below

#include "util/export.h"
#include "util/string_utils.h"
#include "util/utf8.h"

U_NAMESPACE_BEGIN
class Normalizer2;
class UnicodeString;
U_NAMESPACE_END
struct UNormalizer2;

namespace jov {
namespace string {

namespace detail {
// The table behind `jov_convert`, built on first use. Exported because the reference below is
// bound in every file that includes this header, programs included.
NORVIK_EXPORT const std::map<unsigned int, unsigned int>& convert_table();
}  // namespace detail

// Letters without a Unicode decomposition that still reduce to a plain letter (the stroked Ls).
// Read-only; code that may run while the library loads uses detail::convert_table() instead.
inline const std::map<unsigned int, unsigned int>& jov_convert = detail::convert_table();

// Converters map one code point to one or more code points. All are thread-safe.
struct ToLowerCharTraits {
  static std::vector<unsigned int> convert(unsigned int c);
};
// The first unit of the NFKD decomposition, case kept; a space when the decomposition does not
// fit in 8 UTF-16 units; unchanged when that unit lies above 0x7FFE.
struct NormalizeCharTraits {
  static std::vector<unsigned int> convert(unsigned int c);
};
// As NormalizeCharTraits but lower case, and ASCII units that follow the first one are kept
// (so a ligature gives its letters).
struct NormalizeToLowerCharTraits {
  static std::vector<unsigned int> convert(unsigned int c);
};

// Appends the converted text of `in` to `out`. Throws utfcpp's exceptions on invalid UTF-8;
// `out` may then hold a partial result.
template <typename String, typename Converter>
void push_std_string(const String& in, String& out) {
  typename String::const_iterator it = in.begin();
  const typename String::const_iterator end = in.end();
  while (it != end) {
    const unsigned int c = unicode::next(it, end);
    for (unsigned int converted : Converter::convert(c)) {
      if (c < 0x7F) {
        out.push_back(static_cast<char>(converted));
      } else {
        out += from_uint(converted);
      }
    }
  }
}

// Word forms. Each throws utfcpp's exceptions on invalid UTF-8 and returns nothing then.
std::string lowercase_word(const std::string& text);
std::string to_lower(const std::string& text);  // same result as lowercase_word
std::string normalize_word_keep_case(const std::string& text);
std::string normalize_word(const std::string& text);

// When the first code point of `word` is upper case: `out` becomes the word with that code
// point lowered, and true is returned. Otherwise false and `out` is untouched. An empty word
// throws utf8::not_enough_room.
bool lower_initial_cap_word(const std::string& word, std::string& out);
// Parts break at spaces, dashes (both replaced by `separator`, or dropped when it is 0) and
// after dots; each part starts upper case and continues lower case.
std::string camel_case_word(const std::string& text, char separator);
// As camel_case_word, but only the upper-case run at the start of a part is lowered.
std::string uri_camel_case_word(const std::string& text, char separator);
// normalize_word_keep_case, then uri_camel_case_word without separator.
std::string make_uri(const std::string& text);

// ICU's normalisers; they belong to ICU and are never freed. The init functions write a message
// to standard error when ICU fails and return what ICU returned (possibly null).
const UNormalizer2* init_decomposer();
const icu::Normalizer2* init_composer();
// The NFKC normaliser, made on first use (safe while the library loads).
const icu::Normalizer2* get_composer();
// The NFKC form of `text`; ICU errors are ignored.
icu::UnicodeString compose(const icu::UnicodeString& text);
// True for a combining diacritical mark (U+0300 to U+036F), or a text holding one.
bool is_decomposed(const char16_t& unit);
bool is_decomposed(const icu::UnicodeString& text);

}  // namespace string
}  // namespace jov
