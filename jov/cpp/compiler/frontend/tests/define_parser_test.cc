// Variable substitution (texts, locations, errors) and the collection of define statements
// (trimming, resolution rounds, redefinition, nesting).
#include "compiler/frontend/define_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "compiler/frontend/tests/bound_build.h"
#include "compiler/frontend/visitor.h"
#include "util/exception.h"

namespace jov {
namespace compiler {

namespace {

using testing::BoundBuild;
using Location = ast::node::ResolveLocationResult::Location;
using Locations = std::vector<Location>;
using ast::node::Variable;

// Tests two layers of define handling. resolve_variables replaces the `${name}` references of a
// text from a table and returns the new text, the number of references and a list of locations
// that relates output positions to input positions. CollectVariables substitutes in rounds inside
// each define value and stores the result in the caller's table; the last tests reach it through
// the define grammar. Errors go to the blackboard bound to the thread, so a test that resolves or
// parses makes a BoundBuild first.
Location at(std::uint64_t position, std::int32_t delta) { return {position, delta}; }
// A literal 0 as second argument picks the integer overload, an exact match, so at(0, 0) means a
// delta of zero and not a null name.
Location at(std::uint64_t position, const char* name) { return {position, std::string(name)}; }

// Fills the table directly, so the values are neither trimmed nor resolved as CollectVariables
// would do.
VariableTable table_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  VariableTable table;
  for (const auto& [name, value] : entries) {
    table.emplace(name, ast::node::VariableDefinition(name, value, "defs.nvk"));
  }
  return table;
}

// Flattens the sinks file by file, keeping the order of records within a file. The record's
// printer supplies the "(line,column): " part, which gives lines such as "rules.nvk(1,0): ...".
std::vector<std::string> messages(const BoundBuild& build) {
  std::vector<std::string> out;
  for (const auto& [file, records] : build.sinks()) {
    for (const auto& record : records) {
      std::ostringstream line;
      line << file << record;
      out.push_back(line.str());
    }
  }
  return out;
}

struct ResolveCase {
  const char* name;
  const char* input;
  std::int32_t count;
  const char* text;
  Locations locations;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, TextAndLocations) {
  const ResolveCase& c = GetParam();
  BoundBuild build;
  // A reference such as `${ab}` is five characters long; the three values are shorter, longer and
  // empty, so that deltas of both signs and an empty replacement occur.
  const VariableTable table = table_of({{"ab", "val"}, {"cd", "a longer value"}, {"no", ""}});
  const auto result = resolve_variables(c.input, table);
  EXPECT_EQ(result.count, c.count);
  EXPECT_EQ(result.text, c.text);
  EXPECT_EQ(result.locations, c.locations);
  EXPECT_TRUE(result.complete);
  EXPECT_TRUE(build.sinks().empty());
}

// Each replacement adds two locations: the name at the last output character before the value,
// then the running delta (input length minus output length) at the value's last character. In
// RunningDelta "val" fills positions 1 to 3 and gives 5 - 3 = 2; the 14 characters of "a longer
// value" fill 7 to 20 and give 2 + 5 - 14 = -7. A text without references still has the entry (0,
// 0), but an empty text has none. Names need at least two characters to count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resolve,
    ::testing::Values(
        ResolveCase{"Empty", "", 0, "", {}},
        ResolveCase{"NoReference", "rule x = <'a'>;", 0, "", {at(0, 0)}},
        ResolveCase{"OneCharacterNameIsNoReference", "a ${a} $(b)", 0, "", {at(0, 0)}},
        ResolveCase{"AtTheEnd", "x ${ab}", 1, "x val", {at(0, 0), at(1, "ab"), at(4, 2)}},
        // Nothing stands before the value: its position is the first one.
        ResolveCase{"AtTheStart", "${ab} y", 1, "val y", {at(0, 0), at(0, "ab"), at(2, 2)}},
        ResolveCase{"EmptyValueAtTheStart", "${no}z", 1, "z", {at(0, 0), at(0, "no"), at(0, 5)}},
        ResolveCase{"RunningDelta",
                    "<${ab}>\n<${cd}>",
                    2,
                    "<val>\n<a longer value>",
                    {at(0, 0), at(0, "ab"), at(3, 2), at(6, "cd"), at(20, -7)}},
        ResolveCase{"ValuesAreNotSearchedAgain", "${ab}${ab}", 2, "valval",
                    {at(0, 0), at(0, "ab"), at(2, 2), at(2, "ab"), at(5, 4)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResolveErrorCase {
  const char* name;
  const char* input;
  // Counts the references found, including those that fail and stay in the text.
  std::int32_t count;
  const char* text;
  std::vector<std::string> messages;
};

void PrintTo(const ResolveErrorCase& c, std::ostream* os) { *os << c.name; }

class ResolveErrors : public ::testing::TestWithParam<ResolveErrorCase> {};

// The failing reference stays as written and the others are still replaced.
TEST_P(ResolveErrors, KeepFailingReferenceAndGoOn) {
  const ResolveErrorCase& c = GetParam();
  BoundBuild build;
  const auto result = resolve_variables(c.input, table_of({{"ab", "val"}}));
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.count, c.count);
  EXPECT_EQ(result.text, c.text);
  EXPECT_EQ(messages(build), c.messages);
}

// Lines are counted from 1 in the input, blank lines included, and the column is reported as 0.
// The parenthesis form is refused even when the name is defined, as `$(ab)` shows, and an
// undefined `$(cd)` gets only the bracket message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveErrors,
    ::testing::Values(
        ResolveErrorCase{"Parentheses", "a $(ab) b ${ab}", 2, "a $(ab) b val",
                         {"rules.nvk(1,0): Variables are defined with curly brackets. $(ab) -> "
                          "${ab}"}},
        ResolveErrorCase{"Undefined", "x\ny\n${zz} ${ab}\n", 2, "x\ny\n${zz} val\n",
                         {"rules.nvk(3,0): Variable ${zz} has not been defined."}},
        ResolveErrorCase{"SeveralOnTheirLines", "${ab}\n$(cd)\n\n${ef}", 3, "val\n$(cd)\n\n${ef}",
                         {"rules.nvk(2,0): Variables are defined with curly brackets. $(cd) -> "
                          "${cd}",
                          "rules.nvk(4,0): Variable ${ef} has not been defined."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects the variables of one source into `table` the way the build does.
void collect(VariableTable& table, const std::vector<Variable>& variables,
             const std::string& file = "rules.nvk") {
  const CollectVariables pass(table, file);
  // enter() returns true for a value that is reported and dropped as well, so a test has to look
  // at the table and the messages to tell whether it was stored. Only a redefinition leaves by
  // exception.
  for (const auto& variable : variables) EXPECT_TRUE(pass.enter(variable));
}

TEST(CollectVariables, StoresTrimmedValuesResolvedAgainstEarlierOnes) {
  BoundBuild build;
  VariableTable table;
  // Line breaks inside a value are removed and blanks and control characters at its end are cut,
  // but leading blanks stay: 2 blanks + "lead" + "stays" gives the length 11. `cd` can use `ab`
  // because `ab` was entered before it in the same pass.
  collect(table, {{"ab", "  lead\r\nstays \t\x01\n"}, {"cd", "[${ab}] "}, {"99", "7"}});
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("ab").value, "  leadstays");
  EXPECT_EQ(table.at("ab").length, 11u);
  EXPECT_EQ(table.at("ab").offset, 0u);
  EXPECT_EQ(table.at("ab").file, "rules.nvk");
  EXPECT_EQ(table.at("cd").value, "[  leadstays]");
  EXPECT_EQ(table.at("99").value, "7");
  EXPECT_TRUE(build.sinks().empty());
}

TEST(CollectVariables, ResolvesReferencesBuiltFromPieces) {
  BoundBuild build;
  VariableTable table;
  // The first round turns `<${dl}${ob}ab${cb}>` into `<${ab}>`, and only the second round can see
  // that reference and yield "<val>". A single pass would store the unfinished text.
  collect(table, {{"ab", "val"}, {"dl", "$"}, {"ob", "{"}, {"cb", "}"},
                  {"xx", "<${dl}${ob}ab${cb}>"}});
  EXPECT_EQ(table.at("xx").value, "<val>");
}

// `levels` rounds of substitution are needed before "${dl}" itself appears.
std::string nested_reference(int levels) {
  // Each level rewrites every "$", "{" and "}" as a five-character reference, so one round of
  // substitution undoes one level. The length after n levels is 2 * 3^(n+1) - 1: 5 bytes at level
  // 0, 17 at level 1 and 354293 at level 10. That is still below the 589824 bytes accepted in the
  // expansion test, so the round limit decides here and not the length limit.
  std::string text = "${dl}";
  for (int i = 0; i < levels; ++i) {
    std::string escaped;
    for (char c : text) {
      if (c == '$') {
        escaped += "${dl}";
      } else if (c == '{') {
        escaped += "${ob}";
      } else if (c == '}') {
        escaped += "${cb}";
      } else {
        escaped += c;
      }
    }
    text = std::move(escaped);
  }
  return text;
}

TEST(CollectVariables, GivesUpAfterTenRounds) {
  BoundBuild build;
  VariableTable table;
  // The three pieces have to be in the table before the nested values are entered, since
  // references resolve against what is already stored.
  collect(table, {{"dl", "$"}, {"ob", "{"}, {"cb", "}"}});
  // Eight levels take nine rounds to reach "$", the tenth finds nothing left.
  collect(table, {{"v8", nested_reference(8)}, {"v9", nested_reference(9)}});
  ASSERT_EQ(table.count("v8"), 1u);
  EXPECT_EQ(table.at("v8").value, "$");
  // Dropped values are reported, with the reference still left when there is one.
  EXPECT_EQ(table.count("v9"), 0u);
  collect(table, {{"v10", nested_reference(10)}});
  EXPECT_EQ(table.count("v10"), 0u);
  // v9 reaches "$" in the tenth round, with no round left to confirm that nothing remains, so it
  // is dropped although its text looks finished. v10 needs an eleventh round and still holds
  // `${dl}`. These variables were built by hand, not parsed, and are reported at (0,0).
  EXPECT_EQ(messages(build),
            (std::vector<std::string>{
                "rules.nvk(0,0): Variable ${v9} could not be resolved after 10 rounds in [$]",
                "rules.nvk(0,0): Variable ${v10} could not be resolved after 10 rounds: ${dl} is "
                "left in [${dl}]"}));
}

TEST(CollectVariables, RedefinitionThrowsAndKeepsTheFirst) {
  BoundBuild build;
  VariableTable table;
  collect(table, {{"ab", "first"}}, "a.nvk");
  // Defining a name again is refused both within one file and across files. The message names the
  // file of the new define first, then the file and value of the stored one.
  for (const std::string file : {"a.nvk", "b.nvk"}) {
    const CollectVariables pass(table, file);
    try {
      pass.enter(Variable{"ab", "second"});
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Variable ab in " + file + " is already defined in a.nvk as [first]");
    }
  }
  EXPECT_EQ(table.at("ab").value, "first");
}

// A value is never stored cut short at a reference that fails.
TEST(CollectVariables, ValueWithAFailingReferenceIsNotEntered) {
  BoundBuild build;
  VariableTable table;
  // Order decides: `later` is defined after `ab` needs it, which does not help `ab`. The failure
  // also carries over, because `ab` was never stored and `ef` therefore finds it undefined.
  collect(table, {{"ab", "head ${later} tail"}, {"cd", "x $(ab)"}, {"later", "v"},
                  {"ef", "${ab}"}});
  EXPECT_EQ(table.count("ab"), 0u);
  EXPECT_EQ(table.count("cd"), 0u);
  EXPECT_EQ(table.at("later").value, "v");
  EXPECT_EQ(table.count("ef"), 0u);
  EXPECT_EQ(messages(build),
            (std::vector<std::string>{
                "rules.nvk(1,0): Variable ${later} has not been defined.",
                "rules.nvk(1,0): Variables are defined with curly brackets. $(ab) -> ${ab}",
                "rules.nvk(1,0): Variable ${ab} has not been defined."}));
}

TEST(CollectVariables, FindsDefinesNestedInNamespacesAndChains) {
  using namespace ast::node;
  PriorityGroup chain;
  chain.statements = {Variable{"in_chain", "c"}};
  Namespace space;
  space.name = "ns";
  // Puts a chain inside a namespace, so the visitor has to descend two levels to reach `in_chain`.
  // The empty Rule beside them in the root adds nothing to the table.
  space.statements = {Variable{"in_namespace", "n"}, chain};
  Root root;
  root.statements = {Variable{"top", "t"}, Rule{}, space};

  BoundBuild build;
  VariableTable table;
  const std::string file = "nested.nvk";
  const ast::Visitor<CollectVariables> pass{CollectVariables(table, file)};
  pass(root);
  std::ostringstream printed;
  printed << table;
  // The table prints in name order, not in the order visited: `top` comes first in the root but
  // last here.
  EXPECT_EQ(printed.str(), "in_chain: (c);in_namespace: (n);top: (t);");
  EXPECT_EQ(table.at("in_chain").file, "nested.nvk");
}

TEST(LocationValue, PrintsNumberOrText) {
  std::ostringstream os;
  os << std::variant<std::int32_t, std::string>(-7) << '|'
     << std::variant<std::int32_t, std::string>(std::string("ab"));
  EXPECT_EQ(os.str(), "-7|ab");
}

TEST(GetDefineVariables, EmptyTextParsesNothing) {
  BoundBuild build;
  VariableTable table;
  const ParserResultType result = get_define_variables(build.blackboard(), "", table, "e.nvk");
  // An empty text reports no success yet leaves no diagnostics, so a false `success` does not
  // imply that an error was recorded.
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_TRUE(result.root.statements.empty());
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(parse_define_data(build.blackboard(), "", table, "e.nvk").success);
}

TEST(GetDefineVariables, CollectsFromTheDefineGrammar) {
  BoundBuild build;
  VariableTable table;
  // The rule between the defines does not disturb the collection, and `cd` resolves against the
  // `ab` of the same text. The blanks around "first value" are gone, although CollectVariables
  // itself keeps leading ones.
  const ParserResultType result = parse_define_data(
      build.blackboard(), "define: ab = first value ;\nrule:{<'a'>}=X;\ndefine: cd = <${ab}>;\n",
      table, "d.nvk");
  ASSERT_TRUE(result.success);
  std::ostringstream printed;
  printed << table;
  EXPECT_EQ(printed.str(), "ab: (first value);cd: (<first value>);");
  EXPECT_EQ(table.at("ab").file, "d.nvk");
}

// Defines that double each other: a few hundred bytes of source would grow to gigabytes.
TEST(GetDefineVariables, ExpansionIsBoundedAndTheDefineNamed) {
  BoundBuild build;
  VariableTable table;
  std::string text = "define: v00 = abcdefghijklmnopqrstuvwxyz0123456789;\n";
  for (int i = 1; i <= 30; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "define: v%02d = ${v%02d}${v%02d};\n", i, i - 1, i - 1);
    text += line;
  }
  parse_define_data(build.blackboard(), text, table, "d.nvk");
  // 36 bytes doubled 15 times pass 1 MB: v15, on line 16, is the first refused.
  ASSERT_EQ(table.count("v14"), 1u);
  EXPECT_EQ(table.at("v14").value.size(), 36u << 14);
  EXPECT_EQ(table.count("v15"), 0u);
  const std::vector<std::string> said = messages(build);
  ASSERT_FALSE(said.empty());
  // Only the first message is compared, since the defines after v15 build on a value that was
  // never stored. The message carries the blackboard's file name, rules.nvk, and not the "d.nvk"
  // passed to the parser.
  EXPECT_EQ(said[0], "rules.nvk(16,0): Variable ${v15} grows longer than " +
                         std::to_string(kMaxDefineLength) + " bytes expanding ${v14}");

  // A source text is bounded the same way.
  BoundBuild again;
  // `again` is bound on top of `build` and starts with empty sinks, so the messages below come
  // from this call alone. It is destroyed first, which puts `build` back before that one restores
  // its own predecessor.
  const VariableTable small = table_of({{"ab", "12345"}});
  const ast::node::ResolveLocationResult resolved =
      resolve_variables("x\n${ab}${ab}", small, 8);
  EXPECT_FALSE(resolved.complete);
  EXPECT_EQ(messages(again),
            std::vector<std::string>{
                "rules.nvk(2,0): The text grows longer than 8 bytes expanding ${ab}"});
}

}  // namespace
}  // namespace compiler
}  // namespace jov
