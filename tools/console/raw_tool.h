// The raw tool, the console's default: each input's language and annotation tree, analysed by a
// pool of workers that share the input pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool.h"

namespace app {
namespace tool {
namespace raw_data {

class Tool : public ITool {
 public:
  using ITool::ITool;
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

template <class T>
class ThreadPoolInterface {
 public:
  virtual void operator()(T& tool, jov::InputPool& pool, norvik_console::Options& options,
                          const EngineOptions& engine_options) = 0;
  virtual ~ThreadPoolInterface() = default;
  // Returns when no worker thread of the pool runs any more.
  virtual void wait_until_ended() = 0;
};

// The "document_date" of the input `id`: the last write time of the file it names, else now,
// as local time in the form 05/Mar/2024 14:07:09. Thread-safe.
std::string document_date(const std::string& id);

// Analyses inputs until the pool is empty or the run is stopped. Its option map lives as long
// as the worker.
class WorkerThread {
 public:
  WorkerThread(jov::InputPool& pool, Tool& tool, const EngineOptions& engine_options,
               const norvik_console::Options& options);
  virtual void operator()();
  virtual ~WorkerThread() = default;

  // One item of the pool; false when the pool was empty.
  bool process(std::shared_ptr<jov::InputPool::Entry> item);

  jov::InputPool& pool;
  Tool& tool;
  EngineOptions engine_options;
  const norvik_console::Options& options;
  std::string id;

 private:
  // A "document_date" of the console's own options is kept for every input.
  bool date_given_;
};

// Reports an input's error on the error stream and goes on with the next input.
class WorkerThreadCatch : public WorkerThread {
 public:
  using WorkerThread::WorkerThread;
  void operator()() override;
};

// Set at start; cleared by an interrupt or by the first error of a stopping run.
extern std::atomic<bool> thread_continue;

// What the pool's threads share: how many still run, and the first error that left one.
struct ThreadData {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  std::exception_ptr first_error;
};

template <class T, class Worker, class Data>
class ThreadPool : public ThreadPoolInterface<T> {
 public:
  // Runs the workers; rethrows the first error that left a worker once all are joined.
  void operator()(T& tool, jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
  ~ThreadPool() override;

  void wait_until_ended() override;

  std::vector<std::thread> threads;

 private:
  std::shared_ptr<Data> data_ = std::make_shared<Data>();
};

using StoppingPool = ThreadPool<Tool, WorkerThread, ThreadData>;
using CatchingPool = ThreadPool<Tool, WorkerThreadCatch, ThreadData>;

// The pool an interrupt waits for: at start an empty stopping pool.
extern std::shared_ptr<ThreadPoolInterface<Tool>> thread_pool_ptr;

// The stop sequence of Ctrl-C: the two texts, no further input, the workers' current inputs
// finished, exit status 255.
void exit_program(int);

}  // namespace raw_data
}  // namespace tool
}  // namespace app
