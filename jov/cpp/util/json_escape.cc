// JSON string escaping in one allocation.
#include "util/json_escape.h"

namespace jov {
namespace json {

namespace {

// The character written after the backslash of a two-character escape, or 0 when the byte
// needs none ('u' marks the \u00xx form).
char escape_of(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    default: return c < 0x20 ? 'u' : 0;
  }
}

}  // namespace

std::string escape_string(const std::string& text) {
  size_t extra = 0;
  for (unsigned char c : text) {
    const char e = escape_of(c);
    if (e == 'u') {
      extra += 5;
    } else if (e != 0) {
      extra += 1;
    }
  }
  if (extra == 0) return text;

  static const char hex[] = "0123456789abcdef";
  std::string out(text.size() + extra, '\\');
  size_t pos = 0;
  for (unsigned char c : text) {
    const char e = escape_of(c);
    if (e == 0) {
      out[pos++] = static_cast<char>(c);
    } else if (e == 'u') {
      out[pos + 1] = 'u';
      out[pos + 2] = '0';
      out[pos + 3] = '0';
      out[pos + 4] = hex[c >> 4];
      out[pos + 5] = hex[c & 0xF];
      pos += 6;
    } else {
      out[pos + 1] = e;
      pos += 2;
    }
  }
  return out;
}

}  // namespace json
}  // namespace jov
