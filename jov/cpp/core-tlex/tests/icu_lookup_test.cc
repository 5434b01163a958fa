// Tests of the ICU lookup.
#include "core-tlex/icu_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jov {
namespace tlex {
namespace {

TEST(ICULookup, ReadingsFromCategories) {
  struct Case {
    const char* word;
    const char* reading;  // null for none
  };
  const Case cases[] = {
      {"Paris", "Paris+Prop-Std"},
      {"PARIS", nullptr},
      {"paris", nullptr},
      {"\xC3\x89mile", "\xC3\x89mile+Prop-Std"},
      {"M\xC3\xBCnchen", "M\xC3\xBCnchen+Prop-Std"},
      {"2024", "2024+Num-Std"},
      {"A4", "A4+Num-Std"},
      {"ab12", "ab12+Num-Std"},
      {"don't", "don't+Punct"},
      {"#hashtag", "\\#hashtag+Punct"},
      {"well-known", "well-known+Punct"},
      {"(", "(+Punct-Open"},
      {"\xC2\xAB", "\xC2\xAB+Punct-Open"},
      {"\xC2\xBB", "\xC2\xBB+Punct-Close"},
      {")", ")+Punct-Close"},
      {"$", "$+Nn-Sym+currency"},
      {"5$", "5$+Nn-Sym+currency"},
      {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5+Nn-Sym+currency"},
      {"A", nullptr},
      {"Ab", "Ab+Prop-Std"},
      {"AB", nullptr},
      {"Ab\xC2\xB0", nullptr},  // the degree sign is So: no longer a proper noun
      {"Ab\xC2\xB0" "c", "Ab\xC2\xB0" "c+Prop-Std"},
      {"", nullptr},
      {"Pa\xFFris", nullptr},
      {"Paris\xC3", nullptr},
      {"'\xFF", nullptr},  // the deciding apostrophe comes before the bad byte
      {"a\xED\xA0\x80", nullptr},
  };
  ICULookup lookup(nullptr);
  for (const Case& c : cases) {
    const std::vector<std::string> expected =
        c.reading ? std::vector<std::string>{c.reading} : std::vector<std::string>{};
    EXPECT_EQ(lookup.up(c.word), expected) << c.word;
  }
  EXPECT_EQ(lookup.type(), kLookupIcu);
}

}  // namespace
}  // namespace tlex
}  // namespace jov
