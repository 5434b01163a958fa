// The pack's tagging on the hand-tagged samples: every sentence keeps the sample's tokens,
// and parts of speech, lemmas, guessed readings and sentence boundaries stay at least as good
// as the pack reached when each floor was set (a little below, so that a change of one or two
// tokens does not fail). A lower score is a fault of the pack's data or of the analysis.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tagged_sample.h"

namespace jov {
namespace norvik {
namespace english {
namespace {

struct Sample {
  const char* name;
  const char* file;
  double min_pos, min_lemmas, min_guessed, min_recall;
};

void PrintTo(const Sample& sample, std::ostream* os) { *os << sample.name; }

const Sample kSamples[] = {
    {"gold", NORVIK_ENGLISH_SOURCE_DIR "/gold.tsv", 96.5, 99.4, 78.0, 97.5},
    {"held_out", NORVIK_ENGLISH_SOURCE_DIR "/held-out.tsv", 95.7, 98.4, 85.0, 96.0},
    {"docs", NORVIK_ENGLISH_SOURCE_DIR "/docs.tsv", 96.2, 99.2, 80.0, 95.0},
};

double percent(long part, long whole) { return whole ? 100.0 * part / whole : 100.0; }

const std::shared_ptr<LanguageModule>& pack() {
  static const std::shared_ptr<LanguageModule> module = load_pack(NORVIK_ENGLISH_PACK_DIR);
  return module;
}

class TaggedSample : public ::testing::TestWithParam<Sample> {};

TEST_P(TaggedSample, TaggingStaysAboveItsFloors) {
  const Sample& sample = GetParam();
  const auto sentences = read_tagged_sample(sample.file);
  ASSERT_GT(sentences.size(), 20u);
  const SampleScore score = score_tagging(pack(), sentences);
  ASSERT_GT(score.tokens, 600);
  for (const std::string& text : score.misaligned) ADD_FAILURE() << "tokens differ: " << text;
  std::string errors;
  for (const std::string& error : score.errors) errors += " " + error;
  EXPECT_GE(percent(score.pos, score.tokens), sample.min_pos) << "wrong tags:" << errors;
  EXPECT_GE(percent(score.lemmas, score.tokens), sample.min_lemmas);
  ASSERT_GT(score.guessed, 10);
  EXPECT_GE(percent(score.guessed_right, score.guessed), sample.min_guessed);
}

TEST_P(TaggedSample, SentenceBoundaries) {
  const Sample& sample = GetParam();
  const BoundaryScore score = score_boundaries(pack(), read_tagged_sample(sample.file));
  ASSERT_GT(score.expected, 20);
  EXPECT_GE(percent(score.right, score.found), 99.5);
  EXPECT_GE(percent(score.right, score.expected), sample.min_recall);
}

INSTANTIATE_TEST_SUITE_P(Samples, TaggedSample, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TaggedSampleFile, MalformedLineNamesFileAndLine) {
  const std::string file = ::testing::TempDir() + "/tagged_sample_bad.tsv";
  {
    std::ofstream out(file);
    out << "# text: A cat.\nA\tDet-Indef\ta\ncat Nn-Sg cat\n";
  }
  try {
    read_tagged_sample(file);
    FAIL() << "no error for a line without tabs";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(file + ":3:"), std::string::npos) << error.what();
  }
  EXPECT_THROW(read_tagged_sample(file + ".missing"), std::runtime_error);
}

}  // namespace
}  // namespace english
}  // namespace norvik
}  // namespace jov
