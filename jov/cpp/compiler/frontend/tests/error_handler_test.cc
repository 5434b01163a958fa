// The syntax error handler called with parser iterators: message choice, columns, excerpt and
// caret lines.
#include "compiler/frontend/error_handler.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/support/info.hpp>
#include <iterator>

#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace parser {
namespace {

using testing::BoundBuild;
using Record = DiagnosticsInfo;

// Calls the handler on `text` with the rule starting at byte `first` and failing at byte `at`;
// returns the three records it reported.
std::vector<Record> fail(const std::string& text, std::size_t first, std::size_t at,
                         const Diagnostics& table = Diagnostics(),
                         const std::string& rule = "statement", const std::string& tag = "';'") {
  BoundBuild build;
  const pos_iterator_type begin(text.data());
  const pos_iterator_type start = std::next(begin, first);
  const pos_iterator_type position = std::next(begin, at);
  const pos_iterator_type end(text.data() + text.size());
  ErrorHandlerImpl()(table, rule, start, end, position, boost::spirit::info(tag));
  return build.sinks().at("rules.nvk");
}

TEST(ErrorHandler, MessageChoice) {
  Diagnostics table;
  table.add("variable", "Could not parse Variable");
  table.add("name", "Expected a name");
  const struct {
    const char* rule;
    const char* tag;
    const char* message;
  } cases[] = {
      {"variable", "';'", "Could not parse Variable"},
      {"variable", "name", "Expected a name"},
      {"lexicon", "';'", "Invalid syntax: expected ';' in lexicon"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fail("define x", 0, 8, table, c.rule, c.tag).at(0).message, c.message);
  }
}

TEST(ErrorHandler, Columns) {
  const struct {
    const char* text;
    std::size_t first;
    std::size_t at;
    int column;
  } cases[] = {
      {"x", 0, 0, 1},
      {"ab\ncd", 0, 3, 1},
      {"\tx", 0, 1, 5},
      {"ab\tx", 0, 3, 5},
      {"abcd\tx", 0, 5, 9},
      {"ab\ncd\tx", 0, 6, 5},
      {"ab\r\ncd", 0, 5, 2},
      {"\xc3\xa9x", 0, 2, 3},
      // The rule began mid-line: columns count from its start.
      {"abcdefghij", 4, 7, 4},
      {"abcdefghij", 4, 4, 1},
  };
  for (const auto& c : cases) {
    const std::vector<Record> records = fail(c.text, c.first, c.at);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].column, c.column) << c.text << " at " << c.at;
    EXPECT_EQ(records[1].column, c.column);
    EXPECT_EQ(records[2].column, c.column);
  }
}

TEST(ErrorHandler, ExcerptAndCaret) {
  const struct {
    const char* text;
    std::size_t first;
    std::size_t at;
    std::string excerpt;
    std::string caret;
  } cases[] = {
      // At the very end of a long line: the last 9 characters.
      {"0123456789abc", 0, 13, "... 456789abc ...", std::string(13, '-') + "^"},
      {"0123456789abcdefghijklm", 0, 10, "... 123456789abcdefghi ...", std::string(13, '-') + "^"},
      // Right after a line feed: it is shown as a blank.
      {"abc\ndef", 0, 4, "... abc def ...", std::string(8, '-') + "^"},
      // Forward reading stops after a line break.
      {"ab\ncd", 0, 0, "... ab  ...", "----^"},
      {"a\tb", 0, 2, "... a b ...", "------^"},
      // Never before the rule's start.
      {"0123456789", 6, 8, "... 6789 ...", "------^"},
      // Multi-byte characters count once, their bytes count for the caret.
      {"a\xc3\xa9\xe2\x82\xac"
       "b",
       0, 6,
       "... a\xc3\xa9\xe2\x82\xac"
       "b ...",
       std::string(10, '-') + "^"},
  };
  for (const auto& c : cases) {
    const std::vector<Record> records = fail(c.text, c.first, c.at);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], Record(Record::error_marker, -1, records[0].column, c.excerpt, 0))
        << c.text;
    EXPECT_EQ(records[2], Record(Record::error_marker, -1, records[0].column, c.caret, 0))
        << c.text;
  }
}

TEST(ErrorHandler, ReportsTheErrorAtItsLine) {
  const std::vector<Record> records = fail("rule x\nrule y\n  rule", 0, 16);
  EXPECT_EQ(records[0],
            Record(Record::error, 3, 3, "Invalid syntax: expected ';' in statement", 0));
}

TEST(ErrorHandler, InvalidUtf8AfterThePositionThrows) {
  BoundBuild build;
  const std::string text = "ab\xff";
  const pos_iterator_type begin(text.data());
  EXPECT_ANY_THROW(ErrorHandlerImpl()(Diagnostics(), "r", begin, pos_iterator_type(text.data() + 3),
                                      std::next(begin, 2), boost::spirit::info("x")));
}

}  // namespace
}  // namespace parser
}  // namespace compiler
}  // namespace jov
