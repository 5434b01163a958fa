// Tests of the lint warnings: the "on" suggestion (code 4) and the or-list suggestion (code 8),
// with their exact texts.
#include "compiler/passes/rule_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/frontend/tests/bound_build.h"
#include "compiler/passes/tests/rule_networks.h"

namespace jov {
namespace compiler {
namespace warnings {
namespace {

using namespace compiler::testing;

// Takes the rule by value and hands the changed copy back, so a case can wrap `rule_of(...)` in
// place and replace the name the rule got there.
Rule named(Rule rule, const std::string& uri) {
  rule.capture.annotation.uri() = uri;
  return rule;
}

// Copied into the groups below. It has to stay above `three_stems`, which reads it while this
// file's globals are initialised in order of definition.
const RuleOperator bar = op(RuleOperator::alternative);

// Compared character for character, the leading space and the two spaces after the colon included.
// `concept3` comes from `con(3)`, and `R` is the name a rule has unless `named` replaces it.
const std::string kOnR = " Use a 'on' statement:  'on concept3:{ map = [ R ]};'";
// Differs from `kLiterals` only in its quotes, single for stems and double for literals, so a case
// also pins which of the two kinds was recognised.
const std::string kStems =
    " Try reducing the or statement in the literal or stem. ex: '(w1|w2|w3)' instead of "
    "('w1'|'w2'|'w3')";
const std::string kLiterals =
    " Try reducing the or statement in the literal or stem. ex: \"(w1|w2|w3)\" instead of "
    "(\"w1\"|\"w2\"|\"w3\")";

// Filled by position in the table below, so a reordered or inserted field changes what every row
// means. An empty `expected` demands that nothing is reported.
struct WarningCase {
  const char* name;
  Rule rule;
  // One entry is enough to silence code 4 for a lone concept, while code 8 is still reported with
  // it.
  std::vector<std::string> namespaces;
  // (message, code) in reporting order.
  std::vector<std::pair<std::string, std::uint32_t>> expected;
};

// Found by googletest through argument-dependent lookup, so it must stay in the namespace of
// `WarningCase`. Without it a failure would dump the object's bytes.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class LintTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(LintTest, Warnings) {
  // Must exist before the call: `check_for_warning` is given no place to report to, and its output
  // is read back from this object's sinks.
  BoundBuild build;
  check_for_warning(GetParam().rule, GetParam().namespaces);
  std::vector<DiagnosticsInfo> expected;
  for (const auto& [message, code] : GetParam().expected) {
    // Each warning is expected at the rule's own line, whichever nested group caused it.
    expected.emplace_back(DiagnosticsInfo::warning, GetParam().rule.line, 0, message, code);
  }
  // A rule without warnings may leave no entry for the file, which counts as an empty list. Whole
  // vectors are compared, so order, number and repeats matter.
  const auto found = build.sinks().find("rules.nvk");
  EXPECT_EQ(found == build.sinks().end() ? std::vector<DiagnosticsInfo>() : found->second,
            expected);
}

// The shortest list that the cases show being reported: three stems give code 8, two give nothing.
const RuleGroup three_stems = group({stem("a"), bar, stem("b"), bar, stem("c")});

// Rows mostly vary a reported rule by one trait. Totals alone do not decide: `a | | b c` has three
// stems and two operators like `three_stems`, yet gets no advice. The names become test names, so
// they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, LintTest,
    ::testing::Values(
        WarningCase{"SingleConcept", rule_of({con(3)}), {}, {{kOnR, 4}}},
        WarningCase{"SingleConceptInANamespace", rule_of({con(3)}), {"ns"}, {}},
        WarningCase{"UnnamedRule", named(rule_of({con(3)}), "$123"), {}, {}},
        WarningCase{"NamedNestedCaptureOfAnUnnamedRule",
                    named(rule_of({cap(2, {con(3)}, {}, "Inner")}), "$123"),
                    {},
                    {{" Use a 'on' statement:  'on concept3:{ map = [ Inner ]};'", 4}}},
        // The rewrite would drop the condition: no advice.
        WarningCase{"ConceptWithAnAttributeCondition",
                    rule_of({con(3, {{"country", "\"Norway\""}})}), {}, {}},
        WarningCase{"CaptureAttributesAreKeptInTheAdvice",
                    rule_of({con(3)}, {{"kind", "\"town\""}, {"n", "2"}}),
                    {},
                    {{" Use a 'on' statement:  'on concept3:{ map = [ R@(kind=\"town\", n=2) ]};'",
                      4}}},
        WarningCase{"TwoNamedCaptures", rule_of({cap(2, {con(3)}, {}, "Inner")}), {}, {}},
        WarningCase{"ConceptWithNestedItemsWeighsTwo", rule_of({con(3, {}, {tok(5)})}), {}, {}},
        WarningCase{"ConceptAndToken", rule_of({con(3), tok(5)}), {}, {}},
        WarningCase{"ConceptInBrackets", rule_of({group({con(3)})}), {}, {}},
        WarningCase{"ThreeStems", rule_of({three_stems}), {}, {{kStems, 8}}},
        WarningCase{"ThreeLiterals",
                    rule_of({group({literal("a"), bar, literal("b"), bar, literal("c")})}),
                    {},
                    {{kLiterals, 8}}},
        WarningCase{"StemAndLiteralOnTheFirstTokenCountsAsStem",
                    rule_of({group({[] {
                                    // Carries both a stem and a literal; the stem decides the
                                    // wording, so `kStems` is expected.
                                    RuleToken t = stem("a");
                                    t.literal = "A";
                                    return t;
                                  }(),
                                  bar, stem("b"), bar, stem("c")})}),
                    {},
                    {{kStems, 8}}},
        WarningCase{"TwoStems", rule_of({group({stem("a"), bar, stem("b")})}), {}, {}},
        WarningCase{"OneStemWithAPartOfSpeech",
                    rule_of({group({stem("a"), bar,
                                  [] {
                                    // A part of speech on the middle token alone is enough to
                                    // withhold the advice.
                                    RuleToken t = stem("b");
                                    t.pos = "Nn";
                                    return t;
                                  }(),
                                  bar, stem("c")})}),
                    {},
                    {}},
        WarningCase{"FirstTokenWithAProperty",
                    rule_of({group({[] {
                                    // Here the extra condition sits on the first token, and the
                                    // two bare stems after it do not bring the advice back.
                                    RuleToken t = stem("a");
                                    t.properties.insert("cap");
                                    return t;
                                  }(),
                                  bar, stem("b"), bar, stem("c")})}),
                    {},
                    {}},
        WarningCase{"LiteralAmongStems",
                    rule_of({group({stem("a"), bar, literal("b"), bar, stem("c")})}), {}, {}},
        WarningCase{"StemAmongLiterals",
                    rule_of({group({literal("a"), bar, literal("b"), bar, stem("c")})}), {}, {}},
        WarningCase{"SequenceOperatorsCountToo",
                    rule_of({group({stem("a"), op(RuleOperator::sequence), stem("b"),
                                  op(RuleOperator::sequence), stem("c")})}),
                    {},
                    {{kStems, 8}}},
        WarningCase{"TokensAfterTwoOperatorsAreIgnored",
                    rule_of({group({stem("a"), bar, bar, stem("b"), stem("c")})}), {}, {}},
        WarningCase{"TokensWithoutWords",
                    rule_of({group({any_tok(), bar, any_tok(), bar, any_tok()})}), {}, {}},
        WarningCase{"EachQualifyingGroup",
                    rule_of({three_stems, group({literal("a"), bar, literal("b"), bar, literal("c")})}),
                    {},
                    {{kStems, 8}, {kLiterals, 8}}},
        WarningCase{"NestedGroupsAreCheckedToo", rule_of({group({three_stems}, "?")}), {},
                    {{kStems, 8}}},
        WarningCase{"MembersInsideCapturesAndConcepts",
                    rule_of({group({cap(2, {stem("a"), bar}, {}, "$1"), stem("b"), bar,
                                  con(3, {}, {stem("c")})})}),
                    {"ns"},
                    {{kStems, 8}}}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return info.param.name; });

TEST(LintTest, MaskedCodesAreDropped) {
  BoundBuild build;
  // Codes are used directly as bits: 4 | 8 is 12, so the complement clears bits 2 and 3 and leaves
  // the others set. It has to be assigned before the checks run.
  build.blackboard().error_code_mask = ~std::uint64_t{4 | 8};
  // This rule and the next are both reported in the table above, so silence here can only come
  // from the mask.
  check_for_warning(rule_of({con(3)}), {});
  check_for_warning(rule_of({three_stems}), {});
  // `count` is asked first because `at` throws when the file has no entry; a missing entry and an
  // empty one both pass.
  EXPECT_EQ(build.sinks().count("rules.nvk") == 0 ? 0u : build.sinks().at("rules.nvk").size(),
            0u);
}

}  // namespace
}  // namespace warnings
}  // namespace compiler
}  // namespace jov
