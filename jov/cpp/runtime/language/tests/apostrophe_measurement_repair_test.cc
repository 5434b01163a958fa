// Apostrophe joins and splits with their input offsets, the offset mapping
// table, and the measurement table: which readings an ambiguous part keeps, by
// the word after it.
#include "runtime/language/apostrophe_measurement_repair.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/language/tests/pass_document.h"
#include "util/regex.h"

namespace jov {
namespace norvik {
namespace {

using testing::dump;
using testing::PassDocument;

struct ApostropheCase {
  const char* name;
  const char* pattern;   // null: the language has none
  const char* sentence;  // '|' joins tokens; "’" is written as the apostrophe token "'"
  const char* tokens;
};

// Builds the sentence, marks every "'" token as the tokenizer does (readings,
// property, flag) and gives "l" a reading and a property to see what the repair
// keeps.
Sentence* apostrophe_sentence(PassDocument& d, const std::string& spec) {
  Sentence* s = d.add(spec);
  s->tokenizer_flags.set(sentence_flag::apostrophe_repair);
  for (Token* t : d.tokens) {
    if (t->literal == "\xE2\x80\x99") t->literal = "'";  // the tokenizer's charmap
    if (t->literal == "'") {
      t->add("Punct-Quote", "'", 1.0);
      t->properties.insert("apostrophe");
      t->token_flags.set(token_flag::apostrophe);
    }
    if (t->literal == "l") {
      t->add("Det", "le", 1.0);
      t->properties.insert("from-l");
    }
  }
  return s;
}

void PrintTo(const ApostropheCase& c, std::ostream* os) { *os << c.name; }

class FixApostrophes : public ::testing::TestWithParam<ApostropheCase> {};

TEST_P(FixApostrophes, Tokens) {
  const ApostropheCase& c = GetParam();
  PassDocument d;
  if (c.pattern != nullptr) d.bb.apostrophes = std::make_shared<jov::Regex>(c.pattern, false);
  Sentence* s = apostrophe_sentence(d, c.sentence);
  fix_apostrophes(d.bb, *s);
  EXPECT_EQ(dump(s->collection), c.tokens);
}

const ApostropheCase kApostropheCases[] = {
    ApostropheCase{"NoPattern", nullptr, "l|'|homme",
                   "l 0-1 +Det/le/1 .from-l | ' 1-2 +Punct-Quote/'/1 .apostrophe 0x40"
                   " | homme 2-7"},
    ApostropheCase{"NotAccepted", "[a-z]+'[a-z]+s", "l|'|homme",
                   "l 0-1 +Det/le/1 .from-l | ' 1-2 +Punct-Quote/'/1 0x40 "
                   "| homme 2-7"},
    ApostropheCase{"JoinedWithoutGroups", "[a-z]+'[a-z]+", "l|'|homme",
                   "l'homme 0-7 .apostrophe .from-l 0x40"},
    ApostropheCase{"JoinedWhenEveryGroupIsAtTheEnd", "(x)?l'homme()", "l|'|homme",
                   "l'homme 0-7 .apostrophe .from-l 0x40"},
    ApostropheCase{"JoinedWhenTheGroupEndsTheText", "(l'homme)", "l|'|homme",
                   "l'homme 0-7 .apostrophe .from-l 0x40"},
    ApostropheCase{"SplitAfterTheGroup", "(l')homme", "l|'|homme",
                   "l' 0-2 0x40 | homme 2-7 0x40"},
    ApostropheCase{"SplitWideApostrophe", "(l')homme", "l|\xE2\x80\x99|homme",
                   "l' 0-4 0x40 | homme 4-9 0x40"},
    ApostropheCase{"NoAdjacentNext", "(l)'", "l|' homme",
                   "l 0-1 0x40 | ' 1-2 0x40 | homme 3-8"},
    ApostropheCase{"AtTheSentenceStart", "(')homme", "'|homme", "' 0-1 0x40 | homme 1-6 0x40"},
    ApostropheCase{"TwoInOneSentence", "(l')[a-z]+", "l|'|homme et l|'|ami",
                   "l' 0-2 0x40 | homme 2-7 0x40 | et 8-10 | l' 11-13 0x40 "
                   "| ami 13-16 0x40"}};

INSTANTIATE_TEST_SUITE_P(
    Situations, FixApostrophes, ::testing::ValuesIn(kApostropheCases),
    [](const ::testing::TestParamInfo<ApostropheCase>& info) { return info.param.name; });

// A thread keeps each pattern's matches from one sentence to the next: the cases twice each,
// and all of them again (more patterns than a thread keeps), most over the same joined text,
// each get their own.
TEST(FixApostrophes, MatchesKeptForEachPattern) {
  std::vector<std::shared_ptr<jov::Regex>> patterns;
  for (const ApostropheCase& c : kApostropheCases) {
    patterns.push_back(c.pattern ? std::make_shared<jov::Regex>(c.pattern, false) : nullptr);
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t n = 0; n < 2 * std::size(kApostropheCases); ++n) {
      const size_t i = n / 2;
      PassDocument d;
      d.bb.apostrophes = patterns[i];
      Sentence* s = apostrophe_sentence(d, kApostropheCases[i].sentence);
      fix_apostrophes(d.bb, *s);
      EXPECT_EQ(dump(s->collection), kApostropheCases[i].tokens) << kApostropheCases[i].name;
    }
  }
}

TEST(FixApostrophes, NeedsTheSentenceFlag) {
  PassDocument d;
  d.bb.apostrophes = std::make_shared<jov::Regex>("[a-z]+'[a-z]+", false);
  Sentence* s = apostrophe_sentence(d, "l|'|homme");
  s->tokenizer_flags.reset();
  fix_apostrophes(d.bb, *s);
  EXPECT_EQ(dump(s->collection),
            "l 0-1 +Det/le/1 .from-l | ' 1-2 +Punct-Quote/'/1 .apostrophe 0x40 "
            "| homme 2-7");
}

// Literals longer than the input they cover (as normalisation can make them):
// the mapping clamps to the slice instead of reading past its table.
TEST(FixApostrophes, JoinedTextLongerThanItsInputClampsToIt) {
  PassDocument d;
  d.bb.apostrophes = std::make_shared<jov::Regex>("(abc'x)yz", false);
  Sentence* s = apostrophe_sentence(d, "a|\xE2\x80\x99|x");
  d.token("a")->literal = "abc";
  d.token("x")->literal = "xyz";
  fix_apostrophes(d.bb, *s);
  EXPECT_EQ(dump(s->collection), "abc'x 0-5 0x40 | yz 5-5 0x40");
}

TEST(Utf8MappingTable, MapsTextPositionsToInputOffsets) {
  struct Case {
    const char* name;
    const char* sentence;
    std::vector<std::string> literals;  // replace the token literals, in order
    std::vector<int> table;
  };
  const Case cases[] = {
      {"WideApostrophe", "l|\xE2\x80\x99|homme", {"l", "'", "homme"}, {0, 1, 4, 5, 6, 7, 8, 9, 9}},
      // "cafe" + U+0301 in the input, composed in the literal: the mark goes
      // with its letter.
      {"CombiningMark",
       "cafe\xCC\x81|\xE2\x80\x99|s",
       {"caf\xC3\xA9", "'", "s"},
       {0, 1, 2, 3, 0, 6, 9, 10, 10, 10}},
      {"TextLongerThanSlice", "a|\xE2\x80\x99|x", {"abc", "'", "xyz"}, {0, 1, 4, 5, 5}},
      {"NoNeighbours", "\xE2\x80\x99", {"'"}, {0, 3, 3}},
  };
  for (const Case& c : cases) {
    PassDocument d;
    d.add(c.sentence);
    ASSERT_EQ(d.tokens.size(), c.literals.size()) << c.name;
    std::string text;
    for (size_t i = 0; i < c.literals.size(); ++i) {
      d.tokens[i]->literal = c.literals[i];
      text += c.literals[i];
    }
    Token* prev = d.tokens.size() == 3 ? d.tokens[0] : nullptr;
    Token* apostrophe = d.tokens.size() == 3 ? d.tokens[1] : d.tokens[0];
    Token* next = d.tokens.size() == 3 ? d.tokens[2] : nullptr;
    EXPECT_EQ(get_utf8_mapping_tbl(d.bb, text, prev, apostrophe, next), c.table) << c.name;
  }
}

TEST(MakeSplitToken, NeedsANeighbour) {
  PassDocument d;
  Sentence* s = d.add("'");
  make_split_token(s->collection, "'", 1, 1, nullptr, d.tokens[0], nullptr);
  EXPECT_EQ(dump(s->collection), "' 0-1");
}

struct MeasureCase {
  const char* name;
  const char* sentence;  // the ambiguous part is "m"
  const char* next_pos;  // reading of the word after "m" (and of "big" the adjective)
  const char* next_property;
  bool last_of_three;
  const char* readings;  // what "m" keeps
};

void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

class FixMeasurements : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(FixMeasurements, Readings) {
  const MeasureCase& c = GetParam();
  PassDocument d;
  d.bb.morph_data->chain = {d.link({})};
  Sentence* s = d.add(c.sentence);
  s->tokenizer_flags.set(sentence_flag::measurement_repair);
  Token* m = d.token("m");
  m->token_flags.set(token_flag::ambiguous_measurement);
  if (c.last_of_three) m->token_flags.set(token_flag::last_of_three_parts);
  m->add("Nn-Sym", "metre", 1.0).morpho_syntax.push_back("unit");
  m->add("Num", "million", 1.0).morpho_syntax.push_back("value");
  for (Token* t : d.tokens) {
    if (t->literal == "big") t->add("Adj", "big", 1.0);
    if (t->literal == "w" && c.next_pos != nullptr) t->add(c.next_pos, "w", 1.0);
    if (t->literal == "w" && c.next_property != nullptr) t->properties.insert(c.next_property);
  }
  fix_measurements(d.bb, *s);
  std::string kept;
  for (const MorphData& r : m->readings) kept += (kept.empty() ? "" : " ") + r.stem;
  if (m->properties.count("measure")) kept += " .measure";
  EXPECT_EQ(kept, c.readings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixMeasurements,
    ::testing::Values(
        MeasureCase{"PluralNoun", "5 m w", "Nn-Pl", nullptr, false, "million"},
        MeasureCase{"SingularNoun", "5 m w", "Nn-Sg", nullptr, false, "metre .measure"},
        MeasureCase{"EndOfSentence", "5 m", nullptr, nullptr, false, "metre"},
        MeasureCase{"AdjectivePassedOver", "5 m big w", "Nn-Pl", nullptr, false, "million"},
        MeasureCase{"OnlyAdjectivesAfter", "5 m big", nullptr, nullptr, false, "metre"},
        MeasureCase{"UnitAfter", "5 m w", "Nn-Sym", "unit", false, "million"},
        MeasureCase{"CurrencyAfter", "5 m w", "Nn-Sym", "currency", false, "million"},
        MeasureCase{"OtherWord", "5 m w", "V-Pres", nullptr, false, "metre"},
        MeasureCase{"LastOfThreeParts", "5 m w", "Nn-Sg", nullptr, true, "million"}),
    [](const ::testing::TestParamInfo<MeasureCase>& info) { return info.param.name; });

TEST(FixMeasurements, NeedsTheFlagAndAChain) {
  for (int variant = 0; variant < 2; ++variant) {
    PassDocument d;
    if (variant == 0) d.bb.morph_data->chain = {d.link({})};
    Sentence* s = d.add("5 m");
    if (variant == 1) s->tokenizer_flags.set(sentence_flag::measurement_repair);
    Token* m = d.token("m");
    m->token_flags.set(token_flag::ambiguous_measurement);
    m->add("Num", "million", 1.0).morpho_syntax.push_back("value");
    fix_measurements(d.bb, *s);
    EXPECT_EQ(m->readings.size(), 1u) << variant;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
