// Case mapping and normalisation: converters, word forms, capitalisation and ICU wrappers.
#include "util/case_mapping.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <utf8.h>

#include <string>
#include <vector>

namespace jov {
namespace string {
namespace {

struct WordCase {
  const char* input;
  const char* keep_case;  // normalize_word_keep_case
  const char* lower;      // normalize_word
};

TEST(Normalize, WordForms) {
  const WordCase cases[] = {
      {"\xC3\x89" "clair", "Eclair", "eclair"},       // É
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "lodz", "lodz"},  // Łódź: stroked L via the table
      {"\xEF\xAC\x81", "f", "fi"},                     // U+FB01 ligature fi
      {"\xC2\xBD", "1", "1"},                          // U+00BD one half: "1" U+2044 "2"
      {"\xEF\xB7\xBA", " ", " "},                      // U+FDFA: decomposition over 8 units
      {"\xEF\xA4\x80", "\xEF\xA4\x80", "\xEF\xA4\x80"},  // U+F900 kept, not lowered
      {"ABC def", "ABC def", "abc def"},
      {"\xC3\x84rger", "Arger", "arger"},              // Ä
      {"", "", ""},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(normalize_word_keep_case(c.input), c.keep_case) << c.input;
    EXPECT_EQ(normalize_word(c.input), c.lower) << c.input;
  }
}

TEST(Normalize, ConvertersOnSingleCodePoints) {
  using List = std::vector<unsigned int>;
  EXPECT_EQ(NormalizeToLowerCharTraits::convert(0xFB01), (List{'f', 'i'}));
  EXPECT_EQ(NormalizeCharTraits::convert(0xFB01), (List{'f'}));
  EXPECT_EQ(NormalizeToLowerCharTraits::convert('Q'), (List{'q'}));
  EXPECT_EQ(NormalizeCharTraits::convert('Q'), (List{'Q'}));
  EXPECT_EQ(NormalizeCharTraits::convert(0xF900), (List{0xF900}));
  EXPECT_EQ(ToLowerCharTraits::convert(0x00C9), (List{0x00E9}));
  EXPECT_EQ(ToLowerCharTraits::convert(0x0130), (List{'i'}));  // simple mapping only
}

TEST(LowerCase, BothFormsAgree) {
  for (const char* text : {"HeLLo", "\xC3\x89T\xC3\x89", "\xCE\xA3\xCE\xA9", "x\x7F" "Y"}) {
    EXPECT_EQ(lowercase_word(text), to_lower(text)) << text;
  }
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(LowerCase, InvalidUtf8Throws) {
  EXPECT_THROW(to_lower("ab\xC3"), utf8::not_enough_room);
  EXPECT_THROW(normalize_word("\xFF"), utf8::invalid_utf8);
  EXPECT_THROW(lowercase_word("a\xC0\xAF"), utf8::invalid_utf8);
}

TEST(PushStdString, AppendsToOutput) {
  std::string out = "x:";
  push_std_string<std::string, NormalizeToLowerCharTraits>(std::string("\xC3\x89t\xC3\xA9"), out);
  EXPECT_EQ(out, "x:ete");
}

TEST(LowerInitialCap, OnlyWhenFirstIsUpper) {
  std::string out = "old";
  EXPECT_TRUE(lower_initial_cap_word("Hello", out));
  EXPECT_EQ(out, "hello");
  out = "old";
  EXPECT_FALSE(lower_initial_cap_word("hello", out));
  EXPECT_EQ(out, "old");
  EXPECT_TRUE(lower_initial_cap_word("\xC3\x89t\xC3\xA9", out));
  EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9");
  EXPECT_THROW(lower_initial_cap_word("", out), utf8::not_enough_room);
}

TEST(CamelCase, Table) {
  struct Case {
    const char* input;
    char separator;
    const char* camel;
    const char* uri;
  };
  const Case cases[] = {
      {"hello world-foo.bar", '_', "Hello_World_Foo.Bar", "Hello_World_Foo.Bar"},
      {"HELLO", 0, "Hello", "Hello"},
      {"HTMLParser", 0, "Htmlparser", "Htmlparser"},
      {"McDonald", 0, "Mcdonald", "McDonald"},
      {"  a", 0, " A", " A"},      // a space starting a part is kept
      {"a  b", '_', "A_ b", "A_ b"},  // the second space starts a part; b is not raised
      {"\xC3\xA9t\xC3\x89", 0, "\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\x89"},
      {"", '_', "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(camel_case_word(c.input, c.separator), c.camel) << c.input;
    EXPECT_EQ(uri_camel_case_word(c.input, c.separator), c.uri) << c.input;
  }
}

TEST(MakeUri, NormalisesThenJoinsParts) {
  EXPECT_EQ(make_uri("\xC5\x81\xC3\xB3" "d\xC5\xBA"), "Lodz");
  EXPECT_EQ(make_uri("new-york city"), "NewYorkCity");
  EXPECT_EQ(make_uri("Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale"), "SocieteGenerale");
}

TEST(IcuWrappers, ComposeAndDecomposedMarks) {
  EXPECT_NE(get_composer(), nullptr);
  EXPECT_NE(init_decomposer(), nullptr);
  // e + combining acute composes to U+00E9; the ligature fi is a compatibility form.
  const icu::UnicodeString decomposed = icu::UnicodeString(u"e\u0301\uFB01");
  EXPECT_TRUE(compose(decomposed) == icu::UnicodeString(u"\u00E9fi"));
  EXPECT_TRUE(is_decomposed(decomposed));
  EXPECT_FALSE(is_decomposed(icu::UnicodeString(u"\u00E9")));
  EXPECT_TRUE(is_decomposed(char16_t{0x0300}));
  EXPECT_TRUE(is_decomposed(char16_t{0x036F}));
  EXPECT_FALSE(is_decomposed(char16_t{0x02FF}));
  EXPECT_FALSE(is_decomposed(char16_t{0x0370}));
}

}  // namespace
}  // namespace string
}  // namespace jov
