// The compiler profile tool: the rule profiler's report of every input, kept per document in
// "profile/files", merged with the earlier runs' total of "profile/profile.json", and the
// reports written from that total: "profile.json", "rule_info.csv", "summary.csv" and
// "matches.txt".
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool.h"
#include "worker_threads.h"

namespace app {
namespace tool {
namespace compiler_profile {

class Tool : public ITool {
 public:
  using ITool::ITool;
  // Reads the earlier runs' total, analyses every input on "nrof_threads" workers, merges
  // their reports and writes the reports. Throws std::runtime_error for an earlier total that
  // does not read and for a "profile.json" that cannot be written (the old one stays).
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// Takes inputs until the pool is empty or the run is stopped; an input's error is reported
// on the error stream and nothing of it is merged.
class WorkerThread {
 public:
  WorkerThread(jov::InputPool& pool, Tool& tool, const EngineOptions& engine_options,
               const norvik_console::Options& options)
      : pool(pool), tool(tool), engine_options(engine_options), options(options) {}
  void operator()();

  jov::InputPool& pool;
  Tool& tool;
  EngineOptions engine_options;
  const norvik_console::Options& options;
};

// The merged total; changed under result_mtx while workers run.
extern nlohmann::json total_results;
extern WorkerThreads threads;
// Set at start; cleared by Ctrl-C.
extern std::atomic<bool> thread_continue;
extern std::mutex result_mtx;

// "profile"; creates it with "profile/files" when no entry of that name exists.
std::string get_profile_folder();
// Replaces total_results by the parsed "profile/profile.json" when it exists. Throws
// std::runtime_error "Exception: profiler: cannot read in previous_runs from [<path>]<why>"
// for one that is no JSON, and the loader's error for one that cannot be read.
void read_previous_runs();
// Merges one report into `total`: rule locations summed by file and line (new ones
// appended), hits summed by concept, the rules of a concept over a text united and sorted.
// Missing members count as empty. Throws std::runtime_error "Exception: profiler:
// merge_results: ..." for a member of the wrong type; what was merged before stays.
void merge_results(const nlohmann::json& report, nlohmann::json& total);

// One rule location: "<file>:<line>", nanoseconds, runs, concepts made, "<uri>:<cnt>|" hits.
using RuleRow = std::tuple<std::string, double, std::uint64_t, std::uint64_t, std::string>;

// Writes every report into the profile folder and lists its files on standard error. Throws
// what dump_profiling_results and profiling_results_table_rules throw.
void print_profiling_results(const nlohmann::json& total);
// "profile.json": the total as compact JSON and a line end, written to a temporary file and
// renamed over the old one. Throws std::runtime_error naming the file when it cannot be
// written; the old file is then left as it was.
void dump_profiling_results(const nlohmann::json& total, const std::string& folder);
// The rows sorted by time, into "rule_info.csv" and "summary.csv"; nothing without rows.
void print_profiling_results_rules(const nlohmann::json& total, const std::string& folder);
// The rows of every rule location in file and array order. Throws std::runtime_error
// "Exception: profiling_results_table_rules: ..." for a member of the wrong type.
std::vector<RuleRow> profiling_results_table_rules(const nlohmann::json& total);
// "rule_info.csv": a heading and a line per row. A file that cannot be written is skipped.
void save_profiling_results_rules(const std::vector<RuleRow>& rows, const std::string& path);
// "summary.csv": the time and runs of lexicons and of rules as indented JSON. A file that
// cannot be written is skipped.
void save_profiling_summary_results(const std::vector<RuleRow>& rows, const std::string& path);
// "matches.txt": each concept over a text with the rules that made it; nothing without
// matches. Throws the JSON library's type error for a rule whose file or line has another
// type.
void print_profiling_results_matches(const nlohmann::json& total, const std::string& folder);

// The Ctrl-C sequence: the two texts, no further input, the inputs in hand finished, the
// reports of the total so far written, status 255.
void exit_program(int);

}  // namespace compiler_profile
}  // namespace tool
}  // namespace app
