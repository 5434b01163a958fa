// Parser checks on tokens, POS, names and closures, and the token spacing of lexicon entries,
// run under a bound parser context without a grammar.
#include "compiler/frontend/parser_functions.h"

#include <gtest/gtest.h>

#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace parser {
namespace action {
namespace {

using testing::BoundBuild;
using testing::BuildOptions;
using testing::Source;
using Record = DiagnosticsInfo;

// The messages recorded so far for the default file.
std::vector<std::string> messages(const BoundBuild& build) {
  // A file has no list until something is reported for it, so a missing one counts as no messages.
  std::vector<std::string> texts;
  const auto it = build.sinks().find("rules.nvk");
  if (it == build.sinks().end()) return texts;
  for (const Record& record : it->second) texts.push_back(record.message);
  return texts;
}

TEST(InvalidStatement, ReportsOnceAtItsColumn) {
  // A tab moves to the next stop of four columns: after ab it stands in column 3 and the text
  // follows in column 5, the same as after a lone tab or four blanks.
  const struct {
    const char* text;
    int column;
  } cases[] = {
      {"a;\nb;\n    xyz abc\nrest", 5},
      {"a;\nb;\n\txyz abc\nrest", 5},
      {"a;\nb;\nab\txyz abc\nrest", 5},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    const Source source(c.text);
    EXPECT_FALSE(invalid_statement(source.range_of("xyz abc\nrest"), "Invalid statement:"));
    // A second call in the same build also returns false but adds no record, so one bad statement
    // does not set off a chain of reports.
    EXPECT_FALSE(invalid_statement(source.range_of("rest"), "Invalid statement:"));
    ASSERT_EQ(build.sinks().at("rules.nvk").size(), 1u) << c.text;
    EXPECT_EQ(build.sinks().at("rules.nvk")[0],
              Record(Record::error, 3, c.column, "Invalid statement:xyz abc", 0));
  }
}

TEST(GetLocation, CountsFromTheSourceStart) {
  BoundBuild build;
  // Here c is at offset 4 and d at 7. The pairs are line and column; the tab puts c in column 5,
  // and \r\n counts as one line break.
  const Source source("ab\n\tc\r\nd");
  EXPECT_EQ(get_location(source.range(0, 1)), std::make_pair(1, 1));
  EXPECT_EQ(get_location(source.range(1, 2)), std::make_pair(1, 2));
  EXPECT_EQ(get_location(source.range(4, 5)), std::make_pair(2, 5));
  EXPECT_EQ(get_location(source.range(7, 8)), std::make_pair(3, 1));
}

TEST(PosChecks, BracketedPosListsTheValidOnes) {
  BoundBuild build;
  // The plain form matches case exactly and reports nothing; the range form below adds the error.
  EXPECT_TRUE(is_valid_pos("Nn-Pl"));
  EXPECT_FALSE(is_valid_pos("nn-pl"));
  EXPECT_FALSE(is_valid_pos("Foo"));
  EXPECT_TRUE(messages(build).empty());

  const Source source("<Nn> <Foo>");
  EXPECT_TRUE(is_valid_pos_iter(source.range_of("Nn")));
  EXPECT_FALSE(is_valid_pos_iter(source.range_of("Foo")));
  const std::vector<std::string> got = messages(build);
  ASSERT_EQ(got.size(), 1u);
  // The whole table, sorted, each tag followed by a comma.
  const std::string prefix = "Invalid POS : [Foo] List of valid POS's:[Adj,Adj-Attr,";
  // Only the start, one pair of neighbours and the end are pinned, so a tag added elsewhere leaves
  // the test passing.
  EXPECT_EQ(got[0].compare(0, prefix.size(), prefix), 0) << got[0];
  EXPECT_NE(got[0].find(",Nn,Nn-Def-Pl,"), std::string::npos);
  EXPECT_EQ(got[0].substr(got[0].size() - 2), ",]");
}

TEST(IsValidProperty, StrictRefusesCapitals) {
  // Of these only the ASCII capital is refused: the last text starts with É in UTF-8, whose bytes
  // lie outside A to Z, and it passes, as does the empty text.
  const std::pair<const char*, bool> strict_cases[] = {
      {"Cap", false}, {"cap", true}, {"_x", true}, {"9x", true}, {"", true}, {"\xc3\x89t", true}};
  for (const auto& [text, valid] : strict_cases) {
    BoundBuild strict(BuildOptions{{"strict", "true"}});
    EXPECT_EQ(is_valid_property(text), valid) << text;
  }
  BoundBuild lenient;
  EXPECT_TRUE(is_valid_property("Cap"));
}

// The length flag selects the length(...) check instead of the closure check. When throws is set,
// result is not looked at.
struct ClosureCase {
  const char* text;
  bool length;
  bool result;
  const char* message;
  bool throws;
};

// Bad bounds are reported and then thrown as a ParseException. A wrong number of parts is reported
// without a throw, and there the closure check returns true but the length check false. The lower
// bound differs as well: {0,3} is accepted, length(0,3) is not.
TEST(Closures, RangesAndLengths) {
  const ClosureCase cases[] = {
      {"*", false, true, "", false},
      {"+", false, true, "", false},
      {"?", false, true, "", false},
      {"{0}", false, true, "", false},
      {"{0,3}", false, true, "", false},
      {"{2,}", false, true, "", false},
      {"{3,3}", false, true, "", false},
      {" {2,3} ", false, true, "", false},
      {"{5,2}", false, true, "Invalid closure value: left is bigger than the right value. [{5,2}]",
       true},
      {"{,5}", false, true, "Invalid closure value: not an unsigned int. [{,5}]", true},
      {"{-1,5}", false, true, "Invalid closure value: left must be >= 0. [{-1,5}]", true},
      {"{1,2,3}", false, true, "Invalid iterator type or range.", false},
      {"{}", false, true, "Invalid iterator type or range.", false},
      {"length(5)", true, true, "", false},
      {"length(0)", true, true, "", false},
      {"length(-3)", true, true, "", false},
      {"length(5,)", true, true, "", false},
      {"length(0,3)", true, true, "Invalid closure value: left must be > 0. [length(0,3)]", true},
      {"length(4,2)", true, true,
       "Invalid closure value: left is bigger than the right value. [length(4,2)]", true},
      {"length(x)", true, true, "Invalid closure value: not an unsigned int. [length(x)]", true},
      {"length(1,2,3)", true, false, "Invalid iterator type or range.", false},
  };
  for (const ClosureCase& c : cases) {
    BoundBuild build;
    const Source source(std::string("x\n") + c.text);
    const source_range range = source.range(2);
    bool thrown = false;
    bool result = false;
    try {
      result = c.length ? check_length_closure_value_location(range)
                        : check_closure_value_location(range);
    } catch (const ParseException&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.throws) << c.text;
    if (!thrown) {
      EXPECT_EQ(result, c.result) << c.text;
    }
    if (*c.message == '\0') {
      EXPECT_TRUE(messages(build).empty()) << c.text;
    } else {
      ASSERT_EQ(build.sinks().at("rules.nvk").size(), 1u) << c.text;
      EXPECT_EQ(build.sinks().at("rules.nvk")[0], Record(Record::error, 2, 0, c.message, 0));
    }
  }
  // The blanks, tab and carriage return around the braces go from both the argument and the
  // result.
  std::string padded = " \t{2,3}\r ";
  EXPECT_EQ(check_closure_value(padded), "{2,3}");
  EXPECT_EQ(padded, "{2,3}");
}

// A name under nvk:: must be a known function, while one that starts with :: is a plugin call.
// With disable_plugin_calls set, the plugin call is reported yet still returns true, so the result
// alone does not show the error.
TEST(CheckConceptNames, KeywordsLengthsFunctionsAndPlugins) {
  const struct {
    const char* name;
    bool disable_plugins;
    bool result;
    const char* message;
  } cases[] = {
      {"rule", true, false, "Invalid concept name: [rule] cannot use keywords as concept names."},
      {"define", true, false,
       "Invalid concept name: [define] cannot use keywords as concept names."},
      {"a", true, false, "Invalid concept name: [a] concept names should be bigger than 1."},
      {"nvk::filter", true, true, ""},
      {"nvk::set_metadata", true, true, ""},
      {"nvk::foo", true, false,
       "Unknown internal function. Possibilities are [nvk::filter,nvk::push_att,nvk::anaphora]"},
      {"::myplugin::mod::fn", true, true,
       "The option disable_plugin_calls is set to False, cannot use this uri "
       "[::myplugin::mod::fn]"},
      {"::myplugin::mod::fn", false, true, ""},
      {"Person", true, true, ""},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    build.blackboard().disable_plugin_calls = c.disable_plugins;
    const Source source(c.name);
    EXPECT_EQ(check_concept_names(source.range(0)), c.result) << c.name;
    if (*c.message == '\0') {
      EXPECT_TRUE(messages(build).empty()) << c.name;
    } else {
      EXPECT_EQ(build.sinks().at("rules.nvk").at(0), Record(Record::error, 1, 0, c.message, 0));
    }
  }
}

TEST(SplitLexiconEntry, Items) {
  // A blank inside a group does not split, and a ) inside square brackets does not end the group,
  // so ([ab)] c)+ is one item. Two blanks leave an empty item between them, and an empty entry
  // gives one empty item instead of none.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"foo(bar) baz", {"foo(bar)", "baz"}},
      {"(a b)* c", {"(a b)*", "c"}},
      {"a  b", {"a", "", "b"}},
      {"(a)*b c", {"(a)*b", "c"}},
      {"x ([ab)] c)+ d", {"x", "([ab)] c)+", "d"}},
      {"(a){1,2} b", {"(a){1,2}", "b"}},
      {"", {""}},
  };
  for (const auto& [entry, items] : cases) EXPECT_EQ(split_lexicon_entry(entry), items) << entry;
}

TEST(Closure, SpansAndSummaries) {
  using Span = std::pair<std::size_t, std::size_t>;
  // The index must be that of the closing parenthesis. The span ends one past the closure and, for
  // braces, starts after the opening one: in (a){2,3} the 2 is at 4 and the text ends at 8. A
  // start with an end of 0 means the brace was not closed.
  EXPECT_EQ(get_closure("(a)*", 2), Span(3, 4));
  EXPECT_EQ(get_closure("(a){2,3}", 2), Span(4, 8));
  EXPECT_EQ(get_closure("(a){2", 2), Span(4, 0));
  EXPECT_EQ(get_closure("(a)", 2), Span(0, 0));
  EXPECT_EQ(get_closure("(a)x", 2), Span(0, 0));
  EXPECT_EQ(get_closure("(a)*", 1), Span(0, 0));

  using Summary = std::tuple<std::size_t, std::size_t, bool>;
  // The parts are the number of groups, the length of the longest alternative and whether there is
  // an alternation: (ab|cde)* has one group and a longest branch of 3. A set such as [abc] counts
  // as one character, and an unclosed group gives zeros.
  EXPECT_EQ(is_multicharacter_token("(very)*"), Summary(1, 4, false));
  EXPECT_EQ(is_multicharacter_token("(ab|cde)*"), Summary(1, 3, true));
  EXPECT_EQ(is_multicharacter_token("((a)|b)+"), Summary(2, 1, true));
  EXPECT_EQ(is_multicharacter_token("([abc]|d)+"), Summary(1, 1, true));
  EXPECT_EQ(is_multicharacter_token("(ab"), Summary(0, 0, false));
}

// The blank moves inside the repeated group so that it goes away with the word: (very )*good
// matches good, very good and very very good. An alternation is wrapped first, so that the blank
// follows either branch. With one-character branches the repeats form one word, so in ((a|b)+ )x
// the blank comes after the whole run.
TEST(ReplaceSpecialEntries, TokenSpacing) {
  const char* const kBeware = "Beware the you need to insert spaces if you want multiple tokens.";
  const struct {
    const char* entry;
    const char* rewritten;
    std::vector<std::string> warnings;
  } cases[] = {
      {"(very)* good", "(very )*good", {}},
      {"good (very)*", "good( very)*", {}},
      {"(a|b)+ x", "((a|b)+ )x", {}},
      {"(ab|cd)* x", "((ab|cd) )*x", {}},
      {"x (ab|cd)*", "x( (ab|cd))*", {}},
      // A brace closure stays whole.
      {"(ab|cd){1,3} x", "((ab|cd){1,3} )x", {}},
      {"x (ab|cd){1,3}", "x( (ab|cd){1,3})", {}},
      {"(a)* (b)* c", "((a)* )((b)* )c", {}},
      {"a b", "a b", {}},
      {"(abc)*", "(abc)*", {kBeware}},
      {"<> house", "((.)+ )house", {}},
      {"x(.)*", "x(.)*", {kBeware}},
      {"(.)*", "(.)+", {" '(.)*' will be replaced with (.)+ ", kBeware}},
      {"a<>b", "a(.)+b", {kBeware}},
      {"a<><>b", "a(.)+(.)+b", {kBeware}},
      {"\"\"\"(very)* good\"\"\"", "\"\"\"(very)* good\"\"\"", {}},
      {"a  b", "a  b", {}},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    std::string entry = c.entry;
    replace_special_entries(entry, 4);
    EXPECT_EQ(entry, c.rewritten) << c.entry;
    EXPECT_EQ(messages(build), c.warnings) << c.entry;
    // Calling at would throw when nothing was reported, so the loop falls back to an empty list.
    for (const Record& record : build.sinks().count("rules.nvk") ? build.sinks().at("rules.nvk")
                                                                 : std::vector<Record>()) {
      EXPECT_EQ(record.code, 16u);
      EXPECT_EQ(record.line, 4);
    }
  }
}

TEST(ReplaceSpecialEntries, WarningsFollowTheMask) {
  BoundBuild build;
  // Clears the bit for code 16: the rewrite still happens, only the warnings go.
  build.blackboard().error_code_mask = ~std::uint64_t{16};
  std::string entry = "(.)*";
  replace_special_entries(entry, 1);
  EXPECT_EQ(entry, "(.)+");
  EXPECT_TRUE(messages(build).empty());
}

}  // namespace
}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace jov
