// Language modules from the engine: a cold load of the English pack (a new engine each time),
// and warm hand-outs of the cached module on 1 and 8 threads, each taking the engine mutex and
// looking at the description file's time stamp, against a bare mutex-guarded map lookup that
// hands out a new small object in the same run ("x_map": the hand-out's time over the map's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/engine/engine.h"
#include "runtime/language/core/language_module.h"
#include "util/options.h"

namespace {

namespace fs = std::filesystem;
using jov::norvik::Engine;
using jov::norvik::LanguageModule;

std::shared_ptr<Engine> make_engine() {
  const fs::path pack = fs::canonical(NORVIK_ENGLISH_PACK_DIR);
  auto options = std::make_shared<jov::Options>();
  options->add("root_path", pack.parent_path().string());
  options->add("durpak", pack.string());
  return std::make_shared<Engine>(options);
}

// Nanoseconds per operation of a run, by benchmark family and thread count (thread 0 writes).
std::map<std::pair<std::string, int>, double>& timings() {
  static std::map<std::pair<std::string, int>, double> table;
  return table;
}

template <typename Body>
void timed(benchmark::State& state, const char* family, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                             start).count();
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() != 0 || state.iterations() == 0) return;
  timings()[{family, state.threads()}] = ns / static_cast<double>(state.iterations());
}

void BM_ColdLoad(benchmark::State& state) {
  try {
    make_engine()->get_language_module("english");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  timed(state, "cold", [] { benchmark::DoNotOptimize(make_engine()->get_language_module("english")); });
}

struct Entry {
  std::string name;
};

void BM_MapLookup(benchmark::State& state) {
  static std::mutex mutex;
  static const std::map<std::string, std::shared_ptr<Entry>> cache = {
      {"/durpak/english.language", std::make_shared<Entry>()},
      {"/durpak/generic.language", std::make_shared<Entry>()}};
  timed(state, "map", [] {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find("/durpak/english.language");
    auto handed = std::make_shared<std::pair<std::string, std::shared_ptr<Entry>>>(
        "english", found->second);
    benchmark::DoNotOptimize(handed);
  });
}

void BM_WarmHandOut(benchmark::State& state) {
  // Made once, by whichever thread comes first; null without the pack.
  static const std::shared_ptr<Engine> engine = []() -> std::shared_ptr<Engine> {
    try {
      std::shared_ptr<Engine> made = make_engine();
      made->get_language_module("english");
      return made;
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  if (!engine) {
    state.SkipWithError("the English pack is missing");
    return;
  }
  timed(state, "warm", [] { benchmark::DoNotOptimize(engine->get_language_module("english")); });
  if (state.thread_index() != 0) return;
  auto map = timings().find({"map", state.threads()});
  auto warm = timings().find({"warm", state.threads()});
  if (map != timings().end() && warm != timings().end() && map->second > 0) {
    state.counters["x_map"] = warm->second / map->second;
  }
}

BENCHMARK(BM_ColdLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MapLookup)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_WarmHandOut)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
