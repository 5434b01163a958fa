// Building the text streams of a generated document of about 1 MB of input, one benchmark per
// view, each against a flat pass that does the same view's work; throughput is given in input
// bytes per second.
//
// The flat passes read the same annotations from one vector of plain records in list order
// instead of the annotation list (tokens and concepts; each view skips the kind it does not
// take), append to one byte vector and keep the offset tables as vectors of pairs:
//   0 literal: every literal as one item (begin entry, text, end entry, space).
//   1 stem: tokens without readings give literal and space only; others the first reading's
//     stem as one item, or, for "tag" tokens, one begin entry and then one item per component.
//   2 normalized_literal: as 0 without the "-" and "_" tokens, each code point lowered and
//     normalised through a table worked out before timing (one string per BMP code point).
//   3 normalized_stem: as 1 without the "-" and "_" tokens, converted as in 2.
//   4 component: tokens without readings give their converted literal and a space; others one
//     item per component stem, or the stem when there are none; lowered through a table.
//   5 head: as 4, but one item with the last component's stem (or the stem).
//   6 canonical: one item per concept that has a "canonical" attribute (found by binary search
//     in its sorted attributes), with that text.
// Before timing, every flat pass is checked to give its view's buffer and tables.
// x_flat is a view's time over its flat pass's time in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/text_streams.h"
#include "util/case_mapping.h"
#include "util/options.h"
#include "util/utf8.h"

namespace {

using jov::norvik::AnnotationCollection;

constexpr int kViews = 7;

struct Word {
  const char* literal;
  const char* stem;  // nullptr: no reading
  const char* pos;
  std::vector<const char*> components;
  bool tag = false;
};

// One annotation of the document as a plain record: a token, or a concept with its attributes
// sorted by key as a concept keeps them.
struct FlatRecord {
  bool is_concept;
  int32_t begin;
  int32_t end;
  std::string literal;
  bool has_reading;
  std::string stem;
  std::vector<std::string> components;
  bool tag;
  std::vector<std::pair<std::string, std::string>> attributes;
};

struct Document {
  Document();
  AnnotationCollection annotations;
  std::vector<FlatRecord> records;  // tokens and concepts in list order
  std::size_t bytes = 0;
};

// Sentences of words with and without readings, compounds, a "tag" token, accented, Cyrillic
// and CJK words, a hyphen token and a concept with a canonical form per sentence, about 1 MB of
// input. The same tokens and concepts also go to the flat records, in list order.
Document::Document() {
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
      {"#IceCream", "icecream", "Nn", {"Ice", "Cream"}, true},
      {"Москва", "Москва", "Prop-Std", {}},
      {"東京", "東京", "Prop-Std", {}},
  };
  std::mt19937 random(7);
  int32_t offset = 0;
  while (offset < (1 << 20)) {
    auto* sentence = new jov::norvik::Sentence(offset, offset);
    annotations.push_back(sentence);
    AnnotationCollection& list = sentence->collection;
    const int length = 8 + static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) {
      const Word& word = kWords[random() % kWords.size()];
      const std::string literal = word.literal;
      const int32_t end = offset + static_cast<int32_t>(literal.size());
      if (i == 0) {
        jov::norvik::Attributes canonical;
        canonical.add("canonical", literal);
        list.push_back(new jov::norvik::Concept(offset, end, "C", canonical));
        records.push_back({true, offset, end, "", false, "", {}, false, {{"canonical", literal}}});
      }
      auto* token = new jov::norvik::Token(offset, end, literal);
      FlatRecord flat{false, offset, end, literal, word.stem != nullptr, "", {}, word.tag, {}};
      if (word.stem != nullptr) {
        jov::norvik::MorphData& reading = token->add(word.pos, word.stem, 1);
        flat.stem = word.stem;
        for (const char* part : word.components) {
          reading.components.emplace_back("Nn", part, 1);
          flat.components.emplace_back(part);
        }
      }
      if (word.tag) token->token_flags.set(jov::norvik::token_flag::tag);
      list.push_back(token);
      records.push_back(std::move(flat));
      offset = end + 1;
    }
    list.push_back(new jov::norvik::EndOfStream(offset));
    sentence->end = offset;
  }
  bytes = static_cast<std::size_t>(offset);
}

const Document& document() {
  static const Document* built = new Document;
  return *built;
}

// The UTF-8 text of every BMP code point under a converter, as push_string writes it.
template <class Converter>
const std::vector<std::string>& conversion_table() {
  static const std::vector<std::string>* table = [] {
    auto* t = new std::vector<std::string>(0x10000);
    for (unsigned int c = 0; c < t->size(); ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      for (unsigned int converted : Converter::convert(c)) {
        if (c < 0x7F) {
          (*t)[c].push_back(static_cast<char>(converted));
        } else {
          (*t)[c] += jov::string::from_uint(converted);
        }
      }
    }
    return t;
  }();
  return *table;
}

struct FlatStream {
  std::vector<char> buffer;
  std::vector<std::pair<int32_t, uint64_t>> begins;
  std::vector<std::pair<uint64_t, int32_t>> ends;

  // `table` null: bytes copied unchanged.
  void append(const std::string& text, const std::vector<std::string>* table) {
    if (table == nullptr) {
      buffer.insert(buffer.end(), text.begin(), text.end());
      return;
    }
    const char* it = text.data();
    const char* const end = it + text.size();
    while (it != end) {
      unsigned int c = static_cast<unsigned char>(*it);
      if (c < 0x80) {
        ++it;
      } else {
        c = jov::string::unicode::next(it, end);
      }
      const std::string& converted = (*table)[c];
      buffer.insert(buffer.end(), converted.begin(), converted.end());
    }
  }
  void item(int32_t begin, int32_t end, const std::string& text,
            const std::vector<std::string>* table) {
    begins.emplace_back(begin, buffer.size());
    append(text, table);
    ends.emplace_back(buffer.size(), end);
    buffer.push_back(' ');
  }
  void unmapped(const std::string& text, const std::vector<std::string>* table) {
    append(text, table);
    buffer.push_back(' ');
  }
};

bool dropped(const FlatRecord& token) { return token.literal == "-" || token.literal == "_"; }

void flat_pass(const Document& doc, int view, FlatStream& out) {
  const std::vector<std::string>* normal =
      &conversion_table<jov::string::NormalizeToLowerCharTraits>();
  const std::vector<std::string>* lower = &conversion_table<jov::string::ToLowerCharTraits>();
  switch (view) {
    case 0:
    case 2: {
      const std::vector<std::string>* table = view == 0 ? nullptr : normal;
      for (const FlatRecord& token : doc.records) {
        if (token.is_concept) continue;
        if (view == 2 && dropped(token)) continue;
        out.item(token.begin, token.end, token.literal, table);
      }
      break;
    }
    case 1:
    case 3: {
      const std::vector<std::string>* table = view == 1 ? nullptr : normal;
      for (const FlatRecord& token : doc.records) {
        if (token.is_concept) continue;
        if (view == 3 && dropped(token)) continue;
        if (!token.has_reading) {
          out.unmapped(token.literal, table);
        } else if (!token.tag) {
          out.item(token.begin, token.end, token.stem, table);
        } else {
          out.begins.emplace_back(token.begin, out.buffer.size());
          for (const std::string& part : token.components) {
            out.item(token.begin, token.end, part, table);
          }
        }
      }
      break;
    }
    case 4:
    case 5:
      for (const FlatRecord& token : doc.records) {
        if (token.is_concept) continue;
        if (!token.has_reading) {
          out.unmapped(token.literal, lower);
        } else if (token.components.empty()) {
          out.item(token.begin, token.end, token.stem, lower);
        } else if (view == 5) {
          out.item(token.begin, token.end, token.components.back(), lower);
        } else {
          for (const std::string& part : token.components) {
            out.item(token.begin, token.end, part, lower);
          }
        }
      }
      break;
    case 6:
      for (const FlatRecord& c : doc.records) {
        if (!c.is_concept) continue;
        auto canonical = std::lower_bound(
            c.attributes.begin(), c.attributes.end(), std::string("canonical"),
            [](const auto& pair, const std::string& key) { return pair.first < key; });
        if (canonical == c.attributes.end() || canonical->first != "canonical") continue;
        out.item(c.begin, c.end, canonical->second, nullptr);
      }
      break;
  }
}

std::array<double, kViews>& flat_nanoseconds() {
  static std::array<double, kViews> nanoseconds{};
  return nanoseconds;
}

// Runs `body` once per iteration and gives the mean time of one iteration.
template <class Body>
double timed(benchmark::State& state, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().bytes));
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         static_cast<double>(state.iterations());
}

void BM_FlatPass(benchmark::State& state) {
  const Document& doc = document();
  const int view = static_cast<int>(state.range(0));
  state.SetLabel(jov::get_stream_name(static_cast<jov::text_stream_type>(view)));
  flat_nanoseconds()[view] = timed(state, [&] {
    FlatStream out;
    flat_pass(doc, view, out);
    benchmark::DoNotOptimize(out.buffer.data());
    benchmark::DoNotOptimize(out.begins.data());
    benchmark::DoNotOptimize(out.ends.data());
  });
}
BENCHMARK(BM_FlatPass)->DenseRange(0, kViews - 1)->Unit(benchmark::kMillisecond);

void BM_TextStream(benchmark::State& state) {
  const Document& doc = document();
  const int view = static_cast<int>(state.range(0));
  const auto type = static_cast<jov::text_stream_type>(view);
  state.SetLabel(jov::get_stream_name(type));
  const double nanoseconds = timed(state, [&] {
    jov::norvik::annotation_stream_info info =
        jov::norvik::get_annotation_buffer(doc.annotations, type);
    benchmark::DoNotOptimize(info.buffer.data());
  });
  if (flat_nanoseconds()[view] > 0) {
    state.counters["x_flat"] = nanoseconds / flat_nanoseconds()[view];
  }
}
BENCHMARK(BM_TextStream)->DenseRange(0, kViews - 1)->Unit(benchmark::kMillisecond);

// True when the flat pass of every view gives the view's buffer and tables.
bool flat_passes_agree() {
  const Document& doc = document();
  bool agree = true;
  for (int view = 0; view < kViews; ++view) {
    const auto type = static_cast<jov::text_stream_type>(view);
    const jov::norvik::annotation_stream_info info =
        jov::norvik::get_annotation_buffer(doc.annotations, type);
    FlatStream flat;
    flat_pass(doc, view, flat);
    auto same_entry = [](const auto& a, const auto& b) {
      return a.first == b.first && a.second == b.second;
    };
    const bool same = flat.buffer == info.buffer &&
                      std::equal(flat.begins.begin(), flat.begins.end(),
                                 info.token_begins.begin(), info.token_begins.end(), same_entry) &&
                      std::equal(flat.ends.begin(), flat.ends.end(), info.token_ends.begin(),
                                 info.token_ends.end(), same_entry);
    if (!same) {
      std::fprintf(stderr, "The flat pass of %s differs from the view\n",
                   jov::get_stream_name(type).c_str());
      agree = false;
    }
  }
  return agree;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process: otherwise every large vector comes fresh from the kernel
  // and the page faults, not the work, set the flat passes' times.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  if (!flat_passes_agree()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
