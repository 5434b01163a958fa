// Raw lexicon entries and the wildcard test that tells patterns from plain entries.
#include "compiler/frontend/entry_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace jov {
namespace compiler {
namespace {

// Checks how has_wildcards and the raw-entry helpers tell patterns, plain entries and
// triple-quoted raw entries apart. Closing brackets and the anchors ^ and $ do not make a pattern
// by themselves.
TEST(HasWildcards, EachCharacterThatMakesAPattern) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"(a", true},  {"a*", true},     {"a+", true},   {"a.b", true},  {"a?", true},
      {"[a", true},  {"a\\b", true},   {"{2}", true},  {"a|b", true},  {"a)b", false},
      {"x^y$", false}, {"a]b}", false}, {"plain", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_wildcards(std::string_view(c.text)), c.expected) << c.text;
    EXPECT_EQ(has_wildcards(c.text.c_str()), c.expected) << c.text;
  }
}

TEST(HasWildcards, PointerFormStopsAtNulViewFormDoesNot) {
  // The explicit length keeps the embedded NUL, so the star after it is visible to the view but
  // not to the pointer form.
  const std::string text("ab\0*", 4);
  EXPECT_FALSE(has_wildcards(text.c_str()));
  EXPECT_TRUE(has_wildcards(std::string_view(text)));
  EXPECT_FALSE(has_wildcards(std::string_view(text).substr(0, 3)));
}

TEST(RawLexiconEntry, RecognisedAndStripped) {
  struct Case {
    std::string text;
    bool raw;
    std::string stripped;
  };
  // The opening and closing marks may overlap: three to five quotes lose only three, leaving none,
  // one or two, while six lose both marks.
  const Case cases[] = {
      {R"("""a+b""")", true, "a+b"},
      {R"(""")", true, ""},
      {R"("""")", true, R"(")"},
      {R"(""""")", true, R"("")"},
      {R"("""""")", true, ""},
      {R"("""x)", false, R"("""x)"},
      {R"(x""")", false, R"(x""")"},
      {R"(""x"")", false, R"(""x"")"},
      {"plain", false, "plain"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_raw_lexicon_entry(c.text), c.raw) << c.text;
    std::string text = c.text;
    strip_raw_lexicon_entry(text);
    EXPECT_EQ(text, c.stripped) << c.text;
  }
  // Once stripped, the text reads as a pattern again, so rawness has to be tested before
  // stripping.
  std::string raw = R"("""a+b""")";
  strip_raw_lexicon_entry(raw);
  EXPECT_TRUE(has_wildcards(raw));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
