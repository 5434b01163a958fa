// Case mapping and normalisation over ICU's case functions and NFKD/NFKC normalisers.
#include "util/case_mapping.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include "util/output.h"

namespace jov {
namespace string {

namespace detail {

// Reduces UTF-8 text one code point at a time. The word functions hand a converter to
// push_std_string, which decodes the input, asks the converter for the replacement code points and
// appends them, while camel_case walks the text itself and tracks where each part starts. The
// normalising converters ask ICU for the NFKD form and fall back on the table here for letters
// that have none. The ICU normalisers are fetched once and shared through function-local statics.
const std::map<unsigned int, unsigned int>& convert_table() {
  static const std::map<unsigned int, unsigned int> table = {
      {0x0141, 0x006C},
      {0x0142, 0x006C},
  };
  return table;
}

}  // namespace detail

namespace {

// Made on first use rather than by a global initialiser, so word functions called while other
// files build their load-time tables already decompose.
const UNormalizer2* decomposer() {
  // The result is kept even when it is null, so a failed fetch is reported once and not tried
  // again; the converters test for null before they decompose.
  static const UNormalizer2* const instance = init_decomposer();
  return instance;
}

// ICU's simple mapping gives one code point for one, so lowering never changes how many there are.
unsigned int lower(unsigned int c) { return static_cast<unsigned int>(u_tolower(c)); }

// The NFKD decomposition of `c` into an 8-unit buffer; `length` is 0 or less when there is
// none. False when ICU fails, which includes a decomposition that does not fit.
bool decompose(unsigned int c, UChar (&units)[8], int32_t& length) {
  // ICU does nothing when the status passed in already holds a failure, so it must start as zero.
  // U+FDFA, for example, decomposes to 18 units, overflows the buffer and gives false.
  UErrorCode status = U_ZERO_ERROR;
  length = unorm2_getDecomposition(decomposer(), static_cast<UChar32>(c), units, 8, &status);
  return !U_FAILURE(status);
}

// The pointer refers into the static table, so it stays valid after the return; null means the
// table has no entry.
const unsigned int* find_convert(unsigned int c) {
  const auto& table = detail::convert_table();
  auto found = table.find(c);
  return found == table.end() ? nullptr : &found->second;
}

constexpr unsigned int kSpace = 0x20;
// Surrogates lie above this limit, so half of a surrogate pair is never passed on as if it were a
// code point.
constexpr unsigned int kLastKeptUnit = 0x7FFE;

template <typename Converter>
std::string convert_word(const std::string& text) {
  std::string out;
  push_std_string<std::string, Converter>(text, out);
  return out;
}

// The modes differ after the first letter of a part: "ABcD" becomes "Abcd" with kLowerAll and
// "AbcD" with kLowerLeadingCapitals, where the "c" ends the run of capitals.
enum class CamelMode { kLowerAll, kLowerLeadingCapitals };

std::string camel_case(const std::string& text, char separator, CamelMode mode) {
  std::string out;
  size_t position = 0;
  bool rest_kept = false;
  auto it = text.begin();
  while (it != text.end()) {
    const unsigned int c = unicode::next(it, text.end());
    // Position 0 means that the next code point starts a part. With "_" as separator, "new
    // york-city" becomes "New_York_City".
    if (position == 0) {
      out += from_uint(u_islower(c) ? static_cast<unsigned int>(u_toupper(c)) : c);
      position = 1;
      rest_kept = false;
    } else if (c == ' ' || c == '-') {
      if (separator != 0) out.push_back(separator);
      position = 0;
    } else if (c == '.') {
      out.push_back('.');
      position = 0;
    } else {
      if (mode == CamelMode::kLowerAll) {
        out += from_uint(u_isupper(c) ? lower(c) : c);
      } else if (rest_kept) {
        out += from_uint(c);
      } else if (u_isupper(c)) {
        out += from_uint(lower(c));
      } else {
        out += from_uint(c);
        // The first code point that is not upper case ends the run, digits included: "A1B" keeps
        // its "B".
        rest_kept = true;
      }
      ++position;
    }
  }
  return out;
}

}  // namespace

std::vector<unsigned int> ToLowerCharTraits::convert(unsigned int c) { return {lower(c)}; }

std::vector<unsigned int> NormalizeCharTraits::convert(unsigned int c) {
  // ASCII input must give ASCII output, because push_std_string writes the result for such input
  // as a single byte.
  if (c <= 127 || decomposer() == nullptr) return {c};
  UChar units[8];
  int32_t length = 0;
  if (!decompose(c, units, length)) return {kSpace};
  if (length <= 0) {
    const unsigned int* converted = find_convert(c);
    return {converted ? *converted : c};
  }
  // The base letter comes first in a decomposition, so U+00E9 (e, U+0301) gives "e" and the accent
  // is dropped.
  const unsigned int first = units[0];
  return {first <= kLastKeptUnit ? first : c};
}

std::vector<unsigned int> NormalizeToLowerCharTraits::convert(unsigned int c) {
  if (c <= 127 || decomposer() == nullptr) return {lower(c)};
  UChar units[8];
  int32_t length = 0;
  if (!decompose(c, units, length)) return {kSpace};
  if (length <= 0) {
    const unsigned int* converted = find_convert(c);
    return {converted ? *converted : lower(c)};
  }
  const unsigned int first = units[0];
  if (first > kLastKeptUnit) return {c};
  std::vector<unsigned int> out{lower(first)};
  // The loop stops at the first unit above 0x7E. U+FB01 gives "fi", while U+00BD (1, U+2044, 2)
  // stops at the fraction slash and gives "1".
  for (int32_t i = 1; i < length && units[i] <= 0x7E; ++i) out.push_back(lower(units[i]));
  return out;
}

std::string lowercase_word(const std::string& text) {
  return convert_word<ToLowerCharTraits>(text);
}

std::string to_lower(const std::string& text) {
  std::string out;
  auto it = text.begin();
  while (it != text.end()) {
    const unsigned int c = unicode::next(it, text.end());
    // Below 0x7F the lowered value is still one byte, so the UTF-8 encoder is skipped.
    if (c < 0x7F) {
      out.push_back(static_cast<char>(lower(c)));
    } else {
      out += from_uint(lower(c));
    }
  }
  return out;
}

std::string normalize_word_keep_case(const std::string& text) {
  return convert_word<NormalizeCharTraits>(text);
}

std::string normalize_word(const std::string& text) {
  return convert_word<NormalizeToLowerCharTraits>(text);
}

bool lower_initial_cap_word(const std::string& word, std::string& out) {
  auto it = word.begin();
  const unsigned int first = unicode::next(it, word.end());
  if (!u_isupper(first)) return false;
  out = from_uint(lower(first));
  // The iterator already stands behind the first code point, so the rest is copied as raw bytes
  // without being decoded. Since out is assigned before this read, it must not be the same string
  // as word.
  out.append(it, word.end());
  return true;
}

std::string camel_case_word(const std::string& text, char separator) {
  return camel_case(text, separator, CamelMode::kLowerAll);
}

std::string uri_camel_case_word(const std::string& text, char separator) {
  return camel_case(text, separator, CamelMode::kLowerLeadingCapitals);
}

// Normalising first lets accented letters count as plain ones and turns a no-break space into a
// blank that ends a part. "Crème brûlée" becomes "Creme brulee" and then "CremeBrulee".
std::string make_uri(const std::string& text) {
  return uri_camel_case_word(normalize_word_keep_case(text), 0);
}

const UNormalizer2* init_decomposer() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* instance = unorm2_getNFKDInstance(&status);
  if (U_FAILURE(status)) {
    // The stream is shared, so the number base is set back to decimal after the status is written.
    output::err() << "Could not init unorm2_getNFKDInstance 0x" << std::hex << status << std::dec
                  << std::endl;
  }
  return instance;
}

const icu::Normalizer2* init_composer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) {
    output::err() << "Could not init unorm2_getNFKCInstance 0x" << std::hex << status << std::dec
                  << std::endl;
  }
  return instance;
}

const icu::Normalizer2* get_composer() {
  static const icu::Normalizer2* const composer = init_composer();
  return composer;
}

icu::UnicodeString compose(const icu::UnicodeString& text) {
  const icu::Normalizer2* composer = get_composer();
  // Without a normaliser the text comes back unchanged.
  if (composer == nullptr) return text;
  UErrorCode status = U_ZERO_ERROR;
  return composer->normalize(text, status);
}

bool is_decomposed(const char16_t& unit) { return unit >= 0x0300 && unit <= 0x036F; }

// Testing single UTF-16 units is enough, as the whole range lies below the surrogates. Only
// separate marks count: "e" with U+0301 gives true, the precomposed U+00E9 and an empty text give
// false.
bool is_decomposed(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    if (is_decomposed(text.charAt(i))) return true;
  }
  return false;
}

}  // namespace string
}  // namespace jov
