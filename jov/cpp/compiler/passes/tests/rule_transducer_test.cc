// Tests of the rule transducer: the input sequences each built rule accepts, the one change the
// lowering makes to the tree, and its errors.
#include "compiler/passes/rule_transducer.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/passes/rule_labels.h"
#include "compiler/passes/tests/rule_networks.h"
#include "core-tlex/builder.h"
#include "util/exception.h"

namespace jov {
namespace compiler {
namespace {

using namespace testing;
using detail::push_ast_rule;

// Lowers hand-made rule trees to networks and checks the input sequences each network accepts, the
// attribute pair that lowering adds to the tree, and what happens when a push fails. The table
// tests go through lower, which builds one network in a new builder and returns its paths as short
// strings. The later tests call push_ast_rule or the pass directly, because they look at the tree,
// the symbol table or the builder's stack. The last two cover the small helpers for any-tokens and
// row keys.
constexpr char kShortest[] = "@match=\"shortest\"";

// The rule is taken by non-const reference because lowering can add a pair to its captures. The
// network belongs to the local builder, so its paths are turned into strings before the function
// returns.
Paths lower(Rule& rule, size_t max_arcs) {
  auto builder = std::make_shared<tlex::Builder>();
  ResultStore store;
  const fst::StdVectorFst* network = push_ast_rule(builder, store, rule);
  // The pass returns the builder's own network and not a copy, so the pointer is good only as long
  // as the builder is.
  EXPECT_EQ(network, builder->current->network.get());
  // The rule is written on the input side only: each arc has "eps", index 0, as its output.
  EXPECT_EQ(output_labels(*network), (std::set<int>{0}));
  return paths_of(*network, max_arcs);
}

struct LoweringCase {
  const char* name;
  Rule rule;
  // The limit counts arcs, and it also cuts endless repetitions down to a finite set. With 8, the
  // row for token 5 with "*" and two properties allows two rounds: one arc for <1, three for each
  // round and one for >1. A third round would need 11 arcs and is not listed.
  size_t max_arcs;
  Paths expected;
};

void PrintTo(const LoweringCase& c, std::ostream* os) { *os << c.name; }

class LoweringTest : public ::testing::TestWithParam<LoweringCase> {};

TEST_P(LoweringTest, AcceptedSequences) {
  // The row is copied because GetParam returns a const reference and lowering writes to the tree.
  Rule rule = GetParam().rule;
  EXPECT_EQ(lower(rule, GetParam().max_arcs), GetParam().expected);
}

// A std::string is needed because two character arrays cannot be joined with +. Where the pair
// follows other attributes, substr(1) drops the leading @, as the joined text has only one.
const std::string S = kShortest;

// The skip and the shortest skip both push "..", but only the shortest skip marks a capture, and
// it marks the nearest one, looking through plain groups. The mark comes after the capture's end
// label, since capture attributes follow it. A negated group gives two branches after "!": its
// items between "!m" and "!e", or "!c" alone. A nested concept allows any tokens on each side that
// has no anchor; with a limit of 6 only one of them fits, because "<1 c3( _ t5 _ )c3 >1" takes 7
// arcs.
INSTANTIATE_TEST_SUITE_P(
    Rules, LoweringTest,
    ::testing::Values(
        LoweringCase{"EmptyRule", rule_of({}), 4, {"<1 >1"}},
        // token (property nf), ".?", token with "+": the capture gets match="shortest" last.
        LoweringCase{"ShortestMatchExample",
                     rule_of({tok(5, "", {"nf"}), op(RuleOperator::shortest_skip), tok(6, "+")}),
                     8,
                     {"<1 t5 +nf .. t6 >1 " + S, "<1 t5 +nf .. t6 t6 >1 " + S}},
        LoweringCase{"ShortestMatchMarksOnlyTheNestedCapture",
                     rule_of({tok(5), cap(2, {tok(6), op(RuleOperator::shortest_skip), tok(7)})}),
                     9,
                     {"<1 t5 <2 t6 .. t7 >2 " + S + " >1"}},
        LoweringCase{"ShortestMatchInAPlainGroupMarksTheEnclosingCapture",
                     rule_of({group({tok(5), op(RuleOperator::shortest_skip), tok(6)})}), 9,
                     {"<1 t5 .. t6 >1 " + S}},
        LoweringCase{"ShortestMatchJoinsTheCaptureAttributes",
                     rule_of({tok(5), op(RuleOperator::shortest_skip), tok(6)}, {{"k", "\"v\""}}),
                     9, {"<1 t5 .. t6 >1 @k=\"v\";" + S.substr(1)}},
        LoweringCase{"SkipMarksNothing", rule_of({tok(5), op(RuleOperator::skip), tok(6)}), 9,
                     {"<1 t5 .. t6 >1"}},
        LoweringCase{"SequenceOperatorPushesNothing",
                     rule_of({tok(5), op(RuleOperator::sequence), tok(6)}), 9, {"<1 t5 t6 >1"}},
        LoweringCase{"CaptureAttributes",
                     rule_of({cap(2, {tok(5)}, {{"a", "1"}, {"b", "\"x y\""}})}), 9,
                     {"<1 <2 t5 >2 @a=1;b=\"x y\" >1"}},
        LoweringCase{"TokenClosureRepeatsItsPropertiesInOrder",
                     rule_of({tok(5, "*", {"zeta", "alpha"})}), 8,
                     {"<1 >1", "<1 t5 +alpha +zeta >1", "<1 t5 +alpha +zeta t5 +alpha +zeta >1"}},
        LoweringCase{"TokenRepetitionCount", rule_of({tok(5, "1,2")}), 9,
                     {"<1 t5 >1", "<1 t5 t5 >1"}},
        LoweringCase{"AnyToken", rule_of({any_tok()}), 6, {"<1 _ >1"}},
        LoweringCase{"AnyTokenWithClosure", rule_of({any_tok("?")}), 6, {"<1 >1", "<1 _ >1"}},
        LoweringCase{"PlainConcept", rule_of({con(3)}), 6, {"<1 c3 >1"}},
        LoweringCase{"ConceptAttributes", rule_of({con(3, {{"gender", "m"}, {"type", "x"}})}), 6,
                     {"<1 c3 [gender=m;type=x] >1"}},
        LoweringCase{"NestedConceptGetsAnyGroupsAroundItsItems",
                     rule_of({con(3, {}, {tok(5)})}), 6,
                     {"<1 c3( t5 )c3 >1", "<1 c3( _ t5 )c3 >1", "<1 c3( t5 _ )c3 >1"}},
        LoweringCase{"NestedConceptAnchoredAtItsStart",
                     rule_of({con(3, {{"k", "v"}}, {tok(5)}, true, false)}), 7,
                     {"<1 c3( [k=v] t5 )c3 >1", "<1 c3( [k=v] t5 _ )c3 >1"}},
        LoweringCase{"NestedConceptAnchoredAtItsEnd",
                     rule_of({con(3, {}, {tok(5)}, false, true)}), 6,
                     {"<1 c3( t5 )c3 >1", "<1 c3( _ t5 )c3 >1"}},
        LoweringCase{"NestedConceptAnchoredAtBothEnds",
                     rule_of({con(3, {}, {tok(5)}, true, true)}), 8, {"<1 c3( t5 )c3 >1"}},
        LoweringCase{"GroupClosure", rule_of({group({tok(5), tok(6)}, "?")}), 8,
                     {"<1 >1", "<1 t5 t6 >1"}},
        LoweringCase{"Alternatives",
                     rule_of({group({tok(5), op(RuleOperator::alternative), tok(6)})}), 8,
                     {"<1 t5 >1", "<1 t6 >1"}},
        LoweringCase{"NegatedGroup", rule_of({tok(5), group({tok(6)}, "", true)}), 8,
                     {"<1 t5 ! !m t6 !e >1", "<1 t5 ! !c >1"}},
        LoweringCase{"NegatedGroupIgnoresItsClosure",
                     rule_of({tok(5), group({tok(6)}, "+", true)}), 12,
                     {"<1 t5 ! !m t6 !e >1", "<1 t5 ! !c >1"}},
        LoweringCase{"UnorderedAdjacent",
                     rule_of({group({tok(5), op(RuleOperator::unordered_adjacent), tok(6)})}), 8,
                     {"<1 t5 t6 >1", "<1 t6 t5 >1"}},
        LoweringCase{"UnorderedShortest",
                     rule_of({group({tok(5), op(RuleOperator::unordered_shortest), tok(6)})}), 8,
                     {"<1 t5 .. t6 >1", "<1 t6 .. t5 >1"}},
        LoweringCase{"UnorderedLongest",
                     rule_of({group({tok(5), op(RuleOperator::unordered_longest), tok(6)})}), 5,
                     {"<1 t5 t6 >1", "<1 t6 t5 >1", "<1 t5 _ t6 >1", "<1 t6 _ t5 >1"}},
        LoweringCase{"AnySkip", rule_of({tok(5), op(RuleOperator::any_skip), tok(6)}), 5,
                     {"<1 t5 t6 >1", "<1 t5 _ t6 >1"}}),
    [](const ::testing::TestParamInfo<LoweringCase>& info) { return info.param.name; });

TEST(PushRuleFstTest, ShortestMatchPairIsAppendedToTheTreeOnce) {
  Rule rule = rule_of({cap(2, {tok(5), op(RuleOperator::shortest_skip), tok(6)}),
                       op(RuleOperator::shortest_skip), tok(7)});
  // Only the change to the tree matters here, so the limit is 0 and the returned paths are
  // ignored.
  lower(rule, 0);
  const PairList expected = {{"match", "\"shortest\""}};
  EXPECT_EQ(rule.capture.annotation.attributes(), expected);
  // The nested capture has its own shortest skip and gets its own pair. It does not add a second
  // one to the outer capture, which is marked by the operator beside it.
  const auto& nested = boost::get<RuleCapture>(rule.capture.items[0]);
  EXPECT_EQ(nested.annotation.attributes(), expected);
  // The quotes are part of the value: eight letters and two quotes make 10.
  EXPECT_EQ(expected[0].second.size(), 10u);
}

// Concepts 3 and 4 have the same attribute text and concept 5 has another, so three attribute arcs
// use two symbols.
TEST(PushRuleFstTest, SharedAttributeTextsShareOneSymbol) {
  Rule rule = rule_of({con(3, {{"k", "v"}}), con(4, {{"k", "v"}}), con(5, {{"k", "w"}})});
  auto builder = std::make_shared<tlex::Builder>();
  ResultStore store;
  const fst::StdVectorFst* network = push_ast_rule(builder, store, rule);
  std::set<int> attribute_labels;
  // The labels have not been replaced yet, so an input label is still an index into the symbol
  // table, and two arcs with one index share one symbol.
  for (int state = 0; state < network->NumStates(); ++state) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(*network, state); !arcs.Done(); arcs.Next()) {
      // A result of 0 from rfind with start position 0 means that the text begins with the prefix.
      if (network->InputSymbols()->Find(arcs.Value().ilabel).rfind("0x50000000@", 0) == 0) {
        attribute_labels.insert(arcs.Value().ilabel);
      }
    }
  }
  EXPECT_EQ(attribute_labels.size(), 2u);
}

TEST(PushRuleFstTest, UnknownOperatorKindThrows) {
  // One value lies above the known kinds and one below zero, so a check of the upper bound alone
  // would not pass.
  for (const auto kind : {8, -1}) {
    Rule rule = rule_of({tok(5), op(static_cast<RuleOperator::Type>(kind))});
    // Each kind gets a new builder, because the exception leaves the rule open in the old one.
    auto builder = std::make_shared<tlex::Builder>();
    ResultStore store;
    try {
      push_ast_rule(builder, store, rule);
      // The failure is recorded without ending the test, so the other kind is still tried. The try
      // block is used in place of EXPECT_THROW to compare the message, which ends in the number,
      // as in "[8]" or "[-1]".
      ADD_FAILURE() << "no exception for kind " << kind;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Norvikian Parser: invalid operator.[" + std::to_string(kind) + "]");
    }
  }
}

// The nesting depth of the builder's current item, and whether it continues after a group.
std::pair<int, bool> position(const tlex::Builder& builder) {
  // Walking from the current item through its parents gives the depth, and the current item itself
  // counts as one. The current item must not be null, since its flag is read after the loop.
  int levels = 0;
  for (const tlex::stack_item* item = builder.current; item != nullptr; item = item->parent) {
    ++levels;
  }
  return {levels, builder.current->concat_group};
}

TEST(PushRuleFstTest, TokenClosureGroupIsClosedWhenAPushThrows) {
  ResultStore store;
  // This builder takes the same token without an error and shows the position a closed group
  // leaves behind, so the test needs no fixed depth.
  auto pushed = std::make_shared<tlex::Builder>();
  pushed->open_rule();
  detail::PushRuleFst(pushed, store).enter(tok(5, "+"));

  auto failed = std::make_shared<tlex::Builder>();
  failed->open_rule();
  // Read-only tables reject the token's symbol after its group was opened.
  failed->set_read_only_tables(true);
  const detail::PushRuleFst pass(failed, store);
  // The token's "+" opens a group before the symbol is added, so the exception comes while that
  // group is open.
  EXPECT_THROW(pass.enter(tok(5, "+")), std::exception);
  // Equal depth and flag mean that the group was closed on the way out. A group left open would
  // put later arcs one level too deep.
  EXPECT_EQ(position(*failed), position(*pushed));
  // Without a closure there is no group to close.
  const tlex::stack_item* before = failed->current;
  EXPECT_THROW(pass.enter(tok(6)), std::exception);
  // The same item is current, so nothing was opened or closed for a token without a closure.
  EXPECT_EQ(failed->current, before);
}

TEST(RuleLabelsTest, AnyTokenNamesNothingToMatch) {
  EXPECT_TRUE(detail::is_any_token(any_tok()));
  RuleToken repeated = any_tok("+");
  // Neither a closure nor an identifier gives the token something to match, so it remains an
  // any-token.
  repeated.id = 9;
  EXPECT_TRUE(detail::is_any_token(repeated));
  // Each call starts from a new any-token and changes one field, so a failing line points to the
  // field that was not looked at.
  const auto with = [](auto change) {
    RuleToken token = any_tok();
    change(token);
    return detail::is_any_token(token);
  };
  // A literal that is set but empty differs from one that is not set: being present is what
  // counts, not its length.
  EXPECT_FALSE(with([](RuleToken& t) { t.literal = std::string(); }));
  EXPECT_FALSE(with([](RuleToken& t) { t.stem = std::string("go"); }));
  EXPECT_FALSE(with([](RuleToken& t) { t.pos = std::string("Nn"); }));
  EXPECT_FALSE(with([](RuleToken& t) { t.properties.insert("cap"); }));
  EXPECT_FALSE(with([](RuleToken& t) { t.components.insert("x"); }));
  EXPECT_FALSE(with([](RuleToken& t) { t.head = std::string("h"); }));
  // A minimum length alone, with no maximum, is already a condition on the token.
  EXPECT_FALSE(with([](RuleToken& t) { t.length = RuleToken::Length{2, boost::none}; }));
}

TEST(RuleLabelsTest, RowKeysDifferOnlyInThePrefix) {
  const Rule rule = rule_of({tok(5)});
  // The key is the prefix followed by the given text as it stands, with the colon and the space
  // kept. The two prefixes keep the two keys of one rule apart.
  EXPECT_EQ(detail::get_rule_uuid("rule_", "rule:a b", rule), "rule_rule:a b");
  EXPECT_EQ(detail::get_rule_uuid("bitset_", "rule:a b", rule), "bitset_rule:a b");
}

}  // namespace
}  // namespace compiler
}  // namespace jov
