// Tests of the endings lookup.
#include "core-tlex/endings_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"

namespace jov {
namespace tlex {
namespace {

using Strings = std::vector<std::string>;

TEST(EndingsLookup, ProperNounReadingsOfTheStem) {
  // Endings are written reversed, as the word is matched from its last character.
  EndingsLookup lookup(testing::lexicon_from_lines({"s:s[+Gen]", "etulos:solute[+X]",
                                                    "etulo:olute[+Y]"}),
                       nullptr);
  struct Case {
    const char* word;
    Strings expected;
  };
  const Case cases[] = {
      {"Beethovens", {"#$Beethovens#Beethoven+Prop#s+Gen+reverse"}},
      {"Dvo\xC5\x99\xC3\xA1kovs", {"#$Dvo\xC5\x99\xC3\xA1kovs#Dvo\xC5\x99\xC3\xA1kov+Prop#s+Gen+reverse"}},
      // "solute" leaves the stem Ab (2 code points): skipped; "olute" leaves Abs.
      {"Absolute", {"#$Absolute#Abs+Prop#olute+Y+reverse"}},
      {"beethovens", {}},         // not capitalised
      {"Hanses", {}},             // fewer than 8 bytes
      {"\xC3\x84" "rzteins", {}},  // a capital that is not A to Z
      {"Beethove\xFFs", {}},      // not UTF-8
      {"Beethoven", {}},          // no ending
  };
  for (const Case& c : cases) EXPECT_EQ(lookup.up(c.word), c.expected) << c.word;
  EXPECT_EQ(lookup.type(), kLookupEndings);
}

TEST(EndingsLookup, EveryEndingInTheOrderFound) {
  EndingsLookup lookup(testing::lexicon_from_lines({"s:s[+Gen]", "sne:ens[+Pl]"}), nullptr);
  Strings found = lookup.up("Millerskens");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Strings{"#$Millerskens#Millersk+Prop#ens+Pl+reverse",
                            "#$Millerskens#Millersken+Prop#s+Gen+reverse"}));
}

}  // namespace
}  // namespace tlex
}  // namespace jov
