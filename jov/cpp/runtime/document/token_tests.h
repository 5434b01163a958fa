// Tests of a token's readings and properties: part-of-speech categories and prefixes,
// properties of the token or of its readings, and the capitalisation properties, which
// add_properties derives from the literal's shape. Thread-compatible: one token, one thread.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// True when some reading's pos_id, with its low 16 bits cleared, equals `category` (a category
// bit of the part-of-speech table). False for a token without readings.
bool has_pos(const Token* token, const uint32_t& category);
// True when the pos of some reading begins with `prefix`.
bool has_pos(const Token* token, const std::string& prefix);
// As has_pos, also over the components of every reading (one level down).
bool has_pos_components(const Token* token, const uint32_t& category);
bool has_pos_components(const Token* token, const std::string& prefix);

// The token's properties hold `name`, or the attributes of any reading do.
bool has_token_property(const Token* token, const std::string& name);
// The token's properties hold `name`, or the attributes of its first reading do.
bool has_property(const Token& token, const std::string& name);

// `a` is a token with a reading whose pos is exactly "Punct-Quote" or "Punct-Open"; false for
// null and for every other kind.
bool is_open_quote(const Annotation* a);
bool all_caps(const Token* token);  // property "all-cap"
bool init_cap(const Token* token);  // property "init-cap"
// Some reading's pos begins with "Punct".
bool is_punctuation(const Token* token);

// Adds the shape properties of the literal: "all-cap" and "nf" when it starts upper case
// (Unicode), is upper case throughout and is at least two bytes long; else "init-cap" and
// "nf" when it starts upper case; "alphanum" and "nf" when it holds both an ASCII digit and
// an ASCII letter. Invalid UTF-8 throws utfcpp's exception, the token then unchanged.
void add_properties(Token* token);

}  // namespace norvik
}  // namespace jov
