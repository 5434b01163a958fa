// Pipeline expansion of one language and two domains over a folder of 1000 versioned files,
// each found by the version scan. Set against the floor measured in the same run: a bare
// listing of the same folder ("x_floor"), which any search for the highest version needs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/language/core/pipeline.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// english@1.<i>.language (200), english-entity@1.<i>.dom and english-places@2.<i>.dom (400
// each): no exact file, so every component is found by scanning the folder. Removed again when
// the program ends.
struct Folder {
  Folder() : root(fs::temp_directory_path() / "norvik_pipeline_bench") {
    fs::remove_all(root);
    fs::create_directories(root);
    auto touch = [&](const std::string& name) { std::ofstream((root / name).string()); };
    for (int i = 0; i < 200; ++i) touch("english@1." + std::to_string(i) + ".language");
    for (int i = 0; i < 400; ++i) {
      touch("english-entity@1." + std::to_string(i) + ".dom");
      touch("english-places@2." + std::to_string(i) + ".dom");
    }
    path = fs::canonical(root).string();
  }
  ~Folder() { fs::remove_all(root); }
  fs::path root;
  std::string path;
};

const std::string& folder() {
  static const Folder made;
  return made.path;
}

size_t listing(const std::string& path) {
  size_t names = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
    names += entry.path().filename().string().empty() ? 0 : 1;
  }
  return names;
}

void BM_ExpandLanguageAndTwoDomains(benchmark::State& state) {
  const std::vector<std::string> paths = {folder()};
  auto expand = [&] {
    return jov::pipeline::expand("english,entity,places", paths, true, false, "");
  };
  const std::string first = expand();
  if (first.find("not_found") != std::string::npos) state.SkipWithError(first.c_str());
  const auto begin = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(expand());
  const auto elapsed = Clock::now() - begin;
  const auto floor_begin = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(listing(folder()));
  }
  const auto floor_elapsed = Clock::now() - floor_begin;
  state.counters["x_floor"] =
      std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(floor_elapsed);
}
BENCHMARK(BM_ExpandLanguageAndTwoDomains)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
