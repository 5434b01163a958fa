// In-source test expectations against hand-built documents: the expectation syntax, the
// concepts collected with their texts, the comparison rules with their warnings, the
// forbidden concepts and the report lines.
#include "build_clients/expected_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/frontend/syntax_tree.h"
#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace {

using qel::common::AnnotationCollection;

// The concepts of a result document, collected as the unit-test pass does.
class Collected {
 public:
  // Parses the document into `list_` and feeds its top-level annotations, in order, to the
  // collector. The parsed annotations stay alive until the destructor frees them, so a test can
  // use `concepts` for as long as the Collected object exists.
  explicit Collected(const char* document) {
    qel::common::JsonToResult result(list_);
    qel::common::json_to_jov_results_v2(result, document);
    for (const qel::common::Annotation* a : list_) concepts.visit(a);
  }
  ~Collected() { qel::common::delete_annotations(list_); }

  CollectConcepts concepts;

 private:
  AnnotationCollection list_;
};

// "John O'Neil" as a Person made by the rule at r.nvk:3, "Neil" as a City made by another
// rule, and "Paris" (ending inside its token) as a City of no rule.
constexpr char kDocument[] =
    R"({"sentences":[ [1,0,30,[[2,0,30,"Sentence",{}],)"
    R"([2,0,11,"Person",{"_rule":["Person@7:3"]}],[3,0,4,"John",[],[]],)"
    R"([2,7,11,"City",{"_rule":["Other@7:9"]}],[3,5,11,"O'Neil",[],[]],)"
    R"([2,12,15,"City"],[3,12,17,"Paris",[],[]],)"
    R"([2,18,22,"nvk::filter::x"],[3,18,22,"Gone",[],[]]]]]})";

// The value is split at its last '=': "a=b=City" gives the text "a=b" and the uri "City". White
// space around both halves goes, including tabs, '\r' and '\n', while blanks inside the text stay.
// The identifier is the form made for comparing: it drops inner white space too and turns U+2019
// into an ASCII apostrophe, but leaves U+2018 as it is. A value without '=' or with nothing behind
// it gets an empty uri.
TEST(ExpectedResult, Syntax) {
  const struct {
    const char* value;
    const char* text;
    const char* identifier;
    const char* uri;
  } cases[] = {
      {"  John   Smith  = Person ", "John   Smith", "JohnSmith", "Person"},
      {"a=b=City\r", "a=b", "a=b", "City"},
      {"no uri", "no uri", "nouri", ""},
      {"O\xE2\x80\x99Neil=P", "O\xE2\x80\x99Neil", "O'Neil", "P"},
      {"O\xE2\x80\x98Neil=P", "O\xE2\x80\x98Neil", "O\xE2\x80\x98Neil", "P"},
      {"\tx\ty\n=", "x\ty", "xy", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectedResult e(c.value);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.identifier, c.identifier);
    EXPECT_EQ(e.uri, c.uri);
    EXPECT_FALSE(e.found);
  }
  // The default expectation replaces both typographic quotes and trims nothing.
  ExpectedResult d(" O\xE2\x80\x98Ne il\xE2\x80\x99 ", "Person");
  // The outer blanks survive in the text but not in the identifier, so " O'Ne il' " and "O'Neil'"
  // still compare as the same words.
  EXPECT_EQ(d.text, " O'Ne il' ");
  EXPECT_EQ(d.identifier, "O'Neil'");
  EXPECT_EQ(d.uri, "Person");
}

// A concept gets the full text of a token it covers in part: City spans 12 to 15, yet its text is
// "Paris", whose token ends at 17. The Sentence annotation is in the document but does not appear
// among the collected concepts.
TEST(CollectConcepts, TextsOfTheirTokens) {
  Collected c(kDocument);
  std::vector<std::string> seen;
  for (const auto& [concept_, tokens] : c.concepts.concepts) {
    seen.push_back(concept_.uri + ":" + tokens.text + ":" + tokens.identifier);
  }
  // The order is that of the document, with Person before the City nested in it.
  EXPECT_EQ(seen, (std::vector<std::string>{"Person:John O'Neil:JohnO'Neil", "City:O'Neil:O'Neil",
                                            "City:Paris:Paris", "nvk::filter::x:Gone:Gone"}));
}

// One expectation compared with kDocument. `location` is the part behind '@' in a `_rule` value,
// such as "7:3" in "Person@7:3"; an empty one stands for a dependency, which a concept of whatever
// rule may fulfil.
struct CompareCase {
  const char* name;
  const char* value;
  const char* location;
  bool found;
  std::vector<std::string> warnings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompareCase. Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class Compare : public ::testing::TestWithParam<CompareCase> {};

// With a single expectation in the list, check_for_errors is true exactly when that expectation
// was not found.
TEST_P(Compare, FoundAndWarnings) {
  const CompareCase& c = GetParam();
  Collected collected(kDocument);
  std::vector<ExpectedResult> results{ExpectedResult(c.value)};
  ast::node::Rule rule;
  collect_results(rule, c.location, results, collected.concepts);
  EXPECT_EQ(results[0].found, c.found);
  EXPECT_EQ(results[0].warnings, c.warnings);
  EXPECT_EQ(check_for_errors(results), !c.found);
}

// A concept fulfils an expectation when uri, identifier and rule agree. "O'Neil=City" at "7:3" has
// the right text, but its concept comes from Other@7:9, so it stays unfound and the other rule is
// named. Paris has no `_rule` and counts as the rule's own. Further concepts of the same uri with
// another text give a "matches also" warning, except for a dependency, whose empty location yields
// none here. The uri may also be a prefix: "nvk::filter" accepts "nvk::filter::x".
INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    ::testing::Values(
        CompareCase{"RuleUnderTest", "John O\xE2\x80\x99Neil=Person", "7:3", true, {}},
        CompareCase{"OtherText", "John=Person", "7:3", false,
                    {"  @match(warning): rule matches also 'John O'Neil' as 'Person'."}},
        CompareCase{"OtherRule", "O'Neil=City", "7:3", false,
                    {"    Found overlapping rule : Other@7:9",
                     "    Rule matches but from rule : [Other@7:9,]",
                     "  @match(warning): rule matches also 'Paris' as 'City'."}},
        CompareCase{"NoRuleCountsAsOwn", "Paris=City", "7:3", true,
                    {"  @match(warning): rule matches also 'O'Neil' as 'City'."}},
        CompareCase{"DependencyOfAnyRule", "O'Neil=City", "", true, {}},
        CompareCase{"FilterPrefix", "Gone=nvk::filter", "7:3", true, {}},
        CompareCase{"NoConceptOfThatUri", "x=Date", "7:3", false, {}}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

// One concept made by two rules at once. The value at 7:3 is enough for a match, so B@7:9 adds
// just the overlap warning and not the "Rule matches but from rule" line seen when no value fits.
TEST(Compare, RuleValuesOfOwnAndOtherRule) {
  Collected collected(
      R"({"sentences":[[1,0,4,[[2,0,4,"P",{"_rule":["A@7:3","B@7:9"]}],[3,0,4,"John",[],[]]]]]})");
  std::vector<ExpectedResult> results{ExpectedResult("John=P")};
  collect_results(ast::node::Rule(), "7:3", results, collected.concepts);
  EXPECT_TRUE(results[0].found);
  EXPECT_EQ(results[0].warnings, std::vector<std::string>{"    Found overlapping rule : B@7:9"});
}

// An empty result must leave the expectation unfound and without warnings, since there is no
// concept to compare it with.
TEST(Compare, NothingCollectedLeavesEverythingUnfound) {
  Collected collected(R"({"sentences":[]})");
  std::vector<ExpectedResult> results{ExpectedResult("a=P")};
  collect_results(ast::node::Rule(), "7:3", results, collected.concepts);
  EXPECT_FALSE(results[0].found);
  EXPECT_TRUE(results[0].warnings.empty());
  // An empty list of expectations is no failure.
  EXPECT_FALSE(check_for_errors({}));
}

// The forbidden uris are tried in order and the check stops at the first one present. Date is
// absent, City is hit and gets its message, and Person stays without one although the document
// holds it. The two City concepts give one message, and it does not matter that neither was made
// by the rule passed in.
TEST(NotExpected, FirstForbiddenConceptFailsOnce) {
  Collected collected(kDocument);
  std::vector<NotExpectedResult> forbidden{NotExpectedResult("Date"), NotExpectedResult("City"),
                                           NotExpectedResult("Person")};
  EXPECT_TRUE(check_for_not_expected_results(ast::node::Rule(), forbidden, collected.concepts));
  EXPECT_TRUE(forbidden[0].messages.empty());
  EXPECT_EQ(forbidden[1].messages, std::vector<std::string>{"  @not_expected(failed)found : City;"});
  EXPECT_TRUE(forbidden[2].messages.empty());
  std::vector<NotExpectedResult> absent{NotExpectedResult("Date")};
  EXPECT_FALSE(check_for_not_expected_results(ast::node::Rule(), absent, collected.concepts));
}

// The default goes to expectations with an empty uri; "b=X" keeps its own.
TEST(Report, SetDefaultUriAndStatus) {
  std::vector<ExpectedResult> results{ExpectedResult("a"), ExpectedResult("b=X")};
  set_default_uri(results, "Rule");
  EXPECT_EQ(results[0].uri, "Rule");
  EXPECT_EQ(results[1].uri, "X");
  EXPECT_EQ(status_msg(true), "(ok)");
  EXPECT_EQ(status_msg(false), "(failed)");
}

// Two things are decided separately: the overall flag picks the record type, error or note, while
// the (ok) or (failed) inside a line follows that item's own state. So the unfound expectation
// prints "(failed)" even as a note. Warnings keep their type in both rounds.
TEST(Report, NotesForAPassedTestErrorsForAFailedOne) {
  TestCase test;
  test.text = "John Smith";
  test.dependencies.emplace_back("Smith=Name");
  test.dependencies[0].found = true;
  test.expected.emplace_back("John Smith=Person");
  test.expected[0].warnings.push_back("  @match(warning): w");
  test.not_expected.emplace_back("City");
  test.not_expected[0].messages.push_back("  @not_expected(failed)found : City;");
  ast::node::Rule rule;
  rule.line = 12;

  // A new build for each round starts with empty sinks, so the second round does not see the
  // records of the first.
  for (bool failed : {false, true}) {
    testing::BoundBuild build;
    LOG_TEST_RESULTS(build.blackboard(), failed, rule, "7:12", test);
    const auto& records = build.sinks().at("rules.nvk");
    std::vector<std::string> lines;
    for (const auto& r : records) {
      EXPECT_EQ(r.line, 12);
      EXPECT_EQ(r.column, 0);
      lines.push_back(std::to_string(static_cast<int>(r.type)) + "|" + r.message);
    }
    const std::string kind = std::to_string(static_cast<int>(
        failed ? DiagnosticsInfo::error : DiagnosticsInfo::note));
    const std::string warning = std::to_string(static_cast<int>(DiagnosticsInfo::warning));
    // The lines follow a fixed order: test, dependencies, expectations with their warnings behind
    // them, then forbidden concepts. The stored message of a forbidden concept is printed in the
    // failed round; in the other round the "(ok)" line replaces it, although the message is set.
    const std::vector<std::string> expected = {
        kind + "|@test" + (failed ? "(failed)" : "(ok)") + ": John Smith",
        kind + "|  @dependency(ok): { Smith } = Name;",
        kind + "|  @expected(failed): { John Smith } = Person;",
        warning + "|  @match(warning): w",
        failed ? kind + "|  @not_expected(failed)found : City;"
               : kind + "|  @not_expected(ok): City; has been filterd.",
    };
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace jov
