// Cutting the text of one sentence into its tokens: readings, properties and lookup flags from
// the statuses the break rules report, measurements split into value and unit, URLs joined,
// and the sentence closed with its "Sentence" concept and end markers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <unicode/uversion.h>  // only the versioned ICU namespace, for the declarations below

#include "runtime/language/core/offset_table.h"

U_NAMESPACE_BEGIN
class RuleBasedBreakIterator;
class UnicodeString;
U_NAMESPACE_END

namespace jov {
struct SMatch;
struct SubMatch;

namespace norvik {

class Blackboard;
class Sentence;
class Token;

// Rule status -> action texts, rows of one status in order: "+X" adds the reading X, "-X"
// removes it, any other text is a property.
using TokenMap = std::multimap<int, std::string>;

// The built-in rows (made once, thread-safe; never changes). Language modules copy it and add
// their own rows.
const TokenMap& init_token_map();

// UTF-16 replacements applied to every token literal (typographic apostrophes and the en dash).
extern const std::map<char16_t, char16_t> charmap;
extern const std::map<char16_t, char16_t>::const_iterator charmap_end;

// Tokenises the last annotation of the document collection, a Sentence just appended whose
// text is [begin, end) of the document. Throws utfcpp's decoding exception for invalid UTF-8
// (nothing is added then), jov::Exception when the document has no sentence last or no
// tokenizer. True when a token was made.
bool tokenize(Blackboard& blackboard, const char* begin, const char* end);
// As above, over the sentence's UTF-16 text and its offset table (get_offset_mapping_table).
bool tokenize(Blackboard& blackboard, const icu::UnicodeString& text,
              const std::shared_ptr<OffsetTable16>& table);

// The longest text, in UTF-16 units, that the last tokenize call on this thread handed to the
// break rules at once: the rules may scan that far for each token.
int32_t longest_break_span();

// Sets the token's (and for status 513 the sentence's) lookup flags of a token-map status.
void set_property_lookup_flag(Sentence* sentence, Token* token, unsigned long status);

// `length` UTF-16 units from `start`, NFKC-normalised when they hold a combining diacritical
// mark, then with the charmap replacements.
icu::UnicodeString get_substring_data(const icu::UnicodeString& text, unsigned start,
                                      unsigned length);

// True when first == end or every unit of [first, end) is white space; a unit outside the text
// is not white space.
bool is_space_section(int first, int end, const icu::UnicodeString& text);

// The token form, is_punctuation(const Token*), is among the token tests of the document.
// True when some token-map row of the iterator's current rule status begins with "+Punct";
// false for a null iterator.
bool is_punctuation(const Blackboard& blackboard, icu::RuleBasedBreakIterator* iterator);

// Erases the property; true when it was present.
bool remove_token_property(Token* token, const std::string& property);

// Splits a token whose literal the measurement regex matched whole, by the groups taking
// part: (1) leading unit, (2) value, (3) trailing unit. The token stays the first part; the
// further parts are appended after it. A split whose groups did not take part does nothing.
void apply_measurement(Sentence* sentence, Token* token, const jov::SMatch& match);
void apply_3part_measurement(Sentence* sentence, Token* token, const jov::SMatch& match);
void apply_measurement_unit_value(Sentence* sentence, Token* token, const jov::SubMatch& unit,
                                  const jov::SubMatch& value);
void apply_measurement_value_unit(Sentence* sentence, Token* token, const jov::SubMatch& value,
                                  const jov::SubMatch& unit);

}  // namespace norvik
}  // namespace jov
