// The builder's tables, arcs and group stack.
#include "core-tlex/builder.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "core-tlex/builder_labels.h"
#include "core-tlex/tests/network_language.h"
#include "core-tlex/tlex_exception.h"

namespace jov {
namespace tlex {
namespace {

using testing::add_rule;
using testing::Language;
using testing::language_of;
using testing::push_entry;
using testing::up_to;

// Drives a Builder through its public calls and checks the outcome either in its tables and
// networks or as the set of "input:output" pairs that language_of reads from it. Control follows
// the order the builder needs: open a rule, open a group, push arcs, put separators between
// members, then close the group and the rule. Arcs pushed after a closed group continue every
// alternative of it. Later groups of tests cover misuse, size limits, sorting and raw labels. The
// helper here turns a thrown std::exception into its message, so that refusals can be compared as
// text, with "no error" for a normal return.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(BuilderTest, NewBuilderHasSeededTablesAndOneEmptyRoot) {
  Builder builder;
  for (const auto& table : {builder.lower_table, builder.upper_table}) {
    EXPECT_EQ(table->NumSymbols(), 2u);
    EXPECT_EQ(table->Find("eps"), 0);
    EXPECT_EQ(table->Find("EPS"), 1);
  }
  EXPECT_EQ(builder.lower_table->Name(), "lower");
  EXPECT_EQ(builder.upper_table->Name(), "upper");
  ASSERT_EQ(builder.roots.size(), 1u);
  EXPECT_EQ(builder.current, builder.roots[0].get());
  EXPECT_EQ(builder.current->network->NumStates(), 1);
  EXPECT_EQ(builder.current->network->NumArcs(0), 0u);
}

// Ids 0 and 1 are taken by the two seeded symbols, so the first new symbol of each table gets 2.
// The tables count separately: "a" is 2 in the lower one and "b" is 2 in the upper one. The second
// push reuses both ids and only adds a state, which gives 1 + 2 = 3 states.
TEST(BuilderTest, PushArcGrowsAChainAndNumbersNewSymbols) {
  Builder builder;
  builder.pushArc("a", "b");
  builder.pushArc("a", "b");
  const fst::StdVectorFst& network = *builder.current->network;
  ASSERT_EQ(network.NumStates(), 3);
  for (int state = 0; state < 2; ++state) {
    fst::ArcIterator<fst::StdVectorFst> arc(network, state);
    EXPECT_EQ(arc.Value().ilabel, 2);
    EXPECT_EQ(arc.Value().olabel, 2);
    EXPECT_EQ(arc.Value().nextstate, state + 1);
  }
  EXPECT_EQ(builder.lower_table->Find("a"), 2);
  EXPECT_EQ(builder.upper_table->Find("b"), 2);
  EXPECT_EQ(builder.lower_table->Find("b"), fst::kNoSymbol);
}

TEST(BuilderTest, ReadOnlyTablesRejectMissingLabels) {
  Builder builder;
  // "a" must be in the lower table before the switch is set; otherwise the look-up of "a" below
  // would fail on the lower side and the upper message would not be reached.
  builder.push_lower_lable("a");
  builder.set_read_only_tables(true);
  EXPECT_EQ(error_of([&] { builder.pushArc("x"); }),
            "ERROR: tlex:builder::pushArc (lower) table is read only and label is not found[x]");
  EXPECT_EQ(error_of([&] { builder.pushArc("a", "y"); }),
            "ERROR: tlex:builder::pushArc (upper) table is read only and label is not found[y]");
  // The new state was added before the look-up failed.
  EXPECT_EQ(builder.current->network->NumStates(), 3);
  EXPECT_EQ(builder.lower_table->Find("x"), fst::kNoSymbol);
  // pushUtf8Arc adds whatever the switch says.
  builder.pushUtf8Arc("x", "y");
  // The next free id after the two seeds and "a" is 3. The refused pushes of "x" and "y" used up
  // none.
  EXPECT_EQ(builder.lower_table->Find("x"), 3);
}

// Ids of labels already met must come from the tables in use, whichever replaced them.
TEST(BuilderTest, LabelIdsFollowTheTablesInUse) {
  Builder builder;
  // Each push appends one state, so the newest arc leaves the last state but one. The lambda reads
  // the network anew on each call because clear() and further pushes change it.
  const auto last_arc = [&] {
    const fst::StdVectorFst& network = *builder.current->network;
    fst::ArcIterator<fst::StdVectorFst> arc(network, network.NumStates() - 2);
    return std::make_pair(arc.Value().ilabel, arc.Value().olabel);
  };
  builder.pushArc("a", "b");
  EXPECT_EQ(last_arc(), std::make_pair(2, 2));
  auto other = std::make_shared<fst::SymbolTable>("other");
  // Ids follow the order of adding, so "a" is 4 here while it was 2 in the first table. An id
  // remembered from the old table would show up as 2 in the next check.
  for (const char* symbol : {"eps", "EPS", "x", "y", "a"}) other->AddSymbol(symbol);
  builder.set_lower_table(other);
  builder.pushArc("a", "b");
  EXPECT_EQ(last_arc(), std::make_pair(4, 2));
  // After an inversion each side reads the other table.
  builder.invert();
  // The lower side now reads the former upper table, where "b" is 2, and the upper side reads the
  // replacement, where "a" is 4.
  builder.pushArc("b", "a");
  EXPECT_EQ(last_arc(), std::make_pair(2, 4));
  // Clearing also has to forget the replaced tables and the inversion: the next new symbol gets 2
  // on both sides, and the one after it 3.
  builder.clear();
  builder.pushArc("b", "a");
  EXPECT_EQ(last_arc(), std::make_pair(2, 2));
  builder.pushArc("a", "b");
  EXPECT_EQ(last_arc(), std::make_pair(3, 3));
}

// A new builder has one root, one state and no open group. So a pop, a final state 5, an arc to
// state 1 and a separator all refer to something that does not exist. Except for the pop, the
// message is left open and only the fact of an exception counts.
TEST(BuilderTest, ContractViolationsThrowInsteadOfCorrupting) {
  Builder builder;
  EXPECT_EQ(error_of([&] { builder.pop(); }), "TLEX Builder fatal error:To many pops.");
  EXPECT_NE(error_of([&] { builder.set_final(5); }), "no error");
  EXPECT_NE(error_of([&] { builder.addArc(0, 1, "a", "a"); }), "no error");
  EXPECT_NE(error_of([&] { builder.separator("union"); }), "no error");
  // With its states gone the network has nothing for a new arc to leave from. The clear() below
  // must bring back a usable one-state network.
  builder.current->network->DeleteStates();
  EXPECT_NE(error_of([&] { builder.pushArc("a"); }), "no error");
  builder.clear();
  EXPECT_EQ(builder.current->network->NumStates(), 1);
}

TEST(BuilderTest, WorkedExampleAlternativeThenArc) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  builder.pushArc("a");
  // The separator ends the member "a" and starts the member "b" beside it. The "c" pushed after
  // the group is reached from both, hence "ac" and "bc".
  builder.separator("union");
  builder.pushArc("b");
  builder.close_group("");
  builder.pushArc("c");
  builder.close_rule();
  EXPECT_EQ(language_of(builder), (Language{"ac:ac", "bc:bc"}));
}

// A group is written as a list of members; each member is a list of words pushed as
// consecutive arcs ("" pushes nothing).
struct GroupCase {
  const char* name;
  std::vector<std::string> members;
  std::string separator;  // "union", or "unordered:<mode>" through unordered_separator
  // Repetition given to close_group: empty for exactly once, "*", "+" or "?", or a count such as
  // "2".
  std::string closure;
  std::string after;  // arcs pushed after the group
  Language expected;
  size_t max_input = 0;  // for cyclic results: compare inputs up to this length only
};

// Keeps test names readable in CTest's listing.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupTest : public ::testing::TestWithParam<GroupCase> {};

// The leading "x" gives the group something to hang on to, so its entry is not simply the first
// state of the rule. Separators go between members only, so a group of one never uses its
// separator text.
TEST_P(GroupTest, Language) {
  const GroupCase& c = GetParam();
  Builder builder;
  builder.open_rule();
  builder.pushArc("x");
  builder.open_group();
  for (size_t i = 0; i < c.members.size(); ++i) {
    if (i > 0) {
      // rfind with position 0 matches only at the start of the text; substr(10) then drops the ten
      // characters of "unordered:" and leaves the mode.
      if (c.separator.rfind("unordered:", 0) == 0) {
        builder.unordered_separator(c.separator.substr(10));
      } else {
        builder.separator(c.separator);
      }
    }
    push_entry(builder, c.members[i]);
  }
  builder.close_group(c.closure);
  push_entry(builder, c.after);
  builder.close_rule();
  Language language = language_of(builder);
  if (c.max_input > 0) language = testing::up_to(language, c.max_input);
  EXPECT_EQ(language, c.expected) << c.name;
}

// Written form of the label that the "shortest" mode puts between members. It shows on the input
// side of a pair and leaves no trace in the output.
const char* kShortest = "<0x80000000>";

// The expected sets can be counted by hand. Three unordered members give 3! = 6 orders, and a
// union of two closed with "2" gives 2 * 2 = 4 words. The star case is cut at 3 letters: "x" plus
// none, one or two members is 1 + 2 + 4 = 7. GoogleTest needs each case name to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupTest,
    ::testing::Values(
        GroupCase{"single_member", {"ab"}, "", "", "c", {"xabc:xabc"}},
        GroupCase{"union_of_three", {"a", "b", "c"}, "union", "", "d",
                  {"xad:xad", "xbd:xbd", "xcd:xcd"}},
        GroupCase{"union_drops_empty_member", {"a", ""}, "union", "", "", {"xa:xa"}},
        GroupCase{"union_star", {"a", "b"}, "union", "*", "",
                  {"x:x", "xa:xa", "xb:xb", "xaa:xaa", "xab:xab", "xba:xba", "xbb:xbb"},
                  3},
        GroupCase{"union_counted", {"a", "bc"}, "union", "2", "",
                  {"xaa:xaa", "xabc:xabc", "xbca:xbca", "xbcbc:xbcbc"}},
        GroupCase{"nothing_after_group", {"a"}, "", "?", "", {"x:x", "xa:xa"}},
        GroupCase{"unordered_adjacent_two", {"a", "b"}, "unordered:adjacent", "", "",
                  {"xab:xab", "xba:xba"}},
        GroupCase{"unordered_adjacent_three", {"a", "b", "c"}, "unordered:adjacent", "", "e",
                  {"xabce:xabce", "xacbe:xacbe", "xbace:xbace", "xbcae:xbcae", "xcabe:xcabe",
                   "xcbae:xcbae"}},
        GroupCase{"unordered_shortest",
                  {"a", "b"},
                  "unordered:shortest",
                  "",
                  "",
                  {std::string("xa") + kShortest + "b:xab", std::string("xb") + kShortest + "a:xba"}},
        GroupCase{"unordered_then_plus", {"a", "b"}, "unordered:adjacent", "+", "",
                  {"xab:xab", "xba:xba", "xabab:xabab", "xabba:xabba", "xbaab:xbaab",
                   "xbaba:xbaba"},
                  5},
        GroupCase{"unknown_unordered_mode_is_ignored", {"a", "b"}, "unordered:sideways", "", "",
                  {"xab:xab"}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

TEST(BuilderTest, UnorderedLongestAllowsAnyTokensBetweenMembers) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  builder.pushArc("a");
  builder.unordered_separator("longest");
  builder.pushArc("b");
  builder.close_group("");
  builder.close_rule();
  const std::string any = "<0x90000000>";
  Language language = language_of(builder, 20);
  // The number of tokens between the members is open, so samples with none, one and two of them
  // stand in for the whole set.
  for (const std::string& pair :
       std::vector<std::string>{"ab:ab", "ba:ba", "a" + any + "b:ab", "b" + any + any + "a:ba"}) {
    EXPECT_TRUE(language.count(pair)) << pair;
  }
  // Every pair holds both members, once each.
  for (const auto& pair : language) {
    const std::string output = pair.substr(pair.find(':') + 1);
    EXPECT_TRUE(output == "ab" || output == "ba") << pair;
  }
}

TEST(BuilderTest, UnorderedGroupAboveTheLimitThrows) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  // The "<=" pushes one member more than allowed: with a limit of 7 these are the eight letters a
  // to h. The separators must still accept them, since only close_group is expected to throw.
  for (size_t i = 0; i <= Builder::max_unordered_members; ++i) {
    if (i > 0) builder.unordered_separator("adjacent");
    builder.pushArc(std::string(1, static_cast<char>('a' + i)));
  }
  std::string what;
  try {
    builder.close_group("");
  } catch (const TLEXException& e) {
    what = e.what();
  }
  // If nothing was thrown, the text is still empty and the search fails, so a missing exception is
  // caught here too.
  EXPECT_NE(what.find("limit of 7 members"), std::string::npos) << what;
}

TEST(BuilderTest, NestedGroupsAndEmptyContinuations) {
  Builder builder;
  builder.open_rule();
  builder.open_group();  // ((a|b)c|d)(e)
  builder.open_group();
  builder.pushArc("a");
  builder.separator("union");
  builder.pushArc("b");
  builder.close_group("");
  builder.pushArc("c");
  // The inner group is closed by now, so this separator belongs to the outer one. Its members are
  // therefore (a|b)c and d, not b and d.
  builder.separator("union");
  builder.pushArc("d");
  builder.close_group("");
  builder.open_group();  // follows the closed group directly: its continuation is dropped
  builder.pushArc("e");
  builder.close_group("");
  builder.close_rule();
  EXPECT_EQ(language_of(builder), (Language{"ace:ace", "bce:bce", "de:de"}));
  // One rule under the root, nothing left over.
  ASSERT_EQ(builder.roots[0]->group.size(), 1u);
  EXPECT_TRUE(builder.current->group.empty());
}

TEST(BuilderTest, RulesBecomeMembersOfTheRoot) {
  Builder builder;
  add_rule(builder, "ab");
  add_rule(builder, "cd");
  ASSERT_EQ(builder.roots[0]->group.size(), 2u);
  EXPECT_EQ(builder.current, builder.roots[0]->group[1].get());
  EXPECT_TRUE(builder.orit() == false && builder.unorderit() == false);
  // The rules are not joined: the language is read from the rule that is current, the second one,
  // so "ab" does not appear.
  EXPECT_EQ(language_of(builder), (Language{"cd:cd"}));
}

TEST(BuilderTest, SetPropertiesReallySortsWhatItMarksSorted) {
  Builder builder;
  builder.push_lable("a");  // "a" gets 2, "b" 3
  builder.pushArc("b");
  builder.set_final();
  builder.addArc(0, 1, "a", "a");  // after the arc of "b"
  builder.setProperties();
  const fst::StdVectorFst& network = *builder.current->network;
  // Passing true makes OpenFst compute the property from the arcs instead of relying on stored
  // bits. The arcs were added with ids 3 and then 2, so only a real sort passes.
  EXPECT_EQ(network.Properties(fst::kILabelSorted, true), fst::kILabelSorted);
  fst::ArcIterator<fst::StdVectorFst> arcs(network, 0);
  EXPECT_EQ(network.InputSymbols()->Find(arcs.Value().ilabel), "a");
  EXPECT_EQ(network.Properties(fst::kAcceptor, false), 0u);
}

TEST(BuilderTest, RawLabelsAreCutTo32Bits) {
  Builder builder;
  // The value needs 33 bits. Cutting it to the low 32 turns 0x190000000 into 0x90000000.
  builder.pushArcIDs(0x190000000LL, tlex::NVK_ANY_TOKEN);
  fst::ArcIterator<fst::StdVectorFst> arc(*builder.current->network, 0);
  // Labels are signed 32-bit numbers, where this pattern is negative, so it is compared as
  // unsigned.
  EXPECT_EQ(static_cast<std::uint32_t>(arc.Value().ilabel), 0x90000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(arc.Value().olabel), 0x90000000u);
  EXPECT_EQ(builder.lower_table->NumSymbols(), 2u);
}

}  // namespace
}  // namespace tlex
}  // namespace jov
