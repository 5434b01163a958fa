// Writing a string as a JSON string literal onto a stream: the string writer of the result
// printers and of the attribute objects.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace jov {
namespace norvik {

// Writes `size` bytes at `data` as a JSON string literal, quotes included: '"' and '\\' get a
// backslash, the bytes 8, 9, 10, 12 and 13 become \b, \t, \n, \f and \r, other bytes below
// 0x20 become \u00 and two lower-case hex digits; well-formed UTF-8 (and '/' and 0x7F) passes
// unchanged, and each maximal ill-formed subsequence becomes U+FFFD, so the literal is always
// valid JSON. Writes straight into the stream, a run of plain bytes at a time.
void write_json_string(std::ostream& os, const char* data, std::size_t size);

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
