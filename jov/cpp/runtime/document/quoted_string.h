// Writing a string as a JSON string literal onto a stream.
#pragma once

#include <ostream>
#include <string>

namespace jov {
namespace norvik {

// Holds a reference to a string (which must outlive the wrapper); written as a double quote,
// the string JSON-escaped, a double quote. Bytes >= 0x20 other than '"' and '\\' (UTF-8
// included) pass unchanged.
struct encoded_quoted_string {
  explicit encoded_quoted_string(const std::string& s) : text(s) {}
  const std::string& text;
};

std::ostream& operator<<(std::ostream& os, const encoded_quoted_string& quoted);

}  // namespace norvik
}  // namespace jov
