// Text utilities: splitting, joining, searching, clean-ups, encoding and predicates.
#include "util/string_utils.h"

#include <gtest/gtest.h>
#include <utf8.h>

namespace jov {
namespace string {
namespace {

using Parts = std::vector<std::string>;

TEST(SplitVector, SingleSeparatorCompressesRuns) {
  struct Case {
    const char* text;
    bool drop_empty;
    Parts expected;
  };
  // A run of separators counts as one, so "a,,b" has no empty middle part. Separators at the ends
  // still yield one empty part each, unless empty parts are dropped.
  const Case cases[] = {
      {"a,,b", false, {"a", "b"}},
      {",a,", false, {"", "a", ""}},
      {",a,", true, {"a"}},
      {"a", false, {"a"}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_vector(std::string(c.text), ',', c.drop_empty), c.expected) << c.text;
    const std::string text = c.text;
    // The iterator form differs for empty text: it returns one empty part where the string form
    // returns none. The named copy ensures that both iterators belong to the same string.
    EXPECT_EQ(split_vector(text.cbegin(), text.cend(), ',', c.drop_empty),
              text.empty() ? Parts{""} : c.expected)
        << c.text;
  }
}

TEST(SplitVector, OutParameterFormsAppendAndKeepEmptyText) {
  Parts out{"x"};
  // Existing entries stay, and empty text adds one empty part after "x".
  split_vector(out, std::string_view(), ',', false);
  EXPECT_EQ(out, (Parts{"x", ""}));
  split_vector(out, std::string_view("p,q"), ',', false);
  EXPECT_EQ(out, (Parts{"x", "", "p", "q"}));
}

TEST(SplitVector, DelimiterSet) {
  struct Case {
    const char* text;
    bool drop_empty;
    Parts expected;
  };
  // Each character of the set separates by itself, and runs are not merged as with a single
  // separator: "a, b" has an empty part between the comma and the space.
  const Case cases[] = {
      {"a, b", true, {"a", "b"}},
      {"a, b", false, {"a", "", "b"}},
      {"a,,b", false, {"a", "", "b"}},
      {" a ", true, {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_vector(std::string(c.text), " ,", c.drop_empty), c.expected) << c.text;
    Parts out;
    const std::string text = c.text;
    split_vector(out, text.cbegin(), text.cend(), " ,", c.drop_empty);
    EXPECT_EQ(out, c.expected) << c.text;
  }
  // Empty text gives no parts in this form even when empty parts are kept.
  EXPECT_TRUE(split_vector(std::string(), " ,", false).empty());
}

TEST(SplitSet, ReplacesContentUnlessTextEmpty) {
  std::set<std::string> out{"old"};
  split_set(out, "b,a,b", ',');
  EXPECT_EQ(out, (std::set<std::string>{"a", "b"}));
  // Empty text returns the set as it was instead of clearing it; a caller that wants an empty
  // result must clear the set first.
  split_set(out, "", ',');
  EXPECT_EQ(out, (std::set<std::string>{"a", "b"}));
}

TEST(Join, Bounds) {
  const Parts parts{"a", "b", "c"};
  struct Case {
    int from, to;
    const char* expected;
  };
  // The range is half-open, and a negative bound counts from one past the end: with three parts,
  // -1 means 3 and -2 means 2, so {-2, -1} joins only "c". A bound still below zero, such as -9,
  // is raised to 0.
  const Case cases[] = {{0, -1, "a+b+c"}, {-2, -1, "c"}, {1, 1, ""}, {-1, -1, ""},
                        {1, 3, "b+c"},   {0, 2, "a+b"},  {-9, -1, "a+b+c"}};
  // The parts are already sorted and distinct, so the set iterates in the same order and shares
  // the expected texts.
  const std::set<std::string> set(parts.begin(), parts.end());
  for (const Case& c : cases) {
    EXPECT_EQ(join(parts, "+", c.from, c.to), c.expected) << c.from << "," << c.to;
    EXPECT_EQ(join(set, "+", c.from, c.to), c.expected) << c.from << "," << c.to;
  }
}

TEST(Search, FindnStartsEndsStripQuotes) {
  // A separator at offset 0 is not counted: for n = 1 the result is 2, not 0. Too few separators
  // give the length of the text, as for "abc" below, and n = 0 gives 0.
  EXPECT_EQ(findn("/a/b/c", '/', 1), 2u);
  EXPECT_EQ(findn("ab/cd/ef/g", '/', 3), 8u);
  EXPECT_EQ(findn("abc", '/', 1), 3u);
  EXPECT_EQ(findn("a/b", '/', 0), 0u);

  EXPECT_TRUE(starts_with("abc", ""));
  EXPECT_TRUE(starts_with("abc", "ab"));
  EXPECT_FALSE(starts_with("ab", "abc"));
  EXPECT_TRUE(ends_with("abc", "bc"));
  EXPECT_FALSE(ends_with("c", "bc"));
  EXPECT_TRUE(iequals("AbC", "aBc"));
  EXPECT_FALSE(iequals("abc", "abcd"));

  EXPECT_EQ(strip_quotes("\"abc\""), "abc");
  // The opening quote alone decides: the last character goes with it, whatever it is. A lone
  // quote, or text with only a closing quote, is returned unchanged.
  EXPECT_EQ(strip_quotes("\"abc"), "ab");
  EXPECT_EQ(strip_quotes("\""), "\"");
  EXPECT_EQ(strip_quotes("abc\""), "abc\"");
}

TEST(CleanUp, InPlaceEdits) {
  struct Case {
    void (*fn)(std::string&);
    const char* in;
    const char* out;
  };
  // Only runs of spaces shrink, tabs stay. A dash goes when it stands between spaces, not inside
  // "a-b". Line ends are removed without a space in their place, so the words on either side join.
  const Case cases[] = {
      {clean_multi_spaces, "a   b  c", "a b c"},
      {clean_multi_spaces, "a\t\tb", "a\t\tb"},
      {clean_dashes, "a - - b", "a b"},
      {clean_dashes, "a-b", "a-b"},
      {cleanup_crlf, "a\r\nb\n", "ab"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    c.fn(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(ReplaceAll, DoesNotRescanInsertedText) {
  std::string text = "aaa";
  // The replacement contains the searched text, so scanning it again would never end; three
  // matches give exactly six letters.
  replace_all(text, "a", "aa");
  EXPECT_EQ(text, "aaaaaa");
  text = "x.y.z";
  // The dot is taken literally, not as a pattern.
  replace_all(text, ".", "::");
  EXPECT_EQ(text, "x::y::z");
}

TEST(FromUint, EncodesAndRejects) {
  EXPECT_EQ(from_uint(0x41u), "A");
  EXPECT_EQ(from_uint(0xE9u), "\xC3\xA9");
  EXPECT_EQ(from_uint(0x10FFFFu), "\xF4\x8F\xBF\xBF");
  // The argument type selects the meaning: unsigned int is a code point and unsigned short a
  // UTF-16 unit, so the same lone surrogate raises a different exception in each form.
  EXPECT_THROW(from_uint(0xD800u), utf8::invalid_code_point);
  EXPECT_THROW(from_uint(static_cast<unsigned short>(0xD800)), utf8::invalid_utf16);
  const unsigned short pair[] = {0xD83D, 0xDE00, 0x0041};
  // The pair combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, encoded in four bytes. The
  // expected literal is split because "A" would otherwise be read as part of the hex escape.
  EXPECT_EQ(from_uint(pair, pair + 3), "\xF0\x9F\x98\x80" "A");
  const unsigned int cps[] = {0x61, 0x20AC};
  EXPECT_EQ(from_uint(cps, cps + 2), "a\xE2\x82\xAC");
}

TEST(Predicates, Table) {
  struct Case {
    bool (*fn)(unsigned int);
    unsigned int c;
    bool expected;
  };
  // The pairs mark the limits of each predicate: of the no-break spaces, 0x00A0 counts but 0x2007
  // and 0x202F do not, a tab is visual while a line feed is not, and the plain ASCII quote 0x22 is
  // no quote here although 0x201C is.
  const Case cases[] = {
      {is_whitespace, 0x00A0, true},   {is_whitespace, 0x2007, false},
      {is_whitespace, 0x202F, false},  {is_whitespace, 0x0020, true},
      {withespace, 0x00A0, true},      {no_withespace, 0x0041, true},
      {visual_withespace, 0x0009, true}, {visual_withespace, 0x000A, false},
      {is_nummber, 0x0663, true},      {is_nummber, 0x0041, false},
      {is_quote, 0x201C, true},        {is_quote, 0x0022, false},
      {closing_quoteations, 0x00BB, true}, {closing_quoteations, 0x201C, false},
      {sentence_begin, 0x00C9, true},  {sentence_begin, 0x0023, true},
      {sentence_begin, 0x0061, false}, {inverted_sentence_begin, 0x00BF, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.c), c.expected) << std::hex << c.c;
}

}  // namespace
}  // namespace string
}  // namespace jov
