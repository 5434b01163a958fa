// Concept insertion throughput: about 1,000 concepts of a few uris per sentence of 50 to 200
// tokens, nested and side by side, through the document's collector.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/document/concept_insertion.h"
#include "runtime/document/tests/test_document.h"

namespace {

using jov::norvik::AddConceptToCollection;
using jov::norvik::AnnotationIterator;
using jov::norvik::testing::TestDocument;

std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "w" : " w") + std::to_string(i);
  return text;
}

void BM_InsertConcepts(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const int concepts = 1000;
  const std::vector<std::string> uris = {"Person", "City", "Date", "Org", "Np", "Vp", "Pp", "X"};
  std::mt19937 random(7);
  struct Match {
    int first, last;
    const std::string* uri;
  };
  std::vector<Match> matches;
  for (int i = 0; i < concepts; ++i) {
    const int first = static_cast<int>(random() % tokens);
    const int length = static_cast<int>(random() % 6);
    matches.push_back({first, std::min(tokens - 1, first + length), &uris[random() % uris.size()]});
  }
  int64_t inserted = 0;
  std::unique_ptr<TestDocument> doc;
  std::unique_ptr<AddConceptToCollection> add;
  for (auto _ : state) {
    state.PauseTiming();
    add.reset();
    doc = std::make_unique<TestDocument>(std::vector<std::string>{words(tokens)});
    add = std::make_unique<AddConceptToCollection>(&doc->bb);
    state.ResumeTiming();
    for (const Match& m : matches) {
      benchmark::DoNotOptimize((*add)(AnnotationIterator(doc->tokens[m.first]),
                                      AnnotationIterator(doc->tokens[m.last]->next), *m.uri, "",
                                      nullptr, "bench"));
    }
    inserted += concepts;
  }
  state.SetItemsProcessed(inserted);
}
BENCHMARK(BM_InsertConcepts)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
