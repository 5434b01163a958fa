// Building the text streams of a generated document of about 1 MB of input, one benchmark per
// view; throughput is given in input bytes per second.
#include <benchmark/benchmark.h>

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

// Sentences of words with and without readings, compounds, accented words, a hyphen token and
// a concept with a canonical form per sentence; returns the input size in bytes.
std::size_t generate_document(AnnotationCollection& document, std::size_t target_bytes) {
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

void BM_TextStream(benchmark::State& state) {
  static AnnotationCollection* document = new AnnotationCollection;
  static const std::size_t bytes = generate_document(*document, 1 << 20);
  const auto type = static_cast<jov::text_stream_type>(state.range(0));
  state.SetLabel(jov::get_stream_name(type));
  for (auto _ : state) {
    jov::norvik::annotation_stream_info info = jov::norvik::get_annotation_buffer(*document, type);
    benchmark::DoNotOptimize(info.buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TextStream)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
