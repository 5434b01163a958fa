// Tokens per second of the domain lexicon pass (streams, matching, concept insertion) by the
// number of lexicon entries and the number of tokens in the document. The counter x_plain is
// the pass's time over that of a plain walk of the same transducer at the same token starts
// (WordLookup's text form over a prebuilt stream), measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/language/core/lexicon_facade.h"
#include "runtime/language/core/tests/entity_lexicon.h"
#include "runtime/language/lexicon_lookup.h"

namespace {

using jov::norvik::testing::EntityEntry;
using jov::norvik::testing::TestDocument;

std::string word(std::mt19937& random) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vi",
                                           "bo", "du", "fa", "ge", "hi", "jo", "pu", "ze"};
  std::string w;
  const int syllables = 2 + static_cast<int>(random() % 3);
  for (int i = 0; i < syllables; ++i) w += kSyllables[random() % 16];
  if (random() % 4 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Names of one to three words, distinct.
const std::vector<std::string>& names(size_t count) {
  static std::map<size_t, std::vector<std::string>> cache;
  std::vector<std::string>& out = cache[count];
  if (!out.empty()) return out;
  std::mt19937 random(7);
  std::set<std::string> seen;
  while (out.size() < count) {
    std::string name = word(random);
    for (int extra = static_cast<int>(random() % 3); extra > 0; --extra) {
      name += " " + word(random);
    }
    if (seen.insert(name).second) out.push_back(name);
  }
  return out;
}

std::shared_ptr<jov::norvik::core::LexiconFacade> lexicon(size_t entries) {
  static std::map<size_t, std::shared_ptr<jov::norvik::core::LexiconFacade>> cache;
  auto& facade = cache[entries];
  if (facade) return facade;
  std::vector<EntityEntry> list;
  for (size_t i = 0; i < entries; ++i) {
    list.push_back({names(entries)[i], "Entity", "id=" + std::to_string(i)});
  }
  facade = std::make_shared<jov::norvik::core::LexiconFacade>(
      jov::norvik::testing::entity_network(list), "bench", "input=literal");
  return facade;
}

// About one token in five starts a name of the lexicon; the others are random words, many
// sharing the names' syllables.
std::string text(size_t entries, size_t tokens) {
  std::mt19937 random(11);
  std::string out;
  size_t count = 0;
  while (count < tokens) {
    std::string piece = random() % 5 == 0 ? names(entries)[random() % entries] : word(random);
    count += 1 + static_cast<size_t>(std::count(piece.begin(), piece.end(), ' '));
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// The plain walk: WordLookup's text form at every token start of the literal stream.
double plain_walk_seconds(const jov::norvik::annotation_stream_info& stream,
                          const jov::tlex::WordLookup& lookup, size_t& matches) {
  const auto start = std::chrono::steady_clock::now();
  const char* text = stream.buffer.data();
  const char* end = text + stream.buffer.size();
  for (const auto& [offset, position] : stream.token_begins) {
    matches += lookup.up(text + position, end, jov::tlex::WordLookup::end_on_space()).size();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LexiconPass(benchmark::State& state) {
  const size_t entries = static_cast<size_t>(state.range(0));
  const size_t tokens = static_cast<size_t>(state.range(1));
  auto facade = lexicon(entries);
  const std::string input = text(entries, tokens);
  auto domain = std::make_shared<jov::norvik::DomainFacade>("bench");
  domain->sqlite_filename = "bench.dom";
  domain->lexicons[jov::text_stream_type::literal] = facade;
  size_t token_count = 0;
  size_t concepts = 0;
  double pass_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<TestDocument>(std::vector<std::string>{input});
    doc->bb.domains = {{"bench", domain}};
    token_count = doc->tokens.size();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(jov::norvik::all_domains_lexicon_lookup(doc->bb));
    pass_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    concepts = 0;
    for (auto* a : doc->sentence_list[0]->collection) {
      concepts += a->kind == jov::norvik::Annotation::kConcept ? 1 : 0;
    }
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * token_count));
  state.counters["concepts"] = static_cast<double>(concepts - 1);

  // The plain walk over the same tokens, best of a few runs.
  TestDocument doc({input});
  const auto stream = jov::norvik::get_annotation_buffer(*doc.bb.document,
                                                         jov::text_stream_type::literal);
  size_t matches = 0;
  double plain = 1e30;
  for (int run = 0; run < 5; ++run) {
    plain = std::min(plain, plain_walk_seconds(stream, *facade->lookup, matches));
  }
  benchmark::DoNotOptimize(matches);
  state.counters["plain_tokens_per_s"] = static_cast<double>(token_count) / plain;
  if (state.iterations() > 0) {
    state.counters["x_plain"] = pass_seconds / static_cast<double>(state.iterations()) / plain;
  }
}

BENCHMARK(BM_LexiconPass)
    ->ArgsProduct({{1000, 10000, 100000}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
