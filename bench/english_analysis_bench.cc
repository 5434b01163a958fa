// The English pack's analysis over the fortune texts (about 2.6 MB): the bare ICU word
// iterator over the whole text (the floor), then the runtime's steps cumulatively: sentence
// splitting with tokenising (the splitter tokenises each sentence as it makes it), the
// morphology pass, HMM tagging. Each reports tokens/s and MB/s and "x_icu", its time over the
// floor's; at the end each step's share of the full pipeline is printed, with the pack's load
// time and the first whole pass of the process (made before any benchmark) against the median
// of the later ones (NORVIK_BENCH_LATER_PASSES of them, after the benchmarks).
// Under `valgrind --tool=callgrind --collect-atstart=no` it only counts the instructions of
// the first pass and of a later one, dumped as "first pass" and "later pass".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "bench/callgrind_marks.h"
#include "core-tlex/large_table.h"
#include "lang/english/tests/english_pack.h"

namespace {

namespace fs = std::filesystem;
using jov::norvik::Annotation;
using jov::norvik::LanguageModule;
using jov::norvik::Sentence;
using jov::norvik::english::PackDocument;
using Stage = PackDocument::Stage;

const char* const kFortunes = "/usr/share/games/fortunes";
const char* const kNoTexts = "no fortune texts in /usr/share/games/fortunes (install fortunes)";

const std::string& corpus() {
  static const std::string text = jov::norvik::english::read_fortunes(kFortunes);
  return text;
}

// CPU seconds of this thread: the load and first-pass figures are taken once each, so the
// time other processes take from a busy machine must not count.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// CPU seconds the kernel spent for this thread so far.
double system_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
}

// Minor page faults of this process so far: on a fresh heap most of a first pass's extra time.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// CPU seconds the first pack() took to load the pack (0 when it failed), and its page faults.
double load_seconds = 0;
long load_faults = 0;
std::size_t load_mapped = 0;  // bytes of huge tables the load took fresh
// The page faults of the first whole pass and of the best later one, and the bytes of huge
// tables each took fresh from the system (a later pass finds those its document freed).
long first_faults = 0;
long later_faults = 0;
// The kernel's share of the last whole pass's CPU seconds (page faults, clearing fresh pages,
// making huge pages), and of the first pass.
double pass_system = 0;
double first_system = 0;
std::size_t first_mapped = 0;
std::size_t later_mapped = 0;

// The pack of the build tree, or NORVIK_ENGLISH_PACK; null with `why` set when it is missing.
std::shared_ptr<LanguageModule> pack(std::string& why) {
  static std::string error;
  static const std::shared_ptr<LanguageModule> module = []() -> std::shared_ptr<LanguageModule> {
    const char* env = std::getenv("NORVIK_ENGLISH_PACK");
    const fs::path folder = env && *env ? env : NORVIK_ENGLISH_PACK_DIR;
    if (!fs::is_directory(folder)) {
      error = "no English pack in " + folder.string() +
              ": run scripts/build-english-pack on this build tree (or set NORVIK_ENGLISH_PACK)";
      return nullptr;
    }
    try {
      const double start = cpu_seconds();
      const long faults = minor_faults();
      const std::size_t mapped = jov::tlex::large_table_bytes_mapped();
      std::shared_ptr<LanguageModule> loaded = jov::norvik::english::load_pack(folder);
      load_seconds = cpu_seconds() - start;
      load_faults = minor_faults() - faults;
      load_mapped = jov::tlex::large_table_bytes_mapped() - mapped;
      return loaded;
    } catch (const std::exception& e) {
      error = "cannot load the English pack in " + folder.string() + ": " + e.what();
      return nullptr;
    }
  }();
  why = error;
  return module;
}

// Seconds per pass of each benchmark, for the ratios and shares.
std::map<std::string, double>& seconds() {
  static std::map<std::string, double> table;
  return table;
}

void report(benchmark::State& state, const std::string& name, double elapsed, long tokens) {
  const double passes = static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(corpus().size()) * passes;
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens) * passes,
                                                  benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["tokens"] = static_cast<double>(tokens);
  seconds()[name] = elapsed / passes;
  const auto floor = seconds().find("icu");
  if (floor != seconds().end() && name != "icu") {
    state.counters["x_icu"] = seconds()[name] / floor->second;
  }
}

void BM_IcuWordIterator(benchmark::State& state) {
  const std::string& text = corpus();
  if (text.empty()) {
    state.SkipWithError(kNoTexts);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale("en"), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU word iterator");
    return;
  }
  long tokens = 0;
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    words->setText(unicode);
    long count = 0;
    for (int32_t b = words->next(); b != icu::BreakIterator::DONE; b = words->next()) {
      if (words->getRuleStatus() != UBRK_WORD_NONE) ++count;
    }
    benchmark::DoNotOptimize(count);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tokens = count;
  }
  report(state, "icu", elapsed, tokens);
}

// One whole analysis of the corpus in a new document; its CPU seconds, or 0 without pack or
// text. `faults` gets the pass's minor page faults, `mapped` its fresh huge tables' bytes.
// Under callgrind (started with --collect-atstart=no) only the analysis is counted, and
// dumped as `dump_name`.
double whole_pass(long& faults, std::size_t& mapped, const char* dump_name = nullptr) {
  std::string why;
  const std::shared_ptr<LanguageModule> module = pack(why);
  if (!module || corpus().empty()) return 0;
  std::string text = corpus();
  auto doc = std::make_unique<PackDocument>(module);
  const long before = minor_faults();
  const std::size_t mapped_before = jov::tlex::large_table_bytes_mapped();
  if (dump_name != nullptr) CALLGRIND_TOGGLE_COLLECT;
  const double system_start = system_seconds();
  const double start = cpu_seconds();
  benchmark::DoNotOptimize(doc->analyse_text(text, Stage::kTagging));
  const double elapsed = cpu_seconds() - start;
  pass_system = system_seconds() - system_start;
  if (dump_name != nullptr) {
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(dump_name);
  }
  faults = minor_faults() - before;
  mapped = jov::tlex::large_table_bytes_mapped() - mapped_before;
  return elapsed;
}

void run_stage(benchmark::State& state, Stage last, const char* name) {
  std::string why;
  const std::shared_ptr<LanguageModule> module = pack(why);
  if (!module) {
    state.SkipWithError(why.c_str());
    return;
  }
  if (corpus().empty()) {
    state.SkipWithError(kNoTexts);
    return;
  }
  long tokens = 0;
  double elapsed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = corpus();
    auto doc = std::make_unique<PackDocument>(module);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Sentence*> sentences = doc->analyse_text(text, last);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    tokens = 0;
    for (const Sentence* s : sentences) {
      for (const Annotation* a : s->collection) tokens += a->kind == Annotation::kToken;
    }
    doc.reset();
    state.ResumeTiming();
  }
  report(state, name, elapsed, tokens);
}

void BM_SplitTokenize(benchmark::State& state) { run_stage(state, Stage::kSplit, "split"); }
void BM_SplitTokenizeMorphology(benchmark::State& state) {
  run_stage(state, Stage::kMorphology, "morphology");
}
void BM_SplitTokenizeMorphologyTag(benchmark::State& state) {
  run_stage(state, Stage::kTagging, "tagging");
}

BENCHMARK(BM_IcuWordIterator)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitTokenize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SplitTokenizeMorphology)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SplitTokenizeMorphologyTag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Later whole passes measured against the first (NORVIK_BENCH_LATER_PASSES, default 7).
int later_passes() {
  const char* value = std::getenv("NORVIK_BENCH_LATER_PASSES");
  return std::max(1, value && *value ? std::atoi(value) : 7);
}

// The load, and the first pass against the median of the later ones (and their best): one
// first pass a process is all there is, so its ratio is taken to the typical later pass, not
// to the luckiest.
void print_first_pass(double first) {
  if (first <= 0) return;
  std::vector<double> later;
  std::vector<std::pair<long, std::size_t>> costs;
  std::vector<double> systems;
  for (int i = 0; i < later_passes(); ++i) {
    long faults = 0;
    std::size_t mapped = 0;
    later.push_back(whole_pass(faults, mapped));
    costs.emplace_back(faults, mapped);
    systems.push_back(pass_system);
  }
  std::vector<double> sorted = later;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t half = sorted.size() / 2;
  const double median = sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
  const std::size_t at = static_cast<std::size_t>(
      std::find(later.begin(), later.end(), sorted[(sorted.size() - 1) / 2]) - later.begin());
  later_faults = costs[at].first;
  later_mapped = costs[at].second;
  std::cout << "pack load " << load_seconds * 1e3 << " ms (" << load_faults
            << " page faults); first pass " << first * 1e3 << " ms (" << first_faults
            << " page faults), later passes " << median * 1e3 << " ms (median of "
            << later.size() << ", best " << sorted.front() * 1e3 << " ms, worst "
            << sorted.back() * 1e3 << " ms; " << later_faults
            << " page faults; first/later " << first / median << ")\n";
  std::cout << "kernel time: first pass " << first_system * 1e3 << " ms, median later pass "
            << systems[at] * 1e3 << " ms (first/later in user time "
            << (first - first_system) / (median - systems[at]) << ")\n";
  std::cout << "fresh huge tables: load " << static_cast<double>(load_mapped) / 1e6
            << " MB, first pass " << static_cast<double>(first_mapped) / 1e6
            << " MB, later passes " << static_cast<double>(later_mapped) / 1e6 << " MB\n";
}

// Each step's share of the whole pipeline's time, from the differences of the cumulative runs.
void print_shares() {
  const auto& t = seconds();
  if (!t.count("split") || !t.count("morphology") || !t.count("tagging")) return;
  const double total = t.at("tagging");
  const double steps[] = {t.at("split"), t.at("morphology") - t.at("split"),
                          t.at("tagging") - t.at("morphology")};
  const char* const names[] = {"split+tokenize", "morphology", "tagging"};
  std::cout << "share of the full pipeline (" << total * 1e3 << " ms per pass):";
  for (int i = 0; i < 3; ++i) std::cout << ' ' << names[i] << ' ' << 100 * steps[i] / total << " %";
  std::cout << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (RUNNING_ON_VALGRIND) {
    // Instruction counts of the first pass and a later one, without the benchmarks.
    long faults = 0;
    std::size_t mapped = 0;
    whole_pass(faults, mapped, "first pass");
    whole_pass(faults, mapped, "later pass");
    std::cout << "counted under callgrind: dumps \"first pass\" and \"later pass\"\n";
    return 0;
  }
  // Before any benchmark, so that nothing the pass builds on first use is there yet.
  const double first = whole_pass(first_faults, first_mapped);
  first_system = pass_system;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_shares();
  print_first_pass(first);
  return 0;
}
