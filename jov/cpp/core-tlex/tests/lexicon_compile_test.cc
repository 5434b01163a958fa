// Tests of lexicon compilation: the batch size does not change the lexicon, comments and empty
// lines are skipped, and refused lines are named by number.
#include "core-tlex/lexicon_compile.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/tests/network_language.h"

namespace jov {
namespace tlex {
namespace {

using testing::Language;
using testing::language_of;

// Gives 51 lines: 40 stems, a plural for each i divisible by 4 (10 of them) and one regex line.
// The three letters cycle with periods 7, 5 and 3, which share no factor, so no stem repeats
// within 40 steps; i = 8 gives bdc, and with it bdc:bdc+N and bdcs:bdc+N+Pl.
std::vector<std::string> sample_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    const std::string stem = std::string(1, static_cast<char>('a' + i % 7)) +
                             static_cast<char>('a' + i % 5) + static_cast<char>('a' + i % 3);
    lines.push_back(stem + ":" + stem + "+N");
    if (i % 4 == 0) lines.push_back(stem + "s:" + stem + "+N+Pl");
  }
  lines.push_back("regex:x(y|z)");
  return lines;
}

TEST(LexiconCompile, BatchSizeLeavesTheLexiconAlone) {
  const std::vector<std::string> lines = sample_lines();
  LexiconOptions whole;
  whole.batch = 0;
  const CompiledLexicon reference = compile_lexicon(lines, whole);
  ASSERT_NE(reference.network, nullptr);
  EXPECT_EQ(reference.rules, lines.size());
  // The comparisons below would also hold between empty lexicons, so one known entry, the one from
  // i = 0, is looked up first.
  EXPECT_TRUE(language_of(*reference.network).count("aaa:aaa+N"));
  ASSERT_NE(reference.network->InputSymbols(), nullptr);
  ASSERT_NE(reference.network->OutputSymbols(), nullptr);
  // With 51 lines, a batch of 7 leaves a last one of 2, and 10000 is more than the whole list.
  for (std::size_t batch : {1, 2, 7, 10000}) {
    SCOPED_TRACE(batch);
    LexiconOptions options;
    options.batch = batch;
    const CompiledLexicon lexicon = compile_lexicon(lines, options);
    EXPECT_EQ(language_of(*lexicon.network), language_of(*reference.network));
    EXPECT_EQ(lexicon.network->NumStates(), reference.network->NumStates());  // minimal both
  }
}

TEST(LexiconCompile, StreamsSkipCommentsAndEmptyLines) {
  LexiconOptions options;
  options.comment = '#';
  // Of these five lines two count. The dog line behind "#" has another analysis than the live one,
  // so reading it would show in the language as well as in the count.
  std::istringstream in("# a comment\n\ncat:cat+N\n#dog:dog+N\ndog:dog+V\n");
  const CompiledLexicon lexicon = compile_lexicon(in, options);
  EXPECT_EQ(lexicon.rules, 2u);
  EXPECT_EQ(language_of(*lexicon.network), (Language{"cat:cat+N", "dog:dog+V"}));
  // Without a comment character the "#" line is a lexicon line like any other.
  std::istringstream again("#x:y\n");
  EXPECT_EQ(compile_lexicon(again, LexiconOptions()).rules, 1u);
}

TEST(LexiconCompile, ErrorsNameTheLine) {
  struct Case {
    std::vector<std::string> lines;
    std::size_t line;
    std::string message;
  };
  const Case cases[] = {
      {{"a:b", "", "regex:(a"}, 3, "line 3 refused (code 253): regex:(a"},
      {{"", ""}, 0, "no lexicon line"},
      {{}, 0, "no lexicon line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      compile_lexicon(c.lines, LexiconOptions());
      ADD_FAILURE() << "no error";
    } catch (const LexiconError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.line(), c.line);
    }
  }
}

}  // namespace
}  // namespace tlex
}  // namespace jov
