// Tagged tokens per second of the HMM tagger and the postagger disambiguation, by readings per
// token. Each iteration restores the readings first; BM_RestoreOnly is that restoring alone, the
// floor to subtract or divide by.
#include <benchmark/benchmark.h>

#include <list>
#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/morph_chain.h"
#include "format/pos_table.h"
#include "runtime/language/hmm_tagger.h"
#include "runtime/language/pos_disambiguation.h"

namespace {

using jov::norvik::MorphData;
using jov::norvik::testing::TestDocument;
using jov::language::pos_table::id;

// Fixture hands these tags out with r % 8 and model() has an entry for each, so the modulus must
// stay equal to the array's length. With 2 readings a token gets Nn and Vb; with 8 it gets each
// tag once.
const char* const kTags[] = {"Nn", "Vb", "Adj", "Adv", "Prep", "Det", "Pron", "Num"};
constexpr int kTokens = 1000;

struct Fixture {
  explicit Fixture(int readings) : doc({text()}) {
    for (auto* token : doc.tokens) {
      for (int r = 0; r < readings; ++r) token->add(kTags[r % 8], "stem", 0);
      // Saved in the order of doc.tokens: restore() pairs tokens and snapshots by index, so the
      // token list must keep its order and length after construction.
      saved.push_back(token->readings);
    }
  }
  static std::string text() {
    std::string t;
    // The number wraps at 50, so w0 to w49 each occur 20 times in the 1000 tokens.
    for (int i = 0; i < kTokens; ++i) t += (i ? " w" : "w") + std::to_string(i % 50);
    return t;
  }
  void restore() {
    for (std::size_t i = 0; i < doc.tokens.size(); ++i) doc.tokens[i]->readings = saved[i];
  }
  TestDocument doc;
  std::vector<jov::norvik::Readings> saved;
};

// Gives every tag the same start and transition weight, so the model itself favours none. The
// loops cover all 64 ordered pairs, a tag followed by itself included.
jov::norvik::core::hmm::Resource model() {
  jov::norvik::core::hmm::Resource r;
  for (const char* from : kTags) {
    r.start[id(from)] = 0.1f;
    r.emission[std::string("dummy^^") + from] = 0.01f;
    for (const char* to : kTags) {
      r.transition[jov::norvik::core::hmm::make_transition_id(id(from), id(to))] = 0.1f;
    }
  }
  return r;
}

void BM_RestoreOnly(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) f.restore();
  state.SetItemsProcessed(state.iterations() * kTokens);
}

void BM_HmmTagger(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  f.doc.bb.language_module = f.doc.bb.analyzer->language_module;
  f.doc.bb.language_module->data->hmm = model();
  for (auto _ : state) {
    f.restore();
    jov::norvik::core::hmm::execute(f.doc.bb);
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
}

void BM_Disambiguation(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  // Nouns weigh 2, a noun before an adjective 3.
  using jov::tlex::testing::ArcSpec;
  // States 0 to 2 read "Nn" and emit #2, and state 2 accepts: weight 2. Going on through "+p1" and
  // "Adj" to state 6 adds #1, hence 3.
  const std::vector<ArcSpec> arcs = {{0, 1, "N", "eps"}, {1, 2, "n", "#2"}, {2, 3, "+p1", "#1"},
                                     {3, 4, "A", "eps"}, {4, 5, "d", "eps"}, {5, 6, "j", "eps"}};
  jov::norvik::core::MorphData data;
  data.postagger = jov::tlex::testing::tlex_from_arcs(7, arcs, {2, 6});
  auto* sentence = f.doc.sentence_list[0];
  for (auto _ : state) {
    f.restore();
    // Built anew for each iteration, so the engine's set-up counts in the measured time.
    jov::norvik::disambiguation::Engine engine(data);
    engine.reset(&sentence->collection);
    for (auto at = sentence->collection.begin(); at != sentence->collection.end(); ++at) {
      if ((*at)->kind != jov::norvik::Annotation::kToken) continue;
      // Each token is disambiguated and pruned before the loop moves to the next one.
      engine(at);
      engine.remove_irrelevant(at);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
}

BENCHMARK(BM_RestoreOnly)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_HmmTagger)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_Disambiguation)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
