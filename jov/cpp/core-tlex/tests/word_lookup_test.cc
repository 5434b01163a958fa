// Tests of the word lookup: whole words, running text, the walk's bounds and bad input.
#include "core-tlex/word_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <utf8.h>

#include "core-tlex/matchers.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "util/char_classes.h"

namespace jov {
namespace tlex {
namespace {

using testing::ArcSpec;
using testing::AsciiLower;
using testing::lexicon_from_lines;
using testing::tlex_from_arcs;
using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<int, std::string>>;

Pairs sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

TEST(WordLookup, WholeWords) {
  struct Case {
    const char* what;
    Strings lines;
    bool optimise;
    std::string word;
    Strings expected;
  };
  const Case cases[] = {
      {"byte order, each analysis once", {"work:work[+V]", "work:work[+Nn]", "work:work[+V]"},
       true, "work", {"work+Nn", "work+V"}},
      {"unknown word", {"work:work[+V]"}, true, "worker", {}},
      {"prefix only", {"work:work[+V]"}, true, "wor", {}},
      {"in copies the input", {"ab:[in][in][+X]"}, true, "ab", {"ab+X"}},
      {"input is the whole word", {"walk:[input][+V]"}, true, "walk", {"walk+V"}},
      {"input after output adds nothing", {"walk:w[input][+V]"}, true, "walk", {"w+V"}},
      {"outputs longer than the input", {"ab:xyz"}, true, "ab", {"xyz"}},
      {"a line without outputs copies", {"walk"}, true, "walk", {"walk"}},
      {"?? takes any character", {"regex:a.c"}, true, "abc", {"abc"}},
      {"?? takes a multi-byte character", {"regex:a.c"}, true, "a\xC3\xA9" "c",
       {"a\xC3\xA9" "c"}},
      {"?? refuses a space", {"regex:a.c"}, true, "a c", {}},
      {"named class", {"regex:[:digit:]x"}, true, "7x", {"7x"}},
      {"named class refuses", {"regex:[:digit:]x"}, true, "ax", {}},
      {"list class", {"regex:[:#a-c#:]"}, true, "b", {"b"}},
      {"list class refuses", {"regex:[:#a-c#:]"}, true, "d", {}},
      {"a longer label takes its first character", {"regex:[abcdef]x"}, true, "ax", {"ax"}},
      {"#end marker ends the word", {"dog[#end1]"}, true, "dog", {"dog"}},
      {"#end of 4 bytes is a character", {"dog[#end]"}, true, "dog", {}},
      {"#end of 4 bytes takes #", {"dog[#end]"}, true, "dog#", {"dog#"}},
      {"marker inside a word consumes nothing", {"regex:do[#mark]g:do[+M]g"}, true, "dog",
       {"do+Mg"}},
      {"marker into a final state is dropped", {"regex:dog[#mark]"}, true, "dog", {}},
      {"empty word through an epsilon path", {":[+E]", "a:a[+A]"}, false, "", {"+E"}},
      {"empty word through an end marker", {"[#end1]:[+M]"}, true, "", {"+M"}},
      {"not UTF-8", {"regex:a.c"}, true, "a\xFF" "c", {}},
      {"cut-off sequence", {"regex:a."}, true, "a\xC3", {}},
      {"encoded surrogate", {"regex:a."}, true, "a\xED\xA0\x80", {}},
      {"overlong form", {"regex:a."}, true, "a\xC0\xAF", {}},
  };
  for (const Case& c : cases) {
    WordLookup lookup(lexicon_from_lines(c.lines, c.optimise), nullptr);
    EXPECT_EQ(lookup.up(c.word), c.expected) << c.what;
    EXPECT_EQ(lookup.up(c.word), c.expected) << c.what << " (again: nothing left over)";
  }
}

TEST(WordLookup, ConverterIsAppliedFirst) {
  auto lexicon = lexicon_from_lines({"paris:paris[+Prop]"});
  WordLookup plain(lexicon, nullptr);
  WordLookup lowered(lexicon, std::make_shared<AsciiLower>());
  EXPECT_EQ(plain.up("Paris"), Strings{});
  EXPECT_EQ(lowered.up("Paris"), Strings{"paris+Prop"});
  EXPECT_EQ(lowered.up("PAR\xFFIS"), Strings{});  // not UTF-8: the converter is not asked
  EXPECT_EQ(lowered.type(), kLookupPlain);
}

TEST(WordLookup, RunningTextEndsBeforeSpaces) {
  WordLookup lookup(lexicon_from_lines({"New:New[+A]", "New York:New York[+City]", "Ne:Ne[+X]",
                                        "is:is[+V]"}),
                    nullptr);
  const std::string text = "New York is";
  const WordLookup::end_on_space on_space;
  EXPECT_EQ(sorted(lookup.up(text.data(), text.data() + text.size(), on_space)),
            (Pairs{{3, "New+A"}, {8, "New York+City"}}));
  const std::string rest = "is";
  EXPECT_EQ(lookup.up(rest.data(), rest.data() + rest.size(), on_space), (Pairs{{2, "is+V"}}));
  EXPECT_EQ(lookup.up(text.data(), text.data(), on_space), Pairs{});
  EXPECT_THROW(lookup.up(text.data() + 1, text.data(), on_space), std::out_of_range);
  // A match that runs into bytes that are not UTF-8 gives nothing at all.
  const std::string bad = "New\xFF";
  EXPECT_EQ(lookup.up(bad.data(), bad.data() + bad.size(), on_space), Pairs{});
}

// Texts that begin with no path's first word are passed over before any search: every path
// that can match, through whatever arcs, must still be found, the first word ending at a
// space or at the path's end.
TEST(WordLookup, RunningTextFirstWords) {
  struct Case {
    const char* what;
    Strings lines;
    std::string text;
    Pairs expected;
  };
  const Case cases[] = {
      {"a later word of an entry", {"New York:New York[+City]"}, "New Jersey", Pairs{}},
      {"a whole entry of two words", {"New York:New York[+City]"}, "New York",
       {{8, "New York+City"}}},
      {"a first word that is also an entry", {"New:New[+A]", "New York:New York[+City]"},
       "New York", {{3, "New+A"}, {8, "New York+City"}}},
      {"a word longer than every first word", {"New:New[+A]"}, "Newfoundland", Pairs{}},
      {"a word shorter than a first word", {"News:News[+N]"}, "New s", Pairs{}},
      {"a class after the first space", {"regex:Mr [:digit:]", "Ann:Ann[+P]"}, "Mr 7",
       {{4, "inininin"}}},
      {"a class after the first space, another word", {"regex:Mr [:digit:]", "Ann:Ann[+P]"},
       "Mrs 7", Pairs{}},
      {"a class in the first word", {"regex:[:digit:]x", "Ann:Ann[+P]"}, "7x", {{2, "inin"}}},
      {"any character in the first word", {"regex:A.n"}, "Aon", {{3, "ininin"}}},
      {"a marker inside the first word", {"regex:do[#mark]g:do[+M]g"}, "dog", {{3, "do+Mg"}}},
      {"a marker inside the first word, another word", {"regex:do[#mark]g:do[+M]g"}, "dig",
       Pairs{}},
      {"an end marker after the first word", {"dog[#end1]"}, "dog cat", {{3, "inininin"}}},
      {"an epsilon path from the start", {":[+E]", "a:a[+A]"}, "a", {{1, "a+A"}}},
      {"an epsilon path from the start before a space", {":[+E]", "a:a[+A]"}, " a",
       {{0, "+E"}}},
      {"a multi-byte first word", {"Zo\xC3\xAB:Zo\xC3\xAB[+P]"}, "Zo\xC3\xAB Smith",
       {{4, "Zo\xC3\xAB+P"}}},
      {"not UTF-8 after a first word", {"New:New[+A]"}, "New\xFF", Pairs{}},
  };
  for (const Case& c : cases) {
    WordLookup lookup(lexicon_from_lines(c.lines), nullptr);
    EXPECT_EQ(lookup.up(c.text.data(), c.text.data() + c.text.size(), WordLookup::end_on_space()),
              c.expected)
        << c.what;
  }
}

TEST(WordLookup, RunningTextJoinsOutputsVerbatim) {
  // Only "eps" is special here: "in" stays as it is written.
  WordLookup lookup(lexicon_from_lines({"ab"}), nullptr);
  const std::string text = "ab";
  EXPECT_EQ(lookup.up(text.data(), text.data() + text.size(), WordLookup::end_on_space()),
            (Pairs{{2, "inin"}}));
}

TEST(WordLookup, RunningTextKeepsTheArcOrder) {
  // Character, any-character and class arcs interleaved; the 6-byte label takes nothing here.
  auto tlex = tlex_from_arcs(2,
                             {{0, 1, "a", "+1"},
                              {0, 1, "??", "+2"},
                              {0, 1, "b", "+x"},
                              {0, 1, "a", "+3"},
                              {0, 1, ":#a-z#:", "+4"},
                              {0, 1, "abcdef", "+x"},
                              {0, 1, "a", "+5"}},
                             {1});
  WordLookup lookup(tlex, nullptr);
  const std::string text = "a";
  EXPECT_EQ(lookup.up(text.data(), text.data() + 1, WordLookup::end_on_space()),
            (Pairs{{1, "+1"}, {1, "+2"}, {1, "+3"}, {1, "+4"}, {1, "+5"}}));
  EXPECT_EQ(lookup.up("a"), (Strings{"+1", "+2", "+3", "+4", "+5", "+x"}));
}

TEST(WordLookup, BacktrackingNeverConsumesALetterTwice) {
  // a reaches the final state 1 at the end; epsilon and marker arcs leave it into states that
  // would accept a second a.
  auto tlex = tlex_from_arcs(5,
                             {{0, 1, "a", "a"},
                              {1, 2, "eps", "+E"},
                              {1, 3, "#mark", "+M"},
                              {2, 4, "a", "a"},
                              {3, 4, "a", "a"}},
                             {1, 4});
  WordLookup lookup(tlex, nullptr);
  EXPECT_EQ(lookup.up("a"), Strings{"a"});
  EXPECT_EQ(lookup.up("aa"), (Strings{"a+Ea", "a+Ma"}));
}

TEST(WordLookup, CyclesOfArcsThatConsumeNothingEnd) {
  // 1 is final and loops on an end marker; 1 and 2 form a cycle of markers; 0 and 3 a cycle of
  // epsilons. Each used to make the walk endless.
  auto tlex = tlex_from_arcs(4,
                             {{0, 1, "a", "a"},
                              {1, 1, "#end_", "eps"},
                              {1, 2, "#mark", "+M"},
                              {2, 1, "#mark", "+N"},
                              {0, 3, "eps", "eps"},
                              {3, 0, "eps", "eps"},
                              {3, 1, "b", "b"}},
                             {1});
  WordLookup lookup(tlex, nullptr);
  EXPECT_EQ(lookup.up("a"), Strings{"a"});
  EXPECT_EQ(lookup.up("b"), Strings{"b"});
  EXPECT_EQ(lookup.up("c"), Strings{});
  const std::string text = "a";
  EXPECT_EQ(lookup.up(text.data(), text.data() + 1, WordLookup::end_on_space()),
            (Pairs{{1, "a"}}));
}

TEST(WordLookup, RunningTextStopsAfterTheStepBudget) {
  // Before its one arc into a final state the start state has `count` other arcs. An arc into
  // a state without arcs costs two passes (the arc, the pop of that state); an arc whose label
  // does not take the character costs one. The budget is 10000 passes.
  struct Case {
    const char* label;
    int count;
    bool found;
  };
  const Case cases[] = {{"a", 4999, true}, {"a", 5000, false},  // dead ends
                        {"b", 9999, true}, {"b", 10000, false}};  // arcs passed over
  for (const Case& c : cases) {
    std::vector<ArcSpec> arcs;
    for (int i = 0; i < c.count; ++i) arcs.push_back({0, 1, c.label, "x"});
    arcs.push_back({0, 2, "a", "a"});
    WordLookup lookup(tlex_from_arcs(3, arcs, {2}), nullptr);
    const std::string text = "a";
    EXPECT_EQ(lookup.up(text.data(), text.data() + 1, WordLookup::end_on_space()),
              c.found ? (Pairs{{1, "a"}}) : Pairs{})
        << c.label << " " << c.count;
    EXPECT_EQ(lookup.up("a"), Strings{"a"}) << "the whole-word walk has no budget";
  }
}

TEST(WordLookup, RunningTextKeepsAtMost21Results) {
  std::vector<ArcSpec> arcs;
  for (int i = 0; i < 30; ++i) arcs.push_back({0, 1, "a", "+" + std::to_string(i)});
  WordLookup lookup(tlex_from_arcs(2, arcs, {1}), nullptr);
  const std::string text = "a";
  const Pairs found = lookup.up(text.data(), text.data() + 1, WordLookup::end_on_space());
  ASSERT_EQ(found.size(), 21u);
  EXPECT_EQ(found.front(), (std::pair<int, std::string>{1, "+0"}));
  EXPECT_EQ(found.back(), (std::pair<int, std::string>{1, "+20"}));
  EXPECT_EQ(lookup.up("a").size(), 30u) << "the whole-word form has no cap";
}

TEST(WordLookup, LabelsOutsideTheTables) {
  // Arc 0 -> 1 carries input label 40, beyond the input table; the other arc is sound.
  auto network = testing::network_from_arcs(3, {{0, 2, "a", "a"}}, {1, 2});
  network->AddArc(0, fst::StdArc(40, 0, 0, 1));
  WordLookup lookup(network, nullptr);
  EXPECT_THROW(lookup.up("a"), std::out_of_range);
  EXPECT_THROW(lookup.up(""), std::out_of_range);
  // The running-text form reads such a label as empty and skips the arc.
  const std::string text = "a";
  EXPECT_EQ(lookup.up(text.data(), text.data() + 1, WordLookup::end_on_space()),
            (Pairs{{1, "a"}}));
}

TEST(WordLookup, OutputLabelsOutsideTheTableThrowOnlyInAResult) {
  // Output label 40 lies beyond the table, on the arc b of 0 -> 1 and on the epsilon 2 -> 3.
  auto network = testing::network_from_arcs(5, {{1, 3, "c", "c"}, {0, 2, "a", "a"}}, {3});
  network->AddArc(0, fst::StdArc(network->InputSymbols()->Find("c") + 0, 40, 0, 1));
  network->AddArc(2, fst::StdArc(network->InputSymbols()->Find("eps"), 40, 0, 3));
  WordLookup lookup(network, nullptr);
  EXPECT_EQ(lookup.up("c"), Strings{}) << "a path that ends nowhere";
  EXPECT_THROW(lookup.up("cc"), std::out_of_range);
  EXPECT_THROW(lookup.up("a"), std::out_of_range) << "through the epsilon arc";
  EXPECT_EQ(lookup.up("ac"), Strings{});
}

TEST(WordLookup, QuietRecordsAreTheStatesThatConsumeNothingMore) {
  // A state is quiet when only epsilon (or empty) arcs leave it, into quiet states.
  struct Case {
    const char* what;
    int states;
    std::vector<ArcSpec> arcs;
    int quiet;
  };
  const Case cases[] = {
      {"a chain of epsilons to a state without arcs", 4,
       {{0, 1, "a", "a"}, {1, 2, "eps", "+A"}, {2, 3, "eps", "+B"}}, 3},
      {"an epsilon into a state that consumes", 3, {{0, 1, "eps", "x"}, {1, 2, "a", "a"}}, 1},
      {"a cycle of epsilons with no way out", 3,
       {{0, 1, "a", "a"}, {1, 2, "eps", "x"}, {2, 1, "EPS", "y"}}, 2},
      {"a cycle of epsilons with a way out", 4,
       {{0, 1, "eps", "a"}, {1, 2, "eps", "x"}, {2, 1, "eps", "y"}, {2, 3, "??", "z"}}, 1},
      {"markers, classes and any character can consume", 5,
       {{0, 1, "#mark", "x"}, {0, 2, ":digit:", "x"}, {0, 3, "??", "x"}, {0, 4, "eps", "x"}}, 4},
      {"empty labels are never taken", 3, {{0, 1, "eps", "x"}, {1, 2, "", "x"}}, 3},
  };
  for (const Case& c : cases) {
    const TLexPtr tlex = tlex_from_arcs(c.states, c.arcs, {c.states - 1});
    const ArcIndex& index = tlex->arc_index();
    int quiet = 0;
    for (std::size_t record = 0; record < index.words.size();) {
      if (index.words[record] & ArcIndex::kQuiet) ++quiet;
      record += ArcIndex::kHeadWords +
                std::size_t{ArcIndex::kEntryWords} * (index.words[record] & ArcIndex::kArcCount);
    }
    EXPECT_EQ(quiet, c.quiet) << c.what;
  }
  // An arc to a state outside the network keeps its source from being quiet.
  auto network = testing::network_from_arcs(2, {{0, 1, "a", "a"}}, {1});
  network->AddArc(1, fst::StdArc(network->InputSymbols()->Find("eps"), 0, 0, 7));
  const TLex with_bad_target(network);
  const ArcIndex& index = with_bad_target.arc_index();
  EXPECT_EQ(index.words[index.start] & ArcIndex::kQuiet, 0u);
  EXPECT_EQ(index.words[index.start + ArcIndex::kHeadWords + ArcIndex::kEntryWords] &
                ArcIndex::kQuiet,
            0u);
}

// Before the end of a word the search passes over a state's epsilon arcs to quiet states
// (the tags of a shorter word) without taking them; what it finds stays the same.
TEST(WordLookup, EpsilonsToQuietStatesBeforeTheEnd) {
  struct Case {
    const char* what;
    int states;
    std::vector<ArcSpec> arcs;
    std::vector<int> finals;
    std::string word;
    Strings expected;
  };
  const Case cases[] = {
      {"the shorter word's tags", 6,
       {{0, 1, "a", "a"}, {1, 2, "eps", "+V"}, {2, 3, "eps", "+Past"}, {1, 4, "b", "b"},
        {4, 5, "eps", "+N"}},
       {3, 5}, "ab", {"ab+N"}},
      {"the shorter word itself", 6,
       {{0, 1, "a", "a"}, {1, 2, "eps", "+V"}, {2, 3, "eps", "+Past"}, {1, 4, "b", "b"},
        {4, 5, "eps", "+N"}},
       {3, 5}, "a", {"a+V+Past"}},
      {"two ways on besides the tags", 6,
       {{0, 1, "a", "a"}, {1, 2, "eps", "+V"}, {1, 3, "b", "b"}, {1, 4, "b", "B"},
        {3, 5, "eps", "+N"}, {4, 5, "eps", "+M"}},
       {2, 5}, "ab", {"aB+M", "ab+N"}},
      {"an empty label among them", 4,
       {{0, 1, "a", "a"}, {1, 2, "", "x"}, {1, 2, "eps", "+V"}, {1, 3, "b", "b"}},
       {2, 3}, "ab", {"ab"}},
      {"an epsilon into a state that consumes is taken", 4,
       {{0, 1, "a", "a"}, {1, 2, "eps", "+X"}, {2, 3, "b", "b"}, {1, 3, "c", "c"}},
       {3}, "ab", {"a+Xb"}},
      {"a marker may consume", 4,
       {{0, 1, "a", "a"}, {1, 2, "#mark", "+M"}, {1, 3, "b", "b"}},
       {2, 3}, "a#", {"a+M"}},
  };
  for (const Case& c : cases) {
    WordLookup lookup(tlex_from_arcs(c.states, c.arcs, c.finals), nullptr);
    EXPECT_EQ(lookup.up(c.word), c.expected) << c.what;
  }
  // Among such arcs, one to a state outside the network or with a label outside the table
  // still throws before the end of the word.
  for (const bool bad_target : {true, false}) {
    auto network = testing::network_from_arcs(
        4, {{0, 1, "a", "a"}, {1, 2, "eps", "+V"}, {1, 3, "b", "b"}}, {2, 3});
    if (bad_target) {
      network->AddArc(1, fst::StdArc(network->InputSymbols()->Find("eps"), 0, 0, 9));
    } else {
      network->AddArc(1, fst::StdArc(40, 0, 0, 2));
    }
    WordLookup lookup(network, nullptr);
    EXPECT_THROW(lookup.up("ab"), std::out_of_range) << (bad_target ? "target" : "label");
  }
}

// A network read from a file names it in the errors of its damaged arcs (a target outside the
// network, a label outside its table), through the whole-word walk, the running-text walk and
// the stored-order view; made in memory it names nothing.
TEST(WordLookup, DamagedArcsNameTheFile) {
  auto message_of = [](auto&& action) -> std::string {
    try {
      action();
    } catch (const std::out_of_range& e) {
      return e.what();
    }
    return "(no error)";
  };
  struct Case {
    std::string what;
    TLexPtr tlex;
    std::string suffix;
  };
  // The network as read from a file by both readers, and as made in memory.
  auto forms = [](const NetworkPtr& network, const std::string& name) {
    const std::string file = std::string(NORVIK_TEST_TMP_DIR) + "/" + name;
    EXPECT_TRUE(network->Write(file));
    return std::vector<Case>{{name + " read", TLex::read(file), " in " + file},
                             {name + " read directly", TLex::read_direct(file), " in " + file},
                             {name + " made in memory", std::make_shared<TLex>(network), ""}};
  };

  auto to_nowhere = testing::network_from_arcs(3, {{0, 2, "a", "a"}, {1, 2, "b", "b"}}, {2});
  to_nowhere->AddArc(0, fst::StdArc(to_nowhere->InputSymbols()->Find("b"), 0, 0, 7));
  const std::string outside = "lexicon arc leads to state 7 of a network with 3 states";
  for (const Case& c : forms(to_nowhere, "to_nowhere.morph")) {
    ASSERT_NE(c.tlex, nullptr) << c.what;
    WordLookup lookup(c.tlex, nullptr);
    const std::string text = "b";
    EXPECT_EQ(message_of([&] { lookup.up("b"); }), outside + c.suffix) << c.what;
    EXPECT_EQ(message_of([&] {
                lookup.up(text.data(), text.data() + 1, WordLookup::end_on_space());
              }),
              outside + c.suffix)
        << c.what;
    const IndexArcs view(*c.tlex);
    std::vector<OrderedArc> arcs;
    view.arcs(view.start(), arcs);
    const auto bad = std::find_if(arcs.begin(), arcs.end(),
                                  [&](const OrderedArc& arc) { return !view.inside(arc.target); });
    ASSERT_NE(bad, arcs.end()) << c.what;
    EXPECT_EQ(message_of([&] { view.throw_outside(bad->target); }), outside + c.suffix)
        << c.what;
  }

  auto unlabelled = testing::network_from_arcs(3, {{0, 2, "a", "a"}}, {1, 2});
  unlabelled->AddArc(0, fst::StdArc(40, 0, 0, 1));
  const std::string label = "lexicon arc input label 40 lies outside its label table (";
  for (const Case& c : forms(unlabelled, "unlabelled.morph")) {
    ASSERT_NE(c.tlex, nullptr) << c.what;
    WordLookup lookup(c.tlex, nullptr);
    const std::string found = message_of([&] { lookup.up(""); });
    EXPECT_EQ(found.rfind(label, 0), 0u) << c.what << ": " << found;
    EXPECT_EQ(found.substr(found.find(')') + 1), c.suffix) << c.what;
  }
}

TEST(WordLookup, NetworkWithoutStartGivesNothing) {
  auto network = std::make_shared<fst::StdVectorFst>();
  WordLookup lookup(network, nullptr);
  EXPECT_EQ(lookup.up("a"), Strings{});
  EXPECT_EQ(lookup.up(nullptr, nullptr, WordLookup::end_on_space()), Pairs{});
}

TEST(WordLookup, ConstructStem) {
  EXPECT_EQ(construct_stem({}), "");
  EXPECT_EQ(construct_stem({"a", "", "b"}), "#a#b");
}

// Random lexicons against a linear scan over their entries.
struct Entry {
  std::string word;
  std::string tag;
};

std::string random_word(std::mt19937& random, int max_letters) {
  static const char* const letters[] = {"a", "b", "c", "\xC3\xA9"};
  std::string word;
  const int length = 1 + static_cast<int>(random() % max_letters);
  for (int i = 0; i < length; ++i) word += letters[random() % 4];
  return word;
}

TEST(WordLookup, AgreesWithAScanOfTheEntries) {
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    std::vector<Entry> entries;
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) {
      std::string word = random_word(random, 5);
      if (i % 10 == 0) word += " " + random_word(random, 3);  // multi-word entries
      const std::string tag = std::string("+T") + static_cast<char>('0' + random() % 3);
      entries.push_back({word, tag});
      lines.push_back(word + ":" + word + "[" + tag + "]");
    }
    WordLookup lookup(lexicon_from_lines(lines, round % 2 == 0), nullptr);

    std::vector<std::string> queries;
    for (const Entry& entry : entries) queries.push_back(entry.word);
    for (int i = 0; i < 60; ++i) queries.push_back(random_word(random, 6));
    for (int i = 0; i < 30; ++i) {
      queries.push_back(entries[random() % entries.size()].word + " " +
                        entries[random() % entries.size()].word);
    }
    for (const std::string& query : queries) {
      std::set<std::string> words;
      std::set<std::pair<int, std::string>> prefixes;
      for (const Entry& entry : entries) {
        if (entry.word == query) words.insert(entry.word + entry.tag);
        const size_t n = entry.word.size();
        if (query.compare(0, n, entry.word) == 0 && (n == query.size() || query[n] == ' ')) {
          prefixes.emplace(static_cast<int>(n), entry.word + entry.tag);
        }
      }
      EXPECT_EQ(lookup.up(query), Strings(words.begin(), words.end())) << query;
      const Pairs found =
          lookup.up(query.data(), query.data() + query.size(), WordLookup::end_on_space());
      const std::set<std::pair<int, std::string>> found_set(found.begin(), found.end());
      EXPECT_EQ(found_set, prefixes) << query;
    }
  }
}

// The slow, obvious walk of the running-text form: arcs in stored order straight from the
// network, one-character labels and epsilons only (what lexicon lines of letters and tags make);
// offsets in bytes.
void walk_in_arc_order(const TLex& tlex, int state, const std::string& text, std::size_t position,
                       const std::string& output, Pairs& found) {
  const fst::StdVectorFst& network = tlex.network();
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    const fst::StdArc& arc = arcs.Value();
    const std::string& input = tlex.input_labels()[static_cast<std::size_t>(arc.ilabel)];
    std::size_t next = position;
    if (input != "eps" && input != "EPS") {
      if (input.empty() || text.compare(position, input.size(), input) != 0) continue;
      next = position + input.size();
    }
    const std::string& label = tlex.output_labels()[static_cast<std::size_t>(arc.olabel)];
    const std::string path = label == "eps" ? output : output + label;
    if (tlex.is_final(arc.nextstate) && (next == text.size() || text[next] == ' ')) {
      found.emplace_back(static_cast<int>(next), path);
    }
    walk_in_arc_order(tlex, arc.nextstate, text, next, path, found);
  }
}

TEST(WordLookup, RunningTextFollowsTheArcOrderOfTheNetwork) {
  std::mt19937 random(11);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> lines;
    std::vector<std::string> words;
    for (int i = 0; i < 80; ++i) {
      std::string word = random_word(random, 4);
      if (i % 8 == 0 && !words.empty()) word = words[random() % words.size()] + " " + word;
      words.push_back(word);
      // Several readings of one form, with lemmas that part from it at different letters.
      for (int k = static_cast<int>(random() % 3); k >= 0; --k) {
        std::string lemma = word;
        const std::size_t at = random() % lemma.size();
        if (random() % 2 && static_cast<unsigned char>(lemma[at]) < 0x80) lemma[at] = 'z';
        lines.push_back(word + ":" + lemma + "[+T" + std::to_string(random() % 3) + "]");
      }
    }
    const TLexPtr lexicon = lexicon_from_lines(lines, round % 2 == 0);
    WordLookup lookup(lexicon, nullptr);
    for (int i = 0; i < 150; ++i) {
      const std::string text = words[random() % words.size()] + " " +
                               words[random() % words.size()];
      Pairs expected;
      walk_in_arc_order(*lexicon, lexicon->network().Start(), text, 0, "", expected);
      ASSERT_LE(expected.size(), 21u) << text;
      EXPECT_EQ(lookup.up(text.data(), text.data() + text.size(), WordLookup::end_on_space()),
                expected)
          << text;
    }
  }
}

// The whole-word search written out plainly: recursion over the network's own arcs in stored
// order, the label texts read afresh at every arc, the analysis built from the label texts of
// the path. `path` holds (state, position, output) from the start down.
struct PlainWalk {
  struct Step {
    int state;
    std::size_t position;
    std::string output;
  };

  const TLex& tlex;
  std::vector<std::uint32_t> word;  // code points
  std::set<std::string> found;
  std::vector<Step> path;

  bool on_path(int state, std::size_t position) const {
    for (std::size_t i = path.size(); i-- > 0;) {
      if (path[i].position != position) return false;
      if (path[i].state == state) return true;
    }
    return false;
  }

  void collect(const std::string& last, std::size_t position) {
    std::string analysis;
    std::size_t cursor = 0;
    auto take = [&](const std::string& text) {
      if (text.empty() || text == "eps") return;
      if (text == "input") {
        if (analysis.empty()) {
          for (std::size_t i = 0; i < position; ++i) utf8::append(word[i], std::back_inserter(analysis));
        }
      } else if (text == "in") {
        if (cursor < word.size()) utf8::append(word[cursor++], std::back_inserter(analysis));
      } else {
        analysis += text;
        if (cursor < word.size()) ++cursor;
      }
    };
    for (const Step& step : path) take(step.output);
    take(last);
    found.insert(analysis);
  }

  void enter(int state, std::size_t position, const std::string& output) {
    path.push_back({state, position, output});
    walk(state, position);
    path.pop_back();
  }

  void walk(int state, std::size_t position) {
    const fst::StdVectorFst& network = tlex.network();
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      const std::string& input = tlex.input_labels()[static_cast<std::size_t>(arc.ilabel)];
      const std::string& output = tlex.output_labels()[static_cast<std::size_t>(arc.olabel)];
      const int next = arc.nextstate;
      const bool final = tlex.is_final(next);
      if (input.empty()) continue;
      if (input == "eps" || input == "EPS") {
        if (on_path(next, position)) continue;
        if (final && position == word.size()) collect(output, position);
        enter(next, position, output);
        continue;
      }
      if (position < word.size()) {
        const std::uint32_t c = word[position];
        auto it = input.begin();
        const bool consumes =
            utf8::next(it, input.end()) == c || (input == "??" && c != ' ') ||
            (input.size() >= 5 && input.front() == ':' && input.back() == ':' &&
             jov::string::check_character_class(static_cast<int>(c), input));
        if (consumes) {
          if (final && position + 1 == word.size()) collect(output, position + 1);
          enter(next, position + 1, output);
          continue;
        }
      }
      if (input.size() >= 5 && input[0] == '#' && !on_path(next, position)) {
        if (!final) {
          enter(next, position, output);
        } else if (input.compare(0, 4, "#end") == 0 && position == word.size()) {
          collect(output, position);
          enter(next, position, output);
        }
      }
    }
  }
};

TEST(WordLookup, AgreesWithAPlainWalkOverRandomNetworks) {
  // Plain labels of one and more bytes (one longer than 5 bytes), and every special kind, so
  // that states mix plain entries with the others in every order.
  const char* const inputs[] = {"a", "b", "\xC3\xA9", "ab", "b\xC3\xA9xyz", "eps", "EPS", "??",
                                ":digit:", "#mark", "#end1", "#end", "a", "b"};
  const char* const outputs[] = {"eps", "in", "input", "x", "+T", "", "\xC3\xA9", "EPS"};
  const char* const letters[] = {"a", "b", "\xC3\xA9", "7", " ", "#"};
  std::mt19937 random(23);
  int analysed = 0;
  WordAnalyses reused;
  for (int round = 0; round < 600; ++round) {
    const int states = 2 + static_cast<int>(random() % 5);
    std::vector<ArcSpec> arcs;
    const int arc_count = static_cast<int>(random() % 14);
    for (int i = 0; i < arc_count; ++i) {
      arcs.push_back({static_cast<int>(random() % states), static_cast<int>(random() % states),
                      inputs[random() % (sizeof inputs / sizeof *inputs)],
                      outputs[random() % (sizeof outputs / sizeof *outputs)]});
    }
    std::vector<int> finals;
    for (int state = 0; state < states; ++state) {
      if (random() % 3 == 0) finals.push_back(state);
    }
    const TLexPtr tlex = tlex_from_arcs(states, arcs, finals);
    WordLookup lookup(tlex, nullptr);
    // The same network saved and read for lookups only, straight into its own index.
    std::ostringstream saved;
    ASSERT_TRUE(ops::write_with_tables(tlex->network(), saved));
    const std::string bytes = saved.str();
    const TLexPtr read = TLex::read(bytes.data(), bytes.size());
    ASSERT_NE(read, nullptr) << "round " << round;
    ASSERT_FALSE(read->has_network());
    WordLookup read_lookup(read, nullptr);
    for (int query = 0; query < 12; ++query) {
      std::string word;
      for (int length = static_cast<int>(random() % 5); length > 0; --length) {
        word += letters[random() % (sizeof letters / sizeof *letters)];
      }
      PlainWalk walk{*tlex, {}, {}, {}};
      utf8::utf8to32(word.begin(), word.end(), std::back_inserter(walk.word));
      walk.enter(tlex->network().Start(), 0, "");
      const Strings expected(walk.found.begin(), walk.found.end());
      EXPECT_EQ(lookup.up(word), expected) << "round " << round << ", word [" << word << "]";
      EXPECT_EQ(read_lookup.up(word), expected)
          << "read for lookups only: round " << round << ", word [" << word << "]";
      // One buffer for all words: nothing left from earlier words may show.
      const std::size_t count = lookup.up(word, reused);
      Strings flat;
      for (std::size_t i = 0; i < reused.size(); ++i) flat.emplace_back(reused[i]);
      EXPECT_EQ(count, reused.size());
      EXPECT_EQ(flat, expected) << "into a reused buffer: round " << round << ", word [" << word
                                << "]";
      const char* begin = word.data();
      EXPECT_EQ(read_lookup.up(begin, begin + word.size(), WordLookup::end_on_space()),
                lookup.up(begin, begin + word.size(), WordLookup::end_on_space()))
          << "running text, read for lookups only: round " << round << ", word [" << word << "]";
      if (!walk.found.empty()) ++analysed;
    }
  }
  EXPECT_GT(analysed, 400) << "too few words with analyses to compare";
}

// A small network is searched with the bound of what each state can still consume: shaped as
// a guesser is (a loop of "??" before the endings), its words give what the plain walk gives,
// and a damaged arc behind a bound still throws.
TEST(WordLookup, SmallNetworksPassOverStatesThatCannotTakeTheRest) {
  const TLexPtr tlex = tlex_from_arcs(
      8,
      {{0, 0, "??", "in"}, {0, 1, "i", "eps"}, {1, 2, "n", "eps"}, {2, 3, "g", "eps"},
       {3, 4, "eps", "+V"}, {0, 5, "s", "eps"}, {5, 4, "eps", "+Pl"}, {0, 6, "e", "e"},
       {6, 7, "d", "d"}, {7, 4, "eps", "+Past"}, {5, 4, "s", "s"}},
      {4});
  WordLookup lookup(tlex, nullptr);
  EXPECT_EQ(lookup.up("walking"), (Strings{"walk+V"}));
  EXPECT_EQ(lookup.up("walks"), (Strings{"walk+Pl"}));
  EXPECT_EQ(lookup.up("sings"), (Strings{"sing+Pl"}));
  for (const std::string word : {"", "s", "ss", "ing", "singing", "eded", "sss", "xyz", "ingss"}) {
    PlainWalk walk{*tlex, {}, {}, {}};
    utf8::utf8to32(word.begin(), word.end(), std::back_inserter(walk.word));
    walk.enter(tlex->network().Start(), 0, "");
    EXPECT_EQ(lookup.up(word), Strings(walk.found.begin(), walk.found.end())) << word;
  }
  // The state after "a" could consume one more character but for its arc to a state outside
  // the network: a longer word reaches that arc and throws.
  auto network = testing::network_from_arcs(3, {{0, 1, "a", "a"}, {1, 2, "b", "b"}}, {2});
  network->AddArc(1, fst::StdArc(network->InputSymbols()->Find("eps"), 0, 0, 9));
  WordLookup damaged(network, nullptr);
  EXPECT_THROW(damaged.up("abcd"), std::out_of_range);
}

// A lexicon too large for the bounds (an index of more than 65536 words) is searched without
// them and agrees with a scan of its entries.
TEST(WordLookup, LargeLexiconsAgreeWithAScanOfTheEntries) {
  std::mt19937 random(31);
  std::vector<Entry> entries;
  std::vector<std::string> lines;
  for (int i = 0; i < 30000; ++i) {
    const std::string word = random_word(random, 9);
    const std::string tag = std::string("+T") + static_cast<char>('0' + random() % 4);
    entries.push_back({word, tag});
    lines.push_back(word + ":" + word + "[" + tag + "]");
  }
  const TLexPtr tlex = lexicon_from_lines(lines, false);
  ASSERT_GT(tlex->arc_index().words.size(), std::size_t{1} << 16);
  WordLookup lookup(tlex, nullptr);
  std::vector<std::string> queries;
  for (int i = 0; i < 300; ++i) queries.push_back(entries[random() % entries.size()].word);
  for (int i = 0; i < 300; ++i) queries.push_back(random_word(random, 9));
  for (const std::string& query : queries) {
    std::set<std::string> expected;
    for (const Entry& entry : entries) {
      if (entry.word == query) expected.insert(entry.word + entry.tag);
    }
    EXPECT_EQ(lookup.up(query), Strings(expected.begin(), expected.end())) << query;
  }
}

// The running-text form skips the search where a quick walk shows it can find nothing. Against
// the search alone, on random networks (plain labels mostly, some of every other kind, cycles,
// targets outside the network), on lexicons with shared prefixes and many parallel paths, and
// on texts with spaces, bytes that are not UTF-8 and walks longer than the quick one goes, the
// results and the errors must be the same.
TEST(WordLookup, RunningTextAgreesWithTheSearchAlone) {
  auto search_alone = [](const TLex& tlex, const std::string& text) {
    BaseMatcher<SpaceEndPolicy, EndOffsetResultCollector> matcher(tlex);
    EndOffsetResultCollector collector;
    if (!matcher.match(text.data(), text.data() + text.size(), collector)) return Pairs{};
    return collector.results;
  };
  // The results, or the error, as text.
  auto outcome = [](auto&& lookup) -> std::string {
    try {
      std::ostringstream out;
      for (const auto& [length, analysis] : lookup()) out << length << ':' << analysis << ';';
      return out.str();
    } catch (const std::exception& e) {
      return std::string("throws ") + e.what();
    }
  };
  const char* const plain[] = {"a", "b", "\xC3\xA9", " ", "ab", "b\xC3\xA9xyz"};
  const char* const others[] = {"eps", "??", ":digit:", "#mark", "#end1", ""};
  const char* const letters[] = {"a", "b", "\xC3\xA9", "7", " ", "#", "\xFF"};
  std::mt19937 random(41);
  // Each network with the words of its entries, which most texts of a lexicon begin with.
  std::vector<std::pair<TLexPtr, std::vector<std::string>>> networks;
  for (int round = 0; round < 300; ++round) {
    const int states = 2 + static_cast<int>(random() % 6);
    std::vector<ArcSpec> arcs;
    for (int i = static_cast<int>(random() % 16); i > 0; --i) {
      const bool other = random() % 6 == 0;
      arcs.push_back({static_cast<int>(random() % states), static_cast<int>(random() % states),
                      other ? others[random() % 6] : plain[random() % 6], "x"});
    }
    std::vector<int> finals;
    for (int state = 0; state < states; ++state) {
      if (random() % 3 == 0) finals.push_back(state);
    }
    auto network = testing::network_from_arcs(states, arcs, finals);
    if (round % 10 == 0) {
      network->AddArc(static_cast<int>(random() % states),
                      fst::StdArc(network->InputSymbols()->Find("a"), 0, 0, states + 3));
    }
    networks.emplace_back(std::make_shared<TLex>(network), std::vector<std::string>{});
  }
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> lines;
    std::vector<std::string> words;
    for (int i = 0; i < 3 + static_cast<int>(random() % 40); ++i) {
      std::string word = random_word(random, 4);
      if (i % 5 == 0) word += " " + random_word(random, 3);
      words.push_back(word);
      lines.push_back(word + ":" + word + "[+T" + std::to_string(random() % 3) + "]");
    }
    // Paths longer than the quick walk follows.
    if (round % 4 == 0) lines.push_back(std::string(40, 'a') + ":[+Long]");
    networks.emplace_back(lexicon_from_lines(lines, round % 2 == 0), words);
  }
  int found = 0;
  int missed = 0;
  for (const auto& network : networks) {
    const TLexPtr& tlex = network.first;
    const std::vector<std::string>& words = network.second;
    WordLookup lookup(tlex, nullptr);
    for (int query = 0; query < 40; ++query) {
      std::string text;
      if (query == 0) text = std::string(45, 'a');
      if (!words.empty() && query % 2 == 1) {
        text = words[random() % words.size()];
        switch (random() % 3) {
          case 0: text.resize(random() % (text.size() + 1)); break;
          case 1: text += ' '; break;
          default: break;
        }
      }
      for (int length = static_cast<int>(random() % 8); length > 0; --length) {
        text += letters[random() % (sizeof letters / sizeof *letters)];
      }
      const std::string expected = outcome([&] { return search_alone(*tlex, text); });
      EXPECT_EQ(outcome([&] {
                  return lookup.up(text.data(), text.data() + text.size(),
                                   WordLookup::end_on_space());
                }),
                expected)
          << "[" << text << "]";
      ++(expected.empty() ? missed : found);
    }
  }
  EXPECT_GT(found, 800) << "too few texts with results to compare";
  EXPECT_GT(missed, 5000) << "too few texts without results to compare";
}

TEST(WordLookup, LookupsShareOneLexiconAcrossThreads) {
  auto lexicon = lexicon_from_lines({"work:work[+V]", "work:work[+Nn]", "New York:NY"});
  WordLookup shared(lexicon, nullptr);  // its text-range form keeps no state
  const std::string text = "New York";
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      WordLookup own(lexicon, nullptr);
      for (int i = 0; i < 200; ++i) {
        if (own.up("work") != Strings{"work+Nn", "work+V"}) ++failures[t];
        if (shared.up(text.data(), text.data() + text.size(), WordLookup::end_on_space()) !=
            Pairs{{8, "NY"}}) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tlex
}  // namespace jov
