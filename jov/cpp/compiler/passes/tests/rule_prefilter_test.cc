// Tests of the pre-filter transducer (as the label sequences it accepts) and of the top-level
// label lists.
#include "compiler/passes/rule_prefilter.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/visitor.h"
#include "compiler/passes/label_replacement.h"
#include "compiler/passes/tests/rule_networks.h"
#include "core-tlex/builder.h"

namespace jov {
namespace compiler {
namespace {

using namespace testing;

// Builds the pre-filter network of hand-made rule trees and checks which label sequences it
// accepts, then checks the list of labels with which a match can start. The network tests send a
// rule through make_bitset_fst, take the network from the builder and let paths_of turn it into a
// set of short strings such as "t5 t6". One test runs the pushing pass without the shrinking step,
// and another goes on through build and replace_rule_ids to see numbers in place of symbol
// indexes. Expected numbers join a kind with an identifier, so kToken | 5 is 0x10000005.
constexpr unsigned kToken = 0x10000000u;
constexpr unsigned kConcept = 0x20000000u;
constexpr unsigned kAny = 0x90000000u;

// A closure counts as optional when it lets the item occur zero times. The one-character forms
// must match in full, since "**" and "?x" are refused, while a leading 0 is enough, since "01"
// passes. Zero as the upper bound does not count: "1,0" is refused.
TEST(PrefilterTest, OptionalClosures) {
  const std::pair<const char*, bool> cases[] = {
      {"*", true},  {"?", true},  {"0", true},   {"0,3", true}, {"01", true},
      {"", false},  {"+", false}, {"1,2", false}, {"2", false},  {"**", false},
      {"?x", false}, {"1,0", false},
  };
  for (const auto& [closure, optional] : cases) {
    EXPECT_EQ(detail::can_optimize_closure(closure), optional) << closure;
  }
}

// The pre-filter network of `rule` as the builder holds it after make_bitset_fst.
const fst::StdVectorFst& prefilter(const std::shared_ptr<tlex::Builder>& builder,
                                   const Rule& rule) {
  ResultStore store;
  make_bitset_fst(builder, store, rule);
  // The reference points into the builder's current item, so it holds only while the caller keeps
  // the builder and that item stays current. Nothing has replaced the labels yet, so paths_of must
  // read them in its default mode, from the symbol texts.
  return *builder->current->network;
}

// The expected sequences form a set, so two paths with the same labels count once and their order
// in a row has no meaning.
struct PrefilterCase {
  const char* name;
  Rule rule;
  Paths expected;
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const PrefilterCase& c, std::ostream* os) { *os << c.name; }

class PrefilterLanguageTest : public ::testing::TestWithParam<PrefilterCase> {};

TEST_P(PrefilterLanguageTest, AcceptedSequences) {
  auto builder = std::make_shared<tlex::Builder>();
  // The limit of 12 counts arcs, epsilon arcs included, and longer paths are left out without a
  // message. A row with a longer rule needs a higher limit here.
  EXPECT_EQ(paths_of(prefilter(builder, GetParam().rule), 12), GetParam().expected);
}

using Op = RuleOperator;

// An expected {""} means that the network accepts the empty sequence, which differs from an empty
// set, where nothing is accepted. In the row that keeps the alternative, token 5 is already
// required, but token 6 is not, so both branches stay and give "t5 t5" and "t5 t6". In the
// reordered row token 7 has a single arc and the group has two, so token 7 moves to the front: "t7
// t5", "t7 t6". The row names become part of the test names, so they must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, PrefilterLanguageTest,
    ::testing::Values(
        // The second requirement of A becomes epsilon; the chain is kept in visiting order.
        PrefilterCase{"RepeatedTokenRequiredOnce", rule_of({tok(5), tok(6), tok(5)}),
                      {"t5 t6"}},
        PrefilterCase{"AlternativeKeptWhileOneMemberIsNotRequired",
                      rule_of({tok(5), group({tok(5), op(Op::alternative), tok(6)})}),
                      {"t5 t5", "t5 t6"}},
        PrefilterCase{"AlternativeDroppedWhenEveryMemberIsRequired",
                      rule_of({tok(5), tok(6), group({tok(5), op(Op::alternative), tok(6)})}),
                      {"t5 t6"}},
        // A chain starts with the states that have fewest alternatives.
        PrefilterCase{"ChainReorderedByAlternatives",
                      rule_of({group({tok(5), op(Op::alternative), tok(6)}), tok(7)}),
                      {"t7 t5", "t7 t6"}},
        PrefilterCase{"BranchingNetworkNotReordered",
                      rule_of({group({tok(6), tok(7), op(Op::alternative), tok(8)}), tok(5)}),
                      {"t6 t7 t5", "t8 t5"}},
        PrefilterCase{"EverythingOptionalGivesNoArcs",
                      rule_of({tok(5, "?"), any_tok(), tok(6, "*"), tok(7, "0,3"),
                               group({tok(8)}, "*"), group({tok(9)}, "0"),
                               group({tok(10)}, "", true), op(Op::any_skip)}),
                      {""}},
        PrefilterCase{"PlusKeepsOneArc",
                      rule_of({tok(5, "+", {"cap"}), group({tok(6), tok(7)}, "+")}),
                      {"t5 t6 t7"}},
        PrefilterCase{"RepetitionFromOneCollapses", rule_of({group({tok(6), tok(7)}, "1,2")}),
                      {"t6 t7"}},
        PrefilterCase{"AnyTokenWithClosureDropped", rule_of({any_tok("+"), tok(5)}), {"t5"}},
        PrefilterCase{"NegatedGroupDroppedWhateverItsClosure",
                      rule_of({tok(5), group({tok(6)}, "+", true)}), {"t5"}},
        PrefilterCase{"ConceptsWithoutEndsOrAttributes",
                      rule_of({con(3, {{"k", "v"}}, {tok(5)}), con(4, {{"a", "b"}})}),
                      {"c3 t5 c4"}},
        PrefilterCase{"CapturesPushNothing", rule_of({cap(2, {tok(5), cap(3, {tok(6)})})}),
                      {"t5 t6"}},
        PrefilterCase{"SkipOperatorsPushNothing",
                      rule_of({tok(5), op(Op::skip), tok(6), op(Op::shortest_skip), tok(7),
                               op(Op::any_skip), tok(8)}),
                      {"t5 t6 t7 t8"}}),
    [](const ::testing::TestParamInfo<PrefilterCase>& info) { return info.param.name; });

// What the pass itself pushes, before optimize_bitset shrinks it.
TEST(PrefilterTest, PassKeepsRepetitionCountsOnly) {
  // Counts are written out for groups but not for tokens: a group with "2" gives "t6 t6", while a
  // token with "2" gives a single t5. A "+" adds no second copy in either case, and the two
  // anchors of a concept leave no trace. The first row still has both lengths here; after the
  // shrinking step only "t6 t7" is left of it.
  const std::pair<Rule, Paths> cases[] = {
      {rule_of({group({tok(6), tok(7)}, "1,2")}), {"t6 t7", "t6 t7 t6 t7"}},
      {rule_of({group({tok(6)}, "2")}), {"t6 t6"}},
      {rule_of({group({tok(6)}, "+"), tok(5, "2")}), {"t6 t5"}},
      {rule_of({con(3, {}, {tok(5, "+")}, true, true)}), {"c3 t5"}},
  };
  for (const auto& [rule, expected] : cases) {
    auto builder = std::make_shared<tlex::Builder>();
    ResultStore store;
    builder->open_rule();
    // The pass is driven by hand in place of make_bitset_fst, so the rule has to be opened before
    // it and closed after it. The visitor picks the pass's overload by the kind of node each item
    // holds.
    const ast::Visitor<detail::PushRuleBitsetFST> pass{detail::PushRuleBitsetFST(builder, store)};
    for (const auto& item : rule.capture.items) pass(item);
    builder->close_rule();
    // The longest expected sequence has four labels, so a limit of 6 leaves room for two epsilon
    // arcs.
    EXPECT_EQ(paths_of(*builder->build(true), 6), expected);
  }
}

TEST(PrefilterTest, UnorderedGroupsKeepEveryOrderUntilRequirementsMeet) {
  // Each order's second item is a single requirement; the two first items then become
  // epsilons, which leaves either item enough.
  auto builder = std::make_shared<tlex::Builder>();
  const Rule rule = rule_of({group({tok(5), op(Op::unordered_adjacent), tok(6)})});
  // The order 5 6 keeps only t6 and the order 6 5 keeps only t5. The filter is thus looser than
  // the rule, which needs both tokens.
  EXPECT_EQ(paths_of(prefilter(builder, rule), 6), (Paths{"t5", "t6"}));
}

// The value 8 is not a known operator. The lowering pass throws on it, but this pass pushes
// nothing for it and goes on, so only token 5 is left.
TEST(PrefilterTest, NoUnknownOperatorThrows) {
  auto builder = std::make_shared<tlex::Builder>();
  EXPECT_EQ(paths_of(prefilter(builder, rule_of({tok(5), op(static_cast<Op::Type>(8))})), 4),
            (Paths{"t5"}));
}

TEST(PrefilterTest, StoredFormAfterLabelReplacement) {
  auto builder = std::make_shared<tlex::Builder>();
  ResultStore store;
  // Reordered: the chain was pushed with symbol indexes on both sides.
  make_bitset_fst(builder, store,
                  rule_of({group({tok(5), op(Op::alternative), con(6)}), tok(7)}));
  const fst::StdVectorFst* network = builder->build(true);
  // The returned set holds the numbers written on the arcs: 0x10000005, 0x20000006 and 0x10000007.
  // The network is changed in place although the pointer is const.
  EXPECT_EQ(replace_rule_ids(*network),
            (std::set<unsigned>{kToken | 5, kConcept | 6, kToken | 7}));
  // From here the labels must be read in numeric mode, because an arc now carries the number
  // itself and no longer an index into the symbol table. Token 7 comes first, as it has fewer
  // alternatives than the group.
  EXPECT_EQ(paths_of(*network, 4, true), (Paths{"t7 t5", "t7 c6"}));
  // No output is 0, the index of "eps", since the reordered chain has a real symbol on the output
  // side of each arc.
  EXPECT_EQ(output_labels(*network).count(0), 0u);

  // Not reordered: outputs stay "eps".
  auto branching = std::make_shared<tlex::Builder>();
  // The branch with two tokens in a row means that the network is not a simple chain, so it keeps
  // its order and its epsilon outputs.
  make_bitset_fst(branching, store,
                  rule_of({group({tok(5), tok(6), op(Op::alternative), tok(7)})}));
  network = branching->build(true);
  replace_rule_ids(*network);
  EXPECT_EQ(paths_of(*network, 4, true), (Paths{"t5 t6", "t7"}));
  EXPECT_EQ(output_labels(*network), (std::set<int>{0}));
}

// The expected labels are a vector, unlike the sets above, so their order and any duplicates
// matter to the comparison.
struct TopLevelCase {
  const char* name;
  Rule rule;
  std::vector<unsigned> expected;
};

void PrintTo(const TopLevelCase& c, std::ostream* os) { *os << c.name; }

class TopLevelLabelsTest : public ::testing::TestWithParam<TopLevelCase> {};

TEST_P(TopLevelLabelsTest, Labels) {
  ResultStore store;
  EXPECT_EQ(toplevel_arcs_fst(store, GetParam().rule), GetParam().expected);
}

// Labels come from whatever can begin a match, so optional items add the label of the item behind
// them: "5? 6" gives 5 and 6, but "5+ 6" gives only 5. A reachable any-token takes the place of
// the whole list, as with an optional any-token before token 5, where kAny stands alone. A
// reachable negation empties the list instead. A concept with nested items gives its own label and
// not those of its items.
INSTANTIATE_TEST_SUITE_P(
    Rules, TopLevelLabelsTest,
    ::testing::Values(
        TopLevelCase{"FirstToken", rule_of({tok(5), tok(6)}), {kToken | 5}},
        TopLevelCase{"Alternatives",
                     rule_of({group({tok(5), op(Op::alternative), con(3)}), tok(6)}),
                     {kToken | 5, kConcept | 3}},
        TopLevelCase{"NegationAtTheStartEmptiesTheList",
                     rule_of({group({tok(6)}, "", true), tok(5)}), {}},
        TopLevelCase{"NegationBesideAnOptionalGroupEmptiesTheList",
                     rule_of({group({tok(5)}, "?"), group({tok(6)}, "", true), tok(7)}), {}},
        TopLevelCase{"NegationLaterIsNotRead", rule_of({tok(5), group({tok(6)}, "", true)}),
                     {kToken | 5}},
        TopLevelCase{"LeadingAnyToken", rule_of({any_tok(), tok(5)}), {kAny}},
        TopLevelCase{"OptionalAnyTokenBesideAToken",
                     rule_of({group({any_tok()}, "?"), tok(5)}), {kAny}},
        TopLevelCase{"AnySkipFirst", rule_of({op(Op::any_skip), tok(5)}), {kToken | 5}},
        TopLevelCase{"ConceptWithNestedItems", rule_of({con(3, {}, {tok(5)}), tok(6)}),
                     {kConcept | 3}},
        TopLevelCase{"NestedCapture", rule_of({cap(2, {tok(5)}), tok(6)}), {kToken | 5}},
        // An optional token may begin a match, on its own as in an optional group.
        TopLevelCase{"OptionalToken", rule_of({tok(5, "?"), tok(6)}), {kToken | 5, kToken | 6}},
        TopLevelCase{"TokenRepeatedFromZero", rule_of({tok(5, "*"), tok(6)}),
                     {kToken | 5, kToken | 6}},
        TopLevelCase{"OptionalGroup", rule_of({group({tok(5)}, "?"), tok(6)}),
                     {kToken | 5, kToken | 6}},
        TopLevelCase{"GroupRepeatedFromZero", rule_of({group({tok(5)}, "0,2"), tok(6)}),
                     {kToken | 5, kToken | 6}},
        TopLevelCase{"GroupRepeatedFromOne", rule_of({group({tok(5)}, "+"), tok(6)}),
                     {kToken | 5}},
        TopLevelCase{"GroupRepeatedTwiceOrMore", rule_of({group({tok(5)}, "2,3"), tok(6)}),
                     {kToken | 5}},
        TopLevelCase{"TokenPlus", rule_of({tok(5, "+"), tok(6)}), {kToken | 5}},
        TopLevelCase{"NothingRequired", rule_of({tok(5, "*")}), {kToken | 5}}),
    [](const ::testing::TestParamInfo<TopLevelCase>& info) { return info.param.name; });

// The three arcs form a chain, so only the first leaves the start state. Had the search gone
// further, the negation arc would have emptied the list or the any-token arc would have replaced
// it.
TEST(TopLevelLabelsTest, OnlyTheStartStateIsRead) {
  auto builder = std::make_shared<tlex::Builder>();
  builder->open_rule();
  builder->pushArc("0x10000005", "eps");
  builder->pushArc("0xc0000000", "eps");
  builder->pushArc("0x90000000", "eps");
  builder->close_rule();
  std::vector<unsigned> labels;
  // The labels are added to the caller's vector, which starts empty, and the rule is closed before
  // the call.
  top_arcs::collect_toplevel_arcs(builder, labels);
  EXPECT_EQ(labels, (std::vector<unsigned>{kToken | 5}));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
