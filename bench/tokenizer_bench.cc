// Tokenising about 1 MB of generated English prose, sentence by sentence, into a document:
// with a locale word iterator and with compiled break rules, each against the bare ICU
// iterator walking the same sentences (the floor, "x_floor" is the time ratio to it), plus the
// memory the finished document holds per input byte. Then splitting the same prose into
// sentences and tokenising them, against tokenising the known sentences unsplit
// ("x_tokenize") and against an ICU sentence iterator pass that tokenises what it finds
// ("x_icu_split"); and splitting texts that repeat one short pattern, against the prose.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/language/core/tokenizer_facade.h"
#include "runtime/language/sentence_splitter.h"
#include "runtime/language/tokenizer.h"

namespace {

using jov::norvik::Annotation;
using jov::norvik::Blackboard;
using jov::norvik::LanguageModule;
using jov::norvik::Sentence;
namespace fake = jov::norvik::testing;

// Words, numbers, measurements, punctuation and the odd URL, as in news prose.
const char* const kRules = R"(
$Space = [\p{White_Space}];
$Letter = [\p{Alphabetic}];
$Digit = [\p{Nd}];
$Lower = [a-z];
$Space+;
$Letter+ (\' $Letter+)?;
$Digit+ {100};
$Digit+ $Lower+ {700};
\$ $Digit+ $Lower* {514};
[,;:] {500};
[.!?] {501};
\" {503};
[\'] {513};
)";

// Generates the prose once from a fixed seed, so every benchmark in a run works on the same
// sentences and their times can be compared. The text is pure ASCII, so a byte offset is also a
// character offset.
struct Corpus {
  Corpus() {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with",
        "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but",
        "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
        "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
        "government", "market", "company", "percent", "analysts", "reported", "yesterday",
        "announced", "shares", "growth", "economy", "officials", "morning", "council", "river",
        "weather", "students", "university", "hospital", "railway", "committee", "quarter",
        "don't", "it's", "couldn't", "London", "Paris", "Monday", "September", "Reuters"};
    const size_t word_count = sizeof kWords / sizeof *kWords;
    std::mt19937 random(2024);
    // The size is tested only between sentences, so the text ends with a complete one and runs
    // slightly past 1,048,576 bytes.
    while (text.size() < (1u << 20)) {
      const size_t begin = text.size();
      const int length = 8 + static_cast<int>(random() % 18);
      for (int i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        // One draw from 0 to 99 chooses the kind of word: 0 to 3 a number, 4 and 5 a measurement
        // such as 42km, 6 a dollar amount, 7 a URL, and the rest a word from the list.
        const unsigned pick = random() % 100;
        if (pick < 4) {
          text += std::to_string(random() % 2000);
        } else if (pick < 6) {
          text += std::to_string(1 + random() % 90) + (random() % 2 ? "km" : "m");
        } else if (pick < 7) {
          // The upper limit is inclusive here: 1 + random() % 500 gives $1 to $500.
          text += "$" + std::to_string(1 + random() % 500);
        } else if (pick < 8 && i + 1 < length) {
          text += "http://example.com/news/" + std::to_string(random() % 1000);
        } else {
          std::string word = kWords[random() % word_count];
          // Only list words are capitalised; a sentence may also open with a number or a URL. The
          // cast to unsigned char is needed because std::toupper is undefined for negative values
          // other than EOF.
          if (i == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
          text += word;
        }
        if (i + 1 < length && random() % 9 == 0) text += ',';
      }
      text += random() % 10 == 0 ? '?' : '.';
      // Recorded after the end mark but before the separator, so a span is half-open and holds no
      // white space around the sentence. If the first sentence has 60 bytes, its span is 0 to 60
      // and the next one begins at 61, or at 62 after a blank line.
      sentences.emplace_back(begin, text.size());
      text += random() % 6 == 0 ? "\n\n" : " ";
    }
  }

  std::string text;
  std::vector<std::pair<size_t, size_t>> sentences;  // byte spans
};

// Built on the first call and constant afterwards, so pointers into its text stay valid for the
// rest of the run.
const Corpus& corpus() {
  static const Corpus instance;
  return instance;
}

std::unique_ptr<icu::RuleBasedBreakIterator> compile_rules() {
  UParseError parse_error;
  // ICU functions do nothing when handed a status that already holds a failure, so it must start
  // as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RuleBasedBreakIterator> rules(
      new icu::RuleBasedBreakIterator(icu::UnicodeString::fromUTF8(kRules), parse_error, status));
  if (U_FAILURE(status)) throw std::runtime_error("the benchmark's break rules do not compile");
  return rules;
}

icu::RuleBasedBreakIterator& compiled_rules() {
  static const std::unique_ptr<icu::RuleBasedBreakIterator> rules = compile_rules();
  return *rules;
}

// The floor: the bare iterator over each sentence, counting pieces that are not white space.
size_t bare_pass(icu::BreakIterator& iterator) {
  const Corpus& c = corpus();
  size_t pieces = 0;
  for (const auto& span : c.sentences) {
    // The conversion to UTF-16 is part of the pass, so the floor includes it as well as the
    // iterator's own steps.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(c.text.data() + span.first, static_cast<int32_t>(span.second - span.first)));
    // The iterator works on this string without owning it, so the string has to live until the
    // walk below is finished.
    iterator.setText(text);
    int32_t start = iterator.first();
    // Each piece lies between two neighbouring boundaries. For "a b" these are 0, 1, 2 and 3:
    // three pieces, of which the space is not counted.
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
      if (!jov::norvik::is_space_section(start, end, text)) ++pieces;
      start = end;
    }
  }
  return pieces;
}

std::unique_ptr<icu::BreakIterator> make_iterator(bool rules) {
  // An iterator carries its text and position, so each caller gets a clone and the shared compiled
  // one is left untouched.
  if (rules) return std::unique_ptr<icu::BreakIterator>(compiled_rules().clone());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale("en"), status));
  if (U_FAILURE(status)) throw std::runtime_error("no English word iterator");
  return words;
}

// Seconds per bare pass, the best of a few.
double floor_seconds(bool rules) {
  std::unique_ptr<icu::BreakIterator> iterator = make_iterator(rules);
  // Starts far above any real pass, so the first measurement replaces it. The minimum is kept
  // because interruptions by other work can only lengthen a pass.
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bare_pass(*iterator));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks it maps separately, as it does for large requests, in hblkhd and not in
  // uordblks, so both are needed. The sum covers the whole process; only the difference of two
  // readings says something about one document.
  return info.uordblks + info.hblkhd;
}

std::shared_ptr<LanguageModule> make_module(bool rules) {
  auto module = fake::module("english");
  if (rules) {
    module->data->config.reset();
    uint32_t length = 0;
    // The rule bytes belong to the static iterator and are only borrowed here, which works because
    // that iterator lives until the program exits. The call also sets length, so it must come
    // before the size is stored.
    module->data->tokenizer_rules = const_cast<uint8_t*>(compiled_rules().getBinaryRules(length));
    module->data->tokenizer_rules_size = static_cast<int32_t>(length);
  }
  module->data->token_map = jov::norvik::init_token_map();
  // Prefix and unit are both optional: "$500" matches with the groups $ and 500, "42km" with 42
  // and km, and a plain "1999" with the digits alone.
  module->data->measures = "([$])?([0-9]+)(m|km|k|bn|tn)?";
  return module;
}

// The seconds cover all iterations, while tokens and floor are for one pass. With 0.5 s over 10
// iterations and a floor of 0.02 s, x_floor is 0.05 / 0.02 = 2.5. A floor of 0 leaves that counter
// out.
void report(benchmark::State& state, size_t tokens, double seconds, double floor) {
  const Corpus& c = corpus();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(tokens) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["tokens"] = static_cast<double>(tokens);
  if (floor > 0) state.counters["x_floor"] = seconds / static_cast<double>(state.iterations()) / floor;
}

void run_floor(benchmark::State& state, bool rules) {
  std::unique_ptr<icu::BreakIterator> iterator = make_iterator(rules);
  size_t pieces = 0;
  for (auto _ : state) pieces = bare_pass(*iterator);
  // There is no tokenizer here, so the token counters of this run hold the pieces that are not
  // white space.
  report(state, pieces, 0, 0);
}

void run_tokenize(benchmark::State& state, bool rules) {
  const Corpus& c = corpus();
  const double floor = floor_seconds(rules);
  auto engine = std::make_shared<fake::FakeEngine>();
  std::shared_ptr<LanguageModule> module = make_module(rules);
  size_t tokens = 0;
  double seconds = 0;
  double bytes_per_byte = 0;
  for (auto _ : state) {
    // The heap is measured on the first pass only: reading it walks the allocator's lists.
    const bool measure = bytes_per_byte == 0;
    // Read before the blackboard exists and again while it is still alive, so the difference is
    // what it holds after tokenising. Both readings lie outside the span added to seconds, which
    // keeps them out of x_floor, though the benchmark's own timer does include them.
    const size_t heap_before = measure ? heap_in_use() : 0;
    const auto start = std::chrono::steady_clock::now();
    Blackboard bb(fake::analyzer(engine, module), fake::options("{}"));
    bb.set_languge_module(module);
    bb.input_text = c.text.data();
    bb.input_length = c.text.size();
    tokens = 0;
    for (const auto& span : c.sentences) {
      auto* sentence = new Sentence(static_cast<int32_t>(span.first), static_cast<int32_t>(span.second));
      // The tokenizer receives only the blackboard and a byte range, yet its tokens are read from
      // this sentence's collection below. The sentence must therefore be in the document before
      // the call.
      bb.document->push_back(sentence);
      jov::norvik::tokenize(bb, c.text.data() + span.first, c.text.data() + span.second);
      for (Annotation* a : sentence->collection) tokens += a->kind == Annotation::kToken;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (measure) {
      bytes_per_byte =
          static_cast<double>(heap_in_use() - heap_before) / static_cast<double>(c.text.size());
    }
  }
  report(state, tokens, seconds, floor);
  state.counters["heap_per_input_byte"] = bytes_per_byte;
}

// Seconds per pass of `pass` over a fresh blackboard, the best of a few.
template <class Pass>
double best_seconds(const std::shared_ptr<LanguageModule>& module, Pass pass) {
  auto engine = std::make_shared<fake::FakeEngine>();
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    // Each round gets a fresh blackboard, so no sentences pile up from the round before. Creating
    // and destroying it stays outside the clock.
    Blackboard bb(fake::analyzer(engine, module), fake::options("{}"));
    bb.set_languge_module(module);
    const auto start = std::chrono::steady_clock::now();
    pass(bb);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void tokenize_known_sentences(Blackboard& bb) {
  const Corpus& c = corpus();
  for (const auto& span : c.sentences) {
    bb.document->push_back(new Sentence(static_cast<int32_t>(span.first), static_cast<int32_t>(span.second)));
    jov::norvik::tokenize(bb, c.text.data() + span.first, c.text.data() + span.second);
  }
}

// The plain alternative: ICU's sentence iterator over the whole text, each piece tokenised.
void icu_split_and_tokenize(Blackboard& bb) {
  const Corpus& c = corpus();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> sentences(
      icu::BreakIterator::createSentenceInstance(icu::Locale("en"), status));
  if (U_FAILURE(status)) throw std::runtime_error("no English sentence iterator");
  icu::UnicodeString text;
  // This call fills the UTF-16 text as well as the table, so it must run before setText. Its cost
  // counts in the pass, as does creating the iterator.
  const std::shared_ptr<jov::norvik::OffsetTable16> table =
      jov::norvik::get_offset_mapping_table(c.text.data(), c.text.data() + c.text.size(), text);
  sentences->setText(text);
  int32_t start = sentences->first();
  for (int32_t end = sentences->next(); end != icu::BreakIterator::DONE; end = sentences->next()) {
    // ICU reports UTF-16 positions, whereas the tokenizer and Sentence take bytes. ICU also leaves
    // trailing white space with the sentence before it: "Hi. Go." is cut at 0, 4 and 7, so the
    // first piece is "Hi. " with its space.
    const unsigned b = table->utf16_to_byte[start];
    const unsigned e = table->utf16_to_byte[end];
    bb.document->push_back(new Sentence(static_cast<int32_t>(b), static_cast<int32_t>(e)));
    jov::norvik::tokenize(bb, c.text.data() + b, c.text.data() + e);
    start = end;
  }
}

size_t count_tokens(const Blackboard& bb) {
  size_t tokens = 0;
  for (Annotation* s : *bb.document) {
    // The cast is unchecked, so this may only be used on a document whose top level holds nothing
    // but sentences.
    for (Annotation* a : static_cast<Sentence*>(s)->collection) tokens += a->kind == Annotation::kToken;
  }
  return tokens;
}

void run_split(benchmark::State& state, bool rules) {
  const Corpus& c = corpus();
  std::shared_ptr<LanguageModule> module = make_module(rules);
  // Both reference times are taken before the loop with the same module, so the ratios below
  // compare passes that differ only in how sentences are found.
  const double unsplit = best_seconds(module, tokenize_known_sentences);
  const double icu_split = best_seconds(module, icu_split_and_tokenize);
  auto engine = std::make_shared<fake::FakeEngine>();
  std::string text;
  size_t tokens = 0;
  size_t sentences = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    text = c.text;  // the hyphen repair may write into it
    Blackboard bb(fake::analyzer(engine, module), fake::options("{}"));
    bb.set_languge_module(module);
    state.ResumeTiming();
    // A separate clock around the split alone supplies the ratios. The benchmark's timer also sees
    // the blackboard's destruction, which happens after timing has been resumed.
    const auto start = std::chrono::steady_clock::now();
    jov::norvik::split_sentences(bb, &text[0], text.size(), "3", true);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    sentences = bb.sentences.size();
    tokens = count_tokens(bb);
    state.ResumeTiming();
  }
  report(state, tokens, 0, 0);
  const double per_pass = seconds / static_cast<double>(state.iterations());
  state.counters["sentences"] = static_cast<double>(sentences);
  state.counters["sentences/s"] = static_cast<double>(sentences) / per_pass;
  state.counters["x_tokenize"] = per_pass / unsplit;
  // Below 1 means faster than the reference: 30 ms per pass against 40 ms for the ICU variant
  // gives 0.75, and against 20 ms for the unsplit one x_tokenize is 1.5.
  state.counters["x_icu_split"] = per_pass / icu_split;
}

// About 1 MB of one short pattern repeated: dotted words that never end, dots inside words,
// words holding "/", short label lines; bytes per second against the prose's.
void run_repeated(benchmark::State& state) {
  static const char* const kPatterns[] = {"-.", "a.B-", "/.A-", "A: b. "};
  const std::string piece = kPatterns[state.range(0)];
  std::string input;
  while (input.size() < corpus().text.size()) input += piece;
  std::shared_ptr<LanguageModule> module = make_module(true);
  const double prose = best_seconds(module, [](Blackboard& bb) {
    // The splitter takes a writable buffer, so every pass works on its own copy and the shared
    // corpus stays unchanged.
    std::string text = corpus().text;
    jov::norvik::split_sentences(bb, &text[0], text.size(), "3", true);
  });
  auto engine = std::make_shared<fake::FakeEngine>();
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    text = input;
    Blackboard bb(fake::analyzer(engine, module), fake::options("{}"));
    bb.set_languge_module(module);
    state.ResumeTiming();
    jov::norvik::split_sentences(bb, &text[0], text.size(), "3", true);
  }
  state.SetLabel(piece);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  // Bytes divided by the seconds of one pass, in units of 1e6 bytes: 1,048,576 bytes in 0.05 s
  // give about 21. Read it beside the bytes per second of the pattern.
  state.counters["prose_MB/s"] = static_cast<double>(corpus().text.size()) / prose / 1e6;
}

void BM_BareWordIterator(benchmark::State& state) { run_floor(state, false); }
BENCHMARK(BM_BareWordIterator)->Unit(benchmark::kMillisecond);

void BM_TokenizeLocale(benchmark::State& state) { run_tokenize(state, false); }
BENCHMARK(BM_TokenizeLocale)->Unit(benchmark::kMillisecond);

void BM_BareRuleIterator(benchmark::State& state) { run_floor(state, true); }
BENCHMARK(BM_BareRuleIterator)->Unit(benchmark::kMillisecond);

void BM_TokenizeRules(benchmark::State& state) { run_tokenize(state, true); }
BENCHMARK(BM_TokenizeRules)->Unit(benchmark::kMillisecond);

void BM_SplitTokenizeLocale(benchmark::State& state) { run_split(state, false); }
BENCHMARK(BM_SplitTokenizeLocale)->Unit(benchmark::kMillisecond);

void BM_SplitTokenizeRules(benchmark::State& state) { run_split(state, true); }
BENCHMARK(BM_SplitTokenizeRules)->Unit(benchmark::kMillisecond);

void BM_SplitRepeated(benchmark::State& state) { run_repeated(state); }
// The argument indexes kPatterns without a check, so this range must follow the array when a
// pattern is added or removed.
BENCHMARK(BM_SplitRepeated)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
