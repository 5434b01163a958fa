// The builder's operations: closures, unions, two-network operations, optimisation of ambiguous
// lexicons, symbol-table merging, files and debug prints.
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tests/network_language.h"
#include "core-tlex/tlex_exception.h"

namespace jov {
namespace tlex {
namespace {

using testing::add_rule;
using testing::Language;
using testing::language_in;
using testing::language_of;
using testing::push_entry;
using testing::up_to;

struct ClosureCase {
  const char* text;
  Language expected;  // inputs up to four letters
  const char* error;  // part of the error message, or null
};

// Keeps test names readable in CTest's listing.
void PrintTo(const ClosureCase& c, std::ostream* os) { *os << c.text; }

class ClosureTest : public ::testing::TestWithParam<ClosureCase> {};

// The unit is the single arc x:x, so the length of an accepted input is the number of repetitions.
// Each case starts from a fresh builder, and a case with an error text returns before its language
// is looked at.
TEST_P(ClosureTest, ClosureModifier) {
  const ClosureCase& c = GetParam();
  Builder builder;
  builder.pushArc("x");
  // The exception is caught by hand because the message has to be inspected. An exception that is
  // not a std::runtime_error escapes the handler and fails the test as well.
  if (c.error != nullptr) {
    try {
      builder.closure_modifier(c.text);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << c.text << ": " << e.what();
    }
    return;
  }
  builder.closure_modifier(c.text);
  // "*" and "+" accept inputs without end, so the language is cut to four letters before it is
  // compared. "+" differs from "*" just by the missing empty pair ":".
  EXPECT_EQ(up_to(language_of(builder), 4), c.expected) << c.text;
}

// These are fragments searched for inside the message, so text around them, such as the offending
// value, may vary.
const char* kRangeError = "ERROR: first range should be bigger then the second value";
const char* kPartsError = "ERROR: Invalid iterator type or range";
const char* kNumberError = "ERROR: TLEX Closure invalid_argument, could not convert value";
const char* kLimitError = "is above the limit of 1000 repetitions";

// A single number is an exact count, and blanks before or words after a range are ignored, as in "
// 1,2 apples". "3," fails on its empty second part. A negative or overflowing number is reported
// as being above the limit, not as a failed conversion.
INSTANTIATE_TEST_SUITE_P(
    Closures, ClosureTest,
    ::testing::Values(
        ClosureCase{"*", {":", "x:x", "xx:xx", "xxx:xxx", "xxxx:xxxx"}, nullptr},
        ClosureCase{"+", {"x:x", "xx:xx", "xxx:xxx", "xxxx:xxxx"}, nullptr},
        ClosureCase{"?", {":", "x:x"}, nullptr},
        ClosureCase{"2,3", {"xx:xx", "xxx:xxx"}, nullptr},
        ClosureCase{"0,2", {":", "x:x", "xx:xx"}, nullptr},
        ClosureCase{"3", {"xxx:xxx"}, nullptr},
        ClosureCase{" 1,2 apples", {"x:x", "xx:xx"}, nullptr},
        ClosureCase{"3,2", {}, kRangeError}, ClosureCase{"1,2,3", {}, kPartsError},
        ClosureCase{"x", {}, kNumberError}, ClosureCase{"3,", {}, kNumberError},
        ClosureCase{"1001", {}, kLimitError}, ClosureCase{"2,1001", {}, kLimitError},
        ClosureCase{"-1", {}, kLimitError},
        ClosureCase{"99999999999999999999999", {}, kLimitError}));

// The refused call must leave the network as it was: the same builder then repeats the original x
// one to five times. Had the failed call changed the unit, the lengths in the last check would be
// wrong.
TEST(ClosureTest, LimitErrorIsATransducerLayerException) {
  Builder builder;
  builder.pushArc("x");
  EXPECT_THROW(builder.closure(0, Builder::max_repetitions + 1), TLEXException);
  EXPECT_NO_THROW(builder.closure(1, 5));
  EXPECT_EQ(language_of(builder), (Language{"x:x", "xx:xx", "xxx:xxx", "xxxx:xxxx",
                                             "xxxxx:xxxxx"}));
}

// Each count here is within the limit of 1000 on its own, so checking counts one by one is not
// enough. Nesting multiplies them: 100 times 1000 gives 100000 copies of (a\|b), while 10 times
// 1000 gives 10000 copies of a.
TEST(ClosureTest, NestedCountsStopAtTheStateLimit) {
  Builder builder;
  builder.open_rule();
  // 1000 copies of a unit of some hundred states are above the limit; of a few dozen, not.
  EXPECT_THROW(push_arcs_line(builder, "regex:((a|b){100}){1000}"), TLEXException);
  Builder small;
  small.open_rule();
  EXPECT_EQ(push_arcs_line(small, "regex:((a){10}){1000}"), kLinePushed);
}

// One or two units of {a, ab} give 2 + 2 * 2 = 6 strings. If the second copy were joined just to
// the end of "ab", the strings that begin with the shorter unit, "aa" and "aab", would be lost.
TEST(ClosureTest, CountedRepetitionKeepsEveryFinalStateOfAUnit) {
  Builder builder;  // the unit accepts a and ab: two final states
  builder.pushArc("a");
  builder.set_final();
  builder.pushArc("b");
  builder.set_final();
  builder.closure(1, 2);
  EXPECT_EQ(language_of(builder),
            (Language{"a:a", "ab:ab", "aa:aa", "aab:aab", "aba:aba", "abab:abab"}));
}

TEST(UnionTest, UnionGroupsOptimisesThenJoinsIntoOneOpenLastState) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  for (const char* member : {"a", "b", "c"}) {
    // The separator goes between members, so the first one is pushed without it.
    if (member[0] != 'a') builder.separator("union");
    builder.pushArc(member);
  }
  builder.union_groups();
  const fst::StdVectorFst& network = *builder.current->network;
  const int last = network.NumStates() - 1;
  for (int state = 0; state < network.NumStates(); ++state) {
    // No state may be final yet, because the rule is still open and more arcs can follow the
    // group. The language stays empty until set_final is called below.
    EXPECT_EQ(network.Final(state), fst::TropicalWeight::Zero()) << state;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      if (arcs.Value().nextstate == last) {
        // Label 0 is epsilon. The join state may be entered by epsilon alone, so that whatever is
        // pushed next starts from one state without a letter already being consumed.
        EXPECT_EQ(arcs.Value().ilabel, 0);
      }
    }
  }
  EXPECT_EQ(network.NumArcs(last), 0u);
  // Minimised: the three letters lead to one state.
  std::set<int> targets;
  // The arcs of the start state show whether the group was optimised before the join: three
  // letters must leave it, and all must reach the same state.
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, network.Start()); !arcs.Done();
       arcs.Next()) {
    targets.insert(arcs.Value().nextstate);
  }
  EXPECT_EQ(network.NumArcs(network.Start()), 3u);
  EXPECT_EQ(targets.size(), 1u);
  builder.set_final();
  EXPECT_EQ(language_of(builder), (Language{"a:a", "b:b", "c:c"}));
}

// The argument of applyUnion is the index of the first member to unite. The group goes from {ab,
// cd, empty, ef} to {ab, cd\|ef} with index 1, and then to {ab\|cd\|ef} with index 0.
TEST(UnionTest, ApplyUnionOfRules) {
  Builder builder;
  add_rule(builder, "ab");
  builder.applyUnion(0);  // a single rule: nothing to unite
  EXPECT_EQ(builder.roots[0]->group.size(), 1u);
  add_rule(builder, "cd");
  add_rule(builder, "");  // no arcs: adds nothing
  add_rule(builder, "ef");
  builder.applyUnion(1);
  ASSERT_EQ(builder.roots[0]->group.size(), 2u);
  // The current item must follow the union, since later pushes and language_of work on it. The
  // members it could have pointed to before are gone from the group.
  EXPECT_EQ(builder.current, builder.roots[0]->group[1].get());
  EXPECT_EQ(language_of(builder), (Language{"cd:cd", "ef:ef"}));
  builder.applyUnion(7);  // outside the group: nothing
  builder.applyUnion(0);
  ASSERT_EQ(builder.roots[0]->group.size(), 1u);
  EXPECT_EQ(language_of(builder), (Language{"ab:ab", "cd:cd", "ef:ef"}));
}

// The swap comes first, so the concatenation in group order gives "cdab" and not "abcd". This
// shows that concat reads the order of the members at the time of the call.
TEST(GroupOperationTest, ConcatAndSwap) {
  Builder builder;
  add_rule(builder, "ab");
  add_rule(builder, "cd");
  builder.swap();
  EXPECT_EQ(testing::language_in(builder, *builder.roots[0]->group[0]->network),
            (Language{"cd:cd"}));
  builder.concat();
  ASSERT_EQ(builder.roots[0]->group.size(), 1u);
  EXPECT_EQ(language_of(builder), (Language{"cdab:cdab"}));
  add_rule(builder, "e");
  add_rule(builder, "f");
  // The copy holds the members' pointers, so the comparison tells whether the same items are still
  // in the same order; it does not compare their languages.
  const auto before = builder.roots[0]->group;
  builder.swap();  // three members: nothing
  EXPECT_EQ(builder.roots[0]->group, before);
}

// Builders whose lower and upper tables agree, as composition needs.
void add_symbols(Builder& builder, const std::string& letters) {
  // Composition matches output to input labels by number, not by text. Without this step
  // pushArc("a", "b") would give number 2 to "a" below and to "b" above, and the two would be
  // taken for the same symbol.
  for (char c : letters) builder.push_lable(std::string(1, c));
}

// Member 0 maps a to b and ac to bc; member 1 maps bc to ca. Just "bc" fits both sides, so the
// result is ac:ca, and the reading a:b finds no partner.
TEST(TwoNetworkTest, ComposeKeepsMembersAndAddsAThird) {
  Builder builder;
  add_symbols(builder, "abc");
  builder.open_rule();
  builder.pushArc("a", "b");
  builder.open_group();  // leaves an epsilon in member 0
  builder.pushArc("c");
  builder.close_group("?");
  builder.close_rule();
  builder.open_rule();
  builder.pushArc("b", "c");
  builder.pushArc("c", "a");
  builder.close_rule();
  stack_item* before = builder.current;
  builder.compose();
  EXPECT_EQ(builder.current, before);
  const auto& group = builder.roots[0]->group;
  ASSERT_EQ(group.size(), 3u);
  // The operand itself is changed: the epsilon left by the optional group is removed from member
  // 0, while its language stays the same.
  EXPECT_FALSE(testing::has_epsilon_arc(*group[0]->network));
  EXPECT_EQ(testing::language_in(builder, *group[0]->network), (Language{"a:b", "ac:bc"}));
  EXPECT_EQ(testing::language_in(builder, *group[2]->network), (Language{"ac:ca"}));
}

// The operands accept {ab, cd} and {cd, ef}, so one entry is common to both. The result is added
// to the group, but the current item stays where it was.
TEST(TwoNetworkTest, IntersectKeepsItsResultAsAThirdMember) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  push_entry(builder, "ab");
  builder.separator("union");
  push_entry(builder, "cd");
  builder.close_group("");
  builder.close_rule();
  builder.open_rule();
  builder.open_group();
  push_entry(builder, "cd");
  builder.separator("union");
  push_entry(builder, "ef");
  builder.close_group("");
  builder.close_rule();
  stack_item* before = builder.current;
  builder.intersect();
  EXPECT_EQ(builder.current, before);
  ASSERT_EQ(builder.roots[0]->group.size(), 3u);
  EXPECT_EQ(testing::language_in(builder, *builder.roots[0]->group[2]->network),
            (Language{"cd:cd"}));
}

// The difference is taken on pairs, not on inputs. Removing work:work+Noun must leave
// work:work+Verb, although both have the same input.
TEST(TwoNetworkTest, DifferenceOfAmbiguousLexicons) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  push_entry(builder, "work", {"+Verb"});
  builder.separator("union");
  push_entry(builder, "work", {"+Noun"});
  builder.separator("union");
  push_entry(builder, "walk", {"+Verb"});
  builder.close_group("");
  builder.close_rule();
  add_rule(builder, "work", {"+Noun"});
  stack_item* member = builder.current;
  builder.difference();
  // Unlike compose and intersect, whose results become a third member of the group, this result
  // hangs below the second member and becomes the current item.
  EXPECT_EQ(builder.current->parent, member);
  EXPECT_EQ(language_of(builder), (Language{"work:work+Verb", "walk:walk+Verb"}));
}

// The arc X of member 0 gives way to the whole of member 1: a, then cd, then b makes "acdb". The
// third member holds the result and is the current item.
TEST(TwoNetworkTest, ReplaceALabelByTheSecondNetwork) {
  Builder builder;
  add_symbols(builder, "abcdX");
  add_rule(builder, "aXb");
  add_rule(builder, "cd");
  builder.replace("X");
  ASSERT_EQ(builder.roots[0]->group.size(), 3u);
  EXPECT_EQ(builder.current, builder.roots[0]->group[2].get());
  EXPECT_EQ(language_of(builder), (Language{"acdb:acdb"}));
  builder.current = builder.roots[0]->group[1].get();
  builder.replace("Q");  // not in the table: the copy of member 0 stays as it was
}

// A label missing from the table occurs on no arc, so nothing can be replaced. A result is still
// made, and it becomes the current item.
TEST(TwoNetworkTest, ReplaceWithAnUnknownLabelCopiesMemberZero) {
  Builder builder;
  add_rule(builder, "aXb");
  add_rule(builder, "cd");
  builder.replace("Q");
  EXPECT_EQ(language_of(builder), (Language{"aXb:aXb"}));
}

struct WarningCase {
  const char* name;
  void (Builder::*operation)();
};

TEST(TwoNetworkTest, OperationsNeedAGroupOfTwo) {
  // These three operations have the same signature and fit a table of member pointers. replace
  // takes a label, so it is tried separately below, on a builder that has no rule at all.
  const WarningCase cases[] = {{"compose", &Builder::compose},
                               {"intersect", &Builder::intersect},
                               {"difference", &Builder::difference}};
  for (const WarningCase& c : cases) {
    Builder builder;
    add_rule(builder, "ab");
    ::testing::internal::CaptureStdout();
    (builder.*c.operation)();
    // The comparison is exact, so the warning must end at the full stop with no newline. Nothing
    // may be thrown, and the group must keep its single member.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("Warning : FstBuilderCommands : ") + c.name +
                  " : Only works on a group of 2 networks.");
    EXPECT_EQ(builder.roots[0]->group.size(), 1u);
  }
  Builder builder;
  ::testing::internal::CaptureStdout();
  builder.replace("a");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Warning : FstBuilderCommands : replace : Only works on a group of 2 networks.");
}

// An ambiguous lexicon: one input with several outputs.
const std::vector<std::pair<std::string, std::vector<std::string>>> kLexicon = {
    {"work", {"+Verb"}},         {"work", {"+Noun"}},          {"works", {"+Verb", "+3sg"}},
    {"works", {"+Noun", "+Pl"}}, {"worker", {"+Noun"}},        {"walk", {"+Verb"}},
    {"walked", {"+Verb", "+Past"}}, {"walked", {"+Adj"}},
};

// Builds the expected pairs from the lexicon alone, without a builder: the output is the word
// followed by its tags, so "walked" with {"+Verb", "+Past"} becomes "walked:walked+Verb+Past".
Language lexicon_language() {
  Language language;
  for (const auto& entry : kLexicon) {
    std::string output = entry.first;
    for (const auto& tag : entry.second) output += tag;
    language.insert(entry.first + ":" + output);
  }
  return language;
}

// "work" is both a verb and a noun, so the network cannot be made deterministic on its inputs
// without losing a reading. Determinism is therefore checked on input and output pairs, and it
// must hold with and without optimisation.
TEST(AmbiguityTest, BuildKeepsEveryReadingOfAnAmbiguousLexicon) {
  for (bool optimise : {false, true}) {
    Builder builder;
    for (const auto& entry : kLexicon) add_rule(builder, entry.first, entry.second);
    builder.applyUnion(0);
    const fst::StdVectorFst* network = builder.build(optimise);
    EXPECT_EQ(language_of(*network), lexicon_language()) << optimise;
    EXPECT_TRUE(testing::deterministic_on_pairs(*network)) << optimise;
    if (optimise) {
      EXPECT_FALSE(testing::has_epsilon_arc(*network));
    }
  }
}

TEST(AmbiguityTest, MinimisationMergesTheEndsOfReadings) {
  Builder builder;
  add_rule(builder, "ab", {"+X"});
  add_rule(builder, "ab", {"+Y"});
  builder.applyUnion(0);
  const fst::StdVectorFst* network = builder.build(true);
  EXPECT_EQ(language_of(*network), (Language{"ab:ab+X", "ab:ab+Y"}));
  EXPECT_EQ(network->NumStates(), 4);  // a, b, then one arc per reading into one final state
}

// The library's minimisation expects a deterministic network, and a union of entries with equal
// inputs is not one. minimize is called first here, so it has to cope with that itself and still
// keep the readings.
TEST(AmbiguityTest, MinimiseAloneAcceptsANondeterministicNetwork) {
  Builder builder;
  for (const auto& entry : kLexicon) add_rule(builder, entry.first, entry.second);
  builder.applyUnion(0);
  builder.minimize();
  builder.removeEpsilon();
  builder.setProperties();
  EXPECT_EQ(language_of(builder), lexicon_language());
  EXPECT_TRUE(testing::deterministic_on_pairs(*builder.current->network));
}

// The slow, obvious reference: the set of entries itself.
TEST(AmbiguityTest, GeneratedLexiconsMatchTheirEntries) {
  // The seed is fixed and the standard defines the sequence of mt19937 exactly. Plain remainders
  // are used below because the results of the standard distributions may differ between libraries,
  // so a failing round can be repeated anywhere.
  std::mt19937 random(20240611);
  const std::vector<std::string> tags = {"+N", "+V", "+A", "+Pl", "+Sg"};
  for (int round = 0; round < 5; ++round) {
    Builder builder;
    Language expected;
    for (int i = 0; i < 150; ++i) {
      std::string word;
      const int length = 1 + static_cast<int>(random() % 5);
      // Three letters and at most five places make shared prefixes frequent and repeated entries
      // likely. The expected language is a set, so an entry generated twice counts once.
      for (int k = 0; k < length; ++k) word += static_cast<char>('a' + random() % 3);
      std::vector<std::string> readings;
      std::string output = word;
      // The counter starts at 0, 1 or 2 and runs down to 0 inclusive, so each entry has one to
      // three tags. The same tag may come twice in one reading.
      for (int k = static_cast<int>(random() % 3); k >= 0; --k) {
        readings.push_back(tags[random() % tags.size()]);
        output += readings.back();
      }
      add_rule(builder, word, readings);
      expected.insert(word + ":" + output);
    }
    builder.applyUnion(0);
    const fst::StdVectorFst* network = builder.build(true);
    // The bound of 16 is above the longest entry, which has five letters and three tags, so
    // nothing is cut off.
    EXPECT_EQ(language_of(*network, 16), expected) << round;
    EXPECT_TRUE(testing::deterministic_on_pairs(*network));
  }
}

// Generated lexicon lines: plain entries with tags as output-only symbols, and now and then a
// line with groups (not a plain chain, so it takes the general union path), an empty line, or
// a line that is the same as an earlier one.
std::vector<std::string> generated_lines(std::uint32_t seed, int count, int pattern_every) {
  std::mt19937 random(seed);
  const char* const tags[] = {"[+N]", "[+V]", "[+A]", "[+Pl]", "[+Sg]"};
  std::vector<std::string> lines;
  const auto word = [&random](int longest) {
    std::string text;
    // The bound is cast to unsigned because random() is unsigned; a length is from 1 to the given
    // longest.
    const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(longest));
    for (int k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 4);
    return text;
  };
  for (int i = 0; i < count; ++i) {
    if (pattern_every > 0 && i % pattern_every == pattern_every - 1) {
      lines.push_back("regex:" + word(3) + "(" + word(2) + "|" + word(3) + ")" + word(2));
    } else if (i % 97 == 13) {
      lines.push_back(i % 2 ? "" : lines[random() % lines.size()]);
    } else {
      std::string line = word(6);
      // About two thirds of the lines get an output side of their own length, so input and output
      // often differ in length and epsilons have to fill the shorter side.
      if (random() % 3 != 0) line += ":" + word(6);
      for (int k = static_cast<int>(random() % 3); k > 0; --k) line += tags[random() % 5];
      lines.push_back(line);
    }
  }
  return lines;
}

// The lines as rules, united every `batch` rules (0: once at the end) by applyUnion, or all at
// once by the plain fold of foreach_child.
void unite_lines(Builder& builder, const std::vector<std::string>& lines, int batch,
                 bool plain_fold) {
  int rules = 0;
  for (const std::string& line : lines) {
    builder.open_rule();
    push_arcs_line(builder, line);
    builder.close_rule();
    // A batch of 0 stops the condition before rules is counted. Otherwise the union starts at
    // member 0, so the network of earlier batches is a member of the next union: with 7, the
    // second union takes one old network and seven new rules.
    if (batch > 0 && ++rules % batch == 0) builder.applyUnion(0);
  }
  if (plain_fold) {
    foreach_child(builder, union_networks, 0);
  } else {
    // Takes up the rules after the last full batch: 400 lines in batches of 7 leave one over.
    builder.applyUnion(0);
  }
}

struct UnionCase {
  const char* name;
  int lines;
  int batch;          // rules per applyUnion, 0 for one union
  int pattern_every;  // every n-th line has groups, 0 for none
};

void PrintTo(const UnionCase& c, std::ostream* os) { *os << c.name; }

class MinimalNetworkTest : public ::testing::TestWithParam<UnionCase> {};

// The reference: every rule folded by the library's union, epsilons removed, then determinised
// and minimised with the library's algorithms directly.
TEST_P(MinimalNetworkTest, BuildGivesTheMinimalNetworkOfTheSamePairs) {
  const UnionCase& c = GetParam();
  // The seed depends on the number of lines alone, so cases with equal lines and pattern_every get
  // the same text and differ just in how the rules are united.
  const std::vector<std::string> lines = generated_lines(7 + c.lines, c.lines, c.pattern_every);
  Builder reference_builder;
  unite_lines(reference_builder, lines, 0, true);
  // Works on a copy, because the untouched fold is still needed as a reference for the union
  // before optimisation.
  fst::StdVectorFst reference(*reference_builder.current->network);
  // Epsilons must go first: determinisation treats epsilon as an ordinary label, so leftover
  // epsilon arcs would survive and the state count would not be the minimal one.
  ops::rm_epsilon(reference);
  fst::StdVectorFst deterministic;
  ops::determinize(reference, deterministic, 1);
  ops::minimize(deterministic);

  Builder builder;
  unite_lines(builder, lines, c.batch, false);
  // Before any optimisation the new union holds exactly the plain fold's relation.
  EXPECT_EQ(language_of(builder, 64), testing::language_of(reference_builder, 64));
  const fst::StdVectorFst* network = builder.build(true);
  // A minimal deterministic network is unique up to the numbering of its states. Equal counts
  // together with equal languages therefore show that the result is minimal, without comparing
  // state by state.
  EXPECT_EQ(network->NumStates(), deterministic.NumStates());
  EXPECT_EQ(language_of(*network, 64), testing::language_in(reference_builder, deterministic, 64));
  EXPECT_TRUE(testing::deterministic_on_pairs(*network));
  EXPECT_FALSE(testing::has_epsilon_arc(*network));

  // The old way (plain fold, then build) ends in the same network.
  Builder old_path;
  unite_lines(old_path, lines, 0, true);
  const fst::StdVectorFst* old_network = old_path.build(true);
  EXPECT_EQ(old_network->NumStates(), network->NumStates());
  EXPECT_EQ(language_of(*old_network, 64), language_of(*network, 64));
}

// The line counts and batches leave different remainders: 400 in nines leaves four rules for the
// final union, and 60 in fours leaves none. The names become parts of the test names, so they must
// be unique and contain no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Unions, MinimalNetworkTest,
    ::testing::Values(UnionCase{"PlainLinesOneUnion", 400, 0, 0},
                      UnionCase{"PlainLinesInBatches", 400, 7, 0},
                      UnionCase{"MixedLinesOneUnion", 400, 0, 5},
                      UnionCase{"MixedLinesInBatches", 400, 9, 5},
                      UnionCase{"MixedLinesBatchesOfOne", 60, 1, 3},
                      UnionCase{"OnlyPatternLines", 60, 4, 1}),
    [](const ::testing::TestParamInfo<UnionCase>& info) { return info.param.name; });

TEST(MinimalNetworkTest, PlainUnionKeepsTheLastStateTheEndOfTheChain) {
  // What follows a union continues from its last state: it must be final, not the start.
  Builder builder;
  add_rule(builder, "ab");
  add_rule(builder, "cd");
  builder.applyUnion(0);
  const fst::StdVectorFst& network = *builder.current->network;
  EXPECT_EQ(network.Start(), 0);
  EXPECT_NE(network.Final(network.NumStates() - 1), fst::TropicalWeight::Zero());
  EXPECT_EQ(network.NumArcs(network.NumStates() - 1), 0u);
  builder.pushArc("x");
  builder.set_final();
  // The new arc starts at the end shared by both words, which gives abx and cdx. That end stays
  // final, so ab and cd are still accepted.
  EXPECT_EQ(language_of(builder), (Language{"ab:ab", "abx:abx", "cd:cd", "cdx:cdx"}));
}

// The build must work from the network as it stands, not from what was known at the time of the
// union. Each change goes through a different operation, and the unchanged network serves as the
// control.
TEST(MinimalNetworkTest, BuildSeesChangesMadeAfterTheUnion) {
  struct Change {
    const char* what;
    std::function<void(Builder&)> apply;
    Language expected;
  };
  const std::vector<Change> changes = {
      {"nothing", [](Builder&) {}, {"ab:xy", "cd:cd"}},
      {"an arc pushed",
       [](Builder& b) {
         b.pushArc("z");
         b.set_final();
       },
       {"ab:xy", "abz:xyz", "cd:cd", "cdz:cdz"}},
      {"an arc added",
       [](Builder& b) { b.addArc(0, b.current->network->NumStates() - 1, "q", "r"); },
       {"ab:xy", "cd:cd", "q:r"}},
      {"inverted", [](Builder& b) { b.invert(); }, {"xy:ab", "cd:cd"}},
      {"a new final state", [](Builder& b) { b.set_final(0); }, {":", "ab:xy", "cd:cd"}},
  };
  for (const Change& change : changes) {
    // With 2, applyUnion is also called while the first rule is alone in the group, which must
    // make no difference to the union that follows.
    for (int batches : {1, 2}) {
      Builder builder;
      builder.open_rule();
      push_arcs_line(builder, "ab:xy");
      builder.close_rule();
      if (batches == 2) builder.applyUnion(0);
      add_rule(builder, "cd");
      builder.applyUnion(0);
      change.apply(builder);
      EXPECT_EQ(language_of(*builder.build(true)), change.expected) << change.what << batches;
    }
  }
}

TEST(MinimalNetworkTest, SharedMembersAreNotChanged) {
  Builder builder;
  builder.open_rule();
  push_arcs_line(builder, "regex:(a|b)c");
  builder.close_rule();
  // This network is held from before the union and read again after it. The union must not write
  // into the network of a member that has another holder.
  NetworkPtr first = builder.simple_copy();
  const Language before = language_of(builder);
  add_rule(builder, "xy");
  builder.applyUnion(0);
  EXPECT_EQ(language_in(builder, *first), before);
  EXPECT_EQ(language_of(builder), (Language{"ac:inin", "bc:inin", "xy:xy"}));
}

// The network as text: its tables, its start, then every state's final weight and arcs.
std::string dump(const fst::StdVectorFst& network) {
  // States are written by number and arcs in stored order, so two equal texts mean the same
  // numbering and arc order. That is stricter than an equal language.
  std::ostringstream out;
  for (const fst::SymbolTable* table : {network.InputSymbols(), network.OutputSymbols()}) {
    if (table == nullptr) {
      // A missing table is written out, so it cannot pass for an empty one.
      out << "no table\n";
      continue;
    }
    for (const auto& entry : *table) out << entry.Label() << '=' << entry.Symbol() << ' ';
    out << '\n';
  }
  out << "start " << network.Start() << '\n';
  for (int state = 0; state < network.NumStates(); ++state) {
    out << state << ' ' << network.Final(state) << ':';
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      out << ' ' << arc.ilabel << '/' << arc.olabel << "->" << arc.nextstate;
    }
    out << '\n';
  }
  return out.str();
}

// Rules of groups whose every member brings new labels (rule k, member m: "r<k>m<m>" on the
// input side, "o<m>" on the output side), some members with closures, some nested, united one
// rule at a time and built.
std::string built_rules(bool late_tables, int rules, int members) {
  Builder builder;
  builder.set_late_tables(late_tables);
  const char* closures[] = {"", "?", "+", "", "2,3"};
  for (int k = 0; k < rules; ++k) {
    builder.open_rule();
    builder.pushArc("begin", "eps");
    builder.open_group();
    for (int m = 0; m < members; ++m) {
      if (m > 0) builder.separator("union");
      const std::string label = "r" + std::to_string(k) + "m" + std::to_string(m);
      // Members 1, 4, 7 and so on are groups of their own with a second alternative, such as
      // "r0m1" and "r0m1x". The closure index adds k and m, so the same member gets different
      // closures in different rules.
      if (m % 3 == 1) {
        builder.open_group();
        builder.pushArc(label, "o" + std::to_string(m));
        builder.separator("union");
        builder.pushArc(label + "x");
        builder.close_group(closures[(k + m) % 5]);
      } else {
        builder.pushArc(label, "o" + std::to_string(m));
      }
    }
    builder.close_group(closures[k % 5]);
    builder.pushArc("end", "eps");
    builder.close_rule();
    // Unites after rules 1, 3, 5 and so on, so from the second time on one operand is itself a
    // union. The call after the loop takes a rule left over by an odd count.
    if (k % 2 == 1) builder.applyUnion(0);
  }
  builder.applyUnion(0);
  return dump(*builder.build(true));
}

// Attaching the tables late may change the work but not the result. The dumps contain the tables,
// so symbols must also be given the same numbers in the same order. The sizes go from a group with
// one member to a wide group and to many rules.
TEST(TablesTest, LateTablesBuildTheSameNetworks) {
  for (const auto& [rules, members] : {std::pair{1, 1}, {1, 40}, {3, 7}, {9, 12}}) {
    EXPECT_EQ(built_rules(true, rules, members), built_rules(false, rules, members))
        << rules << " rules of " << members;
  }
}

TEST(TablesTest, LateTablesReachTheNetworkWhenItIsBuiltOrUnited) {
  Builder builder;
  builder.set_late_tables(true);
  builder.open_rule();
  builder.pushArc("a");
  // An item's network holds no table copy until the builder lets it go.
  EXPECT_EQ(builder.current->network->InputSymbols(), nullptr);
  builder.close_rule();
  add_rule(builder, "bc");
  builder.applyUnion(0);
  const fst::StdVectorFst& united = *builder.current->network;
  ASSERT_NE(united.InputSymbols(), nullptr);
  ASSERT_NE(united.OutputSymbols(), nullptr);
  // The attached table must include "b" and "c", which were added after the first rule was closed.
  // An equal count shows that it is not an early copy.
  EXPECT_EQ(united.InputSymbols()->NumSymbols(), builder.lower_table->NumSymbols());
  EXPECT_EQ(language_of(*builder.build(true)), (Language{"a:a", "bc:bc"}));
}

// The source has the numbers 0, 1, 2 and 5. The walk stops at the missing 3, so "late" gets no
// pair and is not added, while "a" takes 2, the first free number after eps and EPS.
TEST(TablesTest, MergeTablesAddsMissingSymbolsUpToTheFirstGap) {
  Builder builder;
  fst::SymbolTable source;
  source.AddSymbol("eps");
  source.AddSymbol("EPS");
  source.AddSymbol("a");
  source.AddSymbol("late", 5);
  const LabelPairs pairs = builder.merge_tables(*builder.lower_table, source);
  EXPECT_EQ(pairs, (LabelPairs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(builder.lower_table->Find("a"), 2);
  EXPECT_EQ(builder.lower_table->Find("late"), fst::kNoSymbol);
}

// In the other builder q is 2 and r is 3, but here r is already 2, so q becomes 3. The two numbers
// change places, so the relabelling must map each arc once from its old label; changing one label
// after the other would merge them.
TEST(TablesTest, PushNetworkRelabelsIntoTheBuildersTables) {
  Builder other;
  add_rule(other, "qr", {"+T"});
  NetworkPtr network = other.simple_copy();
  Builder builder;
  add_rule(builder, "r", {"+U"});
  builder.push_network(network);
  // The item holds the very network passed in, so the caller's pointer sees the new labels too.
  EXPECT_EQ(builder.current->network, network);
  EXPECT_EQ(builder.roots[0]->group.size(), 2u);
  EXPECT_EQ(language_of(builder), (Language{"qr:qr+T"}));
  EXPECT_EQ(builder.lower_table->Find("q"), 3);
  // A new network has neither states nor symbol tables, and it is refused with an exception.
  EXPECT_THROW(builder.push_network(std::make_shared<fst::StdVectorFst>()), std::runtime_error);
}

TEST(TablesTest, InvertExchangesSidesAndTables) {
  Builder builder;
  add_rule(builder, "ab", {"+X"});
  builder.invert();
  EXPECT_EQ(language_of(builder), (Language{"ab+X:ab"}));
  // Before the inversion the upper table holds eps, EPS, a, b and +X, numbered 0 to 4. Finding +X
  // at 4 in the lower table shows that the tables were exchanged and not numbered anew.
  EXPECT_EQ(builder.lower_table->Find("+X"), 4);
}

class FileTest : public ::testing::Test {
 protected:
  // The files are not deleted after a test, so each test needs file names of its own.
  std::string path(const std::string& name) { return std::string(NORVIK_TEST_TMP_DIR) + "/" + name; }
};

TEST_F(FileTest, SaveAndReadRoundTripWithBothTables) {
  const std::string file = path("round_trip.fst");
  {
    Builder builder;
    for (const auto& entry : kLexicon) add_rule(builder, entry.first, entry.second);
    builder.applyUnion(0);
    builder.build(true);
    builder.save(file);
  }
  Builder builder;
  // The labels in the file cannot be taken over as they are, since x, y and z already hold the
  // first free numbers. Reading has to translate them by symbol, as pushing a network does.
  add_rule(builder, "xyz", {"+Other"});  // different identifiers for the same symbols
  builder.read(file);
  EXPECT_EQ(builder.roots[0]->group.size(), 2u);
  EXPECT_EQ(language_of(builder), lexicon_language());
  EXPECT_NE(builder.lower_table->Find("w"), fst::kNoSymbol);
  EXPECT_NE(builder.upper_table->Find("+Past"), fst::kNoSymbol);
}

TEST_F(FileTest, SaveWritesTheNetworkAsItStandsWithCurrentTables) {
  const std::string file = path("as_it_stands.fst");
  Builder builder;
  add_rule(builder, "ab");  // the rule's network was made before "a" and "b" existed
  add_rule(builder, "ab");
  builder.applyUnion(0);
  // Counted before saving, so that any optimisation done by raw_save would show as a different
  // number of states in the file.
  const int states = builder.current->network->NumStates();
  builder.raw_save(file);
  // Read returns a new network that the caller owns, or null on failure, hence the unique_ptr and
  // the check before it is used.
  std::unique_ptr<fst::StdVectorFst> saved(fst::StdVectorFst::Read(file));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->NumStates(), states);
  EXPECT_EQ(language_of(*saved), (Language{"ab:ab"}));
}

TEST_F(FileTest, WriteToAStreamOptimisesFirst) {
  Builder builder;
  add_rule(builder, "ab");
  add_rule(builder, "ac");
  builder.applyUnion(0);
  std::stringstream stream;
  builder.write(stream);
  std::unique_ptr<fst::StdVectorFst> written(
      fst::StdVectorFst::Read(stream, fst::FstReadOptions("stream")));
  ASSERT_NE(written, nullptr);
  // "ab" and "ac" share the start, the state after a and the end. Without optimisation the two
  // rules would keep separate states after a.
  EXPECT_EQ(written->NumStates(), 3);
  EXPECT_FALSE(testing::has_epsilon_arc(*written));
  EXPECT_EQ(language_of(*written), (Language{"ab:ab", "ac:ac"}));
}

TEST_F(FileTest, FailuresAreMessagesNotOutput) {
  Builder builder;
  const std::string garbage = path("garbage.fst");
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read.
  std::ofstream(garbage) << "not a transducer";
  ::testing::internal::CaptureStderr();
  // Covers a missing file, a file with unreadable content and an empty name. read_fst reports
  // failure by its result, read by an exception that names the file.
  for (const std::string& file : {path("missing.fst"), garbage, std::string()}) {
    EXPECT_FALSE(builder.read_fst(file)) << file;
    try {
      builder.read(file);
      ADD_FAILURE() << file;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Could not read from stream. [" + file + "]");
    }
  }
  const std::string unwritable = path("no/such/folder.fst");
  try {
    builder.save(unwritable);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not save the " + unwritable + ".");
  }
  // OpenFst logs its own errors to standard error when reading or writing fails. The builder must
  // keep that quiet and report through its result or exception alone.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(PrintTest, SymbolTableAndStack) {
  Builder builder;
  ::testing::internal::CaptureStdout();
  print_symbol_table("lower", *builder.lower_table);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "lower\n0:0=eps\n1:1=EPS\n");
  // Adds to the upper table alone, where 2 is the first number after eps and EPS.
  builder.push_upper_lable("x");
  ::testing::internal::CaptureStdout();
  builder.print_upper("up");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "up\n0:0=eps\n1:1=EPS\n2:2=x\n");
  add_rule(builder, "a");
  ::testing::internal::CaptureStdout();
  builder.print_stack_item(0, builder.roots[0]);
  const std::string stack = ::testing::internal::GetCapturedStdout();
  // Addresses differ from run to run, so just the fixed text around them is searched. The child's
  // line is indented by two blanks below its parent's.
  EXPECT_NE(stack.find("_separator_type: group_size:1\n  0x"), std::string::npos) << stack;
  EXPECT_NE(stack.rfind("_separator_type: group_size:0\n"), std::string::npos) << stack;
}

// The paths of acyclic networks made again as one minimal network: the bytes of the general
// union and optimisation, for networks united from several builders as a lexicon build does.
TEST(AcyclicPairsTest, StringsOfUnitedNetworksGiveTheOptimisedNetwork) {
  std::mt19937 random(7);
  const std::string letters = "abcd";
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  for (int i = 0; i < 300; ++i) {
    std::string word;
    for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) word += letters[random() % 4];
    entries.push_back({word, {random() % 2 == 0 ? "+X" : "+Y"}});
  }
  Builder general;
  for (std::size_t part = 0; part < 3; ++part) {
    Builder bucket;
    // Deals the entries out in turn, so bucket 0 gets 0, 3, 6 and so on. The same word can land in
    // several buckets, and the union has to fold those duplicates.
    for (std::size_t i = part; i < entries.size(); i += 3) {
      add_rule(bucket, entries[i].first, entries[i].second);
    }
    bucket.applyUnion(0);
    // The copy outlives the bucket, which is destroyed at the end of this round. The buckets
    // number their symbols independently, and push_network brings the networks to the numbers of
    // the general builder.
    general.push_network(std::make_shared<fst::StdVectorFst>(*bucket.build(false)));
  }
  ops::PairStrings strings;
  for (const auto& item : general.roots.front()->group) {
    if (item->network->NumStates() == 0) continue;
    // The strings of all networks are collected in one object. The limit of one path per entry is
    // enough, because uniting a bucket cannot give more pairs than it has entries.
    ASSERT_TRUE(ops::acyclic_pairs(*item->network, strings, entries.size()));
  }
  fst::StdVectorFst united;
  ops::string_set_network(strings, united);
  united.SetInputSymbols(general.lower_table.get());
  united.SetOutputSymbols(general.upper_table.get());

  auto empty = std::make_shared<fst::StdVectorFst>();
  // A start state that is not final accepts nothing, so this member adds to the group without
  // changing the relation.
  empty->SetStart(empty->AddState());
  empty->SetInputSymbols(general.lower_table.get());
  empty->SetOutputSymbols(general.upper_table.get());
  general.push_network(empty);
  general.applyUnion(0);
  const fst::StdVectorFst* optimised = general.build(true);
  std::ostringstream expected;
  std::ostringstream found;
  // The two routes may number states and order arcs differently. Both are put in canonical form
  // before their bytes are compared.
  ASSERT_TRUE(ops::write_with_tables(*ops::canonical_copy(*optimised), expected));
  ASSERT_TRUE(ops::write_with_tables(*ops::canonical_copy(united), found));
  // Compared as a plain condition so that a failure does not print two long binary strings.
  EXPECT_TRUE(found.str() == expected.str());
}

TEST(AcyclicPairsTest, PathsEpsilonsCyclesAndTheLimit) {
  Builder builder;
  add_rule(builder, "ab");
  add_rule(builder, "abc", {"+X"});
  builder.applyUnion(0);
  fst::StdVectorFst network(*builder.build(false));
  // A true epsilon before the start's arcs adds nothing to the strings.
  const int start = network.AddState();
  network.AddArc(start, fst::StdArc(0, 0, fst::TropicalWeight::One(), network.Start()));
  network.SetStart(start);
  ops::PairStrings strings;
  // A string is already present before the call, so the test sees whether new strings are appended
  // and the old one is kept.
  strings.begins.push_back(0);
  strings.symbols.push_back(42);
  // The network has exactly two paths, so a limit of 2 must still be accepted.
  ASSERT_TRUE(ops::acyclic_pairs(network, strings, 2));
  ASSERT_EQ(strings.begins.size(), 3u);
  // "ab" ends inside "abc+X": the shorter string comes first, after the string there before.
  EXPECT_EQ(strings.begins[1], 1u);
  // The strings have 1, 2 and 4 symbols, so they begin at 0, 1 and 3, seven symbols in all. The
  // tag counts as a symbol of its own.
  EXPECT_EQ(strings.begins[2], 3u);
  EXPECT_EQ(strings.symbols.size(), 1u + 2 + 4);
  fst::StdVectorFst united;
  ops::PairStrings mine;
  mine.begins.assign(strings.begins.begin() + 1, strings.begins.end());
  // The planted string is left out, so each offset moves down by its one symbol: {1, 3} becomes
  // {0, 2}.
  for (std::size_t& begin : mine.begins) --begin;
  mine.symbols.assign(strings.symbols.begin() + 1, strings.symbols.end());
  ops::string_set_network(mine, united);
  EXPECT_EQ(language_in(builder, united), (Language{"ab:ab", "abc:abc+X"}));

  const ops::PairStrings before = strings;
  EXPECT_FALSE(ops::acyclic_pairs(network, strings, 1));  // two paths
  // The last state is the start added above, so this arc is a loop on the start. The generous
  // limit in the next call makes the cycle the sole reason for the refusal.
  network.AddArc(network.NumStates() - 1, fst::StdArc(1, 1, fst::TropicalWeight::One(), start));
  EXPECT_FALSE(ops::acyclic_pairs(network, strings, 100));  // a cycle
  // A refused call must leave the collection as it was, including strings found before the limit
  // or the cycle was met, so the caller can go on with what it had.
  EXPECT_EQ(strings.begins, before.begins);
  EXPECT_EQ(strings.symbols, before.symbols);
}

}  // namespace
}  // namespace tlex
}  // namespace jov
