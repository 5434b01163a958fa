// JSON string literals written through quoted_string, encoded_quoted_string and
// write_json_string.
#include "runtime/document/quoted_string.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

namespace jov {
namespace norvik {
namespace {

std::string encoded(const std::string& text) {
  std::ostringstream os;
  os << encoded_quoted_string(text);
  return os.str();
}

TEST(EncodedQuotedString, Escapes) {
  const std::pair<std::string, const char*> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash/", R"("back\\slash/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1f\x7f", 5), "\"\\u0000\\u0001\\u000b\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(encoded(text), expected);
}

// Each maximal ill-formed subsequence becomes one U+FFFD; the bytes after it are read afresh.
TEST(EncodedQuotedString, InvalidUtf8BecomesReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},                      // stray continuation bytes
      {"\xC3", r},                              // truncated at the end
      {"\xC3(", r + "("},                       // a lead byte without its continuation
      {"\xE2\x82", r},                          // one subpart, one replacement
      {"\xE2\x82\"", r + "\\\""},               // the byte after it is escaped as usual
      {"\xC0\xAF", r + r},                      // overlong: both bytes are bad alone
      {"\xE0\x80\x80", r + r + r},              // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},              // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
      {"\xF0\x9F\x98", r},                      // truncated four-byte form
      {"\xF0\x9F\x98" "A", r + "A"},
  };
  for (const auto& [text, body] : cases) EXPECT_EQ(encoded(text), "\"" + body + "\"");
}

// The JSON library, told to replace invalid UTF-8, writes the same text for any bytes; and
// what is written always parses back.
TEST(EncodedQuotedString, MatchesTheJsonLibraryOnRandomBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> size(0, 12);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = size(random); n > 0; --n) {
      // Bias towards the bytes that make and break multi-byte sequences.
      int b = byte(random);
      if (b < 128 && (b & 1)) b = 0x80 | (b & 0x3F);
      text.push_back(static_cast<char>(b));
    }
    const std::string written = encoded(text);
    EXPECT_EQ(written, nlohmann::json(text).dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace));
    EXPECT_NO_THROW(nlohmann::json::parse(written));
  }
}

TEST(QuotedString, WritesTheTextUnchanged) {
  std::ostringstream os;
  const std::string text = "a\"b\\";
  os << quoted_string(text);
  EXPECT_EQ(os.str(), "\"a\"b\\\"");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
