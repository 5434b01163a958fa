// The language identification tool: each input's language sections, one line each, and, for
// sections that carry their text, that text's analysis by an analyzer of its language.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "qel/analyzer.h"
#include "qel/language_identifier.h"
#include "tool.h"
#include "worker_threads.h"

namespace app {
namespace tool {
namespace lid {

class Tool : public ITool {
 public:
  using ITool::ITool;
  // Runs the workers and returns true. Throws std::runtime_error naming "tool_options" when
  // that text is no JSON or a known key has the wrong type, and the identifier's error when
  // a worker on the calling thread cannot make it (or, with threads, when none could or
  // "stop_on_error" is set). An input's own error is reported and the run goes on.
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// The identifier options of the "tool_options" text: "default_language" and "language_codes"
// (JSON strings), "section_data" and "long_names" (JSON booleans, passed as "true" or
// "false"); other keys, and a text that is no JSON object, give nothing. Throws
// std::runtime_error naming "tool_options" for text that is no JSON or a key of another type.
qel::common::Options identifier_options(const std::string& tool_options);

// "(begin:end) language" per section of the identifier's section JSON, with " [[text]]"
// (escaped for JSON) when the section carries its text; each line ended.
std::string section_lines(const std::string& section_json);

// Makes its identifier when it starts, and an analyzer per language on first need; both live
// as long as the worker.
class WorkerThread {
 public:
  WorkerThread(jov::InputPool& pool, Tool& tool, const EngineOptions& engine_options,
               const norvik_console::Options& options,
               const qel::common::Options& identifier_options)
      : pool(pool),
        tool(tool),
        engine_options(engine_options),
        options(options),
        lid_options(identifier_options) {}
  // Throws the identifier's error when it cannot be made; an input's error is reported on the
  // error stream and the worker goes on.
  void operator()();

  jov::InputPool& pool;
  Tool& tool;
  EngineOptions engine_options;
  const norvik_console::Options& options;
  qel::common::Options lid_options;

 private:
  void process(const std::string& text);
  const qel::analyzer::Analyzer& analyzer_for(const std::string& language);

  std::unique_ptr<qel::language_identifier::LanguageIdentifier> identifier_;
  std::map<std::string, std::unique_ptr<qel::analyzer::Analyzer>> analyzers_;
};

// Set at start; cleared by Ctrl-C, or by a worker's failed start under "stop_on_error".
extern std::atomic<bool> thread_continue;
extern WorkerThreads threads;

// The Ctrl-C sequence: the two texts, no further input, the inputs in hand finished, status 255.
void exit_program(int);

}  // namespace lid
}  // namespace tool
}  // namespace app
