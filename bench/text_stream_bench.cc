// Building the text streams of a generated document of about 1 MB of input, one benchmark per
// view, against the flat-vector pass of the literal view; throughput is given in input bytes
// per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/text_streams.h"
#include "util/options.h"

namespace {

using jov::norvik::AnnotationCollection;

struct Word {
  const char* literal;
  const char* stem;  // nullptr: no reading
  const char* pos;
  std::vector<const char*> components;
};

struct FlatToken {
  int32_t begin;
  int32_t end;
  const char* literal;
};

// Sentences of words with and without readings, compounds, accented words, a hyphen token and
// a concept with a canonical form per sentence; returns the input size in bytes. The tokens
// also go to `flat`, in order.
std::size_t generate_document(AnnotationCollection& document, std::size_t target_bytes,
                              std::vector<FlatToken>& flat) {
  static const std::vector<Word> kWords = {
      {"The", "the", "Det", {}},
      {"houses", "house", "Nn-Pl", {}},
      {"Haustür", "haustür", "Nn-Sg", {"Haus", "Tür"}},
      {"went", "go", "V-Past", {}},
      {"Éclair", "éclair", "Nn-Sg", {}},
      {"-", "-", "Punct", {}},
      {"Zorblax", nullptr, nullptr, {}},
      {"Paris", "Paris", "Prop-Std", {}},
      {"bookcase", "bookcase", "Nn-Sg", {"book", "case"}},
      {",", ",", "Punct-Comma", {}},
  };
  std::mt19937 random(7);
  int32_t offset = 0;
  while (static_cast<std::size_t>(offset) < target_bytes) {
    auto* sentence = new jov::norvik::Sentence(offset, offset);
    document.push_back(sentence);
    AnnotationCollection& list = sentence->collection;
    const int length = 8 + static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) {
      const Word& word = kWords[random() % kWords.size()];
      const int32_t end = offset + static_cast<int32_t>(std::string(word.literal).size());
      if (i == 0) {
        jov::norvik::Attributes canonical;
        canonical.add("canonical", word.literal);
        list.push_back(new jov::norvik::Concept(offset, end, "C", canonical));
      }
      auto* token = new jov::norvik::Token(offset, end, word.literal);
      flat.push_back({offset, end, word.literal});
      if (word.stem != nullptr) {
        jov::norvik::MorphData& reading = token->add(word.pos, word.stem, 1);
        for (const char* part : word.components) reading.components.emplace_back("Nn", part, 1);
      }
      list.push_back(token);
      offset = end + 1;
    }
    list.push_back(new jov::norvik::EndOfStream(offset));
    sentence->end = offset;
  }
  return static_cast<std::size_t>(offset);
}

struct Document {
  Document() { bytes = generate_document(annotations, 1 << 20, flat); }
  AnnotationCollection annotations;
  std::vector<FlatToken> flat;
  std::size_t bytes = 0;
};

const Document& document() {
  static const Document* built = new Document;
  return *built;
}

double& flat_nanoseconds() {
  static double nanoseconds = 0;
  return nanoseconds;
}

// The plainest form of the literal view: the token texts appended to one byte vector, the
// offset tables as flat vectors of pairs.
void BM_FlatVectorPass(benchmark::State& state) {
  const std::vector<FlatToken>& tokens = document().flat;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<char> buffer;
    std::vector<std::pair<int32_t, uint64_t>> begins;
    std::vector<std::pair<uint64_t, int32_t>> ends;
    for (const FlatToken& token : tokens) {
      begins.emplace_back(token.begin, buffer.size());
      buffer.insert(buffer.end(), token.literal, token.literal + std::strlen(token.literal));
      ends.emplace_back(buffer.size(), token.end);
      buffer.push_back(' ');
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(begins.data());
    benchmark::DoNotOptimize(ends.data());
  }
  flat_nanoseconds() = std::chrono::duration<double, std::nano>(
                           std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().bytes));
}
BENCHMARK(BM_FlatVectorPass)->Unit(benchmark::kMillisecond);

void BM_TextStream(benchmark::State& state) {
  const Document& doc = document();
  const auto type = static_cast<jov::text_stream_type>(state.range(0));
  state.SetLabel(jov::get_stream_name(type));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    jov::norvik::annotation_stream_info info = jov::norvik::get_annotation_buffer(doc.annotations, type);
    benchmark::DoNotOptimize(info.buffer.data());
  }
  const double nanoseconds = std::chrono::duration<double, std::nano>(
                                 std::chrono::steady_clock::now() - start).count() /
                             static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.bytes));
  // Times the flat-vector pass of the literal view.
  if (flat_nanoseconds() > 0) state.counters["x_flat"] = nanoseconds / flat_nanoseconds();
}
BENCHMARK(BM_TextStream)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
