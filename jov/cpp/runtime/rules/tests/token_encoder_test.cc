// The token-id stream encoder over small encoder transducers built here.
#include "runtime/rules/token_encoder.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>
#include <utf8.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/document/shared_readings.h"
#include "runtime/rules/tests/rule_document.h"
#include "runtime/rules/tests/test_domain.h"

namespace jov {
namespace norvik {
namespace {

using testing::CapturedErrors;
using testing::TestDocument;

// The action label texts: U+EF00 + n, followed by `rest`.
std::string act(int n, const std::string& rest = std::string()) {
  std::string text;
  utf8::append(static_cast<char32_t>(0xEF00 + n), std::back_inserter(text));
  return text + rest;
}
std::string emit(unsigned id) { return act(0, std::to_string(id)); }
std::string cp(char32_t c) {
  std::string text;
  utf8::append(c, std::back_inserter(text));
  return text;
}
const std::string kLiteral = act(1);
const std::string kStems = act(2);
const std::string kPos = act(3);
std::string property(const std::string& key) { return act(4, key); }
const std::string kAllStems = act(5);
const std::string kHeadStem = act(6);
const std::string kBoundary = act(7);
std::string category(char32_t p) { return act(8, cp(p)); }
std::string length(char32_t a) { return act(9, cp(a)); }
std::string length(char32_t a, char32_t b) { return act(9, cp(a) + cp(b)); }

// A domain whose encoder is a set of label paths, each a chain leaving the start state.
class FakeDomain : public testing::TestDomain {
 public:
  FakeDomain() {
    network_.SetInputSymbols(&symbols_);
    network_.SetOutputSymbols(&outputs_);
  }
  void add_path(const std::vector<std::string>& labels) {
    start();
    int from = network_.Start();
    for (const std::string& label : labels) {
      const int to = network_.AddState();
      add_arc(from, label, to);
      from = to;
    }
  }
  void add_arc(int from, const std::string& label, int to) {
    const auto ilabel = static_cast<int>(symbols_.AddSymbol(label));
    network_.SetInputSymbols(&symbols_);
    network_.AddArc(from, fst::StdArc(ilabel, 0, 0, to));
  }
  int start() {
    if (network_.Start() == fst::kNoStateId) network_.SetStart(network_.AddState());
    return network_.Start();
  }
  fst::StdVectorFst& network() { return network_; }

  const std::string& name() const override { return name_; }
  const fst::StdFst* get_encoder_network() const override {
    return with_encoder ? &network_ : nullptr;
  }
  const std::map<std::string, unsigned>& get_concept_ids() const override { return concepts; }
  std::shared_ptr<const idstrm::EncoderTables> get_encoder_tables() const override {
    return tables;
  }

  bool with_encoder = true;
  std::shared_ptr<const idstrm::EncoderTables> tables;  // none: each encoding makes its own
  std::map<std::string, unsigned> concepts;

 private:
  std::string name_ = "fake";
  fst::SymbolTable outputs_{[] {
    fst::SymbolTable t;
    t.AddSymbol("<eps>");
    return t;
  }()};
  fst::SymbolTable symbols_{[] {
    fst::SymbolTable t;
    t.AddSymbol("<eps>");
    return t;
  }()};
  fst::StdVectorFst network_;
};

// The ids the encoder gives a one-word sentence.
std::vector<uint32_t> ids_of(const std::string& word,
                             const std::vector<std::vector<std::string>>& paths) {
  FakeDomain domain;
  for (const auto& path : paths) domain.add_path(path);
  TestDocument doc({word});
  encode_stream(*doc.bb.document, domain);
  const auto& ids = doc.tokens[0]->ids;
  return {ids.begin(), ids.end()};
}

struct LiteralCase {
  const char* name;
  std::vector<std::vector<std::string>> paths;
  std::string literal;
  std::vector<uint32_t> ids;
};

class LiteralPaths : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(LiteralPaths, GiveTheIdsOfCompletedPaths) {
  const LiteralCase& c = GetParam();
  EXPECT_EQ(ids_of(c.literal, c.paths), c.ids) << c.name;
}

const std::vector<std::vector<std::string>> kAb = {{kLiteral, "a", "b", emit(5)}};
const std::vector<std::vector<std::string>> kLength35 = {{length(3, 5), emit(2)}};
const std::vector<std::vector<std::string>> kClef = {{kLiteral, ":#" + cp(0x1D11E) + "#:", emit(8)}};
const std::vector<std::vector<std::string>> kTruncatedClef = {
    {kLiteral, ":#" + cp(0xD11E) + "#:", emit(8)}};

INSTANTIATE_TEST_SUITE_P(
    Encoder, LiteralPaths,
    ::testing::Values(
        LiteralCase{"whole literal", kAb, "ab", {5}},
        LiteralCase{"text left after the emit", kAb, "abc", {}},
        LiteralCase{"prefix only", kAb, "a", {}},
        LiteralCase{"emit before a hyphen", {{kLiteral, "e", emit(7)}}, "e-mail", {7}},
        LiteralCase{"emit before another letter", {{kLiteral, "e", emit(7)}}, "email", {}},
        LiteralCase{"emit without reading", {{emit(4)}}, "x", {4}},
        LiteralCase{"any two characters", {{kLiteral, "??", "??", emit(1)}}, "äb", {1}},
        LiteralCase{"any two of three", {{kLiteral, "??", "??", emit(1)}}, "abc", {}},
        LiteralCase{"length 2 is below 3", kLength35, "ab", {}},
        LiteralCase{"length 3", kLength35, "abc", {2}},
        LiteralCase{"length 5", kLength35, "abcde", {2}},
        LiteralCase{"length 6", kLength35, "abcdef", {}},
        LiteralCase{"bytes, not characters", kLength35, "äb", {2}},
        LiteralCase{"exact length", {{length(2), emit(6)}}, "ab", {6}},
        LiteralCase{"exact length missed", {{length(2), emit(6)}}, "abc", {}},
        LiteralCase{"class beyond the 16-bit range", kClef, "\xF0\x9D\x84\x9E", {8}},
        LiteralCase{"no truncated code point", kTruncatedClef, "\xF0\x9D\x84\x9E", {}},
        LiteralCase{"named class", {{kLiteral, ":alpha:", ":alpha:", emit(3)}}, "ab", {3}},
        LiteralCase{"two paths, sorted ids", {{emit(9)}, {kLiteral, "x", emit(1)}}, "x", {1, 9}},
        LiteralCase{"malformed emit matches nothing", {{act(0, "1x")}}, "x", {}}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(Encoder, ReadingsGiveTheirIdsPerCompletedPath) {
  FakeDomain domain;
  domain.add_path({kStems, "g", "o", emit(3)});
  domain.add_path({kHeadStem, "b", emit(4)});
  domain.add_path({kAllStems, "b", emit(5)});
  domain.add_path({kPos, "V", kBoundary, emit(6)});
  TestDocument doc({"went"});
  Token& t = *doc.tokens[0];
  t.add("V", "go", 1);
  t.add("V-aux", "go", 1);
  MorphData& compound = t.add("N", "ab", 1);
  compound.components.emplace_back("N", "a", 1);
  compound.components.emplace_back("N", "b", 1);
  encode_stream(*doc.bb.document, domain);
  // Two readings with the stem "go"; the head stem "b"; "b" among all stems once; the POS
  // text "V" ends, "V-aux" reaches a hyphen.
  EXPECT_EQ(t.ids, (std::vector<uint32_t>{3, 3, 4, 5, 6, 6}));
  EXPECT_TRUE(t.has(3));
  EXPECT_EQ(doc.sentence_list[0]->encoded_bits,
            (std::set<uint32_t>{0x10000003, 0x10000004, 0x10000005, 0x10000006}));
}

TEST(Encoder, PropertiesCategoriesAndExtraAttributes) {
  FakeDomain domain;
  domain.add_path({property("cap"), emit(1)});
  domain.add_path({property("plural"), emit(2)});
  domain.add_path({category(5), emit(3)});
  domain.add_path({kStems, "d", "o", "g", category(5), emit(4)});
  TestDocument doc({"Dogs"});
  Token& t = *doc.tokens[0];
  t.properties.insert("cap");
  MorphData& noun = t.add("N", "dog", 1);
  noun.morpho_syntax = {"plural", "plural"};
  noun.pos_id = 0x00050001;
  t.add("V", "dog", 1).pos_id = 0x00060001;
  encode_stream(*doc.bb.document, domain);
  // Each equal extra attribute completes its own path.
  EXPECT_EQ(t.ids, (std::vector<uint32_t>{1, 2, 2, 3, 4}));
}

TEST(Encoder, ConceptsAndReencoding) {
  FakeDomain domain;
  domain.add_path({kLiteral, "a", emit(1)});
  domain.concepts = {{"Sentence", 9}};
  TestDocument doc({"a b"});
  encode_stream(*doc.bb.document, domain);
  auto* sentence_concept = static_cast<Concept*>(doc.sentence_list[0]->collection.front());
  EXPECT_EQ(sentence_concept->encoded_id, 9u);
  EXPECT_EQ(doc.sentence_list[0]->encoded_bits,
            (std::set<uint32_t>{0x10000001, 0x20000009}));

  // Ids are recomputed; a concept no longer known keeps its id; sentence sets only grow.
  doc.tokens[0]->ids = {42};
  domain.concepts = {{"Other", 3}};
  doc.sentence_list[0]->changed = false;
  encode_stream(*doc.bb.document, domain);
  EXPECT_EQ(doc.tokens[0]->ids, (std::vector<uint32_t>{1}));
  EXPECT_EQ(sentence_concept->encoded_id, 9u);
  EXPECT_TRUE(doc.sentence_list[0]->changed);

  doc.sentence_list[0]->changed = false;
  doc.sentence_list[0]->extra_bits.insert(7);
  clear_encoded_stream(doc.bb);
  EXPECT_EQ(sentence_concept->encoded_id, 0u);
  EXPECT_TRUE(doc.tokens[0]->ids.empty());
  EXPECT_TRUE(doc.sentence_list[0]->encoded_bits.empty());
  EXPECT_TRUE(doc.sentence_list[0]->extra_bits.empty());
  EXPECT_FALSE(doc.sentence_list[0]->changed);
}

// Tables made once serve every document; tables of another network are not used for this one.
TEST(Encoder, TablesMadeOnceServeEveryDocument) {
  FakeDomain domain;
  domain.add_path({kLiteral, "a", "b", emit(5)});
  domain.tables = make_encoder_tables(domain.network());
  for (int round = 0; round < 2; ++round) {
    TestDocument doc({"ab"});
    encode_stream(*doc.bb.document, domain);
    EXPECT_EQ(std::vector<uint32_t>(doc.tokens[0]->ids.begin(), doc.tokens[0]->ids.end()),
              std::vector<uint32_t>{5});
  }
  FakeDomain other;
  other.add_path({kLiteral, "x", emit(9)});
  domain.tables = make_encoder_tables(other.network());
  TestDocument doc({"ab"});
  encode_stream(*doc.bb.document, domain);
  EXPECT_EQ(std::vector<uint32_t>(doc.tokens[0]->ids.begin(), doc.tokens[0]->ids.end()),
            std::vector<uint32_t>{5});
}

TEST(Encoder, NothingToEncodeOrNoStartState) {
  FakeDomain domain;
  domain.with_encoder = false;
  TestDocument doc({"a"});
  doc.tokens[0]->ids = {5};
  doc.sentence_list[0]->changed = false;
  EXPECT_TRUE(encode_stream(*doc.bb.document, domain));
  EXPECT_EQ(doc.tokens[0]->ids, (std::vector<uint32_t>{5}));
  EXPECT_FALSE(doc.sentence_list[0]->changed);

  // An encoder without a start state empties every token's ids.
  domain.with_encoder = true;
  EXPECT_TRUE(encode_stream(*doc.bb.document, domain));
  EXPECT_TRUE(doc.tokens[0]->ids.empty());
}

TEST(Encoder, LabelOutsideTheSymbolTableThrows) {
  FakeDomain domain;
  const int s = domain.start();
  domain.network().AddArc(s, fst::StdArc(99, 0, 0, s));
  TestDocument doc({"a"});
  EXPECT_THROW(encode_stream(*doc.bb.document, domain), std::out_of_range);
}

TEST(Encoder, CycleOfArcsReadingNothingEnds) {
  FakeDomain domain;
  domain.add_path({kLiteral, "a", emit(1)});
  const int s = domain.start();
  const int loop = domain.network().AddState();
  domain.add_arc(s, length(1, 50), loop);
  domain.add_arc(loop, length(1, 50), loop);
  TestDocument doc({"a"});
  CapturedErrors errors;
  encode_stream(*doc.bb.document, domain);
  const std::string warning = errors.take();
  EXPECT_NE(warning.find("domain fake"), std::string::npos) << warning;
  EXPECT_NE(warning.find("\"a\""), std::string::npos) << warning;
}

// Arcs that cannot act where the walk stands are passed in a row; the ones that can still act,
// and every passed arc still costs its round, so a state too wide for the round limit stays cut.
TEST(Encoder, WideStatesPassIdleArcsWithinTheRoundLimit) {
  struct Case {
    const char* name;
    int idle_arcs;  // character arcs before the emit at the start, idle on an exhausted input
    std::vector<uint32_t> ids;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"few idle arcs", 1000, {1, 2, 4}, false},
      {"idle arcs beyond the round limit", 150000, {}, true},
  };
  for (const Case& c : cases) {
    FakeDomain domain;
    const int s = domain.start();
    for (int i = 0; i < c.idle_arcs; ++i) domain.add_arc(s, "z", s);
    domain.add_path({emit(4)});
    // After the literal: other characters, reading arcs idle on live input, then the matches.
    const int live = domain.network().AddState();
    domain.add_arc(s, kLiteral, live);
    const int wrong = domain.network().AddState();
    domain.add_arc(live, "b", wrong);
    domain.add_arc(wrong, emit(9), wrong);
    domain.add_arc(live, kStems, wrong);
    domain.add_arc(live, category(5), wrong);
    for (const unsigned id : {2u, 1u}) {
      const int matched = domain.network().AddState();
      domain.add_arc(live, "a", matched);
      const int done = domain.network().AddState();
      domain.add_arc(matched, emit(id), done);
    }
    TestDocument doc({"a"});
    CapturedErrors errors;
    encode_stream(*doc.bb.document, domain);
    EXPECT_EQ(std::vector<uint32_t>(doc.tokens[0]->ids.begin(), doc.tokens[0]->ids.end()), c.ids)
        << c.name;
    EXPECT_EQ(errors.take().find("stopped after") != std::string::npos, c.warned) << c.name;
  }
}

// Equal tokens get their ids from the walk of the first one, so the encoder must tell apart
// every token whose walk can differ: each shape below is encoded on its own with tables of its
// own (a first walk), then all of them in one document whose every token has the same literal,
// twice, with tables made once (the second time from what the thread kept).
struct TokenShape {
  const char* name;
  std::function<void(Token&)> make;
  std::vector<uint32_t> ids;
};

void add_paths_over_every_part(FakeDomain& domain) {
  domain.add_path({kLiteral, "w", emit(1)});
  domain.add_path({property("cap"), emit(2)});
  domain.add_path({property("plural"), emit(3)});
  domain.add_path({kStems, "g", "o", emit(4)});
  domain.add_path({kPos, "V", kBoundary, emit(5)});
  domain.add_path({category(5), emit(6)});
  domain.add_path({kAllStems, "b", emit(7)});
  domain.add_path({kHeadStem, "c", emit(8)});
  domain.add_path({kStems, "g", "o", kPos, "N", emit(9)});
  domain.add_path({kAllStems, "b", category(7), emit(10)});
}

std::vector<uint32_t> ids_of(const Token& t) { return {t.ids.begin(), t.ids.end()}; }

const std::vector<TokenShape>& token_shapes() {
  static const std::vector<TokenShape> shapes = {
      {"bare literal", [](Token&) {}, {1}},
      {"property asked for", [](Token& t) { t.properties.insert("cap"); }, {1, 2}},
      {"property not asked for", [](Token& t) { t.properties.insert("other"); }, {1}},
      {"stem", [](Token& t) { t.add("X", "go", 1); }, {1, 4}},
      {"another stem", [](Token& t) { t.add("X", "gone", 1); }, {1}},
      {"two equal readings", [](Token& t) {
         t.add("X", "go", 1);
         t.add("X", "go", 1);
       }, {1, 4, 4}},
      {"POS text", [](Token& t) { t.add("V", "go", 1); }, {1, 4, 5}},
      {"POS text with a hyphen", [](Token& t) { t.add("V-aux", "do", 1); }, {1, 5}},
      {"stem then POS", [](Token& t) { t.add("N", "go", 1); }, {1, 4, 9}},
      {"POS category", [](Token& t) { t.add("X", "do", 1).pos_id = 0x00050001; }, {1, 6}},
      {"other POS category", [](Token& t) { t.add("X", "do", 1).pos_id = 0x00060001; }, {1}},
      {"extra attribute", [](Token& t) {
         t.add("X", "do", 1).morpho_syntax = {"plural"};
       }, {1, 3}},
      {"extra attribute twice", [](Token& t) {
         t.add("X", "do", 1).morpho_syntax = {"plural", "plural"};
       }, {1, 3, 3}},
      {"property and extra attribute", [](Token& t) {
         t.properties.insert("plural");
         t.add("X", "do", 1).morpho_syntax = {"plural"};
       }, {1, 3}},
      {"compound", [](Token& t) {
         MorphData& m = t.add("X", "bc", 1);
         m.components.emplace_back("X", "b", 1);
         m.components.emplace_back("X", "c", 1);
       }, {1, 7, 8}},
      {"compound of other parts", [](Token& t) {
         MorphData& m = t.add("X", "bc", 1);
         m.components.emplace_back("X", "c", 1);
         m.components.emplace_back("X", "b", 1);
       }, {1, 7}},
      {"component's POS category", [](Token& t) {
         MorphData& m = t.add("X", "bc", 1);
         m.components.emplace_back("X", "b", 1);
         m.components.back().pos_id = 0x00070001;
         m.components.emplace_back("X", "c", 1);
       }, {1, 7, 8, 10}},
  };
  return shapes;
}

TEST(EncoderKeptEncodings, EqualTokensShareIdsAndOthersDoNot) {
  const std::vector<TokenShape>& shapes = token_shapes();
  for (const TokenShape& shape : shapes) {
    FakeDomain alone;
    add_paths_over_every_part(alone);
    TestDocument doc({"w"});
    shape.make(*doc.tokens[0]);
    encode_stream(*doc.bb.document, alone);
    EXPECT_EQ(ids_of(*doc.tokens[0]), shape.ids) << shape.name;
  }

  FakeDomain domain;
  add_paths_over_every_part(domain);
  domain.tables = make_encoder_tables(domain.network());
  std::string words;
  for (std::size_t i = 0; i < shapes.size(); ++i) words += i == 0 ? "w" : " w";
  std::set<uint32_t> bits;
  for (int round = 0; round < 2; ++round) {
    TestDocument doc({words});
    for (std::size_t i = 0; i < shapes.size(); ++i) shapes[i].make(*doc.tokens[i]);
    doc.sentence_list[0]->changed = false;
    encode_stream(*doc.bb.document, domain);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      EXPECT_EQ(ids_of(*doc.tokens[i]), shapes[i].ids) << shapes[i].name << ", round " << round;
    }
    // The sentence collects the ids of tokens whose ids were kept as of walked ones.
    const IdSet& collected = doc.sentence_list[0]->encoded_bits;
    if (round == 0) bits.insert(collected.begin(), collected.end());
    EXPECT_EQ(doc.sentence_list[0]->encoded_bits, bits);
    EXPECT_EQ(bits.size(), 10u);  // every path's id once
    EXPECT_TRUE(doc.sentence_list[0]->changed);
  }
}

// Tables made after others were dropped (perhaps at their address) use nothing the thread
// kept for the old ones.
TEST(EncoderKeptEncodings, NewTablesOfAnotherEncoderStartAfresh) {
  for (int round = 0; round < 3; ++round) {
    FakeDomain domain;
    domain.add_path({kLiteral, "a", emit(static_cast<unsigned>(10 + round))});
    domain.tables = make_encoder_tables(domain.network());
    TestDocument doc({"a"});
    encode_stream(*doc.bb.document, domain);
    EXPECT_EQ(ids_of(*doc.tokens[0]), std::vector<uint32_t>{static_cast<uint32_t>(10 + round)});
  }
}

// Tokens of a hundred kilobytes each: their kept encodings outgrow the thread's room, which
// is then emptied and filled again, and every token still gets its own ids.
TEST(EncoderKeptEncodings, OutgrowingTheRoomKeepsTheIdsRight) {
  FakeDomain domain;
  domain.add_path({length(100000, 100039), emit(1)});
  domain.add_path({length(100040, 100199), emit(2)});
  domain.tables = make_encoder_tables(domain.network());
  constexpr std::size_t kTokens = 120;
  std::string words;
  for (std::size_t i = 0; i < kTokens; ++i) {
    if (i != 0) words += ' ';
    words += std::string(100000 + i, static_cast<char>('a' + i % 26));
  }
  for (int round = 0; round < 2; ++round) {
    TestDocument doc({words});
    ASSERT_EQ(doc.tokens.size(), kTokens);
    encode_stream(*doc.bb.document, domain);
    for (std::size_t i = 0; i < kTokens; ++i) {
      EXPECT_EQ(ids_of(*doc.tokens[i]), std::vector<uint32_t>{i < 40 ? 1u : 2u})
          << "token " << i << ", round " << round;
    }
  }
}

// A token whose walk was cut warns each time, also when its ids were kept.
TEST(EncoderKeptEncodings, CutWalkWarnsForEveryEqualToken) {
  FakeDomain domain;
  domain.add_path({kLiteral, "a", emit(1)});
  const int s = domain.start();
  const int loop = domain.network().AddState();
  domain.add_arc(s, length(1, 50), loop);
  domain.add_arc(loop, length(1, 50), loop);
  domain.tables = make_encoder_tables(domain.network());
  CapturedErrors errors;
  TestDocument doc({"a a"});
  encode_stream(*doc.bb.document, domain);
  EXPECT_EQ(ids_of(*doc.tokens[0]), ids_of(*doc.tokens[1]));
  const std::string warnings = errors.take();
  const std::string warning = "stopped after";
  const std::size_t first = warnings.find(warning);
  ASSERT_NE(first, std::string::npos) << warnings;
  EXPECT_NE(warnings.find(warning, first + 1), std::string::npos) << warnings;
}

// Each thread keeps its own encodings of the shared tables; every thread's tokens get the ids
// a lone walk gives them, whatever the order the threads meet them in. The documents are made
// beforehand: only the encoding runs on the threads.
TEST(EncoderKeptEncodings, ThreadsSharingTablesGetTheSameIds) {
  FakeDomain domain;
  add_paths_over_every_part(domain);
  domain.tables = make_encoder_tables(domain.network());
  const std::vector<TokenShape>& shapes = token_shapes();
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  struct Work {
    std::unique_ptr<TestDocument> doc;
    std::vector<std::size_t> order;  // the shape of each token
  };
  std::vector<std::vector<Work>> work(kThreads);
  for (int n = 0; n < kThreads; ++n) {
    for (int round = 0; round < kRounds; ++round) {
      Work w;
      std::string words;
      for (std::size_t i = 0; i < shapes.size(); ++i) {
        w.order.push_back((i * 7 + static_cast<std::size_t>(n + round)) % shapes.size());
        words += i == 0 ? "w" : " w";
      }
      w.doc = std::make_unique<TestDocument>(std::vector<std::string>{words});
      for (std::size_t i = 0; i < w.order.size(); ++i) shapes[w.order[i]].make(*w.doc->tokens[i]);
      work[n].push_back(std::move(w));
    }
  }
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      for (Work& w : work[n]) encode_stream(*w.doc->bb.document, domain);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n = 0; n < kThreads; ++n) {
    for (const Work& w : work[n]) {
      for (std::size_t i = 0; i < w.order.size(); ++i) {
        EXPECT_EQ(ids_of(*w.doc->tokens[i]), shapes[w.order[i]].ids)
            << "thread " << n << ": " << shapes[w.order[i]].name;
      }
    }
  }
}

// Tokens holding the document's shared readings: every literal with every shape twice, so
// equal readings are one borrowed block, met by tokens of the same and of another literal.
// The ids are those of the lone walks, in a first document and in one after it (whose blocks
// may sit where the first one's were).
TEST(EncoderKeptEncodings, SharedReadingsGetTheIdsOfTheirTexts) {
  FakeDomain domain;
  add_paths_over_every_part(domain);
  domain.tables = make_encoder_tables(domain.network());
  const std::vector<TokenShape>& shapes = token_shapes();
  const std::vector<std::string> literals = {"w", "v", "w", "v"};
  for (int round = 0; round < 2; ++round) {
    std::string words;
    for (std::size_t i = 0; i < shapes.size() * literals.size(); ++i) {
      words += (i == 0 ? "" : " ") + literals[i % literals.size()];
    }
    TestDocument doc({words});
    SharedReadings store;
    // In the second document the shapes come in the opposite order.
    auto shape_of = [&](std::size_t i) {
      const std::size_t k = i / literals.size();
      return round == 0 ? k : shapes.size() - 1 - k;
    };
    std::size_t borrowed = 0;
    for (std::size_t i = 0; i < doc.tokens.size(); ++i) {
      shapes[shape_of(i)].make(*doc.tokens[i]);
      store.share(*doc.tokens[i]);
      if (doc.tokens[i]->readings.borrowed()) ++borrowed;
    }
    EXPECT_GT(borrowed, doc.tokens.size() / 2);
    encode_stream(*doc.bb.document, domain);
    for (std::size_t i = 0; i < doc.tokens.size(); ++i) {
      std::vector<uint32_t> expected = shapes[shape_of(i)].ids;
      if (doc.tokens[i]->literal != "w") expected.erase(expected.begin());  // the literal's id
      EXPECT_EQ(ids_of(*doc.tokens[i]), expected)
          << shapes[shape_of(i)].name << " as " << doc.tokens[i]->literal << ", round " << round;
    }
  }
}

// Every sentence's set holds the ids of its own tokens, also where the same words came in an
// earlier sentence, a nested one or an earlier document (ids kept and walked alike).
TEST(EncoderKeptEncodings, EverySentenceCollectsItsTokensIds) {
  FakeDomain domain;
  domain.add_path({kLiteral, "a", emit(1)});
  domain.add_path({kLiteral, "b", emit(2)});
  domain.add_path({kLiteral, "c", emit(3)});
  domain.add_path({kStems, "a", emit(4)});
  domain.tables = make_encoder_tables(domain.network());
  for (int round = 0; round < 2; ++round) {
    TestDocument doc({"a b a", "b", "a c", "c c a"});
    auto* inner = new Sentence(0, 1);
    auto* inner_token = new Token(0, 1, "b");
    inner->collection.push_back(inner_token);
    doc.sentence_list[2]->collection.insert(doc.sentence_list[2]->collection.front(), inner);
    doc.tokens[4]->add("X", "a", 1);
    std::vector<Sentence*> sentences = doc.sentence_list;
    sentences.insert(sentences.begin() + 2, inner);
    for (int pass = 0; pass < 2; ++pass) {
      encode_stream(*doc.bb.document, domain);
      for (std::size_t i = 0; i < sentences.size(); ++i) {
        std::set<uint32_t> expected;
        for (const Annotation* a : sentences[i]->collection) {
          if (a->kind != Annotation::kToken) continue;
          for (uint32_t id : static_cast<const Token*>(a)->ids) expected.insert(id | 0x10000000);
        }
        // The nested sentence's token comes first: its outer sentence's tokens go on to fill
        // the nested sentence's set.
        if (sentences[i] == inner) {
          for (const Annotation* a : doc.sentence_list[2]->collection) {
            if (a->kind != Annotation::kToken) continue;
            for (uint32_t id : static_cast<const Token*>(a)->ids) expected.insert(id | 0x10000000);
          }
        }
        if (sentences[i] == doc.sentence_list[2]) expected.clear();
        EXPECT_EQ(sentences[i]->encoded_bits, expected)
            << "sentence " << i << ", round " << round << ", pass " << pass;
      }
    }
    EXPECT_EQ(ids_of(*doc.tokens[4]), (std::vector<uint32_t>{1, 4}));
  }
}

// Words of every length up to twelve bytes and the words that differ from them in one byte,
// all in one document and again in a second one: only each word itself gets its id, its
// neighbours get none, whatever the thread kept for the others.
TEST(EncoderKeptEncodings, WordsDifferingInOneByteKeepTheirOwnIds) {
  FakeDomain domain;
  std::vector<std::string> words;
  std::vector<std::vector<uint32_t>> expected;
  for (std::size_t n = 1; n <= 12; ++n) {
    std::string word;
    for (std::size_t i = 0; i < n; ++i) word += static_cast<char>('a' + i);
    std::vector<std::string> path = {kLiteral};
    for (char c : word) path.push_back(std::string(1, c));
    path.push_back(emit(static_cast<unsigned>(n)));
    domain.add_path(path);
    words.push_back(word);
    expected.push_back({static_cast<uint32_t>(n)});
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = word;
      other[i] = 'z';
      words.push_back(other);
      expected.push_back({});
    }
  }
  domain.tables = make_encoder_tables(domain.network());
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  for (int round = 0; round < 2; ++round) {
    TestDocument doc({text});
    encode_stream(*doc.bb.document, domain);
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(ids_of(*doc.tokens[i]), expected[i]) << words[i] << ", round " << round;
    }
  }
}

// What the encoding leaves on every annotation, nested sentences and the top level included.
std::string encoded_state(const AnnotationCollection& list) {
  std::string out;
  for (const Annotation* a : list) {
    switch (a->kind) {
      case Annotation::kSentence: {
        const auto* s = static_cast<const Sentence*>(a);
        out += "s(";
        for (uint32_t v : s->encoded_bits) out += std::to_string(v) + ",";
        out += "|";
        for (uint32_t v : s->extra_bits) out += std::to_string(v) + ",";
        out += s->changed ? "|changed " : "| ";
        out += encoded_state(s->collection) + ") ";
        break;
      }
      case Annotation::kToken:
        out += "t(";
        for (uint32_t v : static_cast<const Token*>(a)->ids) out += std::to_string(v) + ",";
        out += ") ";
        break;
      case Annotation::kConcept:
        out += "c" + std::to_string(static_cast<const Concept*>(a)->encoded_id) + " ";
        break;
      default:
        break;
    }
  }
  return out;
}

// Two sentences (the first holding a sentence of its own), a token and a concept at the top
// level, all with ids of an earlier encoding and the sentences marked unchanged.
std::unique_ptr<TestDocument> encoded_before() {
  auto doc = std::make_unique<TestDocument>(std::vector<std::string>{"a b", "b a"});
  auto* inner = new Sentence(0, 1);
  auto* inner_token = new Token(0, 1, "a");
  inner_token->ids = {8, 8};
  inner->collection.push_back(inner_token);
  inner->encoded_bits.insert(3);
  doc->sentence_list[0]->collection.push_back(inner);
  auto* top_token = new Token(4, 5, "b");
  top_token->ids = {6};
  doc->bb.document->push_back(top_token);
  auto* top_concept = new Concept(0, 7, "Gone", Attributes());
  top_concept->encoded_id = 12;
  doc->bb.document->push_back(top_concept);
  for (Token* t : doc->tokens) t->ids = {42};
  for (Sentence* s : doc->sentence_list) {
    static_cast<Concept*>(s->collection.front())->encoded_id = 77;
    s->encoded_bits.insert(5);
    s->extra_bits.insert(7);
  }
  for (Sentence* s : {doc->sentence_list[0], doc->sentence_list[1], inner}) s->changed = false;
  return doc;
}

// One walk that clears as it encodes leaves every annotation as clearing and then encoding
// does: with and without an encoder or concept ids, and when the encoding throws part way.
TEST(Encoder, ClearAndEncodeInOneWalkEqualsClearThenEncode) {
  struct Case {
    const char* name;
    bool encoder;
    std::map<std::string, unsigned> concepts;
    bool throws;
  };
  const std::vector<Case> cases = {
      {"encoder and concepts", true, {{"Sentence", 9}}, false},
      {"concepts only", false, {{"Sentence", 9}, {"Gone", 4}}, false},
      {"encoder only", true, {}, false},
      {"nothing to encode", false, {}, false},
      {"label outside the table", true, {{"Sentence", 9}}, true},
  };
  for (const Case& c : cases) {
    FakeDomain domain;
    domain.add_path({kLiteral, "a", emit(1)});
    domain.add_path({kLiteral, "b", emit(2)});
    if (c.throws) {
      // Only "b" reaches the arc: the first sentence's "a" is encoded before it throws.
      const int at = domain.network().AddState();
      const int bad = domain.network().AddState();
      domain.add_arc(domain.start(), kLiteral, at);
      domain.add_arc(at, "b", bad);
      domain.network().AddArc(bad, fst::StdArc(99, 0, 0, bad));
    }
    domain.with_encoder = c.encoder;
    domain.concepts = c.concepts;
    auto two_calls = encoded_before();
    auto one_walk = encoded_before();
    clear_encoded_stream(two_calls->bb);
    if (c.throws) {
      EXPECT_THROW(encode_stream(*two_calls->bb.document, domain), std::out_of_range) << c.name;
      EXPECT_THROW(clear_and_encode_stream(*one_walk->bb.document, domain), std::out_of_range)
          << c.name;
    } else {
      EXPECT_TRUE(encode_stream(*two_calls->bb.document, domain));
      EXPECT_TRUE(clear_and_encode_stream(*one_walk->bb.document, domain));
    }
    const std::string expected = encoded_state(*two_calls->bb.document);
    EXPECT_EQ(encoded_state(*one_walk->bb.document), expected) << c.name;
    // The cases see what they are about: ids of this domain, and old ones gone.
    EXPECT_EQ(expected.find("42"), std::string::npos) << c.name << ": " << expected;
    if (c.encoder) EXPECT_NE(expected.find("t(1,)"), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
