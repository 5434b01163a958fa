// JSON string literals written through encoded_quoted_string.
#include "runtime/document/quoted_string.h"

#include <gtest/gtest.h>

#include <sstream>

namespace jov {
namespace norvik {
namespace {

TEST(EncodedQuotedString, Escapes) {
  const std::pair<std::string, const char*> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash/", R"("back\\slash/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& [text, expected] : cases) {
    std::ostringstream os;
    os << encoded_quoted_string(text);
    EXPECT_EQ(os.str(), expected);
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
