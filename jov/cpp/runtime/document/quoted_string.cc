// JSON string literals on streams.
#include "runtime/document/quoted_string.h"

namespace jov {
namespace norvik {
namespace {

// The length of the well-formed UTF-8 sequence that starts at p (its lead byte is >= 0x80),
// or 0 with `bad` set to the length of its maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end, std::size_t& bad) {
  const unsigned char lead = *p;
  std::size_t follow = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= follow; ++i) {
    if (p + i >= end || p[i] < low || p[i] > high) {
      bad = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return i;
}

// The ASCII bytes that stand for themselves in a literal: one look-up per byte of a run.
struct PlainBytes {
  bool plain[0x80] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
  constexpr bool operator[](unsigned char c) const { return plain[c]; }
};
constexpr PlainBytes kPlain;

}  // namespace

void write_json_string(std::ostream& os, const char* data, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  // Straight into the buffer: no sentry per piece, and the stream's state is not consulted.
  std::streambuf& out = *os.rdbuf();
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  const unsigned char* run = p;  // start of the bytes not yet written
  auto flush = [&](const unsigned char* to) {
    if (to > run) put_bytes(out, reinterpret_cast<const char*>(run), to - run);
  };
  out.sputc('"');
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t length = utf8_sequence(p, end, bad);
      if (length != 0) {
        p += length;
        continue;
      }
      flush(p);
      put_bytes(out, "\xEF\xBF\xBD", 3);
      p += bad;
      run = p;
      continue;
    }
    if (kPlain[c]) {
      ++p;
      continue;
    }
    flush(p);
    char escape[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t length = 2;
    switch (c) {
      case '"': escape[1] = '"'; break;
      case '\\': escape[1] = '\\'; break;
      case '\b': escape[1] = 'b'; break;
      case '\t': escape[1] = 't'; break;
      case '\n': escape[1] = 'n'; break;
      case '\f': escape[1] = 'f'; break;
      case '\r': escape[1] = 'r'; break;
      default:
        escape[1] = 'u';
        escape[2] = '0';
        escape[3] = '0';
        escape[4] = kHex[c >> 4];
        escape[5] = kHex[c & 0xF];
        length = 6;
    }
    put_bytes(out, escape, length);
    run = ++p;
  }
  flush(p);
  out.sputc('"');
}

std::ostream& operator<<(std::ostream& os, const quoted_string& quoted) {
  return os << '"' << quoted.text << '"';
}

std::ostream& operator<<(std::ostream& os, const encoded_quoted_string& quoted) {
  write_json_string(os, quoted.text.data(), quoted.text.size());
  return os;
}

}  // namespace norvik
}  // namespace jov
