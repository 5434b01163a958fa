// Lookups per second on a generated lexicon of about 100,000 entries: whole words (known,
// unknown; cache-warm and cache-cold), running text, and making a network lookup-ready.
// `lookup_bench --word_list=FILE` also writes the entries (form, tab, analysis) so other
// finite-state lookup tools can be timed on the same list.
#include <benchmark/benchmark.h>
#include <fst/const-fst.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"

// Heap allocations, counted so each benchmark can report how many a lookup makes.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// Kept out of line: inlined, GCC pairs the malloc and free inside them with new and delete and
// warns of a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using jov::tlex::TLex;
using jov::tlex::WordLookup;

constexpr std::size_t kEntries = 100000;

struct Entry {
  std::string form;
  std::string analysis;
};

struct Lexicon {
  std::vector<Entry> entries;
  std::vector<std::string> forms;    // distinct, in generation order
  std::vector<std::string> unknown;  // forms the lexicon does not hold
  std::vector<std::string> texts;    // running text made of forms and multi-word entries
  jov::tlex::NetworkPtr network;
  std::shared_ptr<TLex> tlex;
};

std::string syllables(std::mt19937& random, int count) {
  static const char* const kOnsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r",
                                        "s", "t", "v", "st", "tr", "kl", "sk", "br", "\xC3\xA7"};
  static const char* const kNuclei[] = {"a", "e", "i", "o", "u", "y", "ei", "au", "\xC3\xA9"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += kOnsets[random() % (sizeof kOnsets / sizeof *kOnsets)];
    text += kNuclei[random() % (sizeof kNuclei / sizeof *kNuclei)];
  }
  return text;
}

const Lexicon& lexicon() {
  static const Lexicon built = [] {
    static const char* const kSuffixes[] = {"", "s", "en", "er", "ed", "ing", "e", "st"};
    static const char* const kTags[] = {"+Noun+Sg", "+Noun+Pl", "+Verb+Pres", "+Verb+Past",
                                        "+Adj+Pos", "+Adv",     "+Prop",      "+Verb+Inf"};
    Lexicon lex;
    std::mt19937 random(42);
    std::set<std::string> seen;
    while (lex.entries.size() < kEntries) {
      const std::string stem = syllables(random, 1 + static_cast<int>(random() % 4));
      std::string form = stem + kSuffixes[random() % 8];
      if (lex.entries.size() % 50 == 0 && !lex.forms.empty()) {
        form = lex.forms[random() % lex.forms.size()] + " " + form;  // a multi-word entry
      }
      if (!seen.insert(form).second) continue;
      lex.forms.push_back(form);
      const int readings = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < readings && lex.entries.size() < kEntries; ++i) {
        lex.entries.push_back({form, (random() % 2 ? form : stem) + kTags[random() % 8]});
      }
    }
    while (lex.unknown.size() < 10000) {
      std::string word = syllables(random, 1 + static_cast<int>(random() % 4)) + "x";
      if (!seen.count(word)) lex.unknown.push_back(word);
    }
    for (int t = 0; t < 1000; ++t) {
      std::string text;
      for (int w = 0; w < 12; ++w) {
        if (w) text += ' ';
        text += random() % 5 ? lex.forms[random() % lex.forms.size()] : lex.unknown[w];
      }
      lex.texts.push_back(text);
    }

    jov::tlex::Builder builder;
    for (const Entry& entry : lex.entries) {
      // form:lemma[+Tag+Tag]: the lemma letter by letter, the tags as one output symbol.
      const std::size_t plus = entry.analysis.find('+');
      const std::string line = entry.form + ":" + entry.analysis.substr(0, plus) + "[" +
                               entry.analysis.substr(plus) + "]";
      builder.open_rule();
      jov::tlex::push_arcs_line(builder, line);
      builder.close_rule();
    }
    builder.applyUnion(0);
    builder.build(true);
    lex.network = builder.simple_copy();
    lex.tlex = std::make_shared<TLex>(lex.network);
    return lex;
  }();
  return built;
}

void report(benchmark::State& state, std::size_t allocated, std::size_t results) {
  const double lookups = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/lookup"] = static_cast<double>(allocated) / lookups;
  state.counters["results/lookup"] = static_cast<double>(results) / lookups;
}

// Whole words from `words`, taken in order and wrapping around.
void run_words(benchmark::State& state, const std::vector<std::string>& words) {
  WordLookup lookup(lexicon().tlex, nullptr);
  std::size_t results = 0;
  std::size_t i = 0;
  for (int warm = 0; warm < 1000; ++warm) lookup.up(words[warm % words.size()]);
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    auto found = lookup.up(words[i]);
    results += found.size();
    benchmark::DoNotOptimize(found);
    if (++i == words.size()) i = 0;
  }
  report(state, allocations.load() - before, results);
}

// The plainest walk the library offers: the same network as a ConstFst, each word given as
// input label ids (converted beforehand), every path followed depth first and the accepting
// ones only counted. No analysis strings are built, so a lookup that matches its speed pays
// nothing for them.
std::size_t count_walk(const fst::StdConstFst& network, const std::vector<int>& word,
                       std::vector<std::pair<int, std::size_t>>& stack) {
  std::size_t accepted = 0;
  stack.clear();
  stack.emplace_back(network.Start(), 0);
  while (!stack.empty()) {
    const auto [state, position] = stack.back();
    stack.pop_back();
    if (position == word.size() && network.Final(state) != fst::TropicalWeight::Zero()) {
      ++accepted;
    }
    for (fst::ArcIterator<fst::StdConstFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (arc.ilabel == 0) {
        stack.emplace_back(arc.nextstate, position);
      } else if (position < word.size() && arc.ilabel == word[position]) {
        stack.emplace_back(arc.nextstate, position + 1);
      }
    }
  }
  return accepted;
}

// Mean nanoseconds per lookup of the count-only walk over the cold word order.
double& walk_nanoseconds() {
  static double nanoseconds = 0;
  return nanoseconds;
}

std::vector<std::string> cold_words() {
  std::vector<std::string> words = lexicon().forms;
  std::shuffle(words.begin(), words.end(), std::mt19937(7));
  return words;
}

void BM_ConstFstCountWalk(benchmark::State& state) {
  const fst::StdConstFst network(*lexicon().network);
  const fst::SymbolTable& symbols = *lexicon().network->InputSymbols();
  std::vector<std::vector<int>> words;
  for (const std::string& form : cold_words()) {
    std::vector<int> labels;
    for (const char* p = form.data(); p < form.data() + form.size();) {
      const char* start = p;
      do ++p;
      while (p < form.data() + form.size() && (static_cast<unsigned char>(*p) & 0xC0) == 0x80);
      labels.push_back(static_cast<int>(symbols.Find(std::string(start, p))));
    }
    words.push_back(std::move(labels));
  }
  std::vector<std::pair<int, std::size_t>> stack;
  std::size_t results = 0;
  std::size_t i = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    results += count_walk(network, words[i], stack);
    if (++i == words.size()) i = 0;
  }
  walk_nanoseconds() = std::chrono::duration<double, std::nano>(
                           std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["results/lookup"] =
      static_cast<double>(results) / static_cast<double>(state.iterations());
}

// 64 known words again and again: the network parts they touch stay in cache.
void BM_KnownWordsWarm(benchmark::State& state) {
  const auto& forms = lexicon().forms;
  run_words(state, std::vector<std::string>(forms.begin(), forms.begin() + 64));
}

// Every known word once per round, shuffled: most lookups walk states not in cache.
void BM_KnownWordsCold(benchmark::State& state) {
  const std::vector<std::string> words = cold_words();
  const auto start = std::chrono::steady_clock::now();
  run_words(state, words);
  const double nanoseconds = std::chrono::duration<double, std::nano>(
                                 std::chrono::steady_clock::now() - start).count() /
                             static_cast<double>(state.iterations());
  // Above 1: slower than the count-only walk over the same words.
  if (walk_nanoseconds() > 0) state.counters["x_count_walk"] = nanoseconds / walk_nanoseconds();
}

void BM_UnknownWords(benchmark::State& state) { run_words(state, lexicon().unknown); }

// The running-text form at every word start of a text, as multi-word entries are found.
void BM_RunningText(benchmark::State& state) {
  WordLookup lookup(lexicon().tlex, nullptr);
  std::vector<std::pair<const char*, const char*>> starts;
  for (const std::string& text : lexicon().texts) {
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
      if (p == text.data() || p[-1] == ' ') starts.emplace_back(p, end);
    }
  }
  std::size_t results = 0;
  std::size_t i = 0;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    auto found = lookup.up(starts[i].first, starts[i].second, WordLookup::end_on_space());
    results += found.size();
    benchmark::DoNotOptimize(found);
    if (++i == starts.size()) i = 0;
  }
  report(state, allocations.load() - before, results);
}

// Making the network lookup-ready: what loading a lexicon costs before its first lookup.
void BM_MakeTLex(benchmark::State& state) {
  const auto& network = lexicon().network;
  for (auto _ : state) {
    TLex tlex(network);
    benchmark::DoNotOptimize(tlex.final_states().size());
  }
  state.counters["states"] = static_cast<double>(lexicon().tlex->final_states().size());
}

// A new lookup object and its first word, as a document's first lookup pays.
void BM_FirstLookupOfANewLookup(benchmark::State& state) {
  const auto& forms = lexicon().forms;
  std::size_t i = 0;
  for (auto _ : state) {
    WordLookup lookup(lexicon().tlex, nullptr);
    benchmark::DoNotOptimize(lookup.up(forms[i]));
    if (++i == forms.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ConstFstCountWalk);
BENCHMARK(BM_KnownWordsWarm);
BENCHMARK(BM_KnownWordsCold);
BENCHMARK(BM_UnknownWords);
BENCHMARK(BM_RunningText);
BENCHMARK(BM_FirstLookupOfANewLookup);
BENCHMARK(BM_MakeTLex)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* const kFlag = "--word_list=";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
      std::ofstream out(argv[i] + std::strlen(kFlag));
      for (const Entry& entry : lexicon().entries) out << entry.form << '\t' << entry.analysis << '\n';
      if (!out) {
        std::cerr << "cannot write the word list " << (argv[i] + std::strlen(kFlag)) << "\n";
        return 1;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  lexicon();  // built before any timing
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
