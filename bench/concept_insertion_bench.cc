// Concept insertion throughput through the document's collector: about 1,000 concepts of a few
// uris per sentence of 50 to 200 tokens, nested and side by side; the same with an attribute
// text per uri; and 100 sentences of 20 tokens with their concepts inserted sentence by
// sentence. Each iteration also links the same concepts the plainest way (a concept in front
// of its first token, an end marker after its last, no checks) into a copy of the document,
// and the counters give both times per concept and their ratio ("x_plain").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/document/concept_insertion.h"
#include "runtime/document/tests/test_document.h"

namespace {

using jov::norvik::AddConceptToCollection;
using jov::norvik::AnnotationCollection;
using jov::norvik::AnnotationIterator;
using jov::norvik::Attributes;
using jov::norvik::Concept;
using jov::norvik::EndAnnotation;
using jov::norvik::testing::TestDocument;
using Clock = std::chrono::steady_clock;

std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "w" : " w") + std::to_string(i);
  return text;
}

struct Match {
  size_t first, last;  // token indexes in the document
  const std::string* uri;
  const std::string* attributes;
};

const std::vector<std::string> kUris = {"Person", "City", "Date", "Org", "Np", "Vp", "Pp", "X"};
const std::vector<std::string> kNoTexts(kUris.size());
const std::vector<std::string> kTexts = {
    R"(@kind="person";rank=1)", R"(@kind="place")", R"(@kind="time";exact=yes)", R"(@kind="org")",
    "@phrase=noun",           "@phrase=verb",     "@phrase=prep",              "@x=1;y=2;z=3"};

// `count` matches of up to six tokens in sentences of `tokens` tokens, in sentence order.
std::vector<Match> matches(int sentences, int tokens, int count,
                           const std::vector<std::string>& texts) {
  std::mt19937 random(7);
  std::vector<Match> out;
  for (int s = 0; s < sentences; ++s) {
    const size_t base = static_cast<size_t>(s) * static_cast<size_t>(tokens);
    for (int i = 0; i < count; ++i) {
      const int first = static_cast<int>(random() % tokens);
      const int length = static_cast<int>(random() % 6);
      const size_t n = random() % kUris.size();
      out.push_back({base + static_cast<size_t>(first),
                     base + static_cast<size_t>(std::min(tokens - 1, first + length)), &kUris[n],
                     &texts[n]});
    }
  }
  return out;
}

// What every insertion does at least: make the concept and link it and its end marker.
void link_plainly(TestDocument& doc, const std::vector<Match>& all, int tokens) {
  for (const Match& m : all) {
    AnnotationCollection& list =
        doc.sentence_list[m.first / static_cast<size_t>(tokens)]->collection;
    auto* c = new Concept(doc.tokens[m.first]->begin, doc.tokens[m.last]->end, *m.uri,
                          Attributes());
    list.insert(doc.tokens[m.first], c);
    auto* marker = new EndAnnotation(c->end);
    marker->add(c);
    c->end_annotation = marker;
    list.insert(doc.tokens[m.last]->next, marker);
  }
}

void run(benchmark::State& state, int sentences, int tokens, int per_sentence,
         const std::vector<std::string>& texts) {
  const std::vector<Match> all = matches(sentences, tokens, per_sentence, texts);
  const std::vector<std::string> text(static_cast<size_t>(sentences), words(tokens));
  double collector_seconds = 0;
  double plain_seconds = 0;
  int64_t inserted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<TestDocument>(text);
    auto plain = std::make_unique<TestDocument>(text);
    auto add = std::make_unique<AddConceptToCollection>(&doc->bb);
    state.ResumeTiming();
    auto start = Clock::now();
    for (const Match& m : all) {
      benchmark::DoNotOptimize((*add)(AnnotationIterator(doc->tokens[m.first]),
                                      AnnotationIterator(doc->tokens[m.last]->next), *m.uri,
                                      *m.attributes, nullptr, "bench"));
    }
    collector_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    start = Clock::now();
    link_plainly(*plain, all, tokens);
    plain_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    add.reset();
    doc.reset();
    plain.reset();
    state.ResumeTiming();
    inserted += static_cast<int64_t>(all.size());
  }
  state.SetItemsProcessed(inserted);
  const double n = static_cast<double>(inserted);
  state.counters["ns_per_concept"] = 1e9 * collector_seconds / n;
  state.counters["plain_ns"] = 1e9 * plain_seconds / n;
  state.counters["x_plain"] = collector_seconds / plain_seconds;
}

void BM_InsertConcepts(benchmark::State& state) {
  run(state, 1, static_cast<int>(state.range(0)), 1000, kNoTexts);
}
BENCHMARK(BM_InsertConcepts)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_InsertConceptsWithAttributes(benchmark::State& state) {
  run(state, 1, static_cast<int>(state.range(0)), 1000, kTexts);
}
BENCHMARK(BM_InsertConceptsWithAttributes)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_InsertConceptsManySentences(benchmark::State& state) {
  run(state, 100, 20, static_cast<int>(state.range(0)), kNoTexts);
}
BENCHMARK(BM_InsertConceptsManySentences)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
