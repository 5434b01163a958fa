// Stepping through UTF-8 text one code point at a time, and validating it. Decoding errors are
// utfcpp's exceptions (utf8::not_enough_room, utf8::invalid_utf8, utf8::invalid_code_point),
// which pass to the caller; only is_utf8 never throws.
#pragma once

#include <string>

namespace jov {
namespace string {
namespace unicode {

// Decodes the code point at `it` and moves `it` past it; on failure `it` stays where it was.
unsigned int next(const char*& it, const char* end);
unsigned int next(std::string::iterator& it, std::string::iterator end);
unsigned int next(std::string::const_iterator& it,
                                std::string::const_iterator end);
// The code point at `p`, without moving.
unsigned int next_char(const char* p, const char* end);
unsigned int get_char(const char* p, const char* end);

// The start of the code point that ends at `p`, searched among at most five bytes before it;
// `p` itself when none starts a valid sequence. A whole code point must lie before `p`.
const char* decrement(const char* p);
std::string::const_iterator decrement(std::string::const_iterator p);
// The same, never reading before `begin` (the start of the text): `p` itself at `begin` or when
// no sequence starting between `begin` and `p` is valid. Use these where `p` may be near the start.
const char* decrement(const char* p, const char* begin);
std::string::const_iterator decrement(std::string::const_iterator p,
                                      std::string::const_iterator begin);
// The code point that ends at `p`, or 0 when decrement does not move.
unsigned int prev_char(const char* p);
unsigned int prev_char(const char* p, const char* begin);

bool is_utf8(const std::string& text);

}  // namespace unicode
}  // namespace string
}  // namespace jov
