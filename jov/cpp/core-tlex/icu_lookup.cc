// The ICU lookup over u_charType.
#include "core-tlex/icu_lookup.h"

#include <unicode/uchar.h>

#include "core-tlex/matchers.h"

namespace jov {
namespace tlex {

// Gives a word at most one reading by scanning its characters' Unicode categories from left to
// right. Punctuation or currency ends the scan and settles the tag; otherwise flags gathered on
// the way choose between number, capitalised word and no reading. The scan's state is local to
// each call.
ICULookup::ICULookup(ConverterPtr converter) : converter_(std::move(converter)) {}

ICULookup::~ICULookup() = default;

std::vector<std::string> ICULookup::up(const std::string& word) {
  // A reading holds the whole word, so bytes after the deciding character must be valid too.
  if (word.empty() || !valid_utf8(word)) return {};
  bool first_upper = false;
  bool proper = false;
  bool digit = false;
  const char* tag = nullptr;
  bool punct = false;
  const char* p = word.data();
  const char* const end = p + word.size();
  // decode_utf8 moves p forward, so i counts characters, not bytes.
  for (std::size_t i = 0; p != end && tag == nullptr; ++i) {
    const std::uint32_t c = decode_utf8(p, end);
    switch (u_charType(static_cast<UChar32>(c))) {
      case U_UPPERCASE_LETTER:
        if (i == 0) first_upper = true;
        break;
      case U_LOWERCASE_LETTER:
      case U_OTHER_LETTER:
        // Needs a letter after the capital: "Usa" sets this, while "USA" gets no reading.
        if (i > 0 && first_upper) proper = true;
        break;
      case U_DECIMAL_DIGIT_NUMBER:
        digit = true;
        proper = true;
        break;
      case U_DASH_PUNCTUATION:
      case U_CONNECTOR_PUNCTUATION:
      case U_OTHER_PUNCTUATION:
        tag = "+Punct";
        punct = true;
        break;
      case U_START_PUNCTUATION:
      case U_INITIAL_PUNCTUATION:
        tag = "+Punct-Open";
        break;
      case U_END_PUNCTUATION:
      case U_FINAL_PUNCTUATION:
        tag = "+Punct-Close";
        break;
      case U_CURRENCY_SYMBOL:
        tag = "+Nn-Sym+currency";
        break;
      default:
        // first_upper survives: "Ab+" gets no reading, but "Ab+c" sets proper again.
        proper = false;
        break;
    }
  }
  // The first punctuation or currency character decides; what follows it is not examined.
  if (tag == nullptr) {
    // Digits win over capitals: "Ab3" becomes "+Num-Std". "3.5" is already "+Punct" by its full
    // stop.
    if (digit) {
      tag = "+Num-Std";
    } else if (proper) {
      tag = "+Prop-Std";
    } else {
      return {};
    }
  }
  std::string reading;
  // "#" is itself punctuation and decides at once: "#a" gives "\#a+Punct".
  if (punct && word[0] == '#') reading += '\\';
  reading += word;
  reading += tag;
  return {std::move(reading)};
}

std::size_t ICULookup::print_results(const std::string& word) {
  return print_results_with_prefix(*this, word, "  -g- ");
}

}  // namespace tlex
}  // namespace jov
