// Semantic actions of the rule grammars that clean and judge quoted texts: escape clean-up of
// token texts, lexicon entries and decorator values, the whole check of a lexicon entry, the
// code-point escape, character classes and strict attribute keys. Stateless; they report
// through the calling thread's parser context.
#pragma once

#include <set>
#include <string>

#include "compiler/frontend/pos_iterator.h"

namespace jov {
namespace compiler {
namespace parser {

// Reports every tab (a warning) and line feed (an error) of the entry but its last character.
bool check_lexicon_carriage_return(const source_range& range, std::string& entry);

namespace action {

// The property names a character class may use.
const std::set<std::string>& possible_character_properties();

// Cleans a decorator value in place with the default escape set; returns a copy. Invalid
// escapes are dropped silently; a malformed code-point escape is reported as an error without
// position and leaves the text as it was.
std::string cleanup_entry(std::string& text);
std::string on_decorator(std::string& text);

// Clean a token text (token escape set) or a lexicon entry text (lexicon escape set) in place,
// warning with code 64 about invalid escapes; a malformed code-point escape is an error and
// leaves the text as it was. Always true.
bool cleanup_location_token_entry(const source_range& range, std::string& value);
bool cleanup_location_lexicon_entry(const source_range& range, std::string& value);

// Cleans a whole lexicon entry, applies the token spacing rewrite unless the build keeps raw
// entries, then warns about invalid escapes or checks tabs and line feeds. Always true.
bool check_lexicon_entry(const source_range& range, std::string& entry);

// The UTF-8 encoding of the hexadecimal code point `text` (leading white space skipped, read up
// to the first non-digit). Text without digits, a surrogate or a value above U+10FFFF is
// reported as an error and gives "".
std::string hex_to_string(const std::string& text);

// "[:property:]" stays, "[:range(chars):]" becomes "[:#chars#:]"; anything else is reported and
// becomes "[:none:]".
std::string check_character_class(const std::string& text);

// Under a strict build, reports a key that holds anything but "_" and a to z. Always true.
bool check_attribute_key_names(const source_range& range);

// Judges an f-string attribute value (the f and its quotes included): its braces, the keyword
// of every placeholder and the placeholders themselves. A failure is reported through
// invalid_statement (so only while the build holds no error) and gives false; a placeholder
// holding a word of the interpreter denylist gives a warning and passes.
bool check_formated_attributes_fn(const source_range& range);
bool check_formated_attributes_template(source_range range);

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace jov
