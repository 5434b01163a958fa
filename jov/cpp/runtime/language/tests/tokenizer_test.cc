// Tokenising sentences with the test break rules (tests/data/tokens.rules) and with a locale
// word iterator: token offsets, readings, properties and flags, measurement splits, URL
// joining, kept spans, the closing of the sentence and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <utf8.h>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/language/core/tokenizer_facade.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/tokenizer.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

const char* const kMeasures = "([$])?([0-9]+)(m|km|k|bn|tn)?";

// The test rules, compiled once; the image stays owned by the compiled iterator.
icu::RuleBasedBreakIterator& compiled_rules() {
  static icu::RuleBasedBreakIterator* const compiled = [] {
    std::ifstream in(NORVIK_TEST_DATA_DIR "/tokens.rules", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    UParseError parse_error;
    UErrorCode status = U_ZERO_ERROR;
    auto* rules = new icu::RuleBasedBreakIterator(icu::UnicodeString::fromUTF8(text),
                                                  parse_error, status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status) << " at line " << parse_error.line
                                   << ":" << parse_error.offset;
    return rules;
  }();
  return *compiled;
}

enum class Kind { kRules, kLocale };

std::shared_ptr<LanguageModule> make_module(Kind kind, const char* measures) {
  auto module = testing::module("english");
  LanguageModuleData& data = *module->data;
  if (kind == Kind::kRules) {
    data.config.reset();
    uint32_t length = 0;
    data.tokenizer_rules = const_cast<uint8_t*>(compiled_rules().getBinaryRules(length));
    data.tokenizer_rules_size = static_cast<int32_t>(length);
  }
  data.token_map = init_token_map();
  data.measures = measures ? measures : "";
  return module;
}

// A document whose sentences are tokenised as they are added, one space apart.
struct TokenizedDocument {
  explicit TokenizedDocument(Kind kind, const char* measures = kMeasures)
      : engine(std::make_shared<testing::FakeEngine>()),
        module(make_module(kind, measures)),
        bb(testing::analyzer(engine, module), testing::options("{}")) {
    bb.set_languge_module(module);
  }

  bool add(const std::string& sentence) {
    if (!text.empty()) text += ' ';
    const size_t begin = text.size();
    text += sentence;
    auto* s = new Sentence(static_cast<int32_t>(begin), static_cast<int32_t>(text.size()));
    bb.document->push_back(s);
    sentences.push_back(s);
    return tokenize(bb, text.data() + begin, text.data() + text.size());
  }

  // "literal begin-end", then " +POS/stem/weight" per reading, " .property" per property and
  // the flag word in hex when not 0; tokens joined by " | ".
  std::string tokens(size_t sentence = 0) const {
    std::ostringstream out;
    for (Annotation* a : sentences.at(sentence)->collection) {
      if (a->kind != Annotation::kToken) continue;
      auto* t = static_cast<Token*>(a);
      if (out.tellp() > 0) out << " | ";
      out << t->literal << ' ' << t->begin << '-' << t->end;
      for (const MorphData& m : t->readings) out << " +" << m.pos << '/' << m.stem << '/' << m.weight;
      for (const std::string& p : t->properties) out << " ." << p;
      if (t->token_flags.any()) out << " 0x" << std::hex << t->token_flags.to_ullong() << std::dec;
    }
    return out.str();
  }

  unsigned long long sentence_flags(size_t sentence = 0) const {
    return sentences.at(sentence)->tokenizer_flags.to_ullong();
  }

  std::shared_ptr<testing::FakeEngine> engine;
  std::shared_ptr<LanguageModule> module;
  Blackboard bb;
  std::string text;
  std::vector<Sentence*> sentences;
};

struct TokenCase {
  const char* name;
  Kind kind;
  const char* measures;  // null: the language has no measurement pattern
  const char* text;
  const char* tokens;
  unsigned long long sentence_flags;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class Tokenize : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, Tokens) {
  const TokenCase& c = GetParam();
  TokenizedDocument doc(c.kind, c.measures);
  EXPECT_TRUE(doc.add(c.text));
  EXPECT_EQ(doc.tokens(), c.tokens);
  EXPECT_EQ(doc.sentence_flags(), c.sentence_flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    ::testing::Values(
        TokenCase{"NumbersAndMetres", Kind::kRules, kMeasures, "12 apples, 5m.",
                  "12 0-2 +Num/12/1 | apples 3-9 | , 9-10 +Punct/,/1 0xc"
                  " | 5 11-12 +Num/5/1 +Num/5/1 ._not_a_noun_ .measure | m 12-13 ._mc_ 0x200"
                  " | . 13-14 +Punct-Sent/./1 0x4",
                  0x2},
        TokenCase{"OtherUnits", Kind::kRules, kMeasures, "5km 5k 7kg 1990-91",
                  "5 0-1 +Num/5/1 +Num/5/1 ._not_a_noun_ .measure 0x800"
                  " | km 1-3 +Nn-Sym/km/1 .unit 0x800"
                  " | 5 4-5 +Num/5/1 +Num/5/1 ._not_a_noun_ .measure 0x800"
                  " | k 5-6 +Num/k/1 ._mc_ .measure"
                  " | 7kg 7-10 +Num/7kg/1 ._not_a_noun_ .alphanum .measure .nf"
                  " | 1990-91 11-18 +Num/1990-91/1 ._not_a_noun_ 0x800",
                  0},
        TokenCase{"Currency", Kind::kRules, kMeasures, "$5m $5",
                  "$ 0-1 +Nn-Sym/$/1 +Nn-Sym/$/1 .currency 0x800 | 5 1-2 +Num/5/1 0x800"
                  " | m 2-3 .measure 0x600"
                  " | $ 4-5 +Nn-Sym/$/1 +Nn-Sym/$/1 .currency 0x800 | 5 5-6 +Num/5/1 0x800",
                  0x2},
        TokenCase{"NoMeasurementPattern", Kind::kRules, nullptr, "5m 1990-91",
                  "5m 0-2 +Num/5m/1 ._not_a_noun_ .alphanum .measure .nf"
                  " | 1990-91 3-10 +Num/1990-91/1 ._not_a_noun_",
                  0},
        TokenCase{"Statuses", Kind::kRules, kMeasures,
                  "\"hi\" <b>x</b> #tag @user www.example.com",
                  "\" 0-1 +Punct-Quote/\"/1 0xc | hi 1-3 | \" 3-4 +Punct-Quote/\"/1 0xc"
                  " | <b> 5-8 .markup 0x100 | x 8-9 | </b> 9-13 .markup 0x100"
                  " | #tag 14-18 .prop_1500 | @user 19-24 .tag 0x2"
                  " | www.example.com 25-40 +Url/www.example.com/100 .internet 0x800",
                  0},
        TokenCase{"Apostrophes", Kind::kRules, kMeasures,
                  "it's \xE2\x80\x98word\xE2\x80\x99 don\xE2\x80\x99t",
                  "it 0-2 | ' 2-3 +Punct-Quote/'/1 0x40 | s 3-4 | 'word' 5-15"
                  " | don 16-19 | ' 19-22 +Punct-Quote/'/1 0x40 | t 22-23",
                  0x1},
        // Every kind of white space between words, one unit and several.
        TokenCase{"WhiteSpaceKinds", Kind::kRules, kMeasures,
                  "a\tb\r\nc \xC2\xA0" "d\xE2\x80\x83" "e\xE3\x80\x80 f  \x0B\x0Cg",
                  "a 0-1 | b 2-3 | c 5-6 | d 9-10 | e 13-14 | f 18-19 | g 23-24", 0},
        TokenCase{"CombiningMark", Kind::kRules, kMeasures,
                  "cafe\xCC\x81 na\xC3\xAFve", "caf\xC3\xA9 0-6 | na\xC3\xAFve 7-13", 0},
        // Words longer than most: two-byte letters and a combining mark past the 32nd unit.
        TokenCase{"LongWords", Kind::kRules, kMeasures,
                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xAF"
                  " bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbe\xCC\x81",
                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xAF 0-38"
                  " | bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\xC3\xA9 39-77",
                  0},
        TokenCase{"Locale", Kind::kLocale, kMeasures, "Hello, world 5m.",
                  "Hello 0-5 .init-cap .nf | , 5-6 | world 7-12 | 5m 13-15 .alphanum .nf | . 15-16", 0},
        TokenCase{"UrlInTheMiddle", Kind::kLocale, kMeasures, "see http://example.com/path now",
                  "see 0-3 | http://example.com/path 4-27 +Url/http://example.com/100"
                  " .internet 0x800 | now 28-31",
                  0},
        TokenCase{"UrlAtTheEnd", Kind::kLocale, kMeasures, "see https://example.com/a/b",
                  "see 0-3 | https://example.com/a/b 4-27 +Url/https://example.com/100"
                  " .internet 0x800",
                  0}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

// A thread keeps the measurement matches of recent literals: each module's own pattern still
// decides, one after the other on the same literals.
TEST(Tokenize, MeasurementPatternOfEachModule) {
  const char* const split =
      "5 0-1 +Num/5/1 +Num/5/1 ._not_a_noun_ .measure 0x800 | km 1-3 +Nn-Sym/km/1 .unit 0x800"
      " | 7 4-5 +Num/7/1";
  const char* const whole =
      "5km 0-3 +Num/5km/1 ._not_a_noun_ .alphanum .measure .nf | 7 4-5 +Num/7/1";
  const struct {
    const char* measures;
    const char* tokens;
  } cases[] = {{kMeasures, split}, {"([0-9]+)(kg)", whole}, {kMeasures, split}, {nullptr, whole}};
  for (const auto& c : cases) {
    TokenizedDocument doc(Kind::kRules, c.measures);
    EXPECT_TRUE(doc.add("5km 7"));
    EXPECT_EQ(doc.tokens(), c.tokens) << (c.measures ? c.measures : "none");
  }
}

// Each token as "literal +POS/stem .property 0xflags", begin offsets apart.
std::vector<std::string> token_texts(const Sentence& sentence, std::vector<int32_t>* begins) {
  std::vector<std::string> out;
  for (Annotation* a : sentence.collection) {
    if (a->kind != Annotation::kToken) continue;
    auto* t = static_cast<Token*>(a);
    std::ostringstream text;
    text << t->literal << ' ' << t->end - t->begin;
    for (const MorphData& m : t->readings) text << " +" << m.pos << '/' << m.stem;
    for (const std::string& p : t->properties) text << " ." << p;
    text << " 0x" << std::hex << t->token_flags.to_ullong();
    out.push_back(text.str());
    begins->push_back(t->begin);
  }
  return out;
}

// A sentence far longer than the break iterator is given at once is cut into the same tokens
// as its pieces, also where a window ends inside a token or a joined URL.
TEST(Tokenize, LongSentenceAsItsPieces) {
  struct Case {
    Kind kind;
    std::string piece;
  };
  const Case cases[] = {
      {Kind::kRules,
       "12 apples, 5m. \"hi\" <b>x</b> #tag @user www.example.com it's "
       "\xE2\x80\x98word\xE2\x80\x99 cafe\xCC\x81 5km 1990-91 $5m"},
      {Kind::kLocale, "see http://example.com/a/long/path/" + std::string(300, 'p') + " now 5m."},
  };
  for (const Case& c : cases) {
    TokenizedDocument one(c.kind);
    ASSERT_TRUE(one.add(c.piece));
    std::vector<int32_t> piece_begins;
    const std::vector<std::string> piece = token_texts(*one.sentences[0], &piece_begins);
    std::string text;
    const int copies = 20000 / static_cast<int>(c.piece.size()) + 1;
    for (int i = 0; i < copies; ++i) text += (i ? " " : "") + c.piece;
    TokenizedDocument many(c.kind);
    ASSERT_TRUE(many.add(text));
    std::vector<int32_t> begins;
    const std::vector<std::string> tokens = token_texts(*many.sentences[0], &begins);
    ASSERT_EQ(tokens.size(), piece.size() * copies) << c.piece;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const size_t copy = i / piece.size();
      const size_t at = i % piece.size();
      ASSERT_EQ(tokens[i], piece[at]) << "copy " << copy;
      ASSERT_EQ(begins[i], piece_begins[at] + static_cast<int32_t>(copy * (c.piece.size() + 1)))
          << tokens[i];
    }
  }
}

// Runs without white space, longer than a window: a long word and a long number stay whole,
// short tokens come out one by one, and the break rules never see more than a few windows of
// short tokens at once (they may scan that far for each token: a 2 kB run, as the splitter
// cuts long runs, was handed over whole and cost a scan to its end per token).
TEST(Tokenize, LongRuns) {
  struct Case {
    std::string text;
    size_t tokens;
    std::string first;
    int32_t longest_span;  // at most
  };
  auto repeat = [](const std::string& unit, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += unit;
    return t;
  };
  const Case cases[] = {
      {std::string(9000, 'x'), 1, std::string(9000, 'x') + " 9000 0x0", 9000},
      {std::string(7000, '7'), 1, std::string(7000, '7') + " 7000 +Num/" + std::string(7000, '7') +
                                      " 0x0", 7000},
      {repeat("a,", 3000), 6000, "a 1 0x0", 512},
      {std::string(10000, '-'), 10000, "- 1 0x0", 512},
      {repeat("a-", 1000), 2000, "a 1 0x0", 512},
  };
  for (const Case& c : cases) {
    TokenizedDocument doc(Kind::kRules);
    ASSERT_TRUE(doc.add(c.text));
    EXPECT_LE(longest_break_span(), c.longest_span) << c.text.substr(0, 10);
    std::vector<int32_t> begins;
    const std::vector<std::string> tokens = token_texts(*doc.sentences[0], &begins);
    ASSERT_EQ(tokens.size(), c.tokens) << c.text.substr(0, 10);
    EXPECT_EQ(tokens[0], c.first);
    for (size_t i = 1; i < begins.size(); ++i) {
      ASSERT_EQ(begins[i], static_cast<int32_t>(i * (c.text.size() / c.tokens))) << i;
    }
  }
}

TEST(Tokenize, ClosesTheSentence) {
  TokenizedDocument doc(Kind::kRules);
  EXPECT_TRUE(doc.add("One."));
  EXPECT_TRUE(doc.add("  Two ! "));
  EXPECT_EQ(doc.tokens(1), "Two 7-10 .init-cap .nf | ! 11-12 +Punct-Sent/!/1 0x4");
  Sentence* second = doc.sentences[1];
  EXPECT_EQ(second->begin, 7);
  EXPECT_EQ(second->end, 12);
  std::vector<int32_t> kinds;
  for (Annotation* a : second->collection) kinds.push_back(a->kind);
  EXPECT_EQ(kinds, std::vector<int32_t>({2, 3, 3, 4, 5}));
  auto* own = static_cast<Concept*>(second->collection.first());
  auto* marker = static_cast<EndAnnotation*>(second->collection.last()->prev);
  EXPECT_EQ(own->uri, "Sentence");
  EXPECT_EQ(own->begin, 7);
  EXPECT_EQ(own->end, 12);
  EXPECT_EQ(own->end_annotation, marker);
  EXPECT_EQ(marker->concepts, std::vector<Concept*>({own}));
  EXPECT_EQ(marker->begin, 12);
  EXPECT_EQ(second->collection.last()->begin, 12);
}

TEST(Tokenize, WhiteSpaceOnly) {
  TokenizedDocument doc(Kind::kRules);
  EXPECT_FALSE(doc.add(" \t  "));
  EXPECT_TRUE(doc.sentences[0]->collection.empty());
  EXPECT_EQ(doc.sentences[0]->begin, 0);
  EXPECT_EQ(doc.sentences[0]->end, 4);
}

// Spans the splitter queued: kept whole with their flags, stale ones dropped, one running past
// the sentence dropped at its end.
TEST(Tokenize, DotEndingCandidates) {
  struct Case {
    const char* text;
    std::vector<OnDotEndingCandidate> queued;
    const char* tokens;
    size_t left;  // candidates still queued afterwards
  };
  const Case cases[] = {
      {"see Dr. Who", {{4, 7, 0b01}}, "see 0-3 | Dr. 4-7 .init-cap .nf 0x20 | Who 8-11 .init-cap .nf", 0},
      {"1. Intro", {{0, 2, 0b10}}, "1. 0-2 0x1000 | Intro 3-8 .init-cap .nf", 0},
      {"a b. c", {{0, 1, 0b00}, {2, 4, 0b11}, {40, 42, 0b01}},
       "a 0-1 | b. 2-4 0x1020 | c 5-6", 1},
      {"stale ok", {{1, 3, 0b01}}, "stale 0-5 | ok 6-8", 0},
      {"e.g", {{0, 9, 0b01}}, "e.g 0-3", 0},
      {"x e.", {{2, 9, 0b01}}, "x 0-1 | e. 2-4", 0},
  };
  for (const Case& c : cases) {
    TokenizedDocument doc(Kind::kLocale);
    doc.bb.dot_candidates.assign(c.queued.begin(), c.queued.end());
    EXPECT_TRUE(doc.add(c.text)) << c.text;
    EXPECT_EQ(doc.tokens(), c.tokens) << c.text;
    EXPECT_EQ(doc.bb.dot_candidates.size(), c.left) << c.text;
    EXPECT_EQ(doc.sentences[0]->end, static_cast<int32_t>(std::strlen(c.text))) << c.text;
  }
}

TEST(Tokenize, BadInput) {
  TokenizedDocument doc(Kind::kRules);
  // Truncated and invalid sequences at the very end of an exactly sized buffer.
  for (const std::string input : {"ab\xC3", "a\xFF"}) {
    std::unique_ptr<char[]> buffer(new char[input.size()]);
    std::memcpy(buffer.get(), input.data(), input.size());
    auto* s = new Sentence(0, static_cast<int32_t>(input.size()));
    doc.bb.document->push_back(s);
    EXPECT_THROW(tokenize(doc.bb, buffer.get(), buffer.get() + input.size()), utf8::exception);
    EXPECT_TRUE(s->collection.empty());
  }

  TokenizedDocument empty(Kind::kRules);
  const char text[] = "word";
  EXPECT_THROW(tokenize(empty.bb, text, text + 4), jov::Exception);  // no sentence
  empty.bb.document->push_back(new Sentence(0, 4));
  empty.bb.set_languge_module(nullptr);
  EXPECT_THROW(tokenize(empty.bb, text, text + 4), jov::Exception);  // no tokenizer
}

// A module's own rows, read in the order the map holds them: several rows of one status, a
// removal after an addition and before one, rows of properties only, rows of statuses past
// 999 and past the statuses found by index, a status whose rows were taken out, and the rows
// of a joined URL's status, which are not read. The built-in map of another module is left
// as it was.
TEST(TokenMap, ModuleRows) {
  const char* const text = "12 , \" <b> #tag @user %off ~x www.example.com it's";
  TokenizedDocument own(Kind::kRules);
  TokenMap& map = own.module->data->token_map;
  map.erase(503);
  map.erase(2000);
  for (const auto& row : std::vector<std::pair<int, std::string>>{
           {100, "-Num"},       {500, "+Extra"},  {500, "-Punct"}, {500, "comma"},
           {503, "dquote"},     {512, "+Tag"},    {513, "quote"},  {621, "+Site"},
           {1500, "-Tag"},      {1500, "+Tag"},   {1500, "+Tag"},  {1500, "-Tag"},
           {1500, "hashtag"},   {70000, "+Punct-Percent"},        {70000, "percent"}}) {
    map.emplace(row);
  }
  EXPECT_TRUE(own.add(text));
  EXPECT_EQ(own.tokens(),
            "12 0-2 .nf | , 3-4 +Extra/,/1 .comma .nf 0xc | \" 5-6 .dquote 0xc"
            " | <b> 7-10 +Tag/<b>/1 .markup 0x100 | #tag 11-15 +Tag/#tag/1 .hashtag .nf"
            " | @user 16-21 .prop_2000 | %off 22-26 +Punct-Percent/%off/1 .percent"
            " | ~x 27-29 .prop_5000"
            " | www.example.com 30-45 +Url/www.example.com/100 .internet 0x800"
            " | it 46-48 | ' 48-49 +Punct-Quote/'/1 .quote 0x40 | s 49-50");
  EXPECT_EQ(own.sentence_flags(), 0x1u);

  TokenizedDocument built_in(Kind::kRules);
  EXPECT_TRUE(built_in.add(text));
  EXPECT_EQ(built_in.tokens(),
            "12 0-2 +Num/12/1 | , 3-4 +Punct/,/1 0xc | \" 5-6 +Punct-Quote/\"/1 0xc"
            " | <b> 7-10 .markup 0x100 | #tag 11-15 .prop_1500 | @user 16-21 .tag 0x2"
            " | %off 22-26 .prop_70000 | ~x 27-29 .prop_5000"
            " | www.example.com 30-45 +Url/www.example.com/100 .internet 0x800"
            " | it 46-48 | ' 48-49 +Punct-Quote/'/1 0x40 | s 49-50");

  // Punctuation by the rows of the iterator's status, in each module's map.
  const icu::UnicodeString marks = icu::UnicodeString::fromUTF8("%a\"");
  for (TokenizedDocument* doc : {&own, &built_in}) {
    icu::RuleBasedBreakIterator* rules = doc->bb.tokenizer->rule_iterator;
    rules->setText(marks);
    rules->first();
    rules->next();
    EXPECT_EQ(is_punctuation(doc->bb, rules), doc == &own);
    rules->next();
    EXPECT_EQ(is_punctuation(doc->bb, rules), doc == &built_in);
  }
}

// The readings a thread keeps for marks belong to one document's store and one token map: a
// mark met again borrows the store's copy, a module changed within the document and a new
// document each get their own.
TEST(TokenMap, KeptMarkReadingsFollowTheStoreAndTheMap) {
  auto marks = [](const TokenizedDocument& doc, size_t sentence) {
    std::string out;
    for (Annotation* a : doc.sentences.at(sentence)->collection) {
      if (a->kind != Annotation::kToken) continue;
      auto* t = static_cast<Token*>(a);
      if (t->literal.view() != ",") continue;
      out += t->readings.borrowed() ? " shared" : " own";
      for (const MorphData& m : t->readings) {
        out += " +" + std::string(m.pos.str()) + "/" + t->literal.str();
      }
    }
    return out;
  };
  const std::string built_in = " shared +Punct/,";
  {
    TokenizedDocument doc(Kind::kRules);
    ASSERT_TRUE(doc.add("a , b , c"));
    EXPECT_EQ(marks(doc, 0), built_in + built_in);
    // Another module on the same blackboard: its rows, though the store stays.
    auto other = make_module(Kind::kRules, kMeasures);
    other->data->token_map.erase(500);
    other->data->token_map.emplace(500, "+Comma");
    doc.bb.set_languge_module(other);
    ASSERT_TRUE(doc.add("d , e"));
    EXPECT_EQ(marks(doc, 1), " shared +Comma/,");
    doc.bb.set_languge_module(doc.module);
    ASSERT_TRUE(doc.add("f , g"));
    EXPECT_EQ(marks(doc, 2), built_in);
  }
  // New documents of one module, whose stores may be made where the last one was.
  const auto module = make_module(Kind::kRules, kMeasures);
  for (int n = 0; n < 3; ++n) {
    TokenizedDocument doc(Kind::kRules);
    doc.bb.set_languge_module(module);
    ASSERT_TRUE(doc.add(", ,"));
    EXPECT_EQ(marks(doc, 0), built_in + built_in) << n;
    EXPECT_EQ(doc.tokens(), ", 0-1 +Punct/,/1 0xc | , 2-3 +Punct/,/1 0xc") << n;
  }
}

TEST(TokenMap, BuiltInRows) {
  const TokenMap& map = init_token_map();
  EXPECT_EQ(map.size(), 37u);
  EXPECT_EQ(&map, &init_token_map());
  std::vector<std::string> rows;
  for (auto r = map.equal_range(700); r.first != r.second; ++r.first) rows.push_back(r.first->second);
  EXPECT_EQ(rows, std::vector<std::string>({"+Num", "measure", "_not_a_noun_"}));
  EXPECT_EQ(map.count(999), 0u);
}

TEST(TokenizerHelpers, SpacesSubstringsAndPunctuation) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8("a  \xE2\x80\x93x");
  struct {
    int first, end;
    bool space;
  } const sections[] = {{0, 3, false}, {1, 3, true}, {2, 2, true}, {5, 7, false}};
  for (const auto& s : sections) {
    EXPECT_EQ(is_space_section(s.first, s.end, text), s.space) << s.first << "-" << s.end;
  }
  std::string sub;
  get_substring_data(text, 3, 2).toUTF8String(sub);
  EXPECT_EQ(sub, "-x");

  Token token(0, 1, ",");
  EXPECT_FALSE(is_punctuation(&token));
  token.add("Punct-Comma", ",", 1.0);
  EXPECT_TRUE(is_punctuation(&token));
  token.properties = {"nf"};
  EXPECT_TRUE(remove_token_property(&token, "nf"));
  EXPECT_FALSE(remove_token_property(&token, "nf"));

  TokenizedDocument doc(Kind::kRules);
  icu::RuleBasedBreakIterator* rules = doc.bb.tokenizer->rule_iterator;
  const icu::UnicodeString words = icu::UnicodeString::fromUTF8("a,");
  rules->setText(words);
  rules->first();
  rules->next();
  EXPECT_FALSE(is_punctuation(doc.bb, rules));
  rules->next();
  EXPECT_TRUE(is_punctuation(doc.bb, rules));
  EXPECT_FALSE(is_punctuation(doc.bb, nullptr));
}

// The tokenizer reads a literal's shape as it writes the literal: the properties of every
// token of generated words must be add_properties's of its literal (the locale's words carry no
// status, so the shape's are all there are).
TEST(Tokenize, ShapePropertiesAsAddProperties) {
  // ASCII, two-byte upper and lower case letters, a title-case letter, letters past U+02FF, a
  // combining mark and a charmap key.
  const std::vector<std::string> pieces = {
      "a", "Z", "q", "5", "-", "_", "\xC3\x89", "\xC3\xA9", "\xC3\x9F", "\xC2\xB5",
      "\xC4\x80", "\xC7\x85", "\xCE\xA3", "e\xCC\x81", "\xE2\x80\x99"};
  uint32_t seed = 12345;
  auto random = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::string text;
  for (int word = 0; word < 400; ++word) {
    if (word != 0) text += ' ';
    const uint32_t length = 1 + random(word % 10 == 0 ? 40 : 6);
    for (uint32_t i = 0; i < length; ++i) {
      text += pieces[random(static_cast<uint32_t>(pieces.size()))];
    }
  }
  TokenizedDocument doc(Kind::kLocale);
  ASSERT_TRUE(doc.add(text));
  size_t tokens = 0;
  for (Annotation* a : doc.sentences[0]->collection) {
    if (a->kind != Annotation::kToken) continue;
    auto* token = static_cast<Token*>(a);
    Token expected(0, 0, token->literal.str());
    add_properties(&expected);
    std::string got, wanted;
    for (const std::string& p : token->properties) got += " ." + p;
    for (const std::string& p : expected.properties) wanted += " ." + p;
    EXPECT_EQ(got, wanted) << token->literal;
    ++tokens;
  }
  EXPECT_GT(tokens, 400u);
}

// Each unit alone against ICU's white space, which the fast path for ASCII must agree with.
TEST(TokenizerHelpers, SpaceSectionOfEveryUnit) {
  icu::UnicodeString text;
  for (UChar32 c = 0; c < 0x3100; ++c) text.append(static_cast<char16_t>(c));
  for (int32_t i = 0; i < text.length(); ++i) {
    ASSERT_EQ(is_space_section(i, i + 1, text), static_cast<bool>(u_isspace(text.charAt(i))))
        << std::hex << i;
  }
}

TEST(TokenizerHelpers, LookupFlags) {
  struct {
    unsigned long status;
    unsigned long long token, sentence;
  } const cases[] = {{2000, 0x2, 0},    {2999, 0x2, 0},    {500, 0xc, 0}, {503, 0xc, 0},
                     {501, 0x4, 0},     {509, 0x4, 0},     {3000, 0x4, 0}, {4000, 0x4, 0},
                     {512, 0x100, 0},   {513, 0x40, 0x1},  {510, 0, 0},   {100, 0, 0}};
  for (const auto& c : cases) {
    Sentence sentence(0, 1);
    Token token(0, 1, "x");
    set_property_lookup_flag(&sentence, &token, c.status);
    EXPECT_EQ(token.token_flags.to_ullong(), c.token) << c.status;
    EXPECT_EQ(sentence.tokenizer_flags.to_ullong(), c.sentence) << c.status;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
