// Tests of a token's readings and properties: part-of-speech categories and prefixes,
// properties of the token or of its readings, and the capitalisation properties, which
// add_properties derives from the literal's shape. Thread-compatible: one token, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// True when some reading's pos_id, with its low 16 bits cleared, equals `category` (a category
// bit of the part-of-speech table). False for a token without readings.
bool has_pos(const Token* token, const uint32_t& category);
// The same over readings held elsewhere (a cached answer's, before they are copied).
bool has_pos(const Readings& readings, uint32_t category);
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
// Whether the reading's pos is exactly "Punct-Quote" or "Punct-Open".
bool is_open_quote(const MorphData& reading);
bool all_caps(const Token* token);  // property "all-cap"
bool init_cap(const Token* token);  // property "init-cap"
// Some reading's pos begins with "Punct".
bool is_punctuation(const Token* token);

// Adds the shape properties of the literal: "all-cap" and "nf" when it starts upper case
// (Unicode), is upper case throughout and is at least two bytes long; else "init-cap" and
// "nf" when it starts upper case; "alphanum" and "nf" when it holds both an ASCII digit and
// an ASCII letter. Invalid UTF-8 throws utfcpp's exception, the token then unchanged.
void add_properties(Token* token);

namespace literal_classes {
// The classes of a character that add_properties reads.
constexpr unsigned kUpper = 1;
constexpr unsigned kDigit = 2;   // ASCII only
constexpr unsigned kLetter = 4;  // ASCII only

struct AsciiTable {
  unsigned char of[0x80] = {};
  constexpr AsciiTable() {
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kLetter;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kUpper | kLetter;
  }
};
inline constexpr AsciiTable kAscii{};
}  // namespace literal_classes

// What add_properties reads of a literal, gathered a character at a time by a caller that
// reads the characters anyway (the tokenizer, as it writes the literal): the classes of the
// first character, those some character has and those every character has. Thread-compatible.
class LiteralShape {
 public:
  // The classes of a character below 0x80.
  static unsigned of_ascii(unsigned char c) { return literal_classes::kAscii.of[c]; }
  // The classes of a character from 0x80 on: `upper` as u_isupper answers for it.
  static unsigned of_other(bool upper) { return upper ? literal_classes::kUpper : 0; }

  // The first character's classes, then each further one's, in order.
  void first(unsigned classes) { first_ = any_ = every_ = classes; }
  void next(unsigned classes) {
    any_ |= classes;
    every_ &= classes;
  }

  // Adds what add_properties adds for the characters given, to a literal of `bytes` bytes.
  // Most literals get nothing, which is told here.
  void add_properties(Token* token, std::size_t bytes) const {
    if ((first_ & literal_classes::kUpper) != 0 || alphanum()) add_found(token, bytes);
  }

 private:
  bool alphanum() const {
    return (any_ & literal_classes::kDigit) != 0 && (any_ & literal_classes::kLetter) != 0;
  }
  void add_found(Token* token, std::size_t bytes) const;

  unsigned first_ = 0;  // all 0 while no character was given
  unsigned any_ = 0;
  unsigned every_ = 0;
};

}  // namespace norvik
}  // namespace jov
