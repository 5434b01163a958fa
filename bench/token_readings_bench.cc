// Reading lookup result texts into token readings, against the plainest reader (split every
// text into a vector of strings, then copy the pieces into a reading). Compare the items/s
// of BM_ImportResults with those of BM_SplitAndCopy of the same mix.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/document/token_readings.h"
#include "util/string_utils.h"

namespace {

using jov::norvik::MorphData;
using jov::norvik::Token;

// Results as lexicons answer: stems with a POS and zero to three attributes; with
// `compounds`, every fifth one a compound of two or three parts.
std::vector<std::string> results(bool compounds) {
  static const char* const kPos[] = {"Nn-Sg", "V-Pres-3-Sg", "Adj", "Prep", "Det-Def", "Xy"};
  static const char* const kAttributes[] = {"Sg", "Pl", "Masc", "Fem", "Nom", "Acc", "Pres"};
  std::mt19937 random(7);
  auto stem = [&] { return std::string("stem") + std::to_string(random() % 1000); };
  auto plain = [&] {
    std::string text = stem() + "+" + kPos[random() % 6];
    for (unsigned i = random() % 4; i > 0; --i)
      text += std::string("+") + kAttributes[random() % 7];
    return text;
  };
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) {
    if (compounds && i % 5 == 0) {
      std::string text = "#+compound#";
      for (unsigned parts = 2 + random() % 2; parts > 0; --parts) {
        text += plain() + (parts > 1 ? "#" : "");
      }
      out.push_back(text);
    } else {
      out.push_back(plain());
    }
  }
  return out;
}

void BM_ImportResults(benchmark::State& state) {
  const std::vector<std::string> texts = results(state.range(0) != 0);
  Token token(0, 4, "word");
  for (auto _ : state) {
    token.readings.clear();
    for (const std::string& text : texts)
      jov::norvik::import_result_in_token_obj(&token, text, 0.5);
    benchmark::DoNotOptimize(token.readings.back().pos_id);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ImportResults)->Arg(0)->Arg(1);

// Plain results only: the plainest reader does not know compounds.
void BM_SplitAndCopy(benchmark::State& state) {
  const std::vector<std::string> texts = results(false);
  Token token(0, 4, "word");
  for (auto _ : state) {
    token.readings.clear();
    for (const std::string& text : texts) {
      const std::vector<std::string> pieces = jov::string::split_vector(text, '+', false);
      if (pieces.size() < 2) continue;
      MorphData& reading = token.add(pieces[1], pieces[0], 0.5);
      reading.morpho_syntax.assign(pieces.begin() + 2, pieces.end());
    }
    benchmark::DoNotOptimize(token.readings.back().pos_id);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_SplitAndCopy);

}  // namespace

BENCHMARK_MAIN();
