// Tokenising and the morphology pass over about 512 KB of generated English
// prose with one unknown word in ten, sentence by sentence into a document:
// tokens per second for tokenizing alone (the floor, "x_tokenize" is the time
// ratio to it) and for tokenizing with the morphology pass, with the cache of
// unanswered words on and off, and the chain queries per token. Sentences are
// made directly from the generated spans (the splitter is measured elsewhere).
#include <benchmark/benchmark.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/word_lookup.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/language/core/lookup_proxy.h"
#include "runtime/language/morphology_pass.h"
#include "runtime/language/tokenizer.h"

namespace {

using jov::norvik::Blackboard;
using jov::norvik::LanguageModule;
using jov::norvik::Sentence;
namespace fake = jov::norvik::testing;

// ICU break rules: the number in braces is the status a match returns, and a rule without one
// returns 0. Letters and digits have no common rule, so "in 1987," breaks into "in", a blank,
// "1987" with status 100 and "," with status 500.
const char* const kRules = R"(
$Space = [\p{White_Space}];
$Letter = [\p{Alphabetic}];
$Digit = [\p{Nd}];
$Space+;
$Letter+;
$Digit+ {100};
[,;:] {500};
[.!?] {501};
)";

const char* const kWords[] = {
    "the",        "of",      "and",     "to",      "in",        "a",        "is",
    "that",       "for",     "it",      "as",      "was",       "with",     "be",
    "by",         "on",      "not",     "he",      "this",      "are",      "or",
    "his",        "from",    "at",      "which",   "but",       "have",     "an",
    "had",        "they",    "you",     "were",    "their",     "one",      "all",
    "we",         "can",     "her",     "has",     "there",     "been",     "if",
    "more",       "when",    "will",    "would",   "who",       "so",       "no",
    "government", "market",  "company", "percent", "analysts",  "reported", "yesterday",
    "announced",  "shares",  "growth",  "economy", "officials", "morning",  "council",
    "river",      "weather", "students"};
// Known only to the second link of the chain.
const char* const kLaterWords[] = {"university", "hospital", "railway", "committee", "quarter"};

// The text is the same in every run: the seed is fixed and the draws use plain remainders of
// mt19937, whose output the standard defines.
struct Corpus {
  Corpus() {
    std::mt19937 random(2024);
    std::vector<std::string> unknown;
    // Each word has 5 to 10 random letters and a closing "q", which ends no word of either list.
    // Sentences draw from this pool of 400, so the same unknown words come back.
    for (int i = 0; i < 400; ++i) {
      std::string w;
      const int length = 5 + static_cast<int>(random() % 6);
      for (int k = 0; k < length; ++k) w += static_cast<char>('a' + random() % 26);
      unknown.push_back(w + "q");  // never a lexicon word
    }
    const size_t known = sizeof kWords / sizeof *kWords;
    const size_t later = sizeof kLaterWords / sizeof *kLaterWords;
    // The size is tested only between sentences, so the last one is finished and the text runs
    // slightly past 524288 bytes.
    while (text.size() < (1u << 19)) {
      const size_t begin = text.size();
      const int length = 8 + static_cast<int>(random() % 18);
      for (int i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        // Shares by range of pick: 0 to 9 unknown words (10%), 10 to 13 numbers (4%), 14 to 19
        // words of the second link (6%), 20 to 99 words of the first link (80%).
        const unsigned pick = random() % 100;
        std::string word;
        if (pick < 10) {
          word = unknown[random() % unknown.size()];
        } else if (pick < 14) {
          word = std::to_string(random() % 2000);
        } else if (pick < 20) {
          word = kLaterWords[random() % later];
        } else {
          word = kWords[random() % known];
        }
        // Needs a non-empty word, which every branch gives. A number keeps its first digit
        // unchanged.
        if (i == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        text += word;
        if (i + 1 < length && random() % 9 == 0) text += ',';
      }
      text += '.';
      // Half-open byte range: the full stop is inside, the blank added next is not. Offsets stay
      // right when the growing string moves its buffer, as pointers would not.
      sentences.emplace_back(begin, text.size());
      text += ' ';
    }
  }
  std::string text;
  std::vector<std::pair<size_t, size_t>> sentences;
};

const Corpus& corpus() {
  static const Corpus instance;
  return instance;
}

// The iterator is never deleted, because Language keeps a pointer to the binary rules that it
// owns.
icu::RuleBasedBreakIterator& compiled_rules() {
  static icu::RuleBasedBreakIterator* const rules = [] {
    UParseError parse_error;
    UErrorCode status = U_ZERO_ERROR;
    auto* r =
        new icu::RuleBasedBreakIterator(icu::UnicodeString::fromUTF8(kRules), parse_error, status);
    if (U_FAILURE(status)) throw std::runtime_error("the benchmark's break rules do not compile");
    return r;
  }();
  return *rules;
}

// Makes two entries for each word, such as "river:river[+Nn-Sg]" and "River:River[+Prop-Std]", so
// the capitalised form that opens a sentence in the corpus has its own entry. Words must not be
// empty, and last is one past the end.
jov::tlex::TLexPtr lexicon(const char* const* first, const char* const* last) {
  std::vector<std::string> lines;
  for (; first != last; ++first) {
    lines.push_back(std::string(*first) + ":" + *first + "[+Nn-Sg]");
    std::string upper = *first;
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    lines.push_back(upper + ":" + upper + "[+Prop-Std]");
  }
  return jov::tlex::testing::lexicon_from_lines(lines);
}

// The lexicon's lookup, counting the questions the chain asks it.
class Counting : public jov::tlex::LookupInterface {
 public:
  explicit Counting(jov::tlex::TLexPtr tlex) : lookup_(std::move(tlex), nullptr) {}
  int type() const override { return jov::tlex::kLookupPlain; }
  std::vector<std::string> up(const std::string& word) override {
    // Counted before the lookup, so words without an analysis count too, but only calls that reach
    // this object do.
    ++questions;
    return lookup_.up(word);
  }
  size_t questions = 0;

 private:
  jov::tlex::WordLookup lookup_;
};

struct Language {
  Language() : engine(std::make_shared<fake::FakeEngine>()), module(fake::module("english")) {
    module->data->config.reset();
    uint32_t length = 0;
    // The call also fills in length, so it must come before the size is stored. The cast only
    // drops const: the bytes still belong to the iterator.
    module->data->tokenizer_rules = const_cast<uint8_t*>(compiled_rules().getBinaryRules(length));
    module->data->tokenizer_rules_size = static_cast<int32_t>(length);
    module->data->token_map = jov::norvik::init_token_map();
    first = lexicon(std::begin(kWords), std::end(kWords));
    later = lexicon(std::begin(kLaterWords), std::end(kLaterWords));
  }
  std::shared_ptr<fake::FakeEngine> engine;
  std::shared_ptr<LanguageModule> module;
  jov::tlex::TLexPtr first;
  jov::tlex::TLexPtr later;
};

const Language& language() {
  static const Language instance;
  return instance;
}

struct Pass {
  size_t tokens = 0;
  size_t questions = 0;
};

// One document: the sentences made and tokenised, then (when asked) the
// morphology pass.
Pass analyse(bool morphology, bool remember_unanswered) {
  const Corpus& c = corpus();
  const Language& l = language();
  Blackboard bb(fake::analyzer(l.engine, l.module), fake::options("{}"));
  bb.set_languge_module(l.module);
  bb.lookup_cache->set_remember_unanswered(remember_unanswered);
  // One counter per link. The guess link holds the same lexicon as the second link, so it knows no
  // further words, but its questions are counted separately.
  std::vector<std::shared_ptr<Counting>> links = {std::make_shared<Counting>(l.first),
                                                  std::make_shared<Counting>(l.later),
                                                  std::make_shared<Counting>(l.later)};
  bb.morph_data->chain = {
      std::make_shared<jov::norvik::core::LookupProxy>(links[0], bb.lookup_cache.get()),
      std::make_shared<jov::norvik::core::LookupProxy>(links[1], bb.lookup_cache.get())};
  bb.morph_data->guess_chain = {
      std::make_shared<jov::norvik::core::LookupProxy>(links[2], bb.lookup_cache.get())};
  bb.input_text = c.text.data();
  bb.input_length = c.text.size();
  for (const auto& [begin, end] : c.sentences) {
    // Pushed before tokenizing because tokenize receives only the blackboard and a text range,
    // while the count below expects the tokens in this sentence's collection.
    bb.document->push_back(new Sentence(static_cast<int32_t>(begin), static_cast<int32_t>(end)));
    jov::norvik::tokenize(bb, c.text.data() + begin, c.text.data() + end);
  }
  if (morphology) jov::norvik::add_dictionary_lookup_information(bb);
  Pass out;
  for (jov::norvik::Annotation* s = bb.document->first(); s != nullptr; s = s->next) {
    // The cast relies on the document holding only sentences, as pushed above.
    for (jov::norvik::Annotation* a : static_cast<Sentence*>(s)->collection) {
      out.tokens += a->kind == jov::norvik::Annotation::kToken;
    }
  }
  for (const auto& link : links) out.questions += link->questions;
  return out;
}

// Best of three runs, measured once per process, so all benchmarks share one floor. The first run
// may also build the corpus and the language data; taking the minimum keeps that cost out.
double tokenize_seconds() {
  static const double seconds = [] {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(analyse(false, true));
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  }();
  return seconds;
}

void run(benchmark::State& state, bool morphology, bool remember_unanswered) {
  // Must stay ahead of the loop: it also gets the shared corpus and lexicons built before any
  // timed iteration.
  const double floor = tokenize_seconds();
  Pass pass;
  double seconds = 0;
  for (auto _ : state) {
    // The time covers all of analyse, including setting up and destroying the blackboard and
    // counting tokens. The floor includes the same work.
    const auto start = std::chrono::steady_clock::now();
    pass = analyse(morphology, remember_unanswered);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().text.size()));
  // Tokens of the last pass times the iterations; kIsRate then divides by the elapsed time.
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(pass.tokens) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["queries/token"] =
      static_cast<double>(pass.questions) / static_cast<double>(pass.tokens);
  // Mean time per iteration over the floor: 30 iterations in 1.5 s are 0.05 s each, which against
  // a floor of 0.025 s gives 2.
  state.counters["x_tokenize"] = seconds / static_cast<double>(state.iterations()) / floor;
}

// Runs with the same flags as the floor, so its x_tokenize compares a mean with a best time and
// shows the noise of the measurement.
void BM_Tokenize(benchmark::State& state) { run(state, false, true); }
void BM_TokenizeMorphology(benchmark::State& state) { run(state, true, true); }
// Differs from the benchmark above only in the last flag, so the gap between the two is the effect
// of remembering unanswered words.
void BM_TokenizeMorphologyNoUnansweredCache(benchmark::State& state) { run(state, true, false); }

BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenizeMorphology)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenizeMorphologyNoUnansweredCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
