// Conjecture application (the remembered texts compiled into one lexicon, the literal stream,
// a lookup at every token, a concept at every occurrence) by the number of entries, over a
// document of 10,000 tokens in which about one token in five starts an entry's text. The
// counter x_lookup is its time over that of the bare lookup pass of the same lexicon (built
// beforehand, the same call at every token start of a prebuilt literal stream), measured in the
// same run; "concepts" counts the concepts added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <utf8.h>

#include "core-tlex/builder.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/document/text_streams.h"
#include "runtime/language/core/lexicon_facade.h"
#include "runtime/rules/conjecture.h"
#include "runtime/rules/conjecture_application.h"

namespace {

using jov::norvik::Annotation;
using jov::norvik::testing::TestDocument;

constexpr std::size_t kTokens = 10000;
constexpr std::size_t kSentenceTokens = 20;

std::string word(std::mt19937& random) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vi",
                                           "bo", "du", "fa", "ge", "hi", "jo", "pu", "ze"};
  std::string w;
  const int syllables = 2 + static_cast<int>(random() % 3);
  for (int i = 0; i < syllables; ++i) w += kSyllables[random() % 16];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Distinct names of one to three words.
std::vector<std::string> names(std::size_t count) {
  std::mt19937 random(7);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string name = word(random);
    for (int extra = static_cast<int>(random() % 3); extra > 0; --extra) name += " " + word(random);
    if (seen.insert(name).second) out.push_back(name);
  }
  return out;
}

// Sentences of 20 tokens; about one token in five starts a name, the others are random words.
std::vector<std::string> sentences(const std::vector<std::string>& entries) {
  std::mt19937 random(11);
  std::vector<std::string> out(1);
  std::size_t in_sentence = 0;
  for (std::size_t count = 0; count < kTokens;) {
    const std::string piece = random() % 5 == 0 ? entries[random() % entries.size()] : word(random);
    const auto words = static_cast<std::size_t>(1 + std::count(piece.begin(), piece.end(), ' '));
    if (in_sentence + words > kSentenceTokens) {
      out.emplace_back();
      in_sentence = 0;
    }
    if (!out.back().empty()) out.back() += ' ';
    out.back() += piece;
    in_sentence += words;
    count += words;
  }
  return out;
}

// The lexicon apply_conjecture compiles: each text one code point per arc, then "+" + uri.
std::shared_ptr<jov::norvik::core::LexiconFacade> lexicon(const std::vector<std::string>& texts) {
  jov::tlex::Builder builder;
  for (const std::string& text : texts) {
    builder.open_rule();
    for (auto it = text.begin(); it != text.end();) {
      const auto start = it;
      utf8::next(it, text.end());
      const std::string symbol(start, it);
      builder.pushArc(symbol, symbol);
    }
    builder.pushArc("eps", "+Entity");
    builder.close_rule();
  }
  builder.applyUnion(0);
  builder.build(true);
  return std::make_shared<jov::norvik::core::LexiconFacade>(builder.simple_copy(), "conjecture",
                                                            "");
}

std::unique_ptr<TestDocument> document(const std::vector<std::string>& text,
                                       const std::vector<std::string>& entries) {
  auto doc = std::make_unique<TestDocument>(text);
  doc->bb.conjecture_collector = jov::norvik::create_conjecture_collector(doc->bb);
  auto& collector = dynamic_cast<jov::norvik::conjecture::Conjector&>(*doc->bb.conjecture_collector);
  for (const std::string& entry : entries) {
    collector.entries[entry] = std::make_shared<jov::norvik::conjecture::ConceptData>("Entity", nullptr);
  }
  return doc;
}

std::size_t concepts_in(const TestDocument& doc) {
  std::size_t count = 0;
  for (const auto* s : doc.sentence_list) {
    for (const Annotation* a : s->collection) count += a->kind == Annotation::kConcept ? 1 : 0;
  }
  return count - doc.sentence_list.size();  // each sentence's own concept
}

void BM_ApplyConjecture(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> entries = names(count);
  const std::vector<std::string> text = sentences(entries);
  double apply_seconds = 0;
  std::size_t concepts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TestDocument> doc = document(text, entries);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    jov::norvik::apply_conjecture(doc->bb);
    apply_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    concepts = concepts_in(*doc);
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTokens));
  state.counters["concepts"] = static_cast<double>(concepts);

  // The bare lookup pass, best of a few runs.
  const auto facade = lexicon(entries);
  TestDocument doc(text);
  const auto stream =
      jov::norvik::get_annotation_buffer(*doc.bb.document, jov::text_stream_type::literal);
  const char* buffer = stream.buffer.data();
  const char* buffer_end = buffer + stream.buffer.size();
  double lookup = 1e30;
  std::size_t found = 0;
  for (int run = 0; run < 5; ++run) {
    found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [offset, position] : stream.token_begins) {
      found += facade->up(buffer + position, buffer_end).size();
    }
    lookup = std::min(
        lookup, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["lookups_found"] = static_cast<double>(found);
  if (state.iterations() > 0) {
    state.counters["x_lookup"] = apply_seconds / static_cast<double>(state.iterations()) / lookup;
  }
}

BENCHMARK(BM_ApplyConjecture)
    ->ArgName("entries")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
