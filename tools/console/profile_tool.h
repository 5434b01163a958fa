// The profile tool: times the console pipeline over each input and counts sentences, tokens,
// unknown tokens and concepts; prints a table per document on one thread and the run's totals.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "qel/common/annotation.h"
#include "tool.h"
#include "worker_threads.h"

namespace app {
namespace tool {
namespace profile {

class Tool : public ITool {
 public:
  using ITool::ITool;
  // Warms the pipeline up, analyses every input and prints the totals. With one thread an
  // input's error ends the run (no totals); with more it is reported and skipped.
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// What the run has counted. Counters are 64-bit so that large corpora do not wrap.
struct Total {
  std::int64_t tokens = 0;
  std::int64_t not_found = 0;
  std::map<std::string, std::int64_t> uri_counts;
  double seconds = 0;
  std::int64_t bytes = 0;
  std::int64_t documents = 0;
};

// Counts one document, and its concepts into the run's map too. Not thread-safe.
class Printer {
 public:
  explicit Printer(std::map<std::string, std::int64_t>* total_uri_counts)
      : total_uri_counts(total_uri_counts) {}
  void visit(const qel::common::AnnotationCollection& annotations);
  // Counts the same from the result document's JSON text, without building its objects.
  // Throws std::runtime_error "Invalid nvk/json format,..." for a text that is no JSON.
  void count(const std::string& result_json);

  double tokens = 0;
  double sentences = 0;
  double not_found = 0;
  std::map<std::string, std::int64_t> uri_counts;
  std::map<std::string, std::int64_t>* total_uri_counts;
};

// Takes inputs until the pool is empty or the run is stopped; counts under result_mtx.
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

extern Total total;
extern WorkerThreads threads;
// Set at start; cleared by Ctrl-C.
extern std::atomic<bool> thread_continue;
extern std::mutex result_mtx;

// The table block of one document: its heading, its counts and its concepts.
void print_document(std::ostream& out, std::int64_t number, const std::string& id,
                    const Printer& printer, double seconds, std::int64_t bytes);
// The run's totals and its concepts; `threads_given` is the "nrof_threads" value.
void print_totals(std::ostream& out, const Total& total, int threads_given);

// The Ctrl-C sequence: the two texts, no further input, the inputs in hand finished, status
// 255; no totals.
void exit_program(int);

}  // namespace profile
}  // namespace tool
}  // namespace app
