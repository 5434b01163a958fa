// Compound and guesser lookups of long words the lexicon does not hold whole: compounds of
// several entries, letter salad, and a worst case for the compound search; misspelt and
// unknown words for the guesser.
#include <benchmark/benchmark.h>
#include <fst/vector-fst.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/compound_lookup.h"
#include "core-tlex/guesser_lookup.h"
#include "core-tlex/tlex.h"

namespace {

using jov::tlex::TLex;
using jov::tlex::TLexPtr;

// Lexicon stems made of one to three syllables: many short entries, as in a real lexicon.
std::vector<std::string> generate_stems(std::size_t count) {
  static const char* const kOnsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r",
                                        "s", "t", "v", "st", "tr", "kl", "sch", "br"};
  static const char* const kNuclei[] = {"a", "e", "i", "o", "u", "ei", "au", "ie"};
  static const char* const kCodas[] = {"", "", "n", "r", "l", "ck", "t"};
  std::mt19937 random(7);
  std::set<std::string> seen;
  while (seen.size() < count) {
    std::string stem;
    const int syllables = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < syllables; ++i) {
      stem += kOnsets[random() % (sizeof kOnsets / sizeof *kOnsets)];
      stem += kNuclei[random() % (sizeof kNuclei / sizeof *kNuclei)];
      stem += kCodas[random() % (sizeof kCodas / sizeof *kCodas)];
    }
    seen.insert(stem);
  }
  return std::vector<std::string>(seen.begin(), seen.end());
}

// One rule per entry: input letters, output letters (or `output` when given), then `tags`.
TLexPtr build(const std::vector<std::string>& inputs, const std::vector<std::string>& tags,
              bool identity) {
  jov::tlex::Builder builder;
  std::size_t rules = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    builder.open_rule();
    for (char c : inputs[i]) builder.pushArc(std::string(1, c), std::string(1, c));
    if (!identity) builder.pushArc("eps", tags[i % tags.size()]);
    builder.close_rule();
    if (++rules % 10000 == 0) builder.applyUnion(0);
  }
  builder.applyUnion(0);
  builder.build(true);
  return std::make_shared<TLex>(builder.simple_copy());
}

struct Data {
  Data() {
    stems = generate_stems(20000);
    lexicon = build(stems, {"+Nn", "+Nn", "+Vb", "+Adj", "+Nn+gen"}, false);
    guesser = build(stems, {}, true);
    std::mt19937 random(11);
    // Compounds of three to five stems, some joined by a linking letter: 20 to 50 bytes.
    while (compounds.size() < 1000) {
      std::string word;
      const int parts = 3 + static_cast<int>(random() % 3);
      for (int i = 0; i < parts; ++i) {
        if (i && random() % 3 == 0) word += random() % 2 ? "s" : "-";
        word += stems[random() % stems.size()];
      }
      if (word.size() >= 20 && word.size() <= 50) compounds.push_back(word);
    }
    while (salad.size() < 1000) {
      std::string word;
      const std::size_t length = 30 + random() % 20;
      while (word.size() < length) word += static_cast<char>('a' + random() % 26);
      salad.push_back(word);
    }
    // Long stems with one fault: a letter dropped, doubled into a stray one, or two swapped.
    while (misspelt.size() < 1000) {
      std::string word = stems[random() % stems.size()];
      if (word.size() < 8) continue;
      const std::size_t at = 2 + random() % (word.size() - 3);
      switch (random() % 3) {
        case 0: word.erase(at, 1); break;
        case 1: word.insert(at, 1, 'x'); break;
        default: std::swap(word[at], word[at + 1]); break;
      }
      misspelt.push_back(word);
    }
    std::vector<std::string> short_entries;
    for (int length = 1; length <= 6; ++length) short_entries.push_back(std::string(length, 'a'));
    short_lexicon = build(short_entries, {"+Nn"}, false);
  }

  std::vector<std::string> stems;
  TLexPtr lexicon;
  TLexPtr guesser;
  TLexPtr short_lexicon;
  std::vector<std::string> compounds;
  std::vector<std::string> salad;
  std::vector<std::string> misspelt;
};

const Data& data() {
  static const Data instance;
  return instance;
}

void run(benchmark::State& state, jov::tlex::LookupInterface& lookup,
         const std::vector<std::string>& words) {
  std::size_t readings = 0;
  std::size_t calls = 0;
  for (auto _ : state) {
    for (const std::string& word : words) {
      const std::vector<std::string> found = lookup.up(word);
      readings += found.size();
      benchmark::DoNotOptimize(found.data());
    }
    calls += words.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["readings_per_word"] =
      calls ? static_cast<double>(readings) / static_cast<double>(calls) : 0;
}

void BM_CompoundV3_Compounds(benchmark::State& state) {
  jov::tlex::CompoundLookupV3 lookup(data().lexicon, nullptr, nlohmann::json::object());
  run(state, lookup, data().compounds);
}
BENCHMARK(BM_CompoundV3_Compounds)->Unit(benchmark::kMicrosecond);

void BM_CompoundV3_LetterSalad(benchmark::State& state) {
  jov::tlex::CompoundLookupV3 lookup(data().lexicon, nullptr, nlohmann::json::object());
  run(state, lookup, data().salad);
}
BENCHMARK(BM_CompoundV3_LetterSalad)->Unit(benchmark::kMicrosecond);

// 60 a's over the entries a to aaaaaa, with a dead end at the last byte or none: the search
// would walk astronomically many paths without its bounds.
void BM_CompoundV3_Worst(benchmark::State& state) {
  jov::tlex::CompoundLookupV3 lookup(data().short_lexicon, nullptr,
                                     nlohmann::json{{"max_components", 100}});
  const std::vector<std::string> words = {std::string(60, 'a'), std::string(59, 'a') + "x"};
  run(state, lookup, words);
}
BENCHMARK(BM_CompoundV3_Worst)->Unit(benchmark::kMicrosecond);

void BM_Guesser_Misspelt(benchmark::State& state) {
  jov::tlex::GuesserLookup lookup(data().guesser, data().lexicon, nullptr);
  run(state, lookup, data().misspelt);
}
BENCHMARK(BM_Guesser_Misspelt)->Unit(benchmark::kMicrosecond);

void BM_Guesser_LetterSalad(benchmark::State& state) {
  jov::tlex::GuesserLookup lookup(data().guesser, data().lexicon, nullptr);
  run(state, lookup, data().salad);
}
BENCHMARK(BM_Guesser_LetterSalad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
