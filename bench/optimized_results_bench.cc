// The executor's overlap reduction (optimized_results) over the matches of one rule in one
// sentence, against sorting the same match list by start and end (the floor: any reduction
// that compares matches of one start must at least order them). Both sides copy the list
// first, as the reduction works in place. Two shapes: every match at a start of its own (the
// common case), and two matches per start, the shorter one dropped. The counter x_sort is the
// reduction's time over the sort's, measured in the same run; "left" the matches kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/rules/candidate_execution.h"

namespace {

using jov::norvik::ExecuteCandidatesBase;
using jov::norvik::Token;
using jov::norvik::optimisation::Item;
using jov::norvik::optimisation::Items;
using jov::norvik::optimisation::Results;

// Tokens at offsets 10 * index, standing alone (the reduction reads offsets and kinds only).
struct Sentence {
  explicit Sentence(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto offset = static_cast<int32_t>(10 * i);
      tokens.push_back(std::make_unique<Token>(offset, offset + 5, "w" + std::to_string(i)));
    }
  }
  std::vector<std::unique_ptr<Token>> tokens;
};

// `count` matches of one capture id in the order the matcher yields them (by start): each a
// start of its own ending one token later, or two per start ending one and two tokens later.
Results matches(const Sentence& s, std::size_t count, bool pairs) {
  Results results;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t start = pairs ? i / 2 : i;
    const std::size_t end = start + 1 + (pairs ? i % 2 : 0);
    results.push_back(Items{Item{1, s.tokens[start].get(), s.tokens[end].get(), "", false}});
  }
  return results;
}

bool by_span(const Items& a, const Items& b) {
  const Item& x = a.front();
  const Item& y = b.front();
  if (x.begin->begin != y.begin->begin) return x.begin->begin < y.begin->begin;
  return x.end->begin > y.end->begin;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OptimizedResults(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool pairs = state.range(1) != 0;
  const Sentence sentence(count + 2);
  const Results input = matches(sentence, count, pairs);
  ExecuteCandidatesBase executor;
  std::size_t left = 0;
  double reduce_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Results results = input;
    executor.optimized_results(results);
    left = results.size();
    benchmark::DoNotOptimize(results.data());
    reduce_seconds += seconds_since(start);
  }
  // The floor over as many rounds.
  double sort_seconds = 0;
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    Results results = input;
    std::sort(results.begin(), results.end(), by_span);
    benchmark::DoNotOptimize(results.data());
    sort_seconds += seconds_since(start);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["left"] = static_cast<double>(left);
  if (sort_seconds > 0) state.counters["x_sort"] = reduce_seconds / sort_seconds;
}

BENCHMARK(BM_OptimizedResults)
    ->ArgNames({"matches", "pairs"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
