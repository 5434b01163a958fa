// Reading a result document back into the client's annotation tree (what parse_results does
// with the text it fetched), for documents of 1k and 10k tokens, against the JSON library's
// parse() of the same text alone (building a value, which the reader does not): vs_parse is the
// reader's time over parse()'s in the same run. Beside it each sentence read and printed as the
// tree (vs_parse again), the raw tool's way of printing the tree straight from the text
// (vs_parse, and vs_objects against the former), and the json tool's form check against the JSON
// library's accept() (vs_accept, the check's time over accept()'s).
//
// Documents as the library prints them: 20 tokens a sentence, each token with one reading of
// one attribute and every third with a property, every tenth token under a concept with one
// attribute.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <streambuf>
#include <string>

#include <nlohmann/json.hpp>

#include "qel/common/annotation.h"
#include "qel/common/printers.h"

namespace {

using nlohmann::json;

std::string make_document(int tokens) {
  static const char* const kWords[] = {"Oslo", "is", "the", "capital", "of", "Norway", "and",
                                       "its", "largest", "city", "caf\xC3\xA9", "\\\"quoted\\\""};
  static const char* const kTags[] = {"Prop", "V", "Det", "N", "Prep", "Prop", "Conj",
                                      "Pron", "A", "N", "N", "Punct"};
  std::string text = R"({"language":"english","sentences":[ )";
  int offset = 0;
  for (int i = 0; i < tokens; ++i) {
    if (i % 20 == 0) {
      if (i > 0) text += "]],";
      text += "[1," + std::to_string(offset) + "," + std::to_string(offset + 200) + ",[";
    } else {
      text += ",";
    }
    const std::string begin = std::to_string(offset), end = std::to_string(offset + 5);
    if (i % 10 == 0) text += "[2," + begin + "," + end + R"(,"Place",{"kind":["city"]}],)";
    text += "[3," + begin + "," + end + ",\"" + kWords[i % 12] + "\",[" +
            (i % 3 == 0 ? "\"cap\"" : "") + "],[[\"" + kWords[i % 12] + "\", \"" +
            kTags[i % 12] + "\",\"sg\"]]]";
    offset += 6;
  }
  text += "]]]}";
  return text;
}

const std::string& document(int tokens) {
  static std::map<int, std::string> documents;
  auto& text = documents[tokens];
  if (text.empty()) text = make_document(tokens);
  return text;
}

std::map<int, double>& parse_nanoseconds() {
  static std::map<int, double> nanoseconds;
  return nanoseconds;
}

template <class Body>
double timed(benchmark::State& state, size_t bytes, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double nanoseconds =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  return nanoseconds;
}

void BM_JsonParse(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const std::string& text = document(tokens);
  parse_nanoseconds()[tokens] = timed(state, text.size(), [&] {
    json parsed = json::parse(text);
    benchmark::DoNotOptimize(parsed);
  });
}

void BM_ReadResult(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const std::string& text = document(tokens);
  const double nanoseconds = timed(state, text.size(), [&] {
    qel::common::AnnotationCollection list;
    qel::common::JsonToResult result(list);
    qel::common::json_to_jov_results_v2(result, text.c_str());
    benchmark::DoNotOptimize(list.front());
    qel::common::delete_annotations(list);
  });
  auto floor = parse_nanoseconds().find(tokens);
  if (floor != parse_nanoseconds().end() && floor->second > 0) {
    state.counters["vs_parse"] = nanoseconds / floor->second;
  }
}

// Counts what is printed and keeps nothing, so only the printing is timed.
class CountingBuffer : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  int_type overflow(int_type c) override {
    count += !traits_type::eq_int_type(c, traits_type::eof());
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
};

std::map<int, double>& read_and_print_nanoseconds() {
  static std::map<int, double> nanoseconds;
  return nanoseconds;
}

void BM_ReadAndPrint(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const std::string& text = document(tokens);
  CountingBuffer printed;
  std::ostream out(&printed);
  const double nanoseconds = timed(state, text.size(), [&] {
    qel::common::AnnotationPrinter printer(out, true);
    const bool read = qel::common::stream_sentences(
        text.c_str(), [&printer](const qel::common::Sentence& s) { printer.visit(&s); });
    benchmark::DoNotOptimize(read);
  });
  benchmark::DoNotOptimize(printed.count);
  read_and_print_nanoseconds()[tokens] = nanoseconds;
  auto floor = parse_nanoseconds().find(tokens);
  if (floor != parse_nanoseconds().end() && floor->second > 0) {
    state.counters["vs_parse"] = nanoseconds / floor->second;
  }
}

// The same printout straight from the text, without the sentence objects: vs_parse as above,
// vs_objects its time over the reading and printing of the objects.
void BM_PrintFromText(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const std::string& text = document(tokens);
  CountingBuffer printed;
  std::ostream out(&printed);
  const double nanoseconds = timed(state, text.size(), [&] {
    benchmark::DoNotOptimize(qel::common::print_tree_from_json(text.c_str(), out, true));
  });
  benchmark::DoNotOptimize(printed.count);
  auto floor = parse_nanoseconds().find(tokens);
  if (floor != parse_nanoseconds().end() && floor->second > 0) {
    state.counters["vs_parse"] = nanoseconds / floor->second;
  }
  auto objects = read_and_print_nanoseconds().find(tokens);
  if (objects != read_and_print_nanoseconds().end() && objects->second > 0) {
    state.counters["vs_objects"] = nanoseconds / objects->second;
  }
}

std::map<int, double>& accept_nanoseconds() {
  static std::map<int, double> nanoseconds;
  return nanoseconds;
}

void BM_JsonAccept(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const std::string& text = document(tokens);
  accept_nanoseconds()[tokens] = timed(state, text.size(), [&] {
    benchmark::DoNotOptimize(json::accept(text));
  });
}

void BM_FormCheck(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const std::string& text = document(tokens);
  if (!qel::common::detail::quick_json_check(text.c_str())) {
    state.SkipWithError("the form check left the document to the JSON library");
    return;
  }
  const double nanoseconds = timed(state, text.size(), [&] {
    benchmark::DoNotOptimize(qel::common::detail::quick_json_check(text.c_str()));
  });
  auto floor = accept_nanoseconds().find(tokens);
  if (floor != accept_nanoseconds().end() && floor->second > 0) {
    state.counters["vs_accept"] = nanoseconds / floor->second;
  }
}

BENCHMARK(BM_JsonParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadResult)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndPrint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintFromText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonAccept)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormCheck)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
