// The grep tool: rule expressions compiled into a domain of their own and applied to the cached
// analysis of every input by worker threads that list the matches and feed the collector.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core-tlex/transducer_store.h"
#include "grep_report.h"
#include "qel/domain.h"
#include "qel/filter.h"
#include "tool.h"

namespace app {
namespace tool {
namespace grep {

class Tool : public ITool {
 public:
  using ITool::ITool;
  // Compiles the expressions, runs the workers and prints the report. False without any
  // expression (nothing is touched) or when a worker could not be joined. Throws what the
  // compile, the concept list, the domain, the filter, the cache and "tool_options" throw,
  // before any worker starts.
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// Set at start; cleared by Ctrl-C. Workers take no further input once it is false.
extern std::atomic<bool> thread_continue;
extern int nr_of_threads;
extern std::vector<std::thread> threads;
extern ResultCollector result_collector;

// What each worker receives, by value; the pointers outlive the workers.
struct ThreadData {
  jov::InputPool* pool = nullptr;
  Tool* tool = nullptr;
  ResultCollector* collector = nullptr;
  EngineOptions engine_options;
  jov::tlex::serialization::Database store;
  const qel::domain::Domain* domain = nullptr;
  const qel::filter::Filter* filter = nullptr;
  const std::set<std::string>* concepts = nullptr;
  bool silent = false;
  std::string key;
};

// Takes inputs until the pool is empty or the run is stopped. An input's failure is reported on
// standard error and the worker goes on, unless "stop_on_error" is set: then the process ends
// with status 255.
class WorkerThread {
 public:
  explicit WorkerThread(ThreadData data) : data(std::move(data)) {}
  void operator()();

  ThreadData data;
};

// The listing of one document: its sentences that hold an expression concept, each with its
// tokens and those concepts, every listed concept handed to the collector. Thread-compatible.
class Printer {
 public:
  Printer(ResultCollector* collector, const qel::common::AnnotationCollection& annotations,
          std::set<std::string> concepts, std::string header)
      : collector(collector),
        annotations(annotations),
        concepts(std::move(concepts)),
        header(std::move(header)) {}

  // Lists the document's annotations in order.
  void list();
  // Writes the concept's line and collects it, unless its name is not among `concepts`.
  void visit(const qel::common::Concept& concept_);

  ResultCollector* collector;
  const qel::common::Annotation* end = nullptr;
  const qel::common::AnnotationCollection& annotations;
  std::set<std::string> concepts;
  std::string header;
  std::ostringstream out;

 private:
  bool listed(const qel::common::Sentence& sentence) const;
};

// The id an input shows: ":grep:" and its id, or, when "input-file" names exactly one existing
// file or folder, ":grep:..." and the id without the text of that entry's parent path. Throws
// std::out_of_range for an id shorter than that text.
std::string display_id(const norvik_console::Options& options, const std::string& id);

// The rule source of the expressions: one "rule:{...}=CAPTURE;" line per expression, then the
// raw expressions as typed, each line ended.
std::string rule_source(const norvik_console::Options& options);

// A fresh folder of this run for the expression domain, made under the system's temporary
// folder and removed with everything in it when the object goes (or by remove()).
class WorkFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  // The folder of the rule source: "grep_domain" in this run's folder.
  std::filesystem::path domain() const { return root_ / "grep_domain"; }
  // Removes the folder; later calls do nothing. Thread-safe.
  void remove();

 private:
  std::filesystem::path root_;
  std::atomic<bool> removed_{false};
};

// The Ctrl-C sequence: "Ctrl-C" and "The results up to now." on standard error, no further
// input, the report so far, status 255.
void exit_program(int);

}  // namespace grep
}  // namespace tool
}  // namespace app
