// Lexicon input normalisation: which lexicons are normalised, the normal forms by stream type,
// raw entries, the warning and the two-pass order.
#include "compiler/frontend/input_stream.h"

#include <gtest/gtest.h>

#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace {

using namespace ast::node;
using testing::BoundBuild;

// Runs lexicons through input_stream::visit and then input_stream::apply and checks the entry
// texts. The first pass leaves the text as written; the second puts the normal forms in place, and
// without the first it changes nothing. The input attribute of each lexicon picks the form. These
// five entries cover capitals, a lone hyphen, an accent, a raw entry and a text that is already
// normal.
const std::vector<std::string> kEntries = {"Big House", "a - b", "Café", "\"\"\"Raw X\"\"\"",
                                           "plain"};

Lexicon lexicon_with(const char* input) {
  Lexicon lexicon;
  lexicon.attributes = {{"other", "x"}};
  if (input != nullptr) {
    lexicon.attributes.emplace_back("input", input);
    // Only the first "input" counts.
    lexicon.attributes.emplace_back("input", "component");
  }
  std::size_t line = 1;
  for (const auto& text : kEntries) {
    LexiconEntry entry;
    entry.text = text;
    entry.location.line = ++line;
    lexicon.entries.push_back(entry);
  }
  return lexicon;
}

std::vector<std::string> texts(const Lexicon& lexicon) {
  std::vector<std::string> out;
  for (const auto& entry : lexicon.entries) out.push_back(entry.text);
  return out;
}

struct StreamCase {
  const char* name;
  const char* input;
  std::vector<std::string> normalized;
  bool warns;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Normalization : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Normalization, ByStreamType) {
  const StreamCase& c = GetParam();
  BoundBuild build;
  Root root;
  root.statements = {lexicon_with(c.input)};
  input_stream::visit(build.blackboard(), root);
  const Lexicon& visited = boost::get<Lexicon>(root.statements[0]);
  EXPECT_EQ(texts(visited), kEntries) << "visit keeps the written form";
  input_stream::apply(build.blackboard(), root);
  EXPECT_EQ(texts(boost::get<Lexicon>(root.statements[0])), c.normalized);
  EXPECT_FALSE(visited.entries[3].normalized) << "raw entries get no normal form";

  if (!c.warns) {
    // The whole sink map must be empty, not just the list for the default file.
    EXPECT_TRUE(build.sinks().empty());
    return;
  }
  ASSERT_EQ(build.sinks().count("rules.nvk"), 1u);
  const auto& records = build.sinks().at("rules.nvk");
  // Big House and Café change too, but only the entry that lost its hyphen is reported.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], DiagnosticsInfo(DiagnosticsInfo::warning, 3, 0,
                                        "lexicon entry 'a - b' has been normalized to 'a b'", 128));
}

// Objects in one source file are initialised from top to bottom, so kEntries is ready to be copied
// here.
const std::vector<std::string> kUnchanged = kEntries;
const std::vector<std::string> kLowered = {"big house", "a - b", "café", "\"\"\"Raw X\"\"\"",
                                           "plain"};
// Beyond lower case, this form drops the lone hyphen and the accent; the raw entry keeps its
// capitals.
const std::vector<std::string> kNormalized = {"big house", "a b", "cafe", "\"\"\"Raw X\"\"\"",
                                              "plain"};

// An unknown input name acts like a missing one, and quotes around a name make no difference: the
// quoted normalized_literal gives the same result as the bare one.
INSTANTIATE_TEST_SUITE_P(
    Types, Normalization,
    ::testing::Values(StreamCase{"NoInput", nullptr, kUnchanged, false},
                      StreamCase{"Literal", "literal", kUnchanged, false},
                      StreamCase{"Stem", "stem", kUnchanged, false},
                      StreamCase{"Canonical", "canonical", kUnchanged, false},
                      StreamCase{"Unknown", "bogus", kUnchanged, false},
                      StreamCase{"Component", "component", kLowered, false},
                      StreamCase{"Head", "head", kLowered, false},
                      StreamCase{"NormalizedLiteral", "normalized_literal", kNormalized, true},
                      StreamCase{"NormalizedStem", "normalized_stem", kNormalized, true},
                      StreamCase{"QuotedName", "\"normalized_literal\"", kNormalized, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Normalization, WarningCodeCanBeMasked) {
  BoundBuild build;
  // Clears only the bit of this warning; the texts are still normalised.
  build.blackboard().error_code_mask = ~std::uint64_t{kCodeEntryNormalized};
  Root root;
  root.statements = {lexicon_with("normalized_literal")};
  input_stream::visit(build.blackboard(), root);
  input_stream::apply(build.blackboard(), root);
  EXPECT_EQ(texts(boost::get<Lexicon>(root.statements[0])), kNormalized);
  EXPECT_TRUE(build.sinks().empty());
}

TEST(Normalization, ApplyWithoutVisitChangesNothing) {
  BoundBuild build;
  Root root;
  root.statements = {lexicon_with("component")};
  input_stream::apply(build.blackboard(), root);
  EXPECT_EQ(texts(boost::get<Lexicon>(root.statements[0])), kEntries);
}

// Each lexicon follows its own input inside the nested statements, and a rule token with the same
// text as an entry keeps its capitals.
TEST(Normalization, NestedLexiconsAndRulesAlone) {
  BoundBuild build;
  RuleToken token;
  token.literal = "Big House";
  Rule rule;
  rule.capture.items = {token};
  PriorityGroup chain;
  // The tree is built from the inside out, because each statement list copies its elements.
  chain.statements = {lexicon_with("head"), rule};
  Namespace space;
  space.statements = {chain, lexicon_with("literal")};
  Root root;
  root.statements = {space};
  input_stream::visit(build.blackboard(), root);
  input_stream::apply(build.blackboard(), root);

  const auto& in_space = boost::get<Namespace>(root.statements[0]);
  const auto& in_chain = boost::get<PriorityGroup>(in_space.statements[0]);
  EXPECT_EQ(texts(boost::get<Lexicon>(in_chain.statements[0])), kLowered);
  EXPECT_EQ(texts(boost::get<Lexicon>(in_space.statements[1])), kEntries);
  const auto& kept = boost::get<Rule>(in_chain.statements[1]);
  EXPECT_EQ(*boost::get<RuleToken>(kept.capture.items[0]).literal, "Big House");
}

TEST(Normalization, CasingByType) {
  using input_stream::to_lower_casing;
  using input_stream::to_normalize_casing;
  // Walks the enumerator values as numbers: 2 and 3 normalise, 4 and 5 only lower the case, and
  // the rest do neither.
  for (int i = 0; i <= 7; ++i) {
    const auto type = static_cast<text_stream_type>(i);
    EXPECT_EQ(to_normalize_casing(type), i == 2 || i == 3) << i;
    EXPECT_EQ(to_lower_casing(type), i == 4 || i == 5) << i;
  }
}

}  // namespace
}  // namespace compiler
}  // namespace jov
