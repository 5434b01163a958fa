// JSON string literals on streams.
#include "runtime/document/quoted_string.h"

#include <algorithm>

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

// The ASCII bytes that stand for themselves in a literal: one look-up per byte of a run
// (bytes past ASCII are not plain: they are checked as UTF-8).
struct PlainBytes {
  bool plain[0x100] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
  constexpr bool operator[](unsigned char c) const { return plain[c]; }
};
constexpr PlainBytes kPlain;

// The body of the literal of [p, end) at `out` (room: six bytes per input byte); returns the
// end of what was written.
char* escape_into(char* out, const unsigned char* p, const unsigned char* const end) {
  static const char kHex[] = "0123456789abcdef";
  // Bytes are copied as they are read: the texts are mostly a few bytes long, where a block
  // copy per run costs more than it saves.
  while (p < end) {
    // A run of plain bytes, one look-up and one store each.
    while (kPlain[*p]) {
      *out++ = static_cast<char>(*p++);
      if (p == end) return out;
    }
    const unsigned char c = *p;
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t length = utf8_sequence(p, end, bad);
      if (length != 0) {
        for (std::size_t i = 0; i < length; ++i) *out++ = static_cast<char>(p[i]);
        p += length;
        continue;
      }
      *out++ = '\xEF';
      *out++ = '\xBF';
      *out++ = '\xBD';
      p += bad;
      continue;
    }
    ++p;
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\t': *out++ = 't'; break;
      case '\n': *out++ = 'n'; break;
      case '\f': *out++ = 'f'; break;
      case '\r': *out++ = 'r'; break;
      default:
        out[0] = 'u';
        out[1] = '0';
        out[2] = '0';
        out[3] = kHex[c >> 4];
        out[4] = kHex[c & 0xF];
        out += 5;
    }
  }
  return out;
}

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

char* write_json_string(char* out, const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  *out++ = '"';
  out = escape_into(out, p, p + size);
  *out++ = '"';
  return out;
}

void write_json_string(std::ostream& os, const char* data, std::size_t size) {
  JsonText text(os);
  text.string(data, size);
}

JsonText::~JsonText() {
  // The stream's buffer may fail to grow; what was staged is then lost, as the stream's own
  // failures lose it.
  try {
    flush();
  } catch (...) {
  }
}

void JsonText::flush() {
  if (at_ > buffer_) out_.sputn(buffer_, at_ - buffer_);
  at_ = buffer_;
}

void JsonText::put_long(const char* text, std::size_t size) {
  flush();
  out_.sputn(text, static_cast<std::streamsize>(size));
}

void JsonText::string(const char* data, std::size_t size) {
  if (json_string_room(size) <= kSize) {
    reserve(json_string_room(size));
    at_ = write_json_string(at_, data, size);
    return;
  }
  // A long text goes in pieces that each fit the buffer, cut before a byte that begins a
  // character: a sequence is never split, so the pieces escape as the whole would.
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  put('"');
  while (p < end) {
    flush();
    const unsigned char* cut = p + std::min<std::size_t>(end - p, (kSize - 1) / 6);
    const unsigned char* const limit = cut;
    while (cut < end && continuation(*cut) && limit - cut < 3 && cut - 1 > p) --cut;
    // Four continuation bytes in a row: no sequence spans the limit.
    if (cut < end && continuation(*cut)) cut = limit;
    at_ = escape_into(at_, p, cut);
    p = cut;
  }
  put('"');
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
