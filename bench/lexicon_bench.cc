// Building a lexicon transducer from generated word forms with several readings each: build
// time against the bare library pass over the same readings, batched against single unions,
// peak memory, and the size of the optimised network.
#include <benchmark/benchmark.h>
#include <fst/determinize.h>
#include <fst/encode.h>
#include <fst/minimize.h>
#include <fst/rmepsilon.h>
#include <fst/vector-fst.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "generated_lexicons.h"

namespace {

using norvik_bench::Entry;
using norvik_bench::generate_readings;

// Letters of form and lemma paired position by position, the shorter side padded with
// epsilon, then the tags as output-only symbols.
void push_entry(jov::tlex::Builder& builder, const Entry& entry) {
  const std::size_t length = std::max(entry.form.size(), entry.lemma.size());
  for (std::size_t i = 0; i < length; ++i) {
    builder.pushArc(i < entry.form.size() ? entry.form.substr(i, 1) : "eps",
                    i < entry.lemma.size() ? entry.lemma.substr(i, 1) : "eps");
  }
  for (const std::string& tag : entry.tags) builder.pushArc("eps", tag);
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Mean seconds per iteration of the bare library pass, by lexicon size, for the ratios.
std::map<std::int64_t, double>& bare_seconds() {
  static std::map<std::int64_t, double> seconds;
  return seconds;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plainest way with the library alone: every reading a chain in one network under one
// start state, epsilons removed, determinised and minimised as an acceptor of label pairs.
void BM_BareLibraryPass(benchmark::State& state) {
  const std::vector<Entry> entries = generate_readings(static_cast<std::size_t>(state.range(0)));
  std::map<std::string, int> lower{{"eps", 0}};
  std::map<std::string, int> upper{{"eps", 0}};
  const auto id = [](std::map<std::string, int>& table, const std::string& symbol) {
    return table.emplace(symbol, static_cast<int>(table.size())).first->second;
  };
  double total = 0;
  std::size_t states = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    fst::StdVectorFst network;
    network.SetStart(network.AddState());
    for (const Entry& entry : entries) {
      int from = network.AddState();
      network.AddArc(0, fst::StdArc(0, 0, fst::TropicalWeight::One(), from));
      const std::size_t length = std::max(entry.form.size(), entry.lemma.size());
      const auto add = [&](int input, int output) {
        const int to = network.AddState();
        network.AddArc(from, fst::StdArc(input, output, fst::TropicalWeight::One(), to));
        from = to;
      };
      for (std::size_t i = 0; i < length; ++i) {
        add(i < entry.form.size() ? id(lower, entry.form.substr(i, 1)) : 0,
            i < entry.lemma.size() ? id(upper, entry.lemma.substr(i, 1)) : 0);
      }
      for (const std::string& tag : entry.tags) add(0, id(upper, tag));
      network.SetFinal(from, fst::TropicalWeight::One());
    }
    fst::RmEpsilon(&network);
    fst::EncodeMapper<fst::StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
    fst::Encode(&network, &encoder);
    fst::StdVectorFst deterministic;
    fst::Determinize(network, &deterministic);
    fst::Minimize(&deterministic);
    fst::Decode(&deterministic, encoder);
    states = static_cast<std::size_t>(deterministic.NumStates());
    benchmark::DoNotOptimize(deterministic.Start());
    total += seconds_since(start);
  }
  bare_seconds()[state.range(0)] = total / static_cast<double>(state.iterations());
  state.counters["readings"] = static_cast<double>(entries.size());
  state.counters["states"] = static_cast<double>(states);
}

// The lexicon build as the domain build drives it: one rule per reading, the rules united every
// `range(1)` rules (0: once), then one optimised build.
void BM_BuildLexicon(benchmark::State& state) {
  const std::vector<Entry> entries = generate_readings(static_cast<std::size_t>(state.range(0)));
  const auto batch = static_cast<std::size_t>(state.range(1));
  std::size_t states = 0;
  std::size_t arcs = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    jov::tlex::Builder builder;
    std::size_t rules = 0;
    for (const Entry& entry : entries) {
      builder.open_rule();
      push_entry(builder, entry);
      builder.close_rule();
      if (batch != 0 && ++rules % batch == 0) builder.applyUnion(0);
    }
    builder.applyUnion(0);
    const fst::StdVectorFst* network = builder.build(true);
    states = static_cast<std::size_t>(network->NumStates());
    arcs = 0;
    for (int s = 0; s < network->NumStates(); ++s) arcs += network->NumArcs(s);
    benchmark::DoNotOptimize(network);
    total += seconds_since(start);
  }
  state.counters["readings"] = static_cast<double>(entries.size());
  state.counters["states"] = static_cast<double>(states);
  state.counters["arcs"] = static_cast<double>(arcs);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  const auto bare = bare_seconds().find(state.range(0));
  if (bare != bare_seconds().end()) {
    state.counters["x_bare_library"] =
        total / static_cast<double>(state.iterations()) / bare->second;
  }
}
BENCHMARK(BM_BareLibraryPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLexicon)
    ->ArgNames({"forms", "batch"})
    ->Args({10000, 0})
    ->Args({10000, 1000})
    ->Args({100000, 0})
    ->Args({100000, 10000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
