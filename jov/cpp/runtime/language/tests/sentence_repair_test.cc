// Sentence repair over sentences built directly: the token maximum (also from
// the environment, in a child process), quotations, header markers,
// sentence-final marks inside a sentence, the shape of a split and the sentence
// table.
#include "runtime/language/sentence_repair.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/language/tests/pass_document.h"

extern char** environ;

namespace jov {
namespace norvik {
namespace {

using testing::dump;
using testing::PassDocument;
using testing::punct;

// Readings as the tokenizer and the morphology pass leave them for marks,
// quotes and lines.
void mark(PassDocument& d) {
  for (Token* t : d.tokens) {
    const auto& w = t->literal;
    if (w == "." || w == "..." || w == "!" || w == "?") punct(t, "Punct-Sent");
    if (w == "\"" || w == "\xC2\xAB" || w == "\xC2\xBB") punct(t, "Punct-Quote");
    if (!w.empty() && w[0] == '#') punct(t, "Punct-Line");
    if (w == "-") punct(t, "Punct");
    if (w == "(") punct(t, "Punct-Open");
    if (w == ")") punct(t, "Punct-Close");
    if (w == "1") punct(t, "Num");
  }
}

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i == 0 ? "a" : " a";
  return out;
}

// Tokens per sentence, and whether the table lists the sentences of the
// document in order.
std::vector<size_t> token_counts(const Blackboard& bb) {
  std::vector<size_t> counts;
  size_t entry = 0;
  for (Annotation* a = bb.document->first(); a != nullptr; a = a->next) {
    auto* s = static_cast<Sentence*>(a);
    size_t n = 0;
    for (Annotation* b : s->collection) n += b->kind == Annotation::kToken;
    counts.push_back(n);
    EXPECT_LT(entry, bb.sentences.size());
    if (entry < bb.sentences.size()) {
      EXPECT_EQ(bb.sentences[entry].second.sentence, s);
      EXPECT_EQ(bb.sentences[entry].first, static_cast<uint32_t>(s->begin));
    }
    ++entry;
  }
  EXPECT_EQ(entry, bb.sentences.size());
  return counts;
}

// The sentence is closed: "Sentence" concept, tokens, end marker, end of stream.
void expect_closed(Sentence* s) {
  std::vector<int32_t> kinds;
  for (Annotation* a : s->collection) kinds.push_back(a->kind);
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds.front(), Annotation::kConcept);
  EXPECT_EQ(kinds[kinds.size() - 2], Annotation::kEndAnnotation);
  EXPECT_EQ(kinds.back(), Annotation::kEndOfStream);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Annotation::kEndAnnotation), 1);
  auto* own = static_cast<Concept*>(s->collection.first());
  auto* marker = static_cast<EndAnnotation*>(s->collection.last()->prev);
  EXPECT_EQ(own->uri, "Sentence");
  EXPECT_EQ(own->begin, s->begin);
  EXPECT_EQ(own->end, s->end);
  EXPECT_EQ(own->end_annotation, marker);
  EXPECT_EQ(marker->concepts, std::vector<Concept*>({own}));
  EXPECT_EQ(marker->begin, s->end);
  EXPECT_EQ(s->collection.last()->begin, s->end);
}

TEST(FixSentences, TokenMaximum) {
  if (std::getenv("NORVIK_MAX_NROF_TOKENS") != nullptr) GTEST_SKIP() << "the maximum is set";
  ASSERT_EQ(MAX_NROF_TOKENS, 150);
  PassDocument d;
  d.add(words(151));
  d.add(words(150));
  fix_sentences(&d.bb);
  EXPECT_EQ(token_counts(d.bb), std::vector<size_t>({150, 1, 150}));
}

// Run in a child process with the variable set, since it is read when the
// library loads.
TEST(FixSentences, TokenMaximumFromTheEnvironment) {
  if (std::getenv("NORVIK_TEST_MAX_TOKENS_CHILD") != nullptr) {
    ASSERT_EQ(MAX_NROF_TOKENS, 10);
    PassDocument d;
    d.add(words(25));
    fix_sentences(&d.bb);
    EXPECT_EQ(token_counts(d.bb), std::vector<size_t>({10, 10, 5}));
    return;
  }
  std::vector<std::string> env = {"NORVIK_MAX_NROF_TOKENS=10", "NORVIK_TEST_MAX_TOKENS_CHILD=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("NORVIK_MAX_NROF_TOKENS=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=FixSentences.TokenMaximumFromTheEnvironment";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed";
}

// The variable read again now: what is not a positive number counts as unset,
// with a warning.
TEST(FixSentences, MaximumFromTheVariable) {
  struct Case {
    const char* value;  // null: unset
    int expected;
    bool warned;
  };
  const Case cases[] = {{nullptr, 150, false}, {"10", 10, false}, {"1", 1, false},
                        {"0", 150, true},      {"-4", 150, true}, {"abc", 150, true},
                        {"12x", 150, true},    {"", 150, true},   {"99999999999", 150, true}};
  const char* saved = std::getenv("NORVIK_MAX_NROF_TOKENS");
  const std::string kept = saved ? saved : "";
  testing::LogCapture& log = testing::LogCapture::instance();
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("NORVIK_MAX_NROF_TOKENS");
    } else {
      setenv("NORVIK_MAX_NROF_TOKENS", c.value, 1);
    }
    log.take();
    EXPECT_EQ(get_norvik_max_nrof_tokens(), c.expected) << (c.value ? c.value : "unset");
    bool warned = false;
    for (const auto& [level, message] : log.take()) {
      warned |=
          level == wlog::kWarning &&
          message.find("NORVIK_MAX_NROF_TOKENS is not a positive number") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warned) << (c.value ? c.value : "unset");
  }
  if (saved) {
    setenv("NORVIK_MAX_NROF_TOKENS", kept.c_str(), 1);
  } else {
    unsetenv("NORVIK_MAX_NROF_TOKENS");
  }
}

struct RepairCase {
  const char* name;
  const char* text;
  const char* sentences;  // begin-end: tokens, one sentence per line
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class FixSentencesCases : public ::testing::TestWithParam<RepairCase> {};

// The sentences with their tokens' readings, properties and flags, and the table's
// begins: what a repair can change.
std::string repaired(const Blackboard& bb) {
  std::string out = testing::sentences(bb);
  for (Annotation* a = bb.document->first(); a != nullptr; a = a->next) {
    out += dump(static_cast<Sentence*>(a)->collection) + "\n";
  }
  for (const auto& entry : bb.sentences) out += std::to_string(entry.first) + " ";
  return out;
}

// The walk passes the pairs after a token that is neither a quote nor a sentence-final mark
// without asking its rules; run with every pair through them, it must leave the same.
std::string repaired_both_ways(const std::vector<std::string>& texts,
                               const std::function<void(PassDocument&)>& readings) {
  std::string out[2];
  for (int every = 0; every < 2; ++every) {
    PassDocument d;
    for (const std::string& text : texts) d.add(text);
    readings(d);
    fix_sentences(&d.bb, every == 1);
    out[every] = repaired(d.bb);
  }
  EXPECT_EQ(out[0], out[1]) << "the shortcut disagrees with the rules";
  return out[0];
}

TEST_P(FixSentencesCases, Sentences) {
  const RepairCase& c = GetParam();
  PassDocument d;
  d.add(c.text);
  mark(d);
  fix_sentences(&d.bb);
  EXPECT_EQ(testing::sentences(d.bb), c.sentences);
  token_counts(d.bb);
  repaired_both_ways({c.text}, mark);
}

INSTANTIATE_TEST_SUITE_P(
    Situations, FixSentencesCases,
    ::testing::Values(
        RepairCase{"QuotationClosesTheSentence", "He said \" Stop . \" Then he left .",
                   "0-18: He said \" Stop . \"\n19-33: Then he left .\n"},
        RepairCase{"UnclosedQuotation", "He said \" stop now .", "0-20: He said \" stop now .\n"},
        RepairCase{"QuotationSkipped", "\" a \" b c .", "0-11: \" a \" b c .\n"},
        RepairCase{"OpeningQuoteAfterAQuotation", "\" a \" \" b \"",
                   "0-5: \" a \"\n6-11: \" b \"\n"},
        RepairCase{"HeaderMarker", "end . ## Title", "0-5: end .\n6-14: ## Title\n"},
        RepairCase{"HeaderMarkerTouching", "end .|## Title", "0-5: end .\n5-13: ## Title\n"},
        RepairCase{"LongMarkerNotSplit", "end . ##### Title", "0-17: end . ##### Title\n"},
        RepairCase{"QuoteOneSpaceAfterAMark", "end . \"|Next word", "0-5: end .\n6-16: \" Next word\n"},
        RepairCase{"QuoteClosingOnAMark", "end .|\" Next word", "0-6: end . \"\n7-16: Next word\n"},
        RepairCase{"QuoteClosingBeforeALowerCaseWord", "end .|\" he said",
                   "0-14: end . \" he said\n"},
        RepairCase{"QuoteClosingBeforeAnOpeningOne", "end .|\" \" b",
                   "0-6: end . \"\n7-10: \" b\n"},
        RepairCase{"QuoteFollowedOnlyByMarks", "end .|\"|.", "0-7: end . \" .\n"},
        RepairCase{"QuoteAfterAMarkEvenCount", "a .  \" b", "0-3: a .\n5-8: \" b\n"},
        RepairCase{"QuoteAfterAMarkOddCountCapital", "\xC2\xAB x .  \" Then",
                   "0-6: \xC2\xAB x .\n8-14: \" Then\n"},
        RepairCase{"QuoteAfterAMarkOddCountLower", "\xC2\xAB x .  \" then",
                   "0-14: \xC2\xAB x . \" then\n"},
        RepairCase{"LineBreaker", "a .  - b", "0-3: a .\n5-8: - b\n"},
        RepairCase{"BracketAfterAMark", "a . ( B c . )", "0-13: a . ( B c . )\n"},
        RepairCase{"BracketAfterAMarkThenACapital", "( a b . ) Then c .",
                   "0-18: ( a b . ) Then c .\n"},
        RepairCase{"BracketClosedBeforeALowerCaseWord", "( a . ) then c .",
                   "0-16: ( a . ) then c .\n"},
        RepairCase{"BracketClosedAtTheEnd", "( a b . )", "0-9: ( a b . )\n"},
        RepairCase{"BracketAfterANumberedMark", "step 1|. ( B )", "0-13: step 1 . ( B )\n"},
        RepairCase{"LowerCaseWordAfterAFullStop", "like screen|. tmux runs",
                   "0-22: like screen . tmux runs\n"},
        RepairCase{"LowerCaseWordAfterANonAsciiOne", "end|. \xC3\xA9t\xC3\xA9 b",
                   "0-12: end . \xC3\xA9t\xC3\xA9 b\n"},
        RepairCase{"LowerCaseWordAfterANumberedMark", "step 1|. then b",
                   "0-14: step 1 . then b\n"},
        RepairCase{"LowerCaseWordAfterAnInitial", "x|. y z", "0-6: x . y z\n"},
        RepairCase{"LowerCaseWordAfterAHyphenatedUnit", "a 16|-|oz|. can",
                   "0-12: a 16 - oz . can\n"},
        RepairCase{"LowerCaseWordAfterAnEllipsis", "wait|... and see",
                   "0-15: wait ... and see\n"},
        RepairCase{"LowerCaseWordAfterAQuestionMark", "is it|? yes", "0-10: is it ? yes\n"},
        RepairCase{"LowerCaseWordTouchingTheMark", "end|.|next b", "0-10: end . next b\n"},
        RepairCase{"MarkApartFromItsWord", "end . next b", "0-12: end . next b\n"}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

// Generated sentences of marks, quotes, brackets and words whose tokens have one to three
// readings in any order (a quote or a mark as a later reading included), some touching: the
// shortcut and the rules agree.
TEST(FixSentences, ShortcutAgreesWithTheRules) {
  static const char* const kLiterals[] = {".", "\"", "\xC2\xAB", "\xC2\xBB", "(", ")", "##",
                                          "-", "1", "a", "B", "he", "?"};
  static const char* const kTags[] = {"Punct-Sent", "Punct-Quote", "Punct-Open", "Punct-Close",
                                      "Punct-Line", "Punct",       "Num",        "Nn"};
  std::minstd_rand random(12345);
  const auto next = [&random](size_t n) { return static_cast<uint32_t>(random() % n); };
  int splits = 0;
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::string> texts;
    for (int s = 0, count = 1 + static_cast<int>(next(3)); s < count; ++s) {
      std::string text;
      for (int i = 0, length = 2 + static_cast<int>(next(9)); i < length; ++i) {
        if (i > 0) text += next(3) == 0 ? "|" : " ";
        text += kLiterals[next(std::size(kLiterals))];
      }
      texts.push_back(text);
    }
    const uint32_t from = static_cast<uint32_t>(random());  // the same readings for both runs
    const std::string out = repaired_both_ways(texts, [from](PassDocument& d) {
      std::minstd_rand r(from);
      for (Token* t : d.tokens) {
        for (size_t n = 0, count = r() % 3 + 1; n < count; ++n) {
          t->add(kTags[r() % std::size(kTags)], t->literal, 1.0);
        }
      }
    });
    splits += static_cast<int>(std::count(out.begin(), out.end(), ':') - texts.size());
  }
  EXPECT_GT(splits, 250);  // the rules had work to do
}

TEST(FixSentences, MarkInsideASentenceBecomesPlainPunctuation) {
  PassDocument d;
  Sentence* s = d.add("Mr . smith came .");
  mark(d);
  fix_sentences(&d.bb);
  EXPECT_EQ(dump(s->collection),
            "Mr 0-2 .init-cap .nf | . 3-4 +Punct/./1 0x4 | smith 5-10 | came 11-15"
            " | . 16-17 +Punct-Sent/./1 0x4");

  // On a word before a lower-case one, or before a bracket: the same, the sentence whole.
  const std::pair<const char*, const char*> cases[] = {
      {"like screen|. tmux runs .",
       "like 0-4 | screen 5-11 | . 11-12 +Punct/./1 0x4 | tmux 13-17 |"
       " runs 18-22 | . 23-24 +Punct-Sent/./1 0x4"},
      {"a .|( B . ) c .",
       "a 0-1 | . 2-3 +Punct/./1 0x4 | ( 3-4 +Punct-Open/(/1 0x4 | B 5-6 .init-cap .nf |"
       " . 7-8 +Punct/./1 0x4 | ) 9-10 +Punct-Close/)/1 0x4 | c 11-12 | . 13-14 +Punct-Sent/./1 0x4"},
  };
  for (const auto& [text, expected] : cases) {
    PassDocument inside;
    Sentence* whole = inside.add(text);
    mark(inside);
    fix_sentences(&inside.bb);
    EXPECT_EQ(whole->next, nullptr) << text;
    EXPECT_EQ(dump(whole->collection), expected) << text;
  }
}

TEST(FixSentences, NewSentenceStartIsReadAgain) {
  PassDocument d;
  d.bb.morph_data->chain = {d.link({{"title", {"title+Nn-Sg"}}})};
  Sentence* first = d.add("end . ## Title now");
  mark(d);
  fix_sentences(&d.bb);
  auto* second = static_cast<Sentence*>(first->next);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dump(second->collection),
            "## 6-8 +Punct-Line/##/1 0x4 | Title 9-14 +Nn-Sg/title/1 .init-cap "
            ".init-token"
            " | now 15-18");
  EXPECT_TRUE(second->changed);
  EXPECT_EQ(second->tokenizer_flags.to_ullong(), 0u);

  expect_closed(first);
  expect_closed(second);
  EXPECT_EQ(first->end, 5);
  EXPECT_EQ(second->begin, 6);
  EXPECT_EQ(second->end, 18);
}

// Sentences of commas with a few words, split again and again at the maximum: the parts keep
// their tokens in order, each is closed, and the first word at or after each cut, however far
// on within its sentence, becomes a start token (as a search of the whole rest at every cut
// finds it).
TEST(FixSentences, LongRunSplitAtTheMaximum) {
  if (std::getenv("NORVIK_MAX_NROF_TOKENS") != nullptr) GTEST_SKIP() << "the maximum is set";
  struct Run {
    size_t count;
    std::vector<size_t> word_at;
  };
  const Run runs[] = {{1000, {20, 160, 470, 471, 705}}, {160, {155}}};
  PassDocument d;
  std::vector<size_t> expected;
  size_t offset = 0;
  for (const Run& run : runs) {
    std::string text;
    for (size_t i = 0; i < run.count; ++i) {
      if (i > 0) text += ' ';
      text += std::find(run.word_at.begin(), run.word_at.end(), i) != run.word_at.end() ? "w" : ",";
    }
    d.add(text);
    for (size_t cut = 150; cut < run.count; cut += 150) {
      const auto word = std::lower_bound(run.word_at.begin(), run.word_at.end(), cut);
      if (word == run.word_at.end()) continue;
      if (expected.empty() || expected.back() != offset + *word) expected.push_back(offset + *word);
    }
    offset += run.count;
  }
  for (Token* t : d.tokens) {
    if (t->literal == ",") punct(t, "Punct-Comma");
  }
  const std::vector<Token*> tokens = d.tokens;
  fix_sentences(&d.bb);
  EXPECT_EQ(token_counts(d.bb),
            std::vector<size_t>({150, 150, 150, 150, 150, 150, 100, 150, 10}));

  std::vector<size_t> marked;
  size_t i = 0;
  for (Annotation* a = d.bb.document->first(); a != nullptr; a = a->next) {
    auto* s = static_cast<Sentence*>(a);
    expect_closed(s);
    for (Annotation* b : s->collection) {
      if (b->kind != Annotation::kToken) continue;
      ASSERT_LT(i, tokens.size());
      EXPECT_EQ(b, tokens[i]) << i;
      if (tokens[i]->properties.count("init-token")) marked.push_back(i);
      ++i;
    }
  }
  EXPECT_EQ(marked, expected);
  EXPECT_EQ(expected, std::vector<size_t>({160, 470, 705, 1155}));
}

// Many sentences that split, some of them missing from the table: the table ends up with the
// sentences it listed and every sentence a split made, in text order, whatever the
// document's length (each split used to shift the rest of the table).
TEST(FixSentences, TableAfterManySplits) {
  const char* const texts[] = {"He said \" Stop . \" Then he left .", "a .  - b - c",
                               "end . ## Title", "stop ? - go", "plain words only"};
  PassDocument d;
  std::vector<Sentence*> unlisted;
  for (int i = 0; i < 3000; ++i) {
    Sentence* s = d.add(texts[i % 5]);
    if (i % 7 == 3) unlisted.push_back(s);
  }
  mark(d);
  auto& table = d.bb.sentences;
  table.erase(std::remove_if(table.begin(), table.end(),
                             [&](const std::pair<uint32_t, SentenceInfo>& entry) {
                               return std::find(unlisted.begin(), unlisted.end(),
                                                entry.second.sentence) != unlisted.end();
                             }),
              table.end());
  fix_sentences(&d.bb);

  std::vector<std::pair<uint32_t, Sentence*>> expected;
  size_t count = 0;
  for (Annotation* a = d.bb.document->first(); a != nullptr; a = a->next) {
    auto* s = static_cast<Sentence*>(a);
    ++count;
    if (std::find(unlisted.begin(), unlisted.end(), s) == unlisted.end()) {
      expected.emplace_back(static_cast<uint32_t>(s->begin), s);
    }
  }
  EXPECT_EQ(count, 3000u + 4 * 600u);  // four of the five texts split once
  std::vector<std::pair<uint32_t, Sentence*>> listed;
  for (const auto& [begin, info] : table) {
    listed.emplace_back(begin, info.sentence);
    EXPECT_EQ(info.collection, &info.sentence->collection);
  }
  EXPECT_EQ(listed, expected);
}

TEST(SetInitTokenAttribute, MarksTheFirstWord) {
  PassDocument d;
  Sentence* s = d.add("( Hello World");
  punct(d.token("("), "Punct");
  set_init_token_attribute(s->collection);
  EXPECT_EQ(dump(s->collection),
            "( 0-1 +Punct/(/1 0x4 | Hello 2-7 .init-cap "
            ".init-token | World 8-13 .init-cap .nf");
}

TEST(FindClosingQuote, UsesTheQuoteTable) {
  struct Case {
    const char* text;
    int closing;  // index of the closing token, -1 for none
  };
  const Case cases[] = {
      {"\" a \"", 2},
      {"\xE2\x80\x9E a \xE2\x80\x9C", 2},
      {"\xE2\x80\x9E a \"", 2},
      {"\xC2\xAB a \xC2\xBB", 2},
      {"\xC2\xAB a \"", -1},
      {"' a '", 2},
      {"\xE2\x80\x9C a \xE2\x80\x9D \xE2\x80\x9C", 2},
      {"\xE2\x80\x9D a \xE2\x80\x9D", 2},
      {"\xE2\x80\x98 a \xE2\x80\x99", 2},
      {"a b a", -1},  // not an opening quote
  };
  for (const Case& c : cases) {
    PassDocument d;
    d.add(c.text);
    Token* found = find_closing_quote(d.tokens[0]);
    EXPECT_EQ(found, c.closing < 0 ? nullptr : d.tokens[c.closing]) << c.text;
    EXPECT_EQ(is_opening_quote(d.tokens[0]), std::string(c.text) != "a b a") << c.text;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
