// The thread's kept answers of expressions: the answers made, each made once while it is kept,
// expressions apart, and a fifth expression letting one go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/language/expression_answers.h"

namespace jov {
namespace norvik {
namespace {

// `count` questions over `distinct` texts of up to 40 bytes, in turn.
std::vector<std::string> texts(int count, int distinct) {
  std::vector<std::string> made;
  for (int i = 0; i < count; ++i) {
    const int k = i % distinct;
    std::string text = std::to_string(k) + (k % 3 == 0 ? "." : "");
    text += std::string(static_cast<std::size_t>(k % 29), static_cast<char>('a' + k % 26));
    made.push_back(text);
  }
  return made;
}

// The answers agree with making each anew, and a text's answer is made again only once its
// table was emptied at the limit.
TEST(ExpressionAnswers, GiveTheAnswersMadeAndMakeEachOnce) {
  const Regex dotted(R"([0-9]+\.[a-z]*)", false);
  const Regex digits(R"([0-9]+)", false);
  struct Case {
    const char* name;
    int count;     // questions of each expression
    int distinct;  // texts among them
    int matches;   // matches made, per expression
  };
  const Case cases[] = {
      {"a few texts", 50, 50, 50},
      {"many repeats", 20000, 997, 997},
      // Past 32768 texts the table empties and fills again: the first ones asked are gone
      // when they come round again, and are matched once more.
      {"past the limit", 70000, 40000, 70000},
      {"within the limit twice", 60000, 30000, 30000},
  };
  // What an expression answers, made cheaply: the table does not care how.
  auto answer = [](const std::string& text, int e) { return (text.size() + e) % 3 == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpressionAnswers<bool> kept;
    int matched[2] = {0, 0};
    for (const std::string& text : texts(c.count, c.distinct)) {
      const char* first = text.data();
      const char* last = first + text.size();
      for (int e = 0; e < 2; ++e) {
        const bool got = kept.get(e == 0 ? dotted : digits, first, last, [&] {
          ++matched[e];
          return answer(text, e);
        });
        ASSERT_EQ(got, answer(text, e)) << text << " " << e;
      }
    }
    EXPECT_EQ(matched[0], c.matches);
    EXPECT_EQ(matched[1], c.matches);
  }
}

// Answers that hold more than a flag come back whole; a fifth expression lets one of the four
// go (the one asked longest ago when none was asked twice), whose texts are then made again.
TEST(ExpressionAnswers, KeepsWholeAnswersOfFourExpressions) {
  std::vector<Regex> expressions;
  for (int i = 0; i < 5; ++i) expressions.emplace_back("x{" + std::to_string(i) + "}", false);
  ExpressionAnswers<std::vector<int>> kept;
  int made = 0;
  auto ask = [&](std::size_t e, const std::string& text) {
    return kept.get(expressions[e], text.data(), text.data() + text.size(), [&] {
      ++made;
      return std::vector<int>{static_cast<int>(e), static_cast<int>(text.size())};
    });
  };
  for (std::size_t e = 0; e < 4; ++e) {
    EXPECT_EQ(ask(e, "xx"), (std::vector<int>{static_cast<int>(e), 2}));
  }
  EXPECT_EQ(made, 4);
  EXPECT_EQ(ask(4, "xx"), (std::vector<int>{4, 2}));  // expression 0 goes
  EXPECT_EQ(made, 5);
  for (std::size_t e = 1; e < 5; ++e) {
    EXPECT_EQ(ask(e, "xx"), (std::vector<int>{static_cast<int>(e), 2}));
  }
  EXPECT_EQ(made, 5);
  EXPECT_EQ(ask(0, "xx"), (std::vector<int>{0, 2}));
  EXPECT_EQ(made, 6);
  EXPECT_EQ(ask(0, ""), (std::vector<int>{0, 0}));  // the empty text is a text like others
  EXPECT_EQ(ask(0, ""), (std::vector<int>{0, 0}));
  EXPECT_EQ(made, 7);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
