// JSON string literals written through quoted_string, encoded_quoted_string and
// write_json_string.
#include "runtime/document/quoted_string.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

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

// What a stager writes, through a stream.
template <class Write>
std::string staged(Write write) {
  std::ostringstream os;
  {
    JsonText out(os);
    write(out);
  }
  return os.str();
}

// The decimal forms of offsets: no sign, no padding, every digit up to the largest value; a
// negative 32-bit offset is written as its unsigned value, as the result writer casts it.
TEST(JsonText, NumbersAsDecimalDigits) {
  const std::pair<unsigned, const char*> cases[] = {
      {0u, "0"},
      {7u, "7"},
      {10u, "10"},
      {99u, "99"},
      {100u, "100"},
      {65535u, "65535"},
      {1000000u, "1000000"},
      {2147483647u, "2147483647"},
      {2147483648u, "2147483648"},
      {4294967295u, "4294967295"},
      {static_cast<unsigned>(int32_t{-1}), "4294967295"},
  };
  for (const auto& [number, expected] : cases) {
    const unsigned value = number;
    EXPECT_EQ(staged([&](JsonText& out) { out.number(value); }), expected) << value;
  }
}

// Every escape class, in memory and staged: the literal fits the room announced for it, the
// worst case (control bytes) filling it exactly.
TEST(JsonText, EscapeClassesInMemoryAndStaged) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain / text \x7f", "\"plain / text \x7f\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xFF\xE2\x82", "\"" + r + r + "\""},
      {std::string(100, '\x01'), ""},
  };
  for (const auto& [input, expected_literal] : cases) {
    const std::string& text = input;
    std::string expected = expected_literal;
    if (expected.empty()) {
      expected = "\"";
      for (int i = 0; i < 100; ++i) expected += "\\u0001";
      expected += "\"";
    }
    std::string memory(json_string_room(text.size()), '#');
    char* end = write_json_string(memory.data(), text.data(), text.size());
    ASSERT_LE(end, memory.data() + memory.size());
    EXPECT_EQ(std::string(memory.data(), end), expected);
    EXPECT_EQ(staged([&](JsonText& out) { out.string(text.data(), text.size()); }), expected);
  }
}

// Texts longer than the stager's buffer go in pieces; whatever falls at a cut (a character of
// two to four bytes, a run of continuation bytes, a truncated sequence, an escape) is written as
// the JSON library writes the whole text.
TEST(JsonText, LongTextsMatchTheJsonLibrary) {
  auto library = [](const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::vector<std::string> texts;
  for (std::size_t lead : {1360u, 1362u, 1363u, 1364u, 1365u, 2729u, 2730u}) {
    for (const char* tail : {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9", "\x80\x80\x80\x80\x80",
                             "\xF0\x9F\x98", "\"\n\x01",
                             "\xE2\x82\xAC\x80\x80\x80\x80"}) {
      std::string text(lead, 'a');
      for (int i = 0; i < 3; ++i) text += tail;
      texts.push_back(text + std::string(3000, 'b') + tail);
    }
  }
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (int n = 3000 + round * 700; n > 0; --n) {
      int b = byte(random);
      if (b < 128 && (b & 1)) b = 0x80 | (b & 0x3F);
      text.push_back(static_cast<char>(b));
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::string expected = library(text);
    EXPECT_EQ(staged([&](JsonText& out) { out.string(text.data(), text.size()); }), expected)
        << text.size();
    EXPECT_EQ(encoded(text), expected) << text.size();
  }
}

// Pieces of every kind keep their order across the stager's flushes and an explicit flush,
// and what was written to the stream after a flush lands after the staged pieces.
TEST(JsonText, PiecesKeepTheirOrderAcrossFlushes) {
  std::ostringstream os;
  std::string expected;
  {
    JsonText out(os);
    const std::string big(9000, 'x');
    for (unsigned i = 0; i < 3000; ++i) {
      out.put('[');
      out.number(i * 1000u);
      out.put(",\"");
      out.string("k\"", 2);
      if (i % 1000 == 0) out.put(big.data(), big.size());
      expected += "[" + std::to_string(i * 1000u) + ",\"\"k\\\"\"";
      if (i % 1000 == 0) expected += big;
    }
    out.flush();
    os << "|after";
    expected += "|after";
    out.put("tail");
    expected += "tail";
  }
  EXPECT_EQ(os.str(), expected);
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
