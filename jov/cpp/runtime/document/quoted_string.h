// Writing a string as a JSON string literal onto a stream: the string writer of the result
// printers and of the attribute objects.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

namespace jov {
namespace norvik {

// Raw bytes straight into the stream's buffer, for writers that produce whole documents: no
// sentry per piece, and the stream's state is not consulted. The stream must have a buffer.
inline void put_char(std::ostream& os, char c) { os.rdbuf()->sputc(c); }
// Short pieces byte by byte: the buffer's inline fast path beats its generic block copy there.
inline void put_bytes(std::streambuf& out, const char* text, std::size_t size) {
  if (size > 16) {
    out.sputn(text, static_cast<std::streamsize>(size));
    return;
  }
  for (std::size_t i = 0; i < size; ++i) out.sputc(text[i]);
}
inline void put_text(std::ostream& os, const char* text, std::size_t size) {
  put_bytes(*os.rdbuf(), text, size);
}
template <std::size_t N>
inline void put_text(std::ostream& os, const char (&text)[N]) {
  put_text(os, text, N - 1);
}

// Writes `size` bytes at `data` as a JSON string literal, quotes included: '"' and '\\' get a
// backslash, the bytes 8, 9, 10, 12 and 13 become \b, \t, \n, \f and \r, other bytes below
// 0x20 become \u00 and two lower-case hex digits; well-formed UTF-8 (and '/' and 0x7F) passes
// unchanged, and each maximal ill-formed subsequence becomes U+FFFD, so the literal is always
// valid JSON. Staged as JsonText does, and handed to the stream's buffer in blocks (the
// stream's state is not consulted).
void write_json_string(std::ostream& os, const char* data, std::size_t size);

// The most bytes the literal of `size` bytes can take, quotes included (a control byte takes
// six).
constexpr std::size_t json_string_room(std::size_t size) { return 6 * size + 2; }
// The same literal written into memory with json_string_room(size) bytes of room; returns the
// end of what was written.
char* write_json_string(char* out, const char* data, std::size_t size);

// Pieces of a document staged in place in a buffer of its own and handed to the stream (not
// owned) in large blocks, so that no piece costs a call into the stream. Whatever is staged
// reaches the stream at flush() or at the latest when the stager goes away.
class JsonText {
 public:
  explicit JsonText(std::ostream& os) : out_(*os.rdbuf()) {}
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;
  ~JsonText();

  void put(char c) {
    reserve(1);
    *at_++ = c;
  }
  void put(const char* text, std::size_t size) {
    if (size > kSize) {
      put_long(text, size);
      return;
    }
    reserve(size);
    std::memcpy(at_, text, size);
    at_ += size;
  }
  template <std::size_t N>
  void put(const char (&text)[N]) {
    put(text, N - 1);
  }
  static_assert(sizeof(unsigned) <= 4, "ten digits of room");
  void number(unsigned value) {
    reserve(10);
    at_ = std::to_chars(at_, at_ + 10, value).ptr;
  }
  // At least `n` (at most the buffer's size) bytes of room in place; commit() then takes
  // what was written there, up to the end it is given.
  char* room(std::size_t n) {
    reserve(n);
    return at_;
  }
  void commit(char* end) { at_ = end; }
  // A JSON string literal, as write_json_string.
  void string(const char* data, std::size_t size);
  // Hands what is staged to the stream.
  void flush();

 private:
  static constexpr std::size_t kSize = 8192;
  void put_long(const char* text, std::size_t size);
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) flush();
  }
  std::streambuf& out_;
  char buffer_[kSize];
  char* at_ = buffer_;
  char* const end_ = buffer_ + kSize;
};

// Holds a reference to a string (which must outlive the wrapper); written as a double quote,
// the string unchanged, a double quote. Only for text known to need no escaping.
struct quoted_string {
  explicit quoted_string(const std::string& s) : text(s) {}
  const std::string& text;
};

// Holds a reference to a string (which must outlive the wrapper); written by
// write_json_string.
struct encoded_quoted_string {
  explicit encoded_quoted_string(const std::string& s) : text(s) {}
  const std::string& text;
};

std::ostream& operator<<(std::ostream& os, const quoted_string& quoted);
std::ostream& operator<<(std::ostream& os, const encoded_quoted_string& quoted);

}  // namespace norvik
}  // namespace jov
