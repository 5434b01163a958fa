// Multi-word token expansion over rule bodies: blanks, closures and copied members, nested
// vectors, literal before stem, and texts of blanks only.
#include "compiler/frontend/expand_multi_word_tokens.h"

#include <gtest/gtest.h>

#include <sstream>

#include "compiler/frontend/printers.h"
#include "compiler/frontend/tests/tree_builders.h"

namespace jov {
namespace compiler {
namespace {

using namespace testing;

// Splits literals and stems that contain blanks into one token per word, then compares the printed
// rule or the resulting items. The table cases go through this helper, which takes the rule by
// value because detail::expand_multi_tokens rewrites it in place and the stored test parameter
// must stay as it is. The other two tests look at the items directly, to check the copied members
// and the single-token form with its index.
std::string expanded(Rule r) {
  detail::expand_multi_tokens(r);
  std::ostringstream os;
  os << r;
  return os.str();
}

RuleToken both(const char* literal_text, const char* stem_text) {
  RuleToken token = literal(literal_text);
  token.stem = stem_text;
  return token;
}

struct ExpandCase {
  const char* name;
  Rule rule;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class Expand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expand, CanonicalTextAfterwards) {
  EXPECT_EQ(expanded(GetParam().rule), GetParam().expected);
}

// In LiteralBeforeStem the literal is split first, giving a and b that both carry the stem 'c d';
// the stem is then split on the last word only. A literal of blanks stays whole and also keeps the
// stem beside it from being split.
INSTANTIATE_TEST_SUITE_P(
    Cases, Expand,
    ::testing::Values(
        ExpandCase{"NoBlanks", rule({literal("a"), op(RuleOperator::skip), stem("b")}),
                   R"(rule:R{"a"..'b'})"},
        ExpandCase{"Words", rule({literal("new york city"), literal("x")}),
                   R"(rule:R{"new""york""city""x"})"},
        ExpandCase{"BlanksAroundAndBetween", rule({literal("  new   york ")}),
                   R"(rule:R{"new""york"})"},
        ExpandCase{"LeadingBlankOneWord", rule({literal(" x")}), R"(rule:R{"x"})"},
        ExpandCase{"Stem", rule({stem("go on")}), R"(rule:R{'go''on'})"},
        ExpandCase{"LiteralBeforeStem", rule({both("a b", "c d")}),
                   R"(rule:R{"a",'c d'"b",'c'"b",'d'})"},
        ExpandCase{"LiteralOfBlanksOnly", rule({literal("   "), literal("a b")}),
                   R"(rule:R{"   ""a""b"})"},
        ExpandCase{"StemOfBlanksOnly", rule({stem(" ")}), R"(rule:R{' '})"},
        ExpandCase{"BlanksOnlyLiteralHidesStem", rule({both("  ", "c d")}),
                   R"(rule:R{"  ",'c d'})"},
        ExpandCase{"InsideGroup",
                   rule({group({literal("a b"), op(RuleOperator::alternative), literal("c")}, "+")}),
                   R"(rule:R{("a""b"|"c")+})"},
        ExpandCase{"InsideCaptureAndConcept",
                   rule({capture("Cap", {stem("x y")}),
                         concept_ref("C", {}, {group({literal("p q")}), literal("r s")})}),
                   R"*(rule:R{Cap{'x''y'}C[("p""q")"r""s"]})*"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Expand, CopiesEveryMemberOntoEachWord) {
  RuleToken token = literal("a b c");
  token.stem = "s";
  token.pos = "N";
  token.properties = {"p"};
  token.closure = "+";
  token.components = {"k"};
  token.head = "h";
  token.length = RuleToken::Length(1, 9);
  token.location.offset = 12;
  token.location.line = 4;
  // The operator after the token must survive the insertion: two items grow to four.
  Rule r = rule({token, op(RuleOperator::skip)});
  detail::expand_multi_tokens(r);

  const RuleItems& items = r.capture.items;
  ASSERT_EQ(items.size(), 4u);
  const char* words[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* word = boost::get<RuleToken>(&items[i]);
    // The pointer form of boost::get gives null for another item type, so the assertion can stop
    // the test before the dereference.
    ASSERT_NE(word, nullptr) << i;
    RuleToken expected = token;
    expected.literal = words[i];
    EXPECT_EQ(make_id(*word), make_id(expected));
    EXPECT_EQ(word->closure, "+");
    EXPECT_EQ(word->head.value_or("-"), "h");
    EXPECT_EQ(word->location, token.location);
  }
  EXPECT_NE(boost::get<RuleOperator>(&items[3]), nullptr);
}

TEST(Expand, ExpandsOneTokenAtAnIndex) {
  RuleItems items = {literal("x"), literal("one two"), literal("y")};
  // The index is the token's own position in the list; x before it stays, and y moves from index 2
  // to 3.
  detail::expand_multi_token(boost::get<RuleToken>(items[1]), items, 1);
  std::ostringstream os;
  for (const auto& item : items) os << boost::get<RuleToken>(item) << ';';
  EXPECT_EQ(os.str(), R"("x";"one";"two";"y";)");
}

}  // namespace
}  // namespace compiler
}  // namespace jov
