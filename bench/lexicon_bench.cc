// Building a lexicon transducer from generated word forms with several readings each: build
// time, peak memory, and the size of the optimised network.
#include <benchmark/benchmark.h>
#include <fst/vector-fst.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/builder.h"

namespace {

struct Entry {
  std::string form;
  std::string lemma;
  std::vector<std::string> tags;
};

// Word forms made of syllables, each with one to four readings; some readings have a lemma
// that differs from the form, as inflected forms do.
std::vector<Entry> generate_lexicon(std::size_t forms) {
  static const char* const kOnsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r",
                                        "s", "t", "v", "st", "tr", "kl", "sk", "br"};
  static const char* const kNuclei[] = {"a", "e", "i", "o", "u", "y", "ei", "au", "oo", "ie"};
  static const char* const kSuffixes[] = {"", "s", "en", "er", "ed", "ing", "e", "st"};
  static const std::vector<std::vector<std::string>> kReadings = {
      {"+Noun", "+Sg"},  {"+Noun", "+Pl"},  {"+Verb", "+Pres"}, {"+Verb", "+Past"},
      {"+Adj", "+Pos"},  {"+Adj", "+Comp"}, {"+Adv"},           {"+Verb", "+Inf"},
      {"+Noun", "+Gen"}, {"+Prop"}};
  std::mt19937 random(42);
  std::set<std::string> seen;
  std::vector<Entry> entries;
  while (seen.size() < forms) {
    std::string stem;
    const int syllables = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < syllables; ++i) {
      stem += kOnsets[random() % (sizeof kOnsets / sizeof *kOnsets)];
      stem += kNuclei[random() % (sizeof kNuclei / sizeof *kNuclei)];
    }
    const std::string form = stem + kSuffixes[random() % (sizeof kSuffixes / sizeof *kSuffixes)];
    if (!seen.insert(form).second) continue;
    const int readings = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < readings; ++i) {
      const auto& tags = kReadings[random() % kReadings.size()];
      entries.push_back({form, random() % 2 == 0 ? form : stem, tags});
    }
  }
  return entries;
}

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

// The lexicon build as the domain build drives it: one rule per reading, the rules united every
// 10,000, then one optimised build.
void BM_BuildLexicon(benchmark::State& state) {
  const std::vector<Entry> entries = generate_lexicon(static_cast<std::size_t>(state.range(0)));
  std::size_t states = 0;
  std::size_t arcs = 0;
  for (auto _ : state) {
    jov::tlex::Builder builder;
    std::size_t rules = 0;
    for (const Entry& entry : entries) {
      builder.open_rule();
      push_entry(builder, entry);
      builder.close_rule();
      if (++rules % 10000 == 0) builder.applyUnion(0);
    }
    builder.applyUnion(0);
    const fst::StdVectorFst* network = builder.build(true);
    states = static_cast<std::size_t>(network->NumStates());
    arcs = 0;
    for (int s = 0; s < network->NumStates(); ++s) arcs += network->NumArcs(s);
    benchmark::DoNotOptimize(network);
  }
  state.counters["forms"] = static_cast<double>(state.range(0));
  state.counters["readings"] = static_cast<double>(entries.size());
  state.counters["states"] = static_cast<double>(states);
  state.counters["arcs"] = static_cast<double>(arcs);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_BuildLexicon)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
