// The tokenizer rebuild: compiles each tokenizer rule file of the pool into the cache file the
// library loads, on worker threads, and says "<name>: ok" per file. Needs no engine.
#pragma once

#include <atomic>

#include "tool.h"
#include "worker_threads.h"

namespace app {
namespace tool {
namespace rebuild_tokenizer {

class Tool : public IProcess {
 public:
  // Writes the banner, compiles every file of the pool and returns true. A file that fails is
  // reported on standard error and the others go on.
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// Takes rule file paths from the pool until it is empty or the run is stopped.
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

// Set at start; cleared by Ctrl-C.
extern std::atomic<bool> thread_continue;
extern WorkerThreads threads;

// The Ctrl-C sequence: the two texts, no further file, the files in hand finished, status 255.
void exit_program(int);

}  // namespace rebuild_tokenizer
}  // namespace tool
}  // namespace app
