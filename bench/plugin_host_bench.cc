// The cost of a plugin trigger through the host (uri split, lookup under the plugin mutex, the
// match context, copying and releasing the text) against calling the same plugin function
// through its API pointer (the floor), on 1 and 8 threads; and a rule naming a missing plugin,
// which searches the plugin folder on every call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "runtime/document/plugin_calls.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/plugin_collection.h"
#include "util/options.h"

namespace {

namespace fs = std::filesystem;
using jov::norvik::plugins::API;
using jov::norvik::plugins::Arguments;

// One engine whose plugin folder holds a copy of the quiet test plugin as "test.so". Never
// destroyed: at exit the plugin library's own static object ends before a static engine would.
std::shared_ptr<jov::norvik::Engine> bench_engine() {
  static const auto* engine = new std::shared_ptr<jov::norvik::Engine>([] {
    const fs::path root = fs::temp_directory_path() / "norvik_plugin_host_bench";
    fs::remove_all(root);
    fs::create_directories(root / "lib");
    fs::copy_file(NORVIK_BENCH_PLUGIN_FILE, root / "lib" / "test.so");
    auto options = std::make_shared<jov::Options>();
    options->add("root_path", root.string());
    options->add("durpak", (root / "lib").string());
    options->add("test_plugin", "quiet");
    return std::make_shared<jov::norvik::Engine>(options);
  }());
  return *engine;
}

void BM_TriggerThroughHost(benchmark::State& state) {
  const jov::norvik::EngineInterface* engine = bench_engine().get();
  for (auto _ : state) {
    std::string text = jov::norvik::plugins::trigger(engine, "::test::m::answer_y", Arguments());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TriggerThroughHost)->Threads(1)->Threads(8)->UseRealTime();

void BM_TriggerThroughApiPointer(benchmark::State& state) {
  const std::shared_ptr<API> plugin = bench_engine()->get_plugin("test");
  const Arguments none;
  for (auto _ : state) {
    c_context context{nullptr, nullptr, nullptr, nullptr};
    plugin->set_context(&context);
    jov_exception ex;
    char* answer = plugin->trigger("m", "answer_y", none, &ex);
    std::string text = answer;
    plugin->release(answer);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TriggerThroughApiPointer)->Threads(1)->Threads(8)->UseRealTime();

void BM_MissingPlugin(benchmark::State& state) {
  const jov::norvik::EngineInterface* engine = bench_engine().get();
  for (auto _ : state) {
    std::string text = jov::norvik::plugins::trigger(engine, "::missing::m::f", Arguments());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_MissingPlugin);

}  // namespace

BENCHMARK_MAIN();
