// Tests of the cleaner lookup and its byte-run helpers.
#include "core-tlex/cleaner_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"

namespace jov {
namespace tlex {
namespace {

using Strings = std::vector<std::string>;
using Positions = std::vector<std::uint32_t>;

// Checks the cleaning of words with stretched letters from the bottom up: first the helpers on
// plain buffers, then the lookup built on the same steps. A run of three or more equal bytes is
// cut to two and its position noted. The noted positions then give every mixture of kept and
// reduced pairs. The lookup asks the lexicon for each such candidate and marks the analyses it
// finds with "+cleanup".
TEST(CleanerHelpers, ShortenRunsOfThree) {
  struct Case {
    const char* word;
    const char* shortened;
    Positions runs;
  };
  // Positions count in the shortened word: "aaabbbccc" gives 0, 2, 4 and not 0, 3, 6. A plain
  // double letter, as the "ll" of "heeeellooo", is not noted.
  const Case cases[] = {
      {"heeeello", "heello", {1}},
      {"nooo", "noo", {1}},
      {"aaa", "aa", {0}},
      {"book", "book", {}},
      {"heeeellooo", "heelloo", {1, 5}},
      {"aaabbbccc", "aabbcc", {0, 2, 4}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    // The helper edits the bytes in place and updates the length through its argument, so it needs
    // a writable copy and not the literal.
    char buffer[32];
    std::strcpy(buffer, c.word);
    std::size_t length = std::strlen(c.word);
    EXPECT_EQ(clean_word_tree_consecutive_char(buffer, length), c.runs) << c.word;
    EXPECT_STREQ(buffer, c.shortened) << c.word;
    EXPECT_EQ(length, std::strlen(c.shortened)) << c.word;
  }
}

TEST(CleanerHelpers, EveryCombinationOfReducedRuns) {
  struct Case {
    const char* shortened;
    Positions runs;
    std::set<std::string> candidates;
  };
  // Each noted pair is either kept or reduced to one byte, so n runs give 2^n candidates: 2, 4, 8
  // and 8 here. The "ll" of "heelloo" is not noted and stays in all four.
  const Case cases[] = {
      {"soo", {1}, {"so", "soo"}},
      {"heelloo", {1, 5}, {"heello", "heelloo", "hello", "helloo"}},
      // Three runs: each pair keeps its own position however many bytes go before it.
      {"xaaybbzccw", {1, 4, 7},
       {"xaaybbzccw", "xaaybbzcw", "xaaybzccw", "xaaybzcw", "xaybbzccw", "xaybbzcw",
        "xaybzccw", "xaybzcw"}},
      {"aabbcc", {0, 2, 4},
       {"aabbcc", "aabbc", "aabcc", "aabc", "abbcc", "abbc", "abcc", "abc"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> candidates;
    generate_permutations(candidates, c.shortened, std::strlen(c.shortened), c.runs, 0, 0);
    EXPECT_EQ(candidates, c.candidates) << c.shortened;
  }
}

TEST(CleanerHelpers, PairsAndCollapsing) {
  const char* word = "bookkeeper";
  std::size_t length = std::strlen(word);
  // The pairs oo, kk and ee start at bytes 1, 3 and 5. This helper only reports them; the length
  // stays 10.
  EXPECT_EQ(clean_word_two_consecutive_char(word, length), (Positions{1, 3, 5}));
  EXPECT_EQ(length, 10u);

  struct Case {
    const char* word;
    const char* collapsed;
    bool changed;
  };
  const Case cases[] = {{"bookkeeper", "bokeper", true}, {"abc", "abc", false},
                        {"abccc", "abc", true},          {"", "", false}};
  for (const Case& c : cases) {
    char buffer[32];
    std::strcpy(buffer, c.word);
    std::size_t n = std::strlen(c.word);
    EXPECT_EQ(copy_cleanword(buffer, n), c.changed) << c.word;
    EXPECT_STREQ(buffer, c.collapsed) << c.word;
    EXPECT_EQ(n, std::strlen(c.collapsed)) << c.word;
  }

  Strings analyses{"so+Adv", ""};
  addProperty(analyses);
  // The mark is appended to every entry, even an empty one.
  EXPECT_EQ(analyses, (Strings{"so+Adv+cleanup", "+cleanup"}));
}

TEST(CleanerLookup, LooksUpEveryCandidate) {
  CleanerLookup lookup(testing::lexicon_from_lines({"so:so[+Adv]", "soo:soo[+X]", "heello:H1",
                                                    "heelloo:H2", "hello:hello[+Int]",
                                                    "hello:hello[+N]", "helloo:H3", "book:B",
                                                    "aa:A", "abc:C"}),
                       nullptr);
  struct Case {
    std::string word;
    Strings expected;
  };
  // Results come in the sorted order of the candidates: heello, heelloo, hello, helloo. An entry
  // with two analyses, like hello, gives both.
  const Case cases[] = {
      {"sooooo", {"so+Adv+cleanup", "soo+X+cleanup"}},
      {"heeeellooo", {"H1+cleanup", "H2+cleanup", "hello+Int+cleanup", "hello+N+cleanup",
                      "H3+cleanup"}},
      {"book", {}},                 // nothing shortened
      {"so", {}},                   // the word itself is not looked up
      {"aaa", {}},                  // the shortened word has 2 bytes, although aa is known
      {"aaabbbccc", {"C+cleanup"}},  // three runs
      {"aaabbbcccddd", {}},         // four runs
  };
  for (const Case& c : cases) EXPECT_EQ(lookup.up(c.word), c.expected) << c.word;
  EXPECT_EQ(lookup.type(), kLookupCleaner);
}

TEST(CleanerLookup, WordsOf80BytesAreNotHandled) {
  CleanerLookup lookup(testing::lexicon_from_lines({"xabc:X1", "xxabc:X2"}), nullptr);
  // The run of x and the run of c give the candidates xabc, xabcc, xxabc and xxabcc.
  EXPECT_EQ(lookup.up(std::string(74, 'x') + "abccc"), (Strings{"X1+cleanup", "X2+cleanup"}));
  // The first word has 74 + 5 = 79 bytes and is handled; one more "x" makes 80, and the result is
  // empty although the shortened form would be the same.
  EXPECT_EQ(lookup.up(std::string(75, 'x') + "abccc"), Strings{});
}

}  // namespace
}  // namespace tlex
}  // namespace jov
