// The parser's text helpers and the attribute-writing text stream.
#include "klim/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace klim {
namespace core {
namespace string {
namespace {

// The brackets keep empty parts visible: the parts a, "", b give "[a][][b]", and one empty part
// gives "[]" while no parts at all give "".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += "[" + part + "]";
  return out;
}

// "a::b::" shows the step past a longer separator: matches at 1 and 4 move the start to 3 and then
// 6, the text's size, so no rest is added.
TEST(KlimString, Split) {
  const struct {
    std::string text, separator, parts;
  } cases[] = {
      {"a,b", ",", "[a][b]"},   {"a,,b", ",", "[a][][b]"}, {"a,b,", ",", "[a][b]"},
      {",a", ",", "[][a]"},     {"", ",", ""},             {",", ",", "[]"},
      {"abc", ",", "[abc]"},    {"a  b", " ", "[a][][b]"}, {"a::b::", "::", "[a][b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(split(c.text, c.separator)), c.parts) << c.text;
}

TEST(KlimString, JoinTextsAndNumbers) {
  const std::vector<std::string> none;
  const std::vector<std::string> texts{"a", "b", "c"};
  const std::vector<std::uint32_t> numbers{3, 1, 0};
  EXPECT_EQ(join(", ", none.begin(), none.end()), "");
  EXPECT_EQ(join(", ", texts.begin(), texts.begin() + 1), "a");
  EXPECT_EQ(join(", ", texts.begin(), texts.end()), "a, b, c");
  EXPECT_EQ(join(".", numbers.begin(), numbers.end()), "3.1.0");
}

// An empty optional `{}` asks for the matching closing text, while "" is a right part that is
// present but empty, so "<" then gives "<x".
TEST(KlimString, Surround) {
  const struct {
    std::string left;
    optional<std::string> right;
    std::string result;
  } cases[] = {
      {"(", {}, "(x)"},  {"[", {}, "[x]"},   {"{", {}, "{x}"},     {"<", {}, "<x>"},
      {"'", {}, "'x'"},  {"**", {}, "**x**"}, {"(", "]", "(x]"},    {"<", "", "<x"},
  };
  for (const auto& c : cases) EXPECT_EQ(surround("x", c.left, c.right), c.result) << c.left;
}

// In "aaaa" the match at 0 leaves "aaa", the search goes on at 1 and leaves "aa", and the next
// one, from 2, finds nothing.
TEST(KlimString, ReplaceAllNeverRescansWhatItInserted) {
  const struct {
    std::string text, from, to, result;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"in_put_file", "_", "-", "in-put-file"},
      {"abab", "ab", "", ""},
      {"xyz", "q", "r", "xyz"},
      {"aaaa", "aa", "a", "aa"},
  };
  // Each case is copied because replace_all changes its first argument in place and the table is
  // const.
  for (auto c : cases) {
    replace_all(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.result);
  }
}

TEST(KlimString, StartsWith) {
  EXPECT_TRUE(starts_with("--tool", "--"));
  EXPECT_TRUE(starts_with("--", "--"));
  EXPECT_TRUE(starts_with("x", ""));
  EXPECT_FALSE(starts_with("-", "--"));
  EXPECT_FALSE(starts_with("a--", "--"));
}

TEST(KlimText, WritesDisplayAttributes) {
  Text text;
  // A Code without attributes still writes its frame, ESC "[" and "m", with nothing between them.
  text << "a" << Text::Color::bold << "b" << Text::Color::normal << Text::Color::Code{{1, 4}}
       << Text::Color::underline << Text::Color::Code{{}};
  EXPECT_EQ(text.str(), "a\x1b[1mb\x1b[0m\x1b[1;4m\x1b[4m\x1b[m");
}

}  // namespace
}  // namespace string
}  // namespace core
}  // namespace klim
