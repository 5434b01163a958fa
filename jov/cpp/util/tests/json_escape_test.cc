// JSON string escaping of bytes.
#include "util/json_escape.h"

#include <gtest/gtest.h>

namespace jov {
namespace json {
namespace {

TEST(EscapeString, Table) {
  struct Case {
    // Strings rather than character pointers, so that a row can hold a NUL.
    std::string in;
    std::string out;
  };
  // Bytes below 0x20, the quote and the backslash are escaped. The slash, 0x7F and bytes above it
  // pass unchanged, even where they form no valid UTF-8.
  const Case cases[] = {
      {"plain text / \xC3\xA9", "plain text / \xC3\xA9"},
      {std::string("\x01", 1), "\\u0001"},
      {"\x1B", "\\u001b"},
      {"\x1F", "\\u001f"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"\x7F", "\x7F"},
      {"\"\\", "\\\"\\\\"},
      {"\b\t\n\f\r\x0B", "\\b\\t\\n\\f\\r\\u000b"},
      {"\xFF\xFE", "\xFF\xFE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace json
}  // namespace jov
