// Language identification: words, votes, the decision conditions, the block fallbacks, options,
// sections and their JSON, and one handle shared by several threads.
#include "runtime/language/lid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/word_lookup.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/language/lid_data.h"
#include "runtime/language/lid_store.h"
#include "util/exception.h"
#include "util/options.h"
#include "util/utf8.h"

namespace jov {
namespace lid {
namespace {

using Strings = std::vector<std::string>;

// One language's words with a shared weight. A language may have several lists, and a word may
// stand in more than one of them.
struct WordList {
  std::string code;
  int weight;
  Strings words;
};

// A language transducer: every word gives its list's code followed by the weight.
tlex::TLexPtr lid_transducer(const std::vector<WordList>& lists) {
  Strings lines;
  for (const WordList& list : lists) {
    for (const std::string& word : list.words) {
      // The word and its output are joined by a colon: "the" in the English list of weight 10
      // becomes "the:EN10". A word in two lists gives two lines, so one lookup returns two
      // outputs, such as EN10 and FR4 for "on".
      lines.push_back(word + ":" + list.code + std::to_string(list.weight));
    }
  }
  return tlex::testing::lexicon_from_lines(lines);
}

const std::vector<WordList>& word_lists() {
  // The weights are chosen for the arithmetic in the tests below, so changing one shifts expected
  // totals. "die" stands in two German lists: one occurrence gives 10 + 3 = 13 on two votes. "zug"
  // gives 100 on a single vote, a high score with little support.
  static const std::vector<WordList> lists = {
      {"EN", 10, {"the", "cat", "sat",  "on",    "mat", "dog", "ran", "home", "hello", "world",
                  "is",  "it",  "this", "paris", "e.g", "and", "a",   "big",  "red",   "house"}},
      {"DE",
       10,
       {"der", "hund", "lief", "nach", "hause", "die", "katze", "sass", "auf", "und", "ein",
        "rotes", "haus", "grosses"}},
      {"FR", 10, {"le", "chat", "sur", "maison", "et"}},
      // Shared words vote for both languages.
      {"FR", 4, {"on"}},
      {"DE", 3, {"die", "mat"}},
      // Outputs whose code is unknown, or with no digits.
      {"XX", 50, {"cat"}},
      {"NL", 0, {"huis"}},
      {"DE", 100, {"zug"}},
  };
  return lists;
}

class LidEngine : public norvik::testing::FakeEngine {
 public:
  explicit LidEngine(tlex::TLexPtr data) : data_(std::move(data)) {}
  std::shared_ptr<tlex::TLex> get_language_identifier_data() const override {
    // A null transducer plays an engine whose data cannot be loaded. The exception comes from this
    // getter, so whoever asks for the data first receives it.
    if (!data_) {
      std::ostringstream message;
      message << "Could not load language identification data. [lid.fst]";
      throw jov::Exception(message);
    }
    return data_;
  }

 private:
  tlex::TLexPtr data_;
};

std::shared_ptr<jov::IOptions> options(const char* json) {
  return std::make_shared<jov::Options>(json);
}

// Turns the trace messages on for one scope.
class Verbose {
 public:
  Verbose() {
    // The log is shared by the whole process. Emptying it here keeps messages of earlier work out
    // of the first call to messages().
    norvik::testing::LogCapture::instance().take();
    lid_verbose_level = 1;
  }
  // The level goes back to 0, not to the value it had before, so these scopes should not be
  // nested.
  ~Verbose() { lid_verbose_level = 0; }
  // The messages since the last call, without the "[LID]:" prefix (checked here).
  Strings messages() {
    Strings out;
    // Taking the messages also empties the log. A call to lookups() after messages() therefore
    // sees only what was logged in between.
    for (const auto& [level, text] : norvik::testing::LogCapture::instance().take()) {
      EXPECT_EQ(text.rfind("[LID]:", 0), 0u) << text;
      out.push_back(text.substr(6));
    }
    return out;
  }
  // The words looked up since the last call.
  Strings lookups() {
    Strings out;
    for (const std::string& m : messages()) {
      // "lookup(" is 7 characters and the closing bracket 1. From "lookup(cat)", 11 characters
      // long, the 3 characters from position 7 are kept: "cat".
      if (m.rfind("lookup(", 0) == 0) out.push_back(m.substr(7, m.size() - 8));
    }
    return out;
  }
};

class LidTest : public ::testing::Test {
 protected:
  LidTest() : engine_(lid_transducer(word_lists())) {}

  std::unique_ptr<LIDStore> store(const char* json = "{}") {
    // A null argument means no options object at all, which is not the same as "{}": long names
    // are off without options and on with an empty set. The store is given a pointer to the
    // fixture's engine, which outlives every store made inside a test body.
    return std::make_unique<LIDStore>(&engine_, json ? options(json) : nullptr);
  }

  LidEngine engine_;
};

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The expected words are given in the order of lookup, in the form in which they are looked up, so
// lowered capitals and kept full stops show in them.
struct SegmentationCase {
  const char* name;
  std::string text;
  Strings looked_up;
};

// GoogleTest uses this to print a parameter; the case name is easier to read in a failure than the
// raw bytes of the struct.
void PrintTo(const SegmentationCase& c, std::ostream* os) { *os << c.name; }

class WordSegmentation : public LidTest, public ::testing::WithParamInterface<SegmentationCase> {};

TEST_P(WordSegmentation, LooksUpTheseWords) {
  // The store is built before tracing is turned on, so only the identification itself is logged.
  auto s = store();
  Verbose verbose;
  // The result is ignored: the trace is the only place where the cut into words can be seen.
  s->identify_language(GetParam().text.data(), GetParam().text.size());
  EXPECT_EQ(verbose.lookups(), GetParam().looked_up);
}

// A word is looked up once something ends it. In "hello world" the blank ends "hello", but "world"
// runs into the end of the text and is dropped; with a full stop, a digit or white space as the
// last character the final word is taken. The stop stays part of the word, as in "world.", while
// white space does not. A capital is lowered only when it is the first letter; words with capitals
// further in are skipped.
INSTANTIATE_TEST_SUITE_P(
    Lid, WordSegmentation,
    ::testing::Values(SegmentationCase{"LastWordRunsIntoTheEnd", "hello", {}},
                      SegmentationCase{"FinalStopKept", "hello world.", {"hello", "world."}},
                      SegmentationCase{
                          "InnerStopsContinue", "e.g. this is it.", {"e.g", "this", "is", "it."}},
                      SegmentationCase{"CapitalFirstLowered", "Paris is", {"paris"}},
                      SegmentationCase{"InnerCapitalsSkipped", "NATO iPhone McDonald ok.", {"ok."}},
                      SegmentationCase{"NonAsciiUnchanged", "Émile x", {"Émile"}},
                      SegmentationCase{"DigitsContinue", "a1b c", {"a1b"}},
                      SegmentationCase{"LastNonLetterTaken", "ab1", {"ab1"}},
                      SegmentationCase{"NoBreakAtTheEnd", "hello world", {"hello"}},
                      SegmentationCase{"BreakAtTheEndDropped", "hello world\n", {"hello", "world"}},
                      SegmentationCase{"CarriageReturnAtTheEnd", "hello world\r\n", {"hello", "world"}},
                      SegmentationCase{"BlankAtTheEndDropped", "hello world ", {"hello", "world"}},
                      SegmentationCase{"TabAtTheEndDropped", "hello world\t", {"hello", "world"}},
                      SegmentationCase{"NothingOutsideWords", "12, 34!", {}}),
    [](const ::testing::TestParamInfo<SegmentationCase>& info) { return info.param.name; });

TEST_F(LidTest, VotesAndTraceMessages) {
  auto s = store("{\"long_names\": \"false\"}");
  Verbose verbose;
  const std::string text = "cat NATO zzz λόγος.";
  const SectionDetectionResult r = s->identify_language(text.data(), text.size());
  // Three words are counted, not four: "NATO" is skipped before the lookup and does not enter the
  // count.
  EXPECT_EQ(r.count, 3);
  // The word votes leave English and Greek with one vote each, which decides nothing, so the first
  // probability is empty. The character blocks then settle it: the only block met is Greek, and a
  // single candidate gets probability 1.
  EXPECT_EQ(
      verbose.messages(),
      (Strings{">> identify_language: " + std::to_string(text.size()) + ":" + text, "lookup(cat)",
               " collect: EN:10", "skip_word_allcaps(NATO)", "lookup(zzz)", " not found: zzz",
               "lookup(λόγος.)", " not found: λόγος.", "- end results, tokens_in_chunck:3",
               "- probability: ,0", " !! Thats it I gave up. We will use the default",
               "- probability: EL,1", "<<< 0: identify_language, EL"}));
  // Decided by the fallback: only the winner's zero tally is left.
  EXPECT_EQ(r.language, "EL");
  // A decision by the fallback is valid, although no word counts as matched.
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.matched, 0);
  EXPECT_EQ(r.data.size(), 1u);
}

TEST_F(LidTest, TalliesOfADecisionByWords) {
  auto s = store("{\"long_names\": \"false\"}");
  // on: EN and FR; huis: NL without digits; cat: EN (XX is no code); λόγος.: 5 per Greek
  // letter, as one vote.
  const std::string text = "on huis the cat λόγος. ";
  // The blank after the stop ends the text outside a word. English collects 10 each from "on",
  // "the" and "cat", while the 50 for XX is left out of the tally.
  const SectionDetectionResult r = s->identify_language(text.data(), text.size());
  EXPECT_EQ(r.language, "EN");
  EXPECT_EQ(r.count, 5);
  // The matched count equals the winner's votes here, not the number of words that found
  // something: "huis" was found as well.
  EXPECT_EQ(r.matched, 3);
  ASSERT_EQ(r.data.size(), 4u);
  EXPECT_EQ(r.data.at("EN").total, 30);
  EXPECT_EQ(r.data.at("EN").count, 3);
  // "on" adds 4 to French besides its 10 to English. One word can vote for several languages, so
  // the votes may add up to more than the word count.
  EXPECT_EQ(r.data.at("FR").total, 4);
  EXPECT_EQ(r.data.at("NL").total, 0);
  EXPECT_EQ(r.data.at("NL").count, 1);
  // The five Greek letters give 5 × 5 = 25 but a single vote. With the total multiplied by the
  // votes and divided by the 5 words, Greek scores 5 against 30 × 3 / 5 = 18 for English.
  EXPECT_EQ(r.data.at("EL").total, 25);
  EXPECT_EQ(r.data.at("EL").count, 1);
}

// The expected language is a long name or a code, depending on the options of the case. The count
// covers words read, including those found in no list.
struct DecisionCase {
  const char* name;
  std::string text;
  const char* options;
  std::string language;
  bool valid;
  int count;
  double probability;
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decisions : public LidTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decisions, Identify) {
  const DecisionCase& c = GetParam();
  // A null options pointer is passed through as it is, so a case can tell "no options" from "{}".
  auto s = store(c.options);
  const SectionDetectionResult r = s->identify_language(c.text.data(), c.text.size());
  EXPECT_EQ(r.language, c.language);
  EXPECT_EQ(r.valid, c.valid);
  EXPECT_EQ(r.count, c.count);
  EXPECT_DOUBLE_EQ(r.probability, c.probability);
}

// Undecided cases still name a language, the default one, and are marked by valid being false and
// a probability of 0. The probability can also be negative: in FewVotesLoseToMore German scores
// 100 × 1 / 3 and English 20 × 2 / 3, but English has two votes to one, giving (1/3 - 2/3) / 3 =
// -1/9. In CodesAndDefault the votes for German are dropped because DE is not among the codes, so
// "cat" alone decides. In InvalidUtf8 "cat" is counted before the bad bytes end the reading.
INSTANTIATE_TEST_SUITE_P(
    Lid, Decisions,
    ::testing::Values(
        DecisionCase{"EmptyLongNames", "", "{}", "english", false, 0, 0},
        DecisionCase{"EmptyWithoutOptions", "", nullptr, "EN", false, 0, 0},
        DecisionCase{"OneLanguage", "the cat sat .", "{}", "english", true, 3, 1.0},
        DecisionCase{"German", "der hund lief nach hause.", "{}", "german", true, 5, 1.0},
        // 600 words: decided at the first checkpoint, the rest never read.
        DecisionCase{"Checkpoint", repeat("the cat ", 300), "{}", "english", true, 250, 1.0},
        // EN 30/3 against FR 30/3: close scores, the best has 3 votes.
        DecisionCase{"CloseScoresFewVotes", "the cat dog chat le sur .", "{}", "english", false, 6,
                     0},
        // DE 46/6 (die votes twice) against EN 50/5: margin below 30 %, DE has more votes.
        DecisionCase{"CloseScoresMoreVotes", "the cat dog ran home die die der hund .", "{}",
                     "german", true, 9, (6.0 / 9 - 5.0 / 9) / 9},
        // EN 10/1 against FR 10/1: equal votes decide nothing.
        DecisionCase{"EqualVotes", "cat chat .", "{}", "english", false, 2, 0},
        // DE 100 on one vote leads on score, but EN's two votes beat it at the end.
        DecisionCase{"FewVotesLoseToMore", "zug the cat .", "{\"long_names\": \"0\"}", "EN", true,
                     3, (1.0 / 3 - 2.0 / 3) / 3},
        DecisionCase{"HanFallback", "中文字符", "{}", "chinese", true, 0, 1.0},
        DecisionCase{"RussianVotesNothing", "привет мир .", "{}", "english", false, 2, 0},
        DecisionCase{"CodesAndDefault", "der hund cat .",
                     "{\"language_codes\": \"EN,FR\", \"default_language\": \"FR\"}", "english",
                     true, 3, 1.0},
        DecisionCase{"UndecidedDefault", "der hund .",
                     "{\"language_codes\": \"EN,FR\", \"default_language\": \"FR\"}", "french",
                     false, 2, 0},
        DecisionCase{"InvalidUtf8", "cat \xff\xfe dog ", "{}", "invalid utf8", false, 1, 0}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

TEST_F(LidTest, HanFallbackLeavesOnlyTheWinner) {
  auto s = store();
  const std::string text = "中文字符";
  const SectionDetectionResult r = s->identify_language(text.data(), text.size());
  // No word was matched, yet the result is a decision: the characters decided it. The tally is
  // keyed by code even though the language is reported by its long name.
  EXPECT_EQ(r.matched, 0);
  ASSERT_EQ(r.data.size(), 1u);
  // Long names apply to the reported language only; the key stays "ZH".
  EXPECT_EQ(r.data.count("ZH"), 1u);
}

TEST_F(LidTest, CheckpointRetriesEvery250Words) {
  // EN and DE tie on every word pair, so no checkpoint decides; the text's end does not either.
  auto s = store();
  // 260 pairs make 520 words. Each pair gives English and German 10 on one vote, so both are equal
  // at every even count.
  const std::string text = repeat("cat hund ", 260) + ".";
  Verbose verbose;
  const SectionDetectionResult r = s->identify_language(text.data(), text.size());
  EXPECT_EQ(r.count, 520);
  int checkpoints = 0;
  for (const std::string& m : verbose.messages()) {
    // The traced number restarts after each checkpoint: 250, 250 and then the remaining 20 at the
    // end of the text, which makes three messages in all.
    if (m == "- end results, tokens_in_chunck:250") ++checkpoints;
    if (m == "- end results, tokens_in_chunck:20") ++checkpoints;
  }
  EXPECT_EQ(checkpoints, 3);
  // Without a decision the default language is reported under its long name, and valid stays
  // false.
  EXPECT_EQ(r.language, "english");
  EXPECT_FALSE(r.valid);
}

TEST(CharacterRangeDetection, CountsBlocks) {
  // Four characters in nine or fewer bytes: the count is of characters, not bytes. The Latin "a"
  // is counted but lies in no listed block, so only three match.
  const std::string text = "aλ中ω";
  const SectionDetectionResult r = character_range_detection(text.data(), text.size());
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.matched, 3);
  // Each matching character adds 5 to the total and one vote, so the two Greek letters give 10 on
  // two votes.
  EXPECT_EQ(r.data.at("EL").total, 10);
  EXPECT_EQ(r.data.at("EL").count, 2);
  EXPECT_EQ(r.data.at("ZH").total, 5);
  // These are the first two bytes of a three-byte character. Here a cut-off character raises an
  // exception, whereas identify_language reports malformed text as a result.
  const std::string bad = "\xe4\xb8";
  EXPECT_ANY_THROW(character_range_detection(bad.data(), bad.size()));
}

TEST(LanguageBlocks, TableShape) {
  // The size is asserted first because the checks below index up to 74 and would read past the end
  // of a shorter table.
  ASSERT_EQ(language_blocks.size(), 75u);
  EXPECT_EQ(language_blocks[0], LanguageBlock(0x0370, 0x03FF, "EL", "Greek and Coptic"));
  EXPECT_EQ(language_blocks[8], LanguageBlock(0x0C80, 0x0CFF, "TE", "Kannada"));
  EXPECT_EQ(language_blocks[19], LanguageBlock(0x1B80, 0x1BBF, "", "Sundanese"));
  EXPECT_EQ(language_blocks[74],
            LanguageBlock(0x3400, 0x4DBF, "ZH", "CJK Unified Ideographs Extension A"));
  // Both ends of a range belong to it, so two blocks are apart only if one ends strictly before
  // the other begins. With no overlaps a character has at most one block, and the order of the
  // table cannot change the outcome.
  for (size_t i = 0; i < language_blocks.size(); ++i) {
    EXPECT_LE(std::get<0>(language_blocks[i]), std::get<1>(language_blocks[i]));
    for (size_t j = i + 1; j < language_blocks.size(); ++j) {
      const bool apart = std::get<1>(language_blocks[i]) < std::get<0>(language_blocks[j]) ||
                         std::get<1>(language_blocks[j]) < std::get<0>(language_blocks[i]);
      EXPECT_TRUE(apart) << std::get<3>(language_blocks[i]) << " / "
                         << std::get<3>(language_blocks[j]);
    }
  }
}

// Each row is code, total and count, in that order. A code given twice keeps only its last row,
// since the entry is assigned, not added to.
LanguageTally tally(std::vector<std::tuple<std::string, int32_t, int32_t>> rows) {
  LanguageTally data;
  for (const auto& [code, total, count] : rows) {
    LidLanguageData d;
    d.total = total;
    d.count = count;
    data[code] = d;
  }
  return data;
}

struct ProbabilityCase {
  const char* name;
  LanguageTally data;
  // The number that the scores are divided by, which is the word count when a text is identified.
  int value;
  bool small_buffer;
  std::string language;
  double probability;
};

void PrintTo(const ProbabilityCase& c, std::ostream* os) { *os << c.name; }

class Probability : public ::testing::TestWithParam<ProbabilityCase> {};

TEST_P(Probability, Decides) {
  const ProbabilityCase& c = GetParam();
  // The decision is tested on ready-made tallies, without a store or a transducer; the flag only
  // picks which condition is applied.
  const ProbabilityResult r =
      get_probability(c.data, c.value, c.small_buffer ? small_buffer_condition : default_condition);
  EXPECT_EQ(r.language, c.language);
  EXPECT_DOUBLE_EQ(r.probability, c.probability);
}

// A score is total × votes / value, and the margin is the gap between the two best scores divided
// by the best. In DefaultClear that is 50 × 2 = 100 against 20, so 80 / 100 = 0.8. A lone
// candidate wins with 1.0 even on a total of 0, while two zero scores decide nothing. In
// SmallSecondWins German scores 25 and English 5, but the second has more votes and wins with (1/4
// - 2/4) / 4 = -0.0625. In SmallCloseEqualVotes the scores are 4.5 and 5, and the equal votes
// bring the result to 0.
INSTANTIATE_TEST_SUITE_P(
    Lid, Probability,
    ::testing::Values(
        ProbabilityCase{"Empty", {}, 3, false, "", 0},
        ProbabilityCase{"Single", tally({{"EN", 5, 1}}), 3, false, "EN", 1.0},
        ProbabilityCase{"SingleZero", tally({{"EN", 0, 1}}), 3, true, "EN", 1.0},
        // Scores 100 and 20: margin 0.8.
        ProbabilityCase{"DefaultClear", tally({{"DE", 20, 1}, {"EN", 50, 2}}), 1, false, "EN", 0.8},
        // Scores 100 and 80: margin 0.2, nothing.
        ProbabilityCase{"DefaultClose", tally({{"DE", 40, 2}, {"EN", 50, 2}}), 1, false, "", 0},
        ProbabilityCase{"DefaultZeroScores", tally({{"DE", 0, 1}, {"EN", 0, 2}}), 1, false, "", 0},
        // Margin 0.8 on 3 votes: the best wins.
        ProbabilityCase{"SmallClear", tally({{"DE", 20, 1}, {"EN", 30, 3}}), 1, true, "EN",
                        (90.0 - 20) / 90},
        // Margin 0.2 with 3 votes: nothing, p stays the margin.
        ProbabilityCase{"SmallCloseFewVotes", tally({{"DE", 80, 1}, {"EN", 100, 1}}), 1, true, "",
                        0.2},
        // Margin 0.6 on 2 votes against 1 with value 2: (2/2 - 1/2) / 2.
        ProbabilityCase{"SmallClearFewVotes", tally({{"DE", 40, 1}, {"EN", 50, 2}}), 2, true, "EN",
                        0.25},
        // The best has more score but fewer votes: the second wins with a negative p.
        ProbabilityCase{"SmallSecondWins", tally({{"DE", 100, 1}, {"EN", 10, 2}}), 4, true, "EN",
                        (1.0 / 4 - 2.0 / 4) / 4},
        // Close scores, 4 votes each: equal counts decide nothing.
        ProbabilityCase{"SmallCloseEqualVotes", tally({{"DE", 9, 4}, {"EN", 10, 4}}), 8, true, "",
                        0}),
    [](const ::testing::TestParamInfo<ProbabilityCase>& info) { return info.param.name; });

TEST(Lid, HelpersOnResults) {
  SectionDetectionResult into;
  into.probability = 0.4;
  SectionDetectionResult from;
  from.probability = 0.5;
  from.count = 7;
  from.matched = 3;
  // The weaker 0.5 leaves the stored 0.4 alone instead of averaging to 0.45, but the count and the
  // matched number are carried over all the same.
  update_probability(into, from);
  EXPECT_DOUBLE_EQ(into.probability, 0.4);
  EXPECT_EQ(into.count, 7);
  EXPECT_EQ(into.matched, 3);
  from.probability = 0.8;
  update_probability(into, from);
  // This time the two are averaged: (0.4 + 0.8) / 2 = 0.6.
  EXPECT_DOUBLE_EQ(into.probability, 0.6);

  SectionDetectionResult r;
  r.count = 3;
  // Three words are not enough without the valid flag, and the flag is not enough with two words.
  // Both are needed.
  EXPECT_FALSE(valid_condition(r));
  r.valid = true;
  EXPECT_TRUE(valid_condition(r));
  r.count = 2;
  EXPECT_FALSE(valid_condition(r));

  std::ostringstream out;
  out << ProbabilityResult{"EN", 0.25} << ";" << ProbabilityResult{};
  // A default result prints as ",0", the form that the trace messages show when no language was
  // found.
  EXPECT_EQ(out.str(), "EN,0.25;,0");
}

TEST_F(LidTest, OptionsRead) {
  auto plain = store(nullptr);
  // Without options the short codes are reported. The last line of this test shows that an empty
  // options object turns long names on.
  EXPECT_FALSE(plain->long_names());
  EXPECT_FALSE(plain->section_data());
  EXPECT_EQ(plain->default_language(), "EN");
  // This pins the size of the built-in code set, so adding or removing a code there means changing
  // the number here.
  EXPECT_EQ(plain->language_codes().size(), 186u);

  auto given = store(
      "{\"section_data\": \"yes\", \"long_names\": \"no\", \"language_codes\": \"EN, FR,DE\","
      " \"default_language\": \"DE\"}");
  EXPECT_TRUE(given->section_data());
  EXPECT_FALSE(given->long_names());
  EXPECT_EQ(given->default_language(), "DE");
  // The list is split at commas and not trimmed, so " FR" keeps its blank and is a different code
  // from "FR".
  EXPECT_EQ(given->language_codes(), (std::set<std::string>{"EN", " FR", "DE"}));
  EXPECT_TRUE(store("{}")->long_names());
}

struct OptionErrorCase {
  const char* name;
  const char* options;
  std::string message;
};

void PrintTo(const OptionErrorCase& c, std::ostream* os) { *os << c.name; }

class OptionErrors : public LidTest, public ::testing::WithParamInterface<OptionErrorCase> {};

TEST_P(OptionErrors, Throw) {
  try {
    // The options are checked while the store is built, so no call on it is needed to get the
    // error.
    store(GetParam().options);
    FAIL() << "no exception";
  } catch (const jov::Exception& e) {
    // One side is a C string and the other a std::string, so the texts are compared, not the
    // addresses.
    EXPECT_EQ(e.what(), GetParam().message);
  }
}

// The default must be one of the accepted codes. Narrowing the codes to "FR,DE" is already an
// error, because the default is still "EN" unless it is set too. A long name such as "english" is
// not taken in place of a code.
INSTANTIATE_TEST_SUITE_P(
    Lid, OptionErrors,
    ::testing::Values(
        OptionErrorCase{"DefaultNotInCodes", "{\"language_codes\": \"FR,DE\"}",
                        "Invalid default_language option, or is not in the default set: [EN]"},
        OptionErrorCase{"EmptyDefault", "{\"default_language\": \"\"}",
                        "Invalid default_language option, or is not in the default set: []"},
        OptionErrorCase{"UnknownDefault", "{\"default_language\": \"english\"}",
                        "Invalid default_language option, or is not in the default set: "
                        "[english]"}),
    [](const ::testing::TestParamInfo<OptionErrorCase>& info) { return info.param.name; });

TEST_F(LidTest, OptionValueNotAString) {
  // Values have to be JSON strings, even for switches. A bare true is not converted; the JSON
  // library's own exception comes through.
  EXPECT_THROW(store("{\"long_names\": true}"), nlohmann::json::type_error);
}

TEST(LidStore, EngineWithoutTransducer) {
  LidEngine engine(nullptr);
  try {
    // The engine's error appears at creation and not at the first identification, and its message
    // arrives unchanged.
    createStore(&engine, nullptr);
    FAIL() << "no exception";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), "Could not load language identification data. [lid.fst]");
  }
  EXPECT_THROW(createStore(nullptr, nullptr), jov::Exception);
  // The inner braces let the macro take a declaration: the exception is expected from the handle's
  // constructor.
  EXPECT_THROW({ norvik::Lid lid(&engine, nullptr); }, jov::Exception);
}

class LidData : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(NORVIK_TEST_TMP_DIR) / "lid_data";
    // The folder has a fixed path, so each test clears what an earlier one left. Two of these
    // tests running at once would delete each other's files.
    std::filesystem::remove_all(root_);
    for (const char* folder : {"durpak", "a", "b"}) {
      std::filesystem::create_directories(root_ / folder);
    }
  }
  std::string path(const char* folder) const { return (root_ / folder).string(); }
  // A transducer whose one word names the folder it was written to.
  void write(const char* folder, const std::string& word) const {
    auto tlex = tlex::testing::lexicon_from_lines({word + ":EN1"});
    // A failed assertion returns from this helper only; the test that called it goes on and fails
    // again on the missing data.
    ASSERT_TRUE(tlex::ops::write(tlex->network(), path(folder) + "/lid.fst"));
  }
  static bool knows(const tlex::TLexPtr& data, const std::string& word) {
    tlex::WordLookup lookup(data, nullptr);
    // The word alone proves which file was loaded, since every written transducer holds a
    // different one.
    return !lookup.up(word).empty();
  }

  std::filesystem::path root_;
};

TEST_F(LidData, RootCopyFirstThenDataFolders) {
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // it is read.
  std::ofstream(path("a") + "/lid.fst") << "not a transducer";
  write("b", "bee");
  // The unreadable file in the first folder does not stop the search; the next folder is tried.
  EXPECT_TRUE(knows(read_language_identifier_data(root_.string(), {path("a"), path("b")}), "bee"));
  // A transducer without its symbol tables would identify nothing: skipped like garbage.
  tlex::ops::Network bare(tlex::testing::lexicon_from_lines({"ant:EN1"})->network());
  bare.SetInputSymbols(nullptr);
  bare.SetOutputSymbols(nullptr);
  // This overwrites the garbage in the first folder, so the second check meets a file that is a
  // real network and still has to be passed over.
  ASSERT_TRUE(tlex::ops::write(bare, path("a") + "/lid.fst"));
  EXPECT_TRUE(knows(read_language_identifier_data(root_.string(), {path("a"), path("b")}), "bee"));
  write("durpak", "root");
  // The file in "b" is still readable, so finding "root" shows that the copy under the root folder
  // goes before the data folders.
  EXPECT_TRUE(knows(read_language_identifier_data(root_.string(), {path("a"), path("b")}), "root"));
}

TEST_F(LidData, NothingReadable) {
  // Emptying the log first makes the count of four below depend on this call alone.
  norvik::testing::LogCapture::instance().take();
  try {
    read_language_identifier_data(root_.string(), {path("a"), path("b")});
    FAIL() << "no exception";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), "Could not load language identification data. [lid.fst]");
  }
  const auto messages = norvik::testing::LogCapture::instance().take();
  // There are three places to look, the root copy and the two folders, and the closing error makes
  // the fourth message.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].second, "get_language_identifier_data " + path("durpak") + "/lid.fst");
  // Each folder in the list is followed by a colon, the last one too. An empty folder list
  // therefore leaves nothing between the brackets.
  EXPECT_EQ(messages[3].second, "Could not load language identification data. [lid.fst] in [" +
                                    path("a") + ":" + path("b") + ":]");
  EXPECT_THROW(read_language_identifier_data(root_.string(), {}), jov::Exception);
  EXPECT_EQ(norvik::testing::LogCapture::instance().take().back().second,
            "Could not load language identification data. [lid.fst] in []");
}

// A damaged file is named, as a missing one cannot be.
TEST_F(LidData, DamagedFileIsNamed) {
  write("b", "bee");
  std::string bytes;
  {
    // The inner block closes the file before it is opened again for writing.
    std::ifstream in(path("b") + "/lid.fst", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.resize(bytes.size() / 2);  // cut short: no transducer reads from it
  std::ofstream(path("b") + "/lid.fst", std::ios::binary | std::ios::trunc) << bytes;
  // The two files are damaged in different ways, one cut short and one never a transducer, and
  // both have to be named.
  std::ofstream(path("a") + "/lid.fst") << "not a transducer";
  try {
    read_language_identifier_data(root_.string(), {path("a"), path("b")});
    FAIL() << "no exception";
  } catch (const jov::Exception& e) {
    // The paths follow the order of the search. The root copy does not exist and is left out; with
    // no damaged file at all the message ends after "[lid.fst]".
    EXPECT_EQ(std::string(e.what()),
              "Could not load language identification data. [lid.fst]: cannot read " +
                  path("a") + "/lid.fst, " + path("b") + "/lid.fst");
  }
}

// A store whose identifications are scripted by the chunk's text, to test the cutting and
// merging of sections alone. Records every chunk it is asked about.
class ScriptedStore : public LIDStore {
 public:
  using Script = std::function<SectionDetectionResult(const std::string&)>;
  ScriptedStore(norvik::EngineInterface* engine, const char* json, Script script)
      : LIDStore(engine, lid::options(json)), script_(std::move(script)) {}
  // The section code calls this method for each chunk, so overriding it replaces word lookup while
  // the cutting and merging stay real.
  SectionDetectionResult identify_language(const char* text, size_t length) override {
    // The chunk is copied, because the pointer leads into the caller's text and the test reads the
    // chunks after the call.
    chunks.emplace_back(text, length);
    return script_(chunks.back());
  }
  Strings chunks;

 private:
  Script script_;
};

// The default count of 5 lies above the three words that valid_condition asks for, so a scripted
// decision is not turned down for its size.
SectionDetectionResult decided(const std::string& language, double probability, int count = 5) {
  SectionDetectionResult r;
  r.language = language;
  r.valid = true;
  r.count = count;
  r.probability = probability;
  return r;
}

// The language named by the chunk's first letter: e, g or f; anything else is undecided.
SectionDetectionResult by_first_letter(const std::string& chunk, double probability) {
  const std::map<char, std::string> names = {{'e', "english"}, {'g', "german"}, {'f', "french"}};
  // An empty chunk is sent to the undecided result before its first character is looked at.
  auto it = chunk.empty() ? names.end() : names.find(chunk[0]);
  if (it == names.end()) return SectionDetectionResult{"english", false, 1, 0, 0, {}};
  return decided(it->second, probability);
}

TEST_F(LidTest, SectionsCutAndMerged) {
  const std::string line = "xxxxxxxxxxxxxxxxxxxxxxxxx\n";  // 26 bytes
  // Each part is 1 + 26 + 26 = 53 bytes, so the borders lie at 53 and 106 and the text ends at
  // 159.
  const std::string text = "e" + line + line + "g" + line + line + "f" + line + line;
  // f is unsure (0.4): merged into german.
  ScriptedStore s(&engine_, "{}", [](const std::string& chunk) {
    return by_first_letter(chunk, chunk[0] == 'f' ? 0.4 : 0.9);
  });
  // The French chunk from 106 to 159 gets no section of its own; the German one is extended over
  // it, from 53 to 159.
  const std::string json = s.identify_language_sections(text.data(), text.size());
  EXPECT_EQ(json,
            "[{\"begin_offset\":0,\"end_offset\":53,\"language\":\"english\"},"
            "{\"begin_offset\":53,\"end_offset\":159,\"language\":\"german\"}]");
  // Two line breaks end a chunk; the counter runs across lines.
  EXPECT_EQ(s.chunks, (Strings{"e" + line + line, "g" + line + line, "f" + line + line}));
}

TEST_F(LidTest, SectionsShortTextAndEmpty) {
  ScriptedStore s(&engine_, "{}", [](const std::string& c) { return by_first_letter(c, 0.9); });
  // The text is 1 + 4 + 10 = 15 bytes. It has four line breaks in a row, yet it is too short to be
  // cut and is identified as one chunk.
  const std::string text = "g\n\n\n\nshort text";
  EXPECT_EQ(s.identify_language_sections(text.data(), text.size()),
            "[{\"begin_offset\":0,\"end_offset\":15,\"language\":\"german\"}]");
  EXPECT_EQ(s.chunks, Strings{text});
  // Empty text gives an empty array, not one empty section with the default language.
  EXPECT_EQ(s.identify_language_sections("", 0), "[]");
}

TEST_F(LidTest, SectionsCarriageReturnsCountTwice) {
  // With its two end characters the line is 27 bytes, and 28 with the letter in front. Both
  // characters count as breaks, so a single line already completes a chunk, where plain line feeds
  // would need two.
  const std::string line = "xxxxxxxxxxxxxxxxxxxxxxxxx\r\n";
  const std::string text = "e" + line + "g" + line + "e" + line;
  ScriptedStore s(&engine_, "{\"section_data\": \"true\", \"long_names\": \"false\"}",
                  [](const std::string& c) { return by_first_letter(c, 0.9); });
  const nlohmann::json sections =
      nlohmann::json::parse(s.identify_language_sections(text.data(), text.size()));
  ASSERT_EQ(sections.size(), 3u);
  // The first and last chunks are both English but not neighbours, so they stay separate sections.
  EXPECT_EQ(s.chunks.size(), 3u);
  EXPECT_EQ(sections[1]["begin_offset"], 28);
  EXPECT_EQ(sections[1]["end_offset"], 56);
  EXPECT_EQ(sections[1]["language"], "german");
  // The section's text is present because section_data is on, and it keeps the carriage return and
  // line feed.
  EXPECT_EQ(sections[1]["text"], "g" + line);
}

TEST_F(LidTest, SectionsNeverCutInsideACharacter) {
  // Byte 21 is the second byte of an "é": the chunk ends at the next character instead.
  std::string text = "ab\n\n";
  while (text.size() < 40) text += "é";
  text += "\n\nmore text here and there";
  ScriptedStore s(&engine_, "{}", [](const std::string& c) { return by_first_letter(c, 0.9); });
  s.identify_language_sections(text.data(), text.size());
  // This has to be an assertion that stops the test, as the next line reads the first chunk.
  ASSERT_GE(s.chunks.size(), 2u);
  // The first 4 bytes are followed by two-byte characters starting at even offsets. The one at 20
  // ends before 22, so the chunk holds 4 + 9 × 2 = 22 bytes.
  EXPECT_EQ(s.chunks[0].size(), 22u);
  for (const std::string& chunk : s.chunks) {
    EXPECT_TRUE(jov::string::unicode::is_utf8(chunk)) << chunk;
  }
}

TEST_F(LidTest, SectionsOfMalformedTextTakeTheDefault) {
  // The default is set to German so that it can be told from the English words that follow the bad
  // byte in the first text.
  auto s = store("{\"default_language\": \"DE\"}");
  // Malformed throughout; malformed after a German chunk.
  for (const std::string text :
       {"\xff the cat sat on the mat.", "der hund lief nach hause\n\n\xff\xfe x"}) {
    const nlohmann::json sections =
        nlohmann::json::parse(s->identify_language_sections(text.data(), text.size()));
    // In the second text the German chunk and the malformed rest, which takes the default, have
    // the same language and join into one section up to the end of the text.
    ASSERT_EQ(sections.size(), 1u) << text;
    EXPECT_EQ(sections[0]["language"], "german") << text;
    EXPECT_EQ(sections[0]["end_offset"], text.size()) << text;
  }
}

TEST_F(LidTest, SectionsEscapeLanguageAndText) {
  auto s = store(
      "{\"language_codes\": \"A\\\"B,EN\", \"default_language\": \"A\\\"B\", \"long_names\":"
      " \"false\", \"section_data\": \"true\"}");
  // No word here is in the lists, so the text stays undecided and the default code, with its
  // quotation mark, is what gets written.
  const std::string text = "zzz \"quoted\"\t\\";
  const std::string json = s->identify_language_sections(text.data(), text.size());
  // Parsing the output is the real check: an unescaped quote, tab or backslash would make it
  // invalid JSON.
  const nlohmann::json sections = nlohmann::json::parse(json);
  ASSERT_EQ(sections.size(), 1u) << json;
  EXPECT_EQ(sections[0]["language"], "A\"B");
  EXPECT_EQ(sections[0]["text"], text);
  // The four members are the two offsets, the language and the text.
  EXPECT_EQ(sections[0].size(), 4u);
}

TEST_F(LidTest, SectionsOfTwoParagraphs) {
  const std::string english =
      "the cat sat on the mat and the dog ran home\n"
      "a big red house and the cat is on it\n"
      "this is the mat and this is the house\n";
  const std::string german =
      "der hund lief nach hause und die katze sass\n"
      "ein rotes haus und ein grosses haus\n"
      "die katze sass auf der hund\n";
  const std::string text = english + "\n" + german;
  norvik::Lid lid(&engine_, options("{}"));
  // The blank line between the paragraphs belongs to the first section, hence the added 1. The
  // second section starts exactly where the first ends, leaving no byte uncovered.
  EXPECT_EQ(
      lid.language_sections(text.data(), text.size()),
      "[{\"begin_offset\":0,\"end_offset\":" + std::to_string(english.size() + 1) +
          ",\"language\":\"english\"},{\"begin_offset\":" + std::to_string(english.size() + 1) +
          ",\"end_offset\":" + std::to_string(text.size()) + ",\"language\":\"german\"}]");
  EXPECT_EQ(lid.lid(german.data(), german.size()), "german");
  // The first byte announces a second one that "(" cannot be, so the text is malformed.
  EXPECT_EQ(lid.lid("\xc3(", 2), "invalid utf8");
}

TEST_F(LidTest, OneHandleManyThreads) {
  norvik::Lid lid(&engine_, options("{}"));
  const Strings texts = {"the cat sat on the mat ", "der hund lief nach hause ",
                         "le chat sur la maison et ", "中文字符", repeat("the dog ", 300)};
  Strings expected;
  // The expected answers are worked out on one thread first, so the threads are compared with the
  // same handle's answers when nothing else is using it.
  for (const std::string& t : texts) expected.push_back(lid.lid(t.data(), t.size()));
  EXPECT_EQ(expected, (Strings{"english", "german", "french", "chinese", "english"}));
  const std::string two = texts[0] + texts[0] + "\n\n" + texts[1] + texts[1] + texts[1];
  const std::string sections = lid.language_sections(two.data(), two.size());

  std::vector<std::thread> threads;
  // Each thread writes only to its own element, and the vector is not resized, so no lock is
  // needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // The offset by thread number makes the four threads begin with different texts, so they
        // take different paths through the shared handle.
        const size_t i = static_cast<size_t>(round + t) % texts.size();
        if (lid.lid(texts[i].data(), texts[i].size()) != expected[i]) ++failures[t];
        // Sections are checked in rounds 0, 8, 16, 24 and 32, five times per thread, mixed in with
        // the single identifications.
        if (round % 8 == 0 && lid.language_sections(two.data(), two.size()) != sections) {
          ++failures[t];
        }
      }
    });
  }
  // All threads must end before the failures are read and before the handle and texts they refer
  // to are destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace lid
}  // namespace jov
