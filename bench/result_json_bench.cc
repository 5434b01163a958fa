// Printing a document as the result JSON, for documents of 1k and 10k tokens with 0, 10 and
// 50 % of the tokens under a concept, against the JSON library's dump() of a tree holding the
// same arrays (built before timing starts). Throughput is in bytes of JSON written per second;
// vs_dump is the printer's throughput over dump()'s in the same run (the target is >= 1).
//
// Each token has one reading (stem, part of speech, one attribute) and every third one a
// property; each concept is imported, covers one token and has one attribute. Sentences hold
// 20 tokens each. Before timing, the printer's text is checked to parse to the tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/result_json.h"
#include "util/options.h"

namespace {

namespace norvik = jov::norvik;
using nlohmann::json;

struct Document {
  Document(int tokens, int percent);
  std::string text;
  std::unique_ptr<norvik::Blackboard> bb;
  json tree;
};

Document::Document(int tokens, int percent) {
  static const char* const kWords[] = {"Oslo", "is", "the", "capital", "of", "Norway", "and",
                                       "its", "largest", "city", "caf\xC3\xA9", "\"quoted\""};
  static const char* const kTags[] = {"Prop", "V", "Det", "N", "Prep", "Prop", "Conj",
                                      "Pron", "A", "N", "N", "Punct"};
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int i = 0; i < tokens; ++i) {
    if (i > 0) text += ' ';
    const std::string word = kWords[i % 12];
    spans.emplace_back(static_cast<int32_t>(text.size()),
                       static_cast<int32_t>(text.size() + word.size()));
    text += word;
  }
  auto analyzer = std::make_shared<norvik::AnalyzerBase>(
      nullptr, nullptr, std::make_shared<jov::Options>("{}"));
  bb = std::make_unique<norvik::Blackboard>(analyzer, std::make_shared<jov::Options>("{}"));
  bb->language = "english";
  bb->input_text = text.data();
  bb->input_length = text.size();
  tree = {{"language", "english"}, {"sentences", json::array()}};
  for (int first = 0; first < tokens; first += 20) {
    const int last = std::min(first + 20, tokens) - 1;
    auto* sentence = new norvik::Sentence(spans[first].first, spans[last].second);
    bb->document->push_back(sentence);
    json items = json::array();
    for (int i = first; i <= last; ++i) {
      const auto [begin, end] = spans[i];
      // Spread the concepts evenly: token i has one when the running share grows past a step.
      if ((i + 1) * percent / 100 != i * percent / 100) {
        auto* c = new norvik::Concept(begin, end, "Place", norvik::Attributes());
        c->flags.set(norvik::concept_flag::import);
        c->add("kind", "city", norvik::own_only);
        sentence->collection.push_back(c);
        items.push_back(
            {2, begin, end, "Place", json::object({{"kind", json::array({"city"})}})});
      }
      auto* t = new norvik::Token(begin, end, kWords[i % 12]);
      norvik::MorphData& reading = t->add(kTags[i % 12], kWords[i % 12], 0);
      reading.morpho_syntax.push_back("Sg");
      json properties = json::array();
      if (i % 3 == 0) {
        t->properties.insert("cap");
        properties.push_back("cap");
      }
      sentence->collection.push_back(t);
      items.push_back({3, begin, end, t->literal, properties,
                       json::array({json::array({t->literal, kTags[i % 12], "Sg"})})});
    }
    sentence->collection.push_back(new norvik::EndOfStream(sentence->end));
    tree["sentences"].push_back({1, sentence->begin, sentence->end, std::move(items)});
  }
}

Document& document(int tokens, int percent) {
  static std::map<std::pair<int, int>, std::unique_ptr<Document>> documents;
  auto& slot = documents[{tokens, percent}];
  if (!slot) {
    slot = std::make_unique<Document>(tokens, percent);
    std::ostringstream os;
    norvik::stream_json_api_format(*slot->bb, os);
    if (json::parse(os.str()) != slot->tree) {
      std::fprintf(stderr, "the printed document differs from the tree\n");
      std::abort();
    }
  }
  return *slot;
}

// Mean time of one dump() per document.
std::map<std::pair<int, int>, double>& dump_nanoseconds() {
  static std::map<std::pair<int, int>, double> nanoseconds;
  return nanoseconds;
}

template <class Body>
double timed(benchmark::State& state, Body body) {
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) bytes = body();
  const double nanoseconds =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  return nanoseconds;
}

void BM_TreeDump(benchmark::State& state) {
  const std::pair<int, int> key(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Document& doc = document(key.first, key.second);
  dump_nanoseconds()[key] = timed(state, [&] {
    std::string text = doc.tree.dump();
    benchmark::DoNotOptimize(text.data());
    return text.size();
  });
}

void BM_ResultJson(benchmark::State& state) {
  const std::pair<int, int> key(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Document& doc = document(key.first, key.second);
  const double nanoseconds = timed(state, [&] {
    std::ostringstream os;
    norvik::stream_json_api_format(*doc.bb, os);
    const std::string text = os.str();
    benchmark::DoNotOptimize(text.data());
    return text.size();
  });
  // The printer writes a few blanks more than dump(), so bytes per second are compared as
  // time for the same document.
  auto dump = dump_nanoseconds().find(key);
  if (dump != dump_nanoseconds().end() && nanoseconds > 0) {
    state.counters["vs_dump"] = dump->second / nanoseconds;
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int tokens : {1000, 10000}) {
    for (int percent : {0, 10, 50}) b->Args({tokens, percent});
  }
}

BENCHMARK(BM_TreeDump)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResultJson)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
