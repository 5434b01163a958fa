// The in-source unit tests: the decorator rules over parsed sources, the test pass over a
// small language without domains (every expectation fails there, so the pass's plumbing,
// counts and reports show), the concept references of rules against the available concepts,
// and the domain collections of a client engine.
#include "build_clients/unit_tests.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "build_clients/build_clients.h"
#include "build_clients/domain_collection.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/parser.h"
#include "compiler/frontend/tests/bound_build.h"
#include "qel/exception.h"
#include "testing/test_files.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT because the ASSERT macros need a function returning void. The check for an empty
// error list keeps front() from being called on an empty vector when the parse fails without a
// message.
ast::node::Root parse(const std::string& text) {
  auto [ok, errors, root] = unit_test::parse_data(text, "rules.nvk");
  EXPECT_TRUE(ok) << (errors.empty() ? std::string() : errors.front());
  return root;
}

// "kind|line|code|message" of every record of the file, kind as e(rror), w(arning), n(ote).
std::vector<std::string> records(const testing::BoundBuild& build,
                                 const std::string& file = "rules.nvk") {
  // A file without a sink gives an empty list, so a case that expects no diagnostics can compare
  // with {} directly.
  std::vector<std::string> lines;
  const auto found = build.sinks().find(file);
  if (found == build.sinks().end()) return lines;
  for (const DiagnosticsInfo& r : found->second) {
    const char kind = r.type == DiagnosticsInfo::error     ? 'e'
                      : r.type == DiagnosticsInfo::warning ? 'w'
                                                           : 'n';
    // The one-character string is needed: adding the char to a string literal would be pointer
    // arithmetic.
    lines.push_back(std::string(1, kind) + "|" + std::to_string(r.line) + "|" +
                    std::to_string(r.code) + "|" + r.message);
  }
  return lines;
}

// What the visitor handed to one rule: its line, then each pending test as
// "text[language]:expected,dependencies,not_expected".
std::vector<std::string> walk(const std::string& source, const std::string& build_language,
                              std::vector<TestCase>& tests) {
  std::vector<std::string> seen;
  StatementDecoratorsVisitor visitor(
      tests,
      [&](const ast::node::Rule& rule) {
        std::string line = std::to_string(rule.line) + ":";
        for (const TestCase& t : tests) {
          line += " " + t.text + "[" + t.language + "]:" + std::to_string(t.expected.size()) + "," +
                  std::to_string(t.dependencies.size()) + "," +
                  std::to_string(t.not_expected.size());
        }
        seen.push_back(line);
        // Emptying the shared vector here ends the tests' life with their rule; otherwise the next
        // rule would list them again. Tests behind the last rule stay in the vector for the
        // caller.
        tests.clear();
      },
      build_language);
  visitor.visit(parse(source).statements);
  return seen;
}

// `rules` is the output of walk(), one string for a rule, and `diagnostics` that of records(). An
// empty `build_language` means a build without a language.
struct DecoratorCase {
  const char* name;
  const char* source;
  const char* build_language;
  std::vector<std::string> rules;
  std::vector<std::string> diagnostics;
};

// Lets GoogleTest name the case in a failure instead of printing the struct's bytes.
void PrintTo(const DecoratorCase& c, std::ostream* os) { *os << c.name; }

class DecoratorRules : public ::testing::TestWithParam<DecoratorCase> {};

// walk() is not given the build, yet its diagnostics arrive in the build's sinks. The build must
// therefore exist before the walk starts, and the records can be read only after it.
TEST_P(DecoratorRules, TestsHandedToTheRule) {
  const DecoratorCase& c = GetParam();
  testing::BoundBuild build;
  std::vector<TestCase> tests;
  EXPECT_EQ(walk(c.source, c.build_language, tests), c.rules);
  EXPECT_EQ(records(build), c.diagnostics);
}

// A foreign @language acts by position. Before a test, it drops the coming one silently; behind a
// test, it removes the last pending one with a warning. So "@language: fr" removes 'two' but keeps
// 'one', and the following @expected is not given to 'one', whose counts stay 0,0,0. A tag equal
// to the build language is stored in the test. Without a build language, even "en" disables.
// "@stem: off" disables the tests up to "@stem: on", but a @language read in between still takes
// effect. A forbidden concept with a blank or '=' is an error and is not added.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoratorRules,
    ::testing::Values(
        DecoratorCase{"TwoTestsForOneRule",
                      "@test: John Smith\n@expected: Smith = Name\n@dependency: John = First\n"
                      "@test: Mary\n@not_expected: City\n"
                      "rule:{ <'John'> } = Person;\nrule:{ <'x'> } = Xen;\n",
                      "",
                      {"6: John Smith[]:1,1,0 Mary[]:0,0,1", "7:"},
                      {}},
        DecoratorCase{"StemOffDisablesStemOnEnables",
                      "@stem: off\n@test: one\n@expected: one = P\n@stem: on\n@test: two\n"
                      "rule:{ <'x'> } = Pat;\n",
                      "",
                      {"6: two[]:0,0,0"},
                      {"w|2|256|Test disabled: 'one'"}},
        DecoratorCase{"LanguageBeforeATestDropsItSilently",
                      "@language: fr\n@test: un\n@expected: un = P\n"
                      "rule:{ <'x'> } = Pat;\n",
                      "en",
                      {"4:"},
                      {}},
        DecoratorCase{"LanguageBehindATestRemovesItWithAWarning",
                      "@test: one\n@test: two\n@language: fr\n@expected: two = P\n"
                      "rule:{ <'x'> } = Pat;\n",
                      "en",
                      {"5: one[]:0,0,0"},
                      {"w|3|256|Test disabled: 'two'"}},
        DecoratorCase{"BuildLanguageTagsTheTest",
                      "@test: one\n@language: en\nrule:{ <'x'> } = Pat;\n",
                      "en",
                      {"3: one[en]:0,0,0"},
                      {}},
        DecoratorCase{"AnyLanguageDisablesWithoutBuildLanguage",
                      "@test: one\n@language: en\nrule:{ <'x'> } = Pat;\n",
                      "",
                      {"3:"},
                      {"w|2|256|Test disabled: 'one'"}},
        DecoratorCase{"LanguageWhileDisabledAndNothingPendingStillCounts",
                      "@stem: off\n@language: fr\n@stem: on\n@test: un\nrule:{ <'x'> } = Pat;\n",
                      "en",
                      {"5:"},
                      {}},
        DecoratorCase{"NotExpectedMustBeAUri",
                      "@test: one\n@not_expected: two words\n@not_expected: a=b\n"
                      "rule:{ <'x'> } = Pat;\n",
                      "",
                      {"4: one[]:0,0,0"},
                      {"e|0|0|Invalid test statement '@not_expected' only accepts a URI, ex: "
                       "'@not_expected: Person'",
                       "e|0|0|Invalid test statement '@not_expected' only accepts a URI, ex: "
                       "'@not_expected: Person'"}},
        DecoratorCase{"ExpectationsWithoutATestAreIgnored",
                      "@expected: a = P\n@dependency: b\n@not_expected: C\n"
                      "rule:{ <'x'> } = Pat;\n@expected: c = P\nrule:{ <'y'> } = Pat;\n",
                      "",
                      {"4:", "6:"},
                      {}},
        DecoratorCase{"NamespacesAndChainsAreWalked",
                      "namespace n {\n@test: one\nrule:{ <'x'> } = Pat;\n}\n"
                      "chain [\n@test: two\nrule:{ <'y'> } = Que;\n]\n",
                      "",
                      {"3: one[]:0,0,0", "7: two[]:0,0,0"},
                      {}}),
    [](const ::testing::TestParamInfo<DecoratorCase>& info) { return info.param.name; });

TEST(DecoratorRules, PendingTestsWaitForTheNextFilesFirstRule) {
  testing::BoundBuild build;
  std::vector<TestCase> tests;
  EXPECT_EQ(walk("rule:{ <'x'> } = Pat;\n@test: left over\n", "", tests),
            std::vector<std::string>{"1:"});
  ASSERT_EQ(tests.size(), 1u);
  // A language tag with a test pending is ignored in the next file, even while disabled.
  EXPECT_EQ(walk("@stem: off\n@language: fr\nrule:{ <'y'> } = Que;\n", "en", tests),
            std::vector<std::string>{"3: left over[]:0,0,0"});
}

using test_support::write_file;

// A language without lexicons in a data folder that engines made from {"language":"auto"}
// find through NORVIK_ROOT and NORVIK_DURPAK; the build names it "tiny". Nothing it analyses
// gets readings, and no domain runs, so no concept is ever found.
class TinyLanguage : public ::testing::Test {
 protected:
  // The folder carries the name of the running test, so tests of this fixture do not share files.
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "unit_tests" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Removes what an earlier run left behind, so that the language file written next is the one
    // in the folder.
    fs::remove_all(root_);
    write_file(root_ / "data" / "tiny.language",
               R"({"morph_chain": [], "tokenizer_locale": "en"})");
    // canonical() throws for a path that does not exist, so it has to follow the write. The
    // resolved path is also the one compared with later.
    root_ = fs::canonical(root_);
    // Both variables must be set before an engine is made. The last argument replaces a value
    // already present in the environment.
    setenv("NORVIK_ROOT", root_.c_str(), 1);
    setenv("NORVIK_DURPAK", (root_ / "data").c_str(), 1);
  }
  // The environment belongs to the whole process, so the variables are removed to keep later tests
  // from looking into this folder.
  void TearDown() override {
    build_.reset();
    unsetenv("NORVIK_ROOT");
    unsetenv("NORVIK_DURPAK");
  }

  // A build of language "tiny" whose engine is dropped again: its test domain list stays
  // empty, as the domains of a build cannot be loaded here.
  StatementDecorators& pass(testing::BuildOptions options = {}) {
    // emplace() does not replace an existing key, so a "language" given by the caller would win
    // over "tiny".
    options.emplace("language", "tiny");
    build_ = std::make_unique<testing::BoundBuild>(options, "rules.nvk",
                                                   api::build_services().clients);
    build_->blackboard().engine.reset();
    // Has to be set before the StatementDecorators object is made, since domain_files is expected
    // to hold this path right after the set-up.
    build_->blackboard().current_domain_file = (root_ / "out.dom").string();
    pass_ = std::make_shared<StatementDecorators>(build_->blackboard());
    return *pass_;
  }
  // Runs one source through the order the pass expects: open, collect, close. Rule reports are
  // already in the sinks afterwards; the totals come from finalize(), which a test calls itself
  // when it needs them.
  void run(const std::string& source) {
    pass_->open("/x/y/z/rules.nvk");
    pass_->collect(parse(source));
    pass_->close("/x/y/z/rules.nvk");
  }

  fs::path root_;
  std::unique_ptr<testing::BoundBuild> build_;
  std::shared_ptr<StatementDecorators> pass_;
};

// Pins the state directly after construction. "Sentence" is available from the start, so rules can
// refer to it without a domain defining it. The analyser works with "tiny" while the engine inside
// it keeps "auto", the setting with which the data folder is searched.
TEST_F(TinyLanguage, SetUpWithoutDomains) {
  StatementDecorators& tests = pass();
  EXPECT_EQ(tests.available, std::set<std::string>{"Sentence"});
  EXPECT_TRUE(tests.domains.empty());
  EXPECT_EQ(build_->blackboard().domain_files,
            std::vector<std::string>{(root_ / "out.dom").string()});
  EXPECT_EQ(tests.analyzer.options, (qel::common::Options{{"language", "tiny"},
                                                          {"dbg", "rule_info"},
                                                          {"initial_lower_casing", "false"},
                                                          {"annotation_filter", "__compiler__"}}));
  EXPECT_EQ(tests.analyzer._engine.options, (qel::common::Options{{"language", "auto"}}));
}

// Follows three rules through the pass. The first has no test and leaves no record. The second
// reports its dependency before its expectation, then the rule and the analysed document; the
// forbidden City was not found, so a failed test has no line for it. Bob is removed by "@language:
// xx", and the later "@language: tiny" does not bring him back. Eve has no expectation, so her own
// text with the rule's uri is used: { Eve } = Person.
TEST_F(TinyLanguage, FailedTestsReportTheirRuleAndDocument) {
  pass();
  run("rule:{ Sentence } = Plain;\n"
      "@test: Ann sings\n@expected: Ann = Person\n@dependency: sings = Verb\n"
      "@not_expected: City\n"
      "rule:{ <'Ann'> } = Person;\n"
      "@test: Bob\n@language: xx\n@language: tiny\n"
      "@test: Eve\n"
      "rule:{ <'Eve'> } = Person;\n");
  // Writes the summary that is read from the "app" sink below.
  pass_->finalize();
  const std::vector<std::string> expected = {
      "e|6|0|@test(failed): Ann sings",
      "e|6|0|  @dependency(failed): { sings } = Verb;",
      "e|6|0|  @expected(failed): { Ann } = Person;",
      "e|6|0|  @match(failed): rule:{ 'Ann' }= Person ",
      "e|6|0|\n  s(0,9)\n   {Sentence\n    t(0,3) \"Ann\" (init-cap, nf)\n    t(4,9) \"sings\" \n"
      "   }Sentence\n",
      "w|8|256|Test disabled: 'Bob'",
      "e|11|0|@test(failed): Eve",
      "e|11|0|  @expected(failed): { Eve } = Person;",
      "e|11|0|  @match(failed): rule:{ 'Eve' }= Person ",
      "e|11|0|\n  s(0,3)\n   {Sentence\n    t(0,3) \"Eve\" (init-cap, nf)\n   }Sentence\n",
  };
  EXPECT_EQ(records(*build_), expected);
  // The rule count includes the one without a test, and the test count leaves out the disabled
  // Bob: 3 rules, 2 tests, 2 failed. The summary belongs to no source line and carries -1.
  EXPECT_EQ(records(*build_, "app"),
            std::vector<std::string>{"n|-1|0|TestResult: 3 rules, 2 tests, 2 failed"});
}

// The option puts tags around the uri where a concept opens and around the literals; the closing
// "}Sentence" stays plain. The three records before the dump are the test, its expectation and the
// rule.
TEST_F(TinyLanguage, TagOutputChangesOnlyTheDump) {
  pass({{"tag_output", "true"}});
  run("@test: Eve\nrule:{ <'Eve'> } = Person;\n");
  const std::vector<std::string> lines = records(*build_);
  // Asserts rather than expects, because lines[3] below would read past the end of a shorter list.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(
      lines[3],
      "e|2|0|\n  s(0,3)\n   {<uri>Sentence</uri>\n    t(0,3) \"<literal>Eve</literal>\" "
      "(init-cap, nf)\n   }Sentence\n");
}

// Rule 1 names Zed twice, once inside a group, and gets one error for it. Within a rule the names
// come out in alphabetical order, not as written: Alpha before Zed, Inner before Outer. A concept
// and one nested in it are both looked up. Sentence and Known are available and raise nothing, so
// the third rule has no record.
TEST_F(TinyLanguage, ConceptReferencesOncePerRuleInOrder) {
  StatementDecorators& tests = pass();
  // Must come before run(), as the references are looked up in this set while the source is
  // handled.
  tests.available.insert("Known");
  run("rule:{ Zed Sentence Known (Alpha | Zed) } = Aaa;\n"
      "rule:{ Outer{ Inner } } = Bbb;\n"
      "rule:{ Sentence } = Ccc;\n");
  const std::string tail =
      "' is not found in project or in the dependencies of the project or you meant '";
  EXPECT_EQ(records(*build_),
            (std::vector<std::string>{
                "e|1|0| Concept 'Alpha" + tail + "Alpha' to be a literal or a stem.",
                "e|1|0| Concept 'Zed" + tail + "Zed' to be a literal or a stem.",
                "e|2|0| Concept 'Inner" + tail + "Inner' to be a literal or a stem.",
                "e|2|0| Concept 'Outer" + tail + "Outer' to be a literal or a stem."}));
  // The reference check does not depend on tests: the three rules are counted and none is tested,
  // yet the errors above are there.
  EXPECT_EQ(tests.counters["all"], 3);
  EXPECT_EQ(tests.counters["tested"], 0);
}

// The mask keeps the codes whose bits are set. With just the bit 2048 cleared, the error for the
// unknown Zed disappears, even though such a record shows the code 0 in the test above.
TEST_F(TinyLanguage, UnknownConceptsAreMaskedByTheirCode) {
  pass();
  // The mask is set after pass(), which creates the blackboard, and before run(), which reports.
  build_->blackboard().error_code_mask = ~std::uint64_t{2048};
  run("rule:{ Zed } = Aaa;\n");
  EXPECT_TRUE(records(*build_).empty());
}

// An empty string and an empty vector both mean no domains and return an empty collection rather
// than an error. The string form takes names separated by commas.
TEST_F(TinyLanguage, DomainCollections) {
  const qel::engine::Engine engine(qel::common::Options{});
  EXPECT_TRUE(jov::make_domain_collection(engine, std::string(), {}).empty());
  EXPECT_TRUE(jov::make_domain_collection(engine, std::vector<std::string>{}, {}).empty());
  // The first name that does not load ends the call.
  EXPECT_ANY_THROW(jov::make_domain_collection(engine, std::string("missing,,other"), {}));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
