// Language identification speed: MB/s to a decision for short (100 B) and long (100 KB) texts,
// a long text with no clear winner (read to its end), and sections of a long text in two
// languages. Each is set against the floor measured in the same run over the same bytes: one
// UTF-8 decode and letter test per code point, which any word reader needs ("x_floor").
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <utf8.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/language/lid_store.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generated words of one language, from its own letters.
std::vector<std::string> words(const char* consonants, const char* vowels, size_t count,
                               unsigned seed) {
  const std::string c = consonants;
  const std::string v = vowels;
  std::mt19937 random(seed);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string word;
    const int syllables = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < syllables; ++i) {
      word += c[random() % c.size()];
      word += v[random() % v.size()];
    }
    if (seen.insert(word).second) out.push_back(word);
  }
  return out;
}

struct Data {
  std::vector<std::string> first;   // "EN"
  std::vector<std::string> second;  // "DE"
  jov::tlex::TLexPtr tlex;
};

const Data& data() {
  static const Data* d = [] {
    auto* out = new Data;
    out->first = words("bcdfgklmnprst", "aeiou", 3000, 1);
    out->second = words("bdfghklmnrstwz", "aeiouy", 3000, 2);
    std::vector<std::string> lines;
    std::mt19937 random(3);
    for (const std::string& w : out->first) {
      lines.push_back(w + ":EN" + std::to_string(1 + random() % 20));
    }
    for (const std::string& w : out->second) {
      lines.push_back(w + ":DE" + std::to_string(1 + random() % 20));
    }
    out->tlex = jov::tlex::testing::lexicon_from_lines(lines);
    return out;
  }();
  return *d;
}

class LidEngine : public jov::norvik::testing::FakeEngine {
 public:
  std::shared_ptr<jov::tlex::TLex> get_language_identifier_data() const override {
    return data().tlex;
  }
};

// Words drawn from `vocabulary` (1 in 8 unknown), joined by blanks, a line break every 12
// words, up to `bytes`.
std::string text(const std::vector<std::string>& vocabulary, size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  int n = 0;
  while (out.size() < bytes) {
    out += random() % 8 == 0 ? "qqxq" : vocabulary[random() % vocabulary.size()];
    out += ++n % 12 == 0 ? '\n' : ' ';
  }
  out.resize(bytes);
  return out;
}

// Both vocabularies word by word, so no language leads.
std::string mixed_text(size_t bytes) {
  const Data& d = data();
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    out += (i % 2 == 0 ? d.first : d.second)[(i / 2) % 3000];
    out += ' ';
  }
  out.resize(bytes);
  return out;
}

// Paragraphs of 6 lines, in turn of either language, separated by an empty line.
std::string paragraphs(size_t bytes) {
  const Data& d = data();
  std::string out;
  for (unsigned p = 0; out.size() < bytes; ++p) {
    out += text(p % 2 == 0 ? d.first : d.second, 480, p) + "\n\n";
  }
  out.resize(bytes);
  return out;
}

size_t floor_pass(const std::string& t) {
  size_t letters = 0;
  const char* p = t.data();
  const char* const end = p + t.size();
  while (p < end) letters += u_isalpha(utf8::next(p, end)) ? 1 : 0;
  return letters;
}

template <typename Work>
void run(benchmark::State& state, const std::string& t, Work&& work) {
  const auto begin = Clock::now();
  for (auto _ : state) work(t);
  const auto elapsed = Clock::now() - begin;
  const auto floor_begin = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(floor_pass(t));
  }
  const auto floor_elapsed = Clock::now() - floor_begin;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.counters["x_floor"] =
      std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(floor_elapsed);
}

jov::lid::LIDStore& store() {
  static LidEngine engine;
  static jov::lid::LIDStore* s =
      new jov::lid::LIDStore(&engine, std::make_shared<jov::Options>("{}"));
  return *s;
}

void BM_IdentifyShort(benchmark::State& state) {
  const std::string t = text(data().first, 100, 11);
  run(state, t, [](const std::string& s) {
    benchmark::DoNotOptimize(store().identify_language(s.data(), s.size()));
  });
}
BENCHMARK(BM_IdentifyShort);

// Clear winner: decided at the first checkpoint, so most of the text is never read.
void BM_IdentifyLong(benchmark::State& state) {
  const std::string t = text(data().first, 100000, 12);
  run(state, t, [](const std::string& s) {
    benchmark::DoNotOptimize(store().identify_language(s.data(), s.size()));
  });
}
BENCHMARK(BM_IdentifyLong);

// No checkpoint decides: every word of the text is looked up.
void BM_IdentifyLongUndecided(benchmark::State& state) {
  const std::string t = mixed_text(100000);
  run(state, t, [](const std::string& s) {
    benchmark::DoNotOptimize(store().identify_language(s.data(), s.size()));
  });
}
BENCHMARK(BM_IdentifyLongUndecided);

void BM_SectionsLong(benchmark::State& state) {
  const std::string t = paragraphs(100000);
  run(state, t, [](const std::string& s) {
    benchmark::DoNotOptimize(store().identify_language_sections(s.data(), s.size()));
  });
}
BENCHMARK(BM_SectionsLong);

}  // namespace

BENCHMARK_MAIN();
