// The analyzer over about 1 MB of English prose (the fortune texts) with the English pack built
// in this tree: `generate` with the ICU splitter and with the rule-based one, in tokens/s,
// against ICU's sentence iterator alone over the same text (the floor: "x_icu" is generate's
// time over it); and the JSON import of the printed result of that text, in MB/s, against a
// bare parse of the same bytes by the JSON library ("x_parse": the import's time over it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/json_import.h"
#include "runtime/engine/result_json.h"
#include "util/options.h"

namespace {

namespace fs = std::filesystem;
namespace norvik = jov::norvik;
using nlohmann::json;

const char* const kFortunes = "/usr/share/games/fortunes";
// 1 << 20 is 1,048,576 bytes. It is a threshold for the cut rather than a hard limit, as the line
// that crosses it is kept whole.
constexpr std::size_t kTextSize = 1 << 20;

// The fortune files in UTF-8, pictures left out, in name order, cut after the first line end
// past 1 MB; empty without them.
const std::string& prose() {
  // Built on the first call and kept for the life of the process, so every benchmark works on the
  // same bytes and references to the text stay valid.
  static const std::string text = [] {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code overload a directory that can't be opened gives an empty loop instead of
    // an exception; the text is then empty, which the benchmarks report as a skip.
    for (const auto& entry : fs::directory_iterator(kFortunes, error)) {
      const fs::path& p = entry.path();
      const std::string name = p.filename().string();
      if (p.extension() == ".u8" && name != "art.u8" && name != "ascii-art.u8") files.push_back(p);
    }
    // Directory iteration has no specified order. Sorting makes the files picked before the size
    // limit, and so the measured text, the same on each run over the same files.
    std::sort(files.begin(), files.end());
    std::string out;
    for (const fs::path& p : files) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      out += content.str();
      // Keeps the last line of one file from running into the first line of the next when a file
      // lacks a final line end.
      out += '\n';
      if (out.size() >= kTextSize) break;
    }
    // With 1,500,000 bytes read, the search starts at 1,048,576 and the text ends just after the
    // next line end, so neither a line nor a UTF-8 sequence is split. A shorter text makes the
    // search start at its end, find nothing and stay whole.
    const std::size_t end = out.find('\n', std::min(kTextSize, out.size()));
    if (end != std::string::npos) out.resize(end + 1);
    return out;
  }();
  return text;
}

std::shared_ptr<norvik::Analyzer> analyzer() {
  // A failure is cached as well: once loading has given null, later calls return null without
  // another try.
  static const std::shared_ptr<norvik::Analyzer> made = []() -> std::shared_ptr<norvik::Analyzer> {
    try {
      // Throws when the pack directory does not exist, which ends in the null result below.
      const fs::path pack = fs::canonical(NORVIK_ENGLISH_PACK_DIR);
      auto options = std::make_shared<jov::Options>();
      options->add("root_path", pack.parent_path().string());
      options->add("durpak", pack.string());
      auto engine = std::make_shared<norvik::Engine>(options);
      return std::make_shared<norvik::Analyzer>(engine, engine->get_language_module("english"),
                                                std::make_shared<jov::Options>("{}"));
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return made;
}

std::shared_ptr<jov::IOptions> call(const json& options) {
  return jov::convert_string_to_api_options(options.dump());
}

// Walks the document's top-level list and, inside each sentence, its own list. Only tokens that
// stand directly in a sentence are counted; the kind test comes first because the static_cast
// relies on it.
std::size_t count_tokens(const norvik::Blackboard& blackboard) {
  std::size_t tokens = 0;
  for (const norvik::Annotation* a = blackboard.document->front(); a != nullptr; a = a->next) {
    if (a->kind != norvik::Annotation::kSentence) continue;
    const auto* sentence = static_cast<const norvik::Sentence*>(a);
    for (const norvik::Annotation* t = sentence->collection.front(); t != nullptr; t = t->next) {
      if (t->kind == norvik::Annotation::kToken) ++tokens;
    }
  }
  return tokens;
}

// Nanoseconds per iteration by family, for the ratios.
std::map<std::string, double>& timings() {
  static std::map<std::string, double> table;
  return table;
}

// Runs the benchmark loop under its own clock and stores the mean under `family`, where a later
// benchmark can read it. If the body throws, the store is skipped and the family gets no new
// entry.
template <typename Body>
void timed(benchmark::State& state, const std::string& family, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) timings()[family] = ns / static_cast<double>(state.iterations());
}

// Sets the counter only when both families have been timed, so a run that filters out the floor
// simply lacks the ratio. For example, 600 ms an iteration over a floor of 150 ms gives 4.
void ratio(benchmark::State& state, const char* name, const std::string& family,
           const std::string& floor) {
  auto measured = timings().find(family);
  auto base = timings().find(floor);
  if (measured != timings().end() && base != timings().end() && base->second > 0) {
    state.counters[name] = measured->second / base->second;
  }
}

// Call this before any timing: besides checking, it loads the text and the analyzer, which keeps
// that one-time cost out of the measured loops.
bool have_inputs(benchmark::State& state) {
  if (prose().empty()) {
    state.SkipWithError("no fortune texts in /usr/share/games/fortunes (install fortunes)");
    return false;
  }
  if (!analyzer()) {
    state.SkipWithError("the English pack is missing (scripts/build-english-pack BUILD)");
    return false;
  }
  return true;
}

// The floor: every sentence boundary of the text by ICU's iterator, the UTF-16 copy included.
void BM_IcuSentences(benchmark::State& state) {
  // Only the text is needed here, so the floor can run without the English pack.
  if (prose().empty()) {
    state.SkipWithError("no fortune texts in /usr/share/games/fortunes (install fortunes)");
    return;
  }
  std::size_t sentences = 0;
  timed(state, "icu", [&] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale("en"), status));
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(prose());
    iterator->setText(text);
    // Reset on each pass, so the counter reports one pass over the text and not the sum of all
    // iterations.
    sentences = 0;
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next()) {
      ++sentences;
    }
    benchmark::DoNotOptimize(sentences);
  });
  state.counters["sentences"] = static_cast<double>(sentences);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * prose().size()));
}

// `generate` of the whole text with the splitter `sentyziser` names ("" for the language's).
void generate(benchmark::State& state, const std::string& family, const std::string& splitter) {
  if (!have_inputs(state)) return;
  json options = {{"input_type", "text"}};
  // With no name given the key is left out altogether, and the choice of splitter stays with the
  // language.
  if (!splitter.empty()) options["sentyziser"] = splitter;
  // Converted once outside the loop; the iterations share it, so option parsing is not in the
  // time.
  const auto options_set = call(options);
  std::size_t tokens = 0;
  try {
    timed(state, family, [&] {
      // A new blackboard for each iteration keeps tokens from piling up across passes. Its
      // construction, its destruction and the token count are part of the measured time.
      norvik::Blackboard blackboard(analyzer(), options_set);
      analyzer()->generate(blackboard, prose().data(), prose().size());
      tokens = count_tokens(blackboard);
    });
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  // `tokens` is from one pass, so it is multiplied by the iterations before the library divides by
  // the elapsed time: 200,000 tokens in 3 iterations over 1.5 s make 400,000 tokens/s.
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens * state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * prose().size()));
  ratio(state, "x_icu", family, "icu");
}

void BM_GenerateIcuSplitter(benchmark::State& state) { generate(state, "generate_icu", "icu"); }
void BM_GenerateRuleSplitter(benchmark::State& state) { generate(state, "generate_rules", ""); }

// The printed result of the whole text, made once.
const std::string& printed() {
  // Needs a non-null analyzer, so callers go through have_inputs first. They also fetch the text
  // before timing starts, which leaves the analysis and printing out of their figures.
  static const std::string text = [] {
    norvik::Blackboard blackboard(analyzer(), call({{"input_type", "text"}}));
    analyzer()->generate(blackboard, prose().data(), prose().size());
    std::ostringstream out;
    norvik::stream_json_api_format(blackboard, out);
    return out.str();
  }();
  return text;
}

void BM_JsonParse(benchmark::State& state) {
  if (!have_inputs(state)) return;
  const std::string& text = printed();
  // The parsed value is a temporary, so the time covers freeing it as well as building it.
  timed(state, "parse", [&] { benchmark::DoNotOptimize(json::parse(text)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonImport(benchmark::State& state) {
  if (!have_inputs(state)) return;
  const std::string& text = printed();
  const auto options_set = call({{"input_type", "json"}});
  std::size_t tokens = 0;
  try {
    timed(state, "import", [&] {
      norvik::Blackboard blackboard(analyzer(), options_set);
      blackboard.set_analyzer(analyzer());  // as generate does: the import switches language
      norvik::json_to_annotations_v2(blackboard, text.data(), text.size());
      tokens = count_tokens(blackboard);
    });
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  ratio(state, "x_parse", "import", "parse");
}

// Benchmarks run in the order they are registered, and the ratios depend on it: "icu" must be
// timed before the two generate runs, and "parse" before "import". Fixed iteration counts replace
// the library's own search for a count, and real time bases the rates on wall time.
BENCHMARK(BM_IcuSentences)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GenerateIcuSplitter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GenerateRuleSplitter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JsonImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
