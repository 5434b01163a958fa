// Merging rule profiler reports into the compiler profile tool's running total: 10k rule
// locations a report, over 250, 500 and 1000 documents (per_doubling: the time over the time of
// half the documents, the target is <= 2.2), and, at 1000 locations, against the plainest
// merge, which scans the total's locations for each location of a report (vs_plain_scan).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler_profile_tool.h"

namespace {

using nlohmann::json;

// A report as the library writes it: every location ran once and made one concept of one of
// 50 kinds; one concept over one of 100 texts made by two rules.
json report(int locations, int document) {
  json list = json::array();
  for (int line = 1; line <= locations; ++line) {
    list.push_back({{"line", line},
                    {"triggered", 1},
                    {"nanosec", 10.0},
                    {"hits", {{"C" + std::to_string(line % 50), {{"cnt", 1}}}}}});
  }
  json rules = json::array({{{"file", "rules.nvk"}, {"line", document % 7}},
                            {{"file", "more.nvk"}, {"line", 3}}});
  return {{"profile",
           {{"rules", {{"files", {{"rules.nvk", {{"locations", list}}}}}}},
            {"matches",
             {{"concept",
               {{"Person", {{"text " + std::to_string(document % 100), {{"rules", rules}}}}}}}}}}}};
}

// The same sums, finding each location by a scan of the total's list.
void plain_merge(const json& r, json& t) {
  json& files = t["profile"]["rules"]["files"];
  for (const auto& [file, entry] : r["profile"]["rules"]["files"].items()) {
    json& locations = files[file]["locations"];
    if (!locations.is_array()) locations = json::array();
    for (const json& location : entry["locations"]) {
      bool found = false;
      for (json& known : locations) {
        if (known["line"] != location["line"]) continue;
        found = true;
        known["nanosec"] = known["nanosec"].get<double>() + location["nanosec"].get<double>();
        known["triggered"] =
            known["triggered"].get<std::int64_t>() + location["triggered"].get<std::int64_t>();
        for (const auto& [uri, hit] : location["hits"].items()) {
          json& hits = known["hits"];
          if (hits.contains(uri)) {
            hits[uri]["cnt"] = hits[uri]["cnt"].get<std::int64_t>() + hit["cnt"].get<std::int64_t>();
          } else {
            hits[uri] = hit;
          }
        }
      }
      if (!found) locations.push_back(location);
    }
  }
}

std::map<std::pair<int, int>, double>& seconds() {
  static std::map<std::pair<int, int>, double> measured;
  return measured;
}

template <class Merge>
double run(benchmark::State& state, int locations, int documents, Merge merge) {
  std::vector<json> reports;
  for (int d = 0; d < 100; ++d) reports.push_back(report(locations, d));
  double total_seconds = 0;
  for (auto _ : state) {
    json total = json::object();
    const auto start = std::chrono::steady_clock::now();
    for (int d = 0; d < documents; ++d) merge(reports[d % reports.size()], total);
    total_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(locations) * documents);
  return total_seconds / static_cast<double>(state.iterations());
}

void BM_MergeResults(benchmark::State& state) {
  const int locations = static_cast<int>(state.range(0));
  const int documents = static_cast<int>(state.range(1));
  const double time = run(state, locations, documents, [](const json& r, json& t) {
    app::tool::compiler_profile::merge_results(r, t);
  });
  seconds()[{locations, documents}] = time;
  const auto half = seconds().find({locations, documents / 2});
  if (half != seconds().end() && half->second > 0) {
    state.counters["per_doubling"] = time / half->second;
  }
}

void BM_PlainScanMerge(benchmark::State& state) {
  const int locations = static_cast<int>(state.range(0));
  const int documents = static_cast<int>(state.range(1));
  const double time = run(state, locations, documents, plain_merge);
  const auto indexed = seconds().find({locations, documents});
  if (indexed != seconds().end() && time > 0) {
    state.counters["vs_plain_scan"] = indexed->second / time;
  }
}

BENCHMARK(BM_MergeResults)
    ->Args({10000, 250})
    ->Args({10000, 500})
    ->Args({10000, 1000})
    ->Args({1000, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanMerge)->Args({1000, 100})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
