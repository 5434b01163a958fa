// Tests of the generated capture names and of the function-attribute checks, directly and
// through a front-end parse.
#include "compiler/passes/capture_groups.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/frontend/parser.h"
#include "compiler/frontend/tests/bound_build.h"
#include "compiler/passes/tests/rule_networks.h"
#include "util/regex.h"

namespace jov {
namespace compiler {
namespace {

using namespace testing;

// Pins down the names generated for unnamed captures and the diagnostics given for function
// attributes. name_of rebuilds the expected name on its own: "$" followed by the std::hash of
// "file:line". The attribute tests build a tree by hand, run the check inside a fresh BoundBuild
// and compare the recorded diagnostics as one string, so their order, line, column, code and text
// all count. The last test reaches the same check through the parser, by way of the blackboard.
std::string name_of(const std::string& file, int line) {
  return "$" + std::to_string(std::hash<std::string>{}(file + ":" + std::to_string(line)));
}

// boost::get on a reference throws boost::bad_get when the item is not a capture, so a tree of the
// wrong shape fails the test rather than giving a wrong name.
const std::string& uri(const RuleItem& item) {
  return boost::get<RuleCapture>(item).annotation.uri();
}

TEST(RenameCaptureGroupsTest, UnnamedCapturesGetTheRuleName) {
  // The rename call takes only the rule, so the file part of the name comes from this build, which
  // has to exist before the call.
  BoundBuild build({}, "a.nvk");
  // Unnamed captures sit at three depths: the rule itself, directly among its items, and inside a
  // concept. The one inside the group has a name and must keep it.
  Rule named = rule({capture("", {literal("x")}),
                     concept_ref("C", {}, {capture("", {literal("y")})}),
                     group({capture("Kept", {literal("z")}, {{"k", "v"}})}, "?")},
                    "");
  named.line = 12;
  rename_capture_groups(named);
  const std::string expected = name_of("a.nvk", 12);
  EXPECT_EQ(expected[0], '$');
  EXPECT_EQ(named.capture.annotation.uri(), expected);
  const RuleItems& items = named.capture.items;
  EXPECT_EQ(uri(items[0]), expected);
  EXPECT_EQ(uri(boost::get<RuleConcept>(items[1]).items[0]), expected);
  EXPECT_EQ(uri(boost::get<RuleGroup>(items[2]).members[0]), "Kept");

  // A named rule keeps its name; its unnamed captures still get the generated one.
  Rule top = rule({capture("", {literal("x")})}, "Top");
  top.line = 12;
  rename_capture_groups(top);
  EXPECT_EQ(top.capture.annotation.uri(), "Top");
  // The same value as in the first rule: the name comes from file and line, not from the name of
  // the enclosing rule.
  EXPECT_EQ(uri(top.capture.items[0]), expected);
}

TEST(RenameCaptureGroupsTest, NamesDependOnFileAndLine) {
  // Each call sets up its own build and returns the name by value, so the result outlives the
  // local rule and no state is shared between the names compared.
  const auto generated = [](const std::string& file, int line) {
    BoundBuild build({}, file);
    Rule unnamed = rule({literal("x")}, "");
    unnamed.line = line;
    rename_capture_groups(unnamed);
    return unnamed.capture.annotation.uri();
  };
  EXPECT_EQ(generated("a.nvk", 3), name_of("a.nvk", 3));
  EXPECT_EQ(generated("a.nvk", 3), generated("a.nvk", 3));
  EXPECT_NE(generated("a.nvk", 3), generated("a.nvk", 4));
  EXPECT_NE(generated("a.nvk", 3), generated("b.nvk", 3));
  // A negative line is not special: the hashed text is simply "a.nvk:-1".
  EXPECT_EQ(generated("a.nvk", -1), name_of("a.nvk", -1));
  // Unsigned decimal digits after the "$".
  const std::string name = generated("b.nvk", 7);
  // The search starts at position 1 to step over the "$".
  EXPECT_EQ(name.find_first_not_of("0123456789", 1), std::string::npos) << name;
}

// The message a pattern's compile error gives in the regex error.
std::string regex_error(const std::string& pattern) {
  // Compiles the same pattern to obtain the library's own error text, so the expected messages
  // don't depend on how the regex library words them.
  try {
    nvk_regex(pattern);
  } catch (const std::exception& e) {
    return "The rule on the given line has a invalid regex expression in the attribute "
           "expression '" + pattern + "':" + e.what();
  }
  return "(valid)";
}

// The diagnostics of rules.nvk, one per line: "E" or "W", line:column, code, message.
std::string diagnostics(const BoundBuild& build) {
  std::ostringstream out;
  const auto found = build.sinks().find("rules.nvk");
  // A source without an entry gives the same empty text as one without diagnostics, so "" in a
  // case means that nothing was reported.
  if (found == build.sinks().end()) return "";
  for (const DiagnosticsInfo& record : found->second) {
    out << (record.type == DiagnosticsInfo::error ? "E " : "W ") << record.line << ":"
        << record.column << " " << record.code << " " << record.message << "\n";
  }
  return out.str();
}

// A new build for each call keeps records of one case out of the next. The diagnostics must be
// read before the build goes out of scope.
std::string check(Root root) {
  BoundBuild build;
  check_function_attributes(root);
  return diagnostics(build);
}

Root root_of(std::vector<Statement> statements) {
  Root root;
  root.statements = std::move(statements);
  return root;
}

Rule function_rule(const std::string& function, PairList attributes, RuleItems items = {},
                   Line line = 3) {
  // Fills in a literal so that a case which only cares about attributes still has a rule with
  // content.
  if (items.empty()) items.push_back(literal("x"));
  Rule result = rule(std::move(items), function, std::move(attributes));
  result.line = line;
  return result;
}

// Differs from kScope only by the missing "ex: ", which lets a case show which of the two scope
// checks rejected the value.
const std::string kFirstScope = "Anaphora attribute scope is not valid. scope=\"-2:0\"";
const std::string kScope = "Anaphora attribute scope is not valid. ex: scope=\"-2:0\"";
const std::string kNoConcept = "Anaphora requires a concept attribute. ( concept=\"uri2look4\" )";
const std::string kRelevancy =
    "Anaphora attribute relevancy is not valid. Format: 'key:value:relevancy', Ex: "
    "relevancy=\"gender:male:0.7\"";
const std::string kRequired =
    "Anaphora attribute required is not valid. Format: 'key:value', Ex: relevancy=\"country:USA\"";

std::string E(const std::string& message, int line = 3) {
  return "E " + std::to_string(line) + ":0 0 " + message + "\n";
}
std::string W(const std::string& message, int line = 3) {
  return "W " + std::to_string(line) + ":0 0 " + message + "\n";
}

TEST(CheckFunctionAttributesTest, AnaphoraAttributes) {
  struct Case {
    PairList attributes;
    std::string expected;
  };
  const PairList concept_only = {{"concept", "\"Person\""}};
  // Supplies the required concept, so whatever a case reports comes from the attribute under test
  // alone.
  const auto with_concept = [](PairList pairs) {
    pairs.insert(pairs.begin(), {"concept", "\"Person\""});
    return pairs;
  };
  // Quotes count towards the length: "0:" has four bytes and fails the first check, while "-20"
  // has five and fails the second for want of a colon. 2147483648 is one above the largest 32-bit
  // signed value and is rejected; -2147483648 is the smallest and is accepted, also as both ends,
  // since only a begin greater than the end is an order error. Spaces before a number and text
  // after it are accepted, and relevancy needs its two colons but not the text between them.
  const Case cases[] = {
      {concept_only, ""},
      {{}, E(kNoConcept)},
      {with_concept({{"scope", "\"0:0\""}, {"inherit", "\"x\""}}), ""},
      {with_concept({{"scope", "\" -2: 3x\""}}), ""},
      // Fewer than five bytes, quotes included, stops at the first check.
      {with_concept({{"scope", "\"0:\""}}), E(kFirstScope)},
      {with_concept({{"scope", "\"-2\""}}), E(kFirstScope)},
      {with_concept({{"scope", "\"-20\""}}), E(kScope)},
      {with_concept({{"scope", "\"-2:0:1\""}}), E(kScope)},
      {with_concept({{"scope", "\"a:0\""}}), E(kScope)},
      {with_concept({{"scope", "\"0:b\""}}), E(kScope)},
      {with_concept({{"scope", "\"0:2147483648\""}}), E(kScope)},
      // A format error stops the capture's check: no missing-concept error follows.
      {{{"scope", "\"0:\""}}, E(kFirstScope)},
      // The order error goes on with the next attribute.
      {{{"scope", "\"3:1\""}, {"colour", "\"red\""}},
       E("Anaphora beginning scope is bigger then the end scope. ( begin=3 > end=1 )") +
           W("Unknown anaphora attribute 'colour'") + E(kNoConcept)},
      {with_concept({{"scope", "\"-2147483648:-2147483648\""}}), ""},
      {with_concept({{"relevancy", "\"gender:male:0.7\""}}), ""},
      {with_concept({{"relevancy", "\"a::\""}}), ""},
      {with_concept({{"relevancy", "\"gender:male\""}}), E(kRelevancy)},
      {with_concept({{"relevancy", "x"}}), E(kRelevancy)},
      {with_concept({{"required", "\"country:USA\""}}), ""},
      {with_concept({{"required", "\"country\""}}), E(kRequired)},
      {with_concept({{"required", "\"\""}}), E(kRequired)},
      {with_concept({{"required", ""}}), E(kRequired)},
      {with_concept({{"other", "1"}}), W("Unknown anaphora attribute 'other'")},
  };
  for (const Case& c : cases) {
    std::string text;
    // Spells out the attributes so that a failing case can be told from the others, which all use
    // the same function name.
    for (const auto& [key, value] : c.attributes) text += key + "=" + value + " ";
    EXPECT_EQ(check(root_of({function_rule("nvk::anaphora", c.attributes)})), c.expected)
        << text;
  }
}

TEST(CheckFunctionAttributesTest, FilterPushAttAndDeprecatedFunctions) {
  // An unclosed bracket, so the pattern can't compile. The quotes are part of the attribute value
  // and show up in the expected message as well.
  const std::string bad = "\"[\"";
  struct Case {
    std::string uri;
    PairList attributes;
    std::string expected;
  };
  // The first nvk::filter error case also shows that the value of an unknown attribute is not
  // compiled: its bad pattern brings no regex error. For nvk::push_att a missing 'from' is
  // reported before a missing 'to', and giving the two attributes in the opposite order is
  // accepted.
  const Case cases[] = {
      {"nvk::filter", {{"concept", "\"Per.*\""}, {"attributes", "\"a|b\""}}, ""},
      {"nvk::filter", {{"other", bad}}, E("Missing 'concept' attribute on the 'nvk::filter' function.")},
      // The regex error comes first, then the missing attribute.
      {"nvk::filter",
       {{"attributes", bad}},
       E(regex_error(bad)) + E("Missing 'concept' attribute on the 'nvk::filter' function.")},
      {"nvk::filter", {{"concept", bad}}, E(regex_error(bad))},
      {"nvk::push_att",
       {},
       E("Missing 'from' attribute on the 'nvk::push_att' function.") +
           E("Missing 'to' attribute on the 'nvk::push_att' function.")},
      {"nvk::push_att",
       {{"from", bad}, {"attributes", "\"x\""}},
       E(regex_error(bad)) + E("Missing 'to' attribute on the 'nvk::push_att' function.")},
      {"nvk::push_att", {{"to", "\"t\""}, {"from", "\"f\""}}, ""},
      // Deprecated, and nothing else is checked.
      {"jov::anaphora", {{"scope", "\"0:\""}},
       E("jov:: is deprecated use nvk:: instead jov::anaphora' function.")},
      // URIs match whole and by case.
      {"nvk::filter2", {}, ""},
      {"NVK::filter", {}, ""},
      {"xjov::a", {}, ""},
      {"Person", {{"scope", "\"0:\""}}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(root_of({function_rule(c.uri, c.attributes)})), c.expected) << c.uri;
  }
  // Makes sure the pattern really is invalid; otherwise the cases above would be expecting the
  // "(valid)" marker instead of a compile error.
  EXPECT_NE(regex_error(bad), "(valid)");
}

TEST(CheckFunctionAttributesTest, NestedCapturesAndStatements) {
  const PairList concept_only = {{"concept", "\"P\""}};
  // Serves as a probe: it yields exactly one error whenever the walk reaches it, so the number of
  // these messages shows where the walk went.
  const RuleCapture bad_filter = capture("nvk::filter", {literal("y")});
  const std::string missing = "Missing 'concept' attribute on the 'nvk::filter' function.";

  // A nested capture is checked inside concepts and groups...
  EXPECT_EQ(check(root_of({function_rule(
                "nvk::anaphora", concept_only,
                {concept_ref("C", {}, {bad_filter}), group({bad_filter}, "*")})})),
            E(missing) + E(missing));
  // ...but not below a capture whose anaphora format check failed.
  EXPECT_EQ(check(root_of({function_rule("nvk::anaphora", {{"scope", "\"0:\""}}, {bad_filter})})),
            E(kFirstScope));
  // A failed nested check stops only its own walk.
  RuleCapture failed = capture("nvk::anaphora", {bad_filter}, {{"relevancy", "\"a\""}});
  // The probe appears both below the failed capture and next to it. One message means the walk
  // skipped the inner one and still went on to the sibling.
  EXPECT_EQ(check(root_of({function_rule("R", {}, {failed, bad_filter})})),
            E(kRelevancy) + E(missing));

  // Rules inside namespaces and chains carry their own lines; lexicons are skipped.
  Namespace ns;
  ns.name = "n";
  ns.statements = {function_rule("nvk::push_att", {{"from", "\"f\""}}, {}, 7)};
  PriorityGroup chain;
  chain.statements = {function_rule("jov::x", {}, {}, 9)};
  Lexicon lexicon;
  lexicon.annotation = AssignCaptureGroup("jov::lexicon", {});
  lexicon.line = 1;
  EXPECT_EQ(check(root_of({lexicon, ns, chain, function_rule("nvk::anaphora", {}, {}, 11)})),
            E("Missing 'to' attribute on the 'nvk::push_att' function.", 7) +
                E("jov:: is deprecated use nvk:: instead jov::x' function.", 9) +
                E(kNoConcept, 11));
}

TEST(CheckFunctionAttributesTest, FrontEndParseReportsThroughTheBlackboard) {
  const std::string source =
      "rule:{ <'a'> } = Person;\n"
      "rule:{ <'b'> } = nvk::anaphora@(concept=\"Person\",scope=\"0:\");\n";
  // With no check set on the blackboard the same source parses with success, so the failure
  // further down can only come from the check.
  BoundBuild unchecked;
  EXPECT_TRUE(parse_norvik_source(unchecked.blackboard(), source, "rules.nvk",
                                  unchecked.blackboard().options)
                  .success);

  BoundBuild build;
  // Has to be set before the parse, which is what calls it.
  build.blackboard().function_attribute_check = check_function_attributes;
  const ParserResultType result =
      parse_norvik_source(build.blackboard(), source, "rules.nvk", build.blackboard().options);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(diagnostics(build), E(kFirstScope, 2));
  // The failed check leaves the tree whole: both rules are still in the result.
  EXPECT_EQ(result.root.statements.size(), 2u);

  // A warning alone does not fail the parse.
  BoundBuild warned;
  warned.blackboard().function_attribute_check = check_function_attributes;
  EXPECT_TRUE(parse_norvik_source(warned.blackboard(),
                                  "rule:{ <'b'> } = nvk::anaphora@(concept=\"P\",size=\"1\");",
                                  "rules.nvk", warned.blackboard().options)
                  .success);
  EXPECT_EQ(diagnostics(warned), W("Unknown anaphora attribute 'size'", 1));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
