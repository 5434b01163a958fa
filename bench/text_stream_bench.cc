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
#include <string_view>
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
// input. Made in the order the engine makes a document, since where the allocator puts the
// annotations decides much of the cost of walking them: the tokens as a tokenizer gives them,
// then their readings (the lexicon pass), then the concepts (the domains), each linked before
// its sentence's first token. The same tokens and concepts also go to the flat records, in list
// order.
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
  std::vector<std::pair<jov::norvik::Token*, const Word*>> tokens;
  std::vector<jov::norvik::Sentence*> sentences;
  int32_t offset = 0;
  while (offset < (1 << 20)) {
    auto* sentence = new jov::norvik::Sentence(offset, offset);
    annotations.push_back(sentence);
    sentences.push_back(sentence);
    AnnotationCollection& list = sentence->collection;
    const int length = 8 + static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) {
      const Word& word = kWords[random() % kWords.size()];
      const std::string literal = word.literal;
      const int32_t end = offset + static_cast<int32_t>(literal.size());
      if (i == 0) {
        records.push_back({true, offset, end, "", false, "", {}, false, {{"canonical", literal}}});
      }
      auto* token = new jov::norvik::Token(offset, end, literal);
      if (word.tag) token->token_flags.set(jov::norvik::token_flag::tag);
      list.push_back(token);
      tokens.emplace_back(token, &word);
      FlatRecord flat{false, offset, end, literal, word.stem != nullptr, "", {}, word.tag, {}};
      if (word.stem != nullptr) {
        flat.stem = word.stem;
        for (const char* part : word.components) flat.components.emplace_back(part);
      }
      records.push_back(std::move(flat));
      offset = end + 1;
    }
    list.push_back(new jov::norvik::EndOfStream(offset));
    sentence->end = offset;
  }
  for (const auto& [token, word] : tokens) {
    if (word->stem == nullptr) continue;
    jov::norvik::MorphData& reading = token->add(word->pos, word->stem, 1);
    for (const char* part : word->components) reading.components.emplace_back("Nn", part, 1);
  }
  for (jov::norvik::Sentence* sentence : sentences) {
    jov::norvik::Annotation* first = sentence->collection.front();
    jov::norvik::Attributes canonical;
    canonical.add("canonical", static_cast<jov::norvik::Token*>(first)->literal);
    sentence->collection.insert(
        first, new jov::norvik::Concept(first->begin, first->end, "C", canonical));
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
  void append(std::string_view text, const std::vector<std::string>* table) {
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
  void item(int32_t begin, int32_t end, std::string_view text,
            const std::vector<std::string>* table) {
    begins.emplace_back(begin, buffer.size());
    append(text, table);
    ends.emplace_back(buffer.size(), end);
    buffer.push_back(' ');
  }
  void unmapped(std::string_view text, const std::vector<std::string>* table) {
    append(text, table);
    buffer.push_back(' ');
  }
};

// The fields a pass reads, from a record or from the annotation itself.
const std::string& literal_of(const FlatRecord& r) { return r.literal; }
const jov::norvik::CompactString& literal_of(const jov::norvik::Token& t) { return t.literal; }
bool has_reading(const FlatRecord& r) { return r.has_reading; }
bool has_reading(const jov::norvik::Token& t) { return !t.readings.empty(); }
const std::string& stem_of(const FlatRecord& r) { return r.stem; }
const jov::norvik::CompactString& stem_of(const jov::norvik::Token& t) {
  return t.readings.front().stem;
}
const std::vector<std::string>& parts_of(const FlatRecord& r) { return r.components; }
const auto& parts_of(const jov::norvik::Token& t) {
  return t.readings.front().components;
}
const std::string& part_stem(const std::string& part) { return part; }
const jov::norvik::CompactString& part_stem(const jov::norvik::MorphData& part) {
  return part.stem;
}
bool is_tag(const FlatRecord& r) { return r.tag; }
bool is_tag(const jov::norvik::Token& t) { return t.token_flags.test(jov::norvik::token_flag::tag); }
const std::string* canonical_of(const FlatRecord& c) {
  auto it = std::lower_bound(
      c.attributes.begin(), c.attributes.end(), std::string("canonical"),
      [](const auto& pair, const std::string& key) { return pair.first < key; });
  return it == c.attributes.end() || it->first != "canonical" ? nullptr : &it->second;
}
const std::string* canonical_of(const jov::norvik::Concept& c) {
  return c.find_attribute("canonical");
}

// One view's work on one token or concept.
class FlatPass {
 public:
  FlatPass(int view, FlatStream& out)
      : view_(view),
        out_(out),
        table_(view == 0 || view == 1 || view == 6 ? nullptr
               : view <= 3 ? &conversion_table<jov::string::NormalizeToLowerCharTraits>()
                           : &conversion_table<jov::string::ToLowerCharTraits>()) {}

  template <class T>
  void token(const T& t) {
    if (view_ == 6) return;
    const auto& literal = literal_of(t);
    if ((view_ == 2 || view_ == 3) && (literal == "-" || literal == "_")) return;
    if (view_ == 0 || view_ == 2) {
      out_.item(t.begin, t.end, literal, table_);
    } else if (!has_reading(t)) {
      out_.unmapped(literal, table_);
    } else if (view_ == 1 || view_ == 3) {
      if (!is_tag(t)) {
        out_.item(t.begin, t.end, stem_of(t), table_);
        return;
      }
      out_.begins.emplace_back(t.begin, out_.buffer.size());
      for (const auto& part : parts_of(t)) out_.item(t.begin, t.end, part_stem(part), table_);
    } else if (parts_of(t).empty()) {
      out_.item(t.begin, t.end, stem_of(t), table_);
    } else if (view_ == 5) {
      out_.item(t.begin, t.end, part_stem(parts_of(t).back()), table_);
    } else {
      for (const auto& part : parts_of(t)) out_.item(t.begin, t.end, part_stem(part), table_);
    }
  }

  template <class C>
  void concept(const C& c) {
    if (view_ != 6) return;
    if (const std::string* canonical = canonical_of(c)) {
      out_.item(c.begin, c.end, *canonical, nullptr);
    }
  }

 private:
  const int view_;
  FlatStream& out_;
  const std::vector<std::string>* const table_;
};

// The annotation list in order, sentences entered, by a plain loop.
template <class Visit>
void walk_list(const AnnotationCollection& list, Visit& visit) {
  for (const jov::norvik::Annotation* a = list.front(); a != nullptr; a = a->next) {
    switch (a->kind) {
      case jov::norvik::Annotation::kSentence:
        walk_list(static_cast<const jov::norvik::Sentence*>(a)->collection, visit);
        break;
      case jov::norvik::Annotation::kToken:
        visit.token(*static_cast<const jov::norvik::Token*>(a));
        break;
      case jov::norvik::Annotation::kConcept:
        visit.concept(*static_cast<const jov::norvik::Concept*>(a));
        break;
      default:
        break;
    }
  }
}

// `records`: over the flat records; otherwise over the annotation list.
void flat_pass(const Document& doc, int view, bool records, FlatStream& out) {
  FlatPass pass(view, out);
  if (!records) {
    walk_list(doc.annotations, pass);
    return;
  }
  for (const FlatRecord& r : doc.records) {
    if (r.is_concept) {
      pass.concept(r);
    } else {
      pass.token(r);
    }
  }
}

// Mean time of one pass per view: [0] over the annotation list, [1] over the records.
std::array<std::array<double, kViews>, 2>& flat_nanoseconds() {
  static std::array<std::array<double, kViews>, 2> nanoseconds{};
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

// The floor of every pass over the annotation list: the walk alone, counting tokens.
void BM_ListWalk(benchmark::State& state) {
  struct Count {
    void token(const jov::norvik::Token&) { ++tokens; }
    void concept(const jov::norvik::Concept&) {}
    std::size_t tokens = 0;
  };
  timed(state, [&] {
    Count count;
    walk_list(document().annotations, count);
    benchmark::DoNotOptimize(count.tokens);
  });
}
BENCHMARK(BM_ListWalk)->Unit(benchmark::kMillisecond);

// Args: view, 1 to read the flat records instead of the annotation list.
void BM_FlatPass(benchmark::State& state) {
  const Document& doc = document();
  const int view = static_cast<int>(state.range(0));
  const bool records = state.range(1) != 0;
  state.SetLabel(jov::get_stream_name(static_cast<jov::text_stream_type>(view)) +
                 (records ? " (records)" : " (list)"));
  flat_nanoseconds()[records][view] = timed(state, [&] {
    FlatStream out;
    flat_pass(doc, view, records, out);
    benchmark::DoNotOptimize(out.buffer.data());
    benchmark::DoNotOptimize(out.begins.data());
    benchmark::DoNotOptimize(out.ends.data());
  });
}
BENCHMARK(BM_FlatPass)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kViews - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

// x_flat: against the flat pass over the same annotation list; x_records: against the flat
// pass over the records, which also leaves out the cost of walking a linked list.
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
  const char* const names[] = {"x_flat", "x_records"};
  for (int records = 0; records < 2; ++records) {
    const double flat = flat_nanoseconds()[records][view];
    if (flat > 0) state.counters[names[records]] = nanoseconds / flat;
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
    auto same_entry = [](const auto& a, const auto& b) {
      return a.first == b.first && a.second == b.second;
    };
    for (bool records : {false, true}) {
      FlatStream flat;
      flat_pass(doc, view, records, flat);
      const bool same =
          flat.buffer == info.buffer &&
          std::equal(flat.begins.begin(), flat.begins.end(), info.token_begins.begin(),
                     info.token_begins.end(), same_entry) &&
          std::equal(flat.ends.begin(), flat.ends.end(), info.token_ends.begin(),
                     info.token_ends.end(), same_entry);
      if (!same) {
        std::fprintf(stderr, "The flat pass of %s over the %s differs from the view\n",
                     jov::get_stream_name(type).c_str(), records ? "records" : "list");
        agree = false;
      }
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
