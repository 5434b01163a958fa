// Tests of the matcher type, its names and the identifier list of a rule.
#include "compiler/passes/rule_specialization.h"

#include <gtest/gtest.h>

#include <vector>

#include "compiler/passes/tests/rule_networks.h"

namespace jov {
namespace compiler {
namespace rule {
namespace specialization {
namespace {

using namespace compiler::testing;

// Checks three things that are read straight from a rule tree, without building a network: the
// matcher type, the name of that type and the flat list of identifiers. The first and last are
// tables of small rules made with the helpers of rule_networks.h, each row compared with one
// expected value. Both tables share the operators gap and seq, which join items in a row. Type 2
// is for plain items in sequence, and one feature beyond that is enough to give type 1.
struct TypeCase {
  const char* name;
  Rule rule;
  // The rows use 1 and 2 only, the two numbers that have a name: "FSM" and "FWRD".
  unsigned long type;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class MatcherTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(MatcherTypeTest, Type) {
  EXPECT_EQ(rule_specialization_type(GetParam().rule), GetParam().type);
}

// A gap is allowed in a type 2 rule, except directly before a capture; in the identifier list it
// adds the mark G.
const RuleOperator gap = op(RuleOperator::skip);
// This operator has no effect on the type, and it does not end a pending gap: gap, seq, seq,
// capture still gives type 1. In the identifier list it adds G, as a gap does.
const RuleOperator seq = op(RuleOperator::sequence);

// The last rows follow a pending gap. It starts at a skip operator, outlives sequence operators
// and the end of a capture, and is cleared by a token. So "5 gap (6)" is type 1, while "5 gap 6
// (7)" is type 2, because token 6 stands between the gap and the capture. Closures, groups, nested
// concepts and other operators give type 1 at any depth, even a group around one plain token.
INSTANTIATE_TEST_SUITE_P(
    Rules, MatcherTypeTest,
    ::testing::Values(
        TypeCase{"Empty", rule_of({}), 2},
        TypeCase{"TokensJoinedByGaps", rule_of({tok(5), gap, seq, con(3), gap, tok(6)}), 2},
        TypeCase{"TokenClosure", rule_of({tok(5), tok(6, "?")}), 1},
        TypeCase{"TokenClosureInsideACapture", rule_of({cap(2, {tok(5, "*")})}), 1},
        TypeCase{"RepetitionCount", rule_of({tok(5, "2,3")}), 1},
        TypeCase{"NestedConcept", rule_of({con(3, {}, {tok(5)})}), 1},
        TypeCase{"PlainConceptWithAttributes", rule_of({con(3, {{"k", "v"}})}), 2},
        TypeCase{"GroupOfOnePlainToken", rule_of({group({tok(5)})}), 1},
        TypeCase{"NegatedGroup", rule_of({tok(5), group({tok(6)}, "", true)}), 1},
        TypeCase{"Alternative", rule_of({tok(5), op(RuleOperator::alternative), tok(6)}), 1},
        TypeCase{"UnorderedAdjacent", rule_of({tok(5), op(RuleOperator::unordered_adjacent)}), 1},
        TypeCase{"UnorderedShortest", rule_of({tok(5), op(RuleOperator::unordered_shortest)}), 1},
        TypeCase{"UnorderedLongest", rule_of({tok(5), op(RuleOperator::unordered_longest)}), 1},
        TypeCase{"ShortestSkip", rule_of({tok(5), op(RuleOperator::shortest_skip), tok(6)}), 1},
        TypeCase{"AnySkip", rule_of({tok(5), op(RuleOperator::any_skip), tok(6)}), 1},
        TypeCase{"OperatorInsideACapture",
                 rule_of({cap(2, {tok(5), op(RuleOperator::alternative), tok(6)})}), 1},
        TypeCase{"CaptureAfterAToken", rule_of({tok(5), cap(2, {tok(6), gap, tok(7)})}), 2},
        TypeCase{"CaptureRightAfterAGap", rule_of({tok(5), gap, cap(2, {tok(6)})}), 1},
        TypeCase{"CaptureAfterAGapAndSequences", rule_of({tok(5), gap, seq, seq, cap(2, {tok(6)})}),
                 1},
        TypeCase{"CaptureEndingInAGapBeforeACapture",
                 rule_of({cap(2, {tok(5), gap}), cap(3, {tok(6)})}), 1},
        TypeCase{"GapBeforeACaptureClearedByAToken",
                 rule_of({tok(5), gap, tok(6), cap(2, {tok(7)})}), 2},
        TypeCase{"NestedCaptureRightAfterAGapInsideACapture",
                 rule_of({cap(2, {tok(5), gap, cap(3, {tok(6)})})}), 1}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST(SpecializationTypeNameTest, NamesOfTheTwoTypes) {
  EXPECT_EQ(specialization_type_name(1), "FSM");
  EXPECT_EQ(specialization_type_name(2), "FWRD");
  // Comparing addresses shows that a reference to the shared constant is returned, not a copy with
  // equal text.
  EXPECT_EQ(&specialization_type_name(1), &RT_FSM_STRING);
  EXPECT_EQ(&specialization_type_name(2), &RT_FORWARD_STRING);
  // The values lie just below and just above the two known types, and at the top of the range.
  for (unsigned long other : {0ul, 3ul, ~0ul}) {
    EXPECT_EQ(&specialization_type_name(other), &RT_EMPTY);
    EXPECT_EQ(specialization_type_name(other), "");
  }
}

struct IdsCase {
  const char* name;
  Rule rule;
  std::vector<std::uint32_t> ids;
};

void PrintTo(const IdsCase& c, std::ostream* os) { *os << c.name; }

class CollectIdsTest : public ::testing::TestWithParam<IdsCase> {};

TEST_P(CollectIdsTest, Ids) {
  const IDCollection ids = collect_ids(GetParam().rule);
  // The identifiers are copied to a plain vector so that order and duplicates are compared and
  // both lists are printed on failure.
  EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), GetParam().ids);
  EXPECT_TRUE(ids.text.empty());
}

// With the top bit set, the mark cannot equal the small identifiers used in the rows.
constexpr std::uint32_t G = 0x80000000u;

// Sequence, skip and any-skip each add a mark, but alternative, shortest-skip and unordered
// operators add none. In the row with gaps, 5 and 6 have G between them, while 7, 8 and 9 follow
// each other directly. The list is made in visiting order, so concept 3 comes before its items 5,
// G and 4.
INSTANTIATE_TEST_SUITE_P(
    Rules, CollectIdsTest,
    ::testing::Values(
        IdsCase{"Empty", rule_of({}), {}},
        IdsCase{"Sequence", rule_of({tok(5), seq, tok(6)}), {5, G, 6}},
        IdsCase{"Alternative", rule_of({tok(5), op(RuleOperator::alternative), tok(6)}), {5, 6}},
        IdsCase{"GapsOfEveryKind",
                rule_of({tok(5), gap, tok(6), op(RuleOperator::any_skip), tok(7),
                         op(RuleOperator::shortest_skip), tok(8),
                         op(RuleOperator::unordered_adjacent), tok(9)}),
                {5, G, 6, G, 7, 8, 9}},
        IdsCase{"ConceptBeforeItsItems",
                rule_of({con(3, {}, {tok(5), seq, con(4)}), tok(6)}), {3, 5, G, 4, 6}},
        IdsCase{"GroupsAndCapturesAddNothingThemselves",
                rule_of({group({tok(5), group({tok(6)}, "", true)}), cap(2, {tok(7)})}), {5, 6, 7}}),
    [](const ::testing::TestParamInfo<IdsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace specialization
}  // namespace rule
}  // namespace compiler
}  // namespace jov
