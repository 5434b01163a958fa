// The raw tool's workers, its pool and its Ctrl-C sequence.
#include "raw_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>

#include "chunked_output.h"
#include "interrupt.h"
#include "qel/common/printers.h"
#include "qel/exception.h"
#include "qel/option_keys.h"
#include "shared.h"

namespace app {
namespace tool {
namespace raw_data {

std::atomic<bool> thread_continue{true};
std::shared_ptr<ThreadPoolInterface<Tool>> thread_pool_ptr = std::make_shared<StoppingPool>();

namespace {

// Set by the stop sequence: the run then belongs to it, and main must not go on.
std::atomic<bool> interrupted{false};

// Whole inputs go out under this lock, so the trees of workers never interleave.
std::mutex output_mutex;

void write_whole(std::ostream& out, const std::string& text) {
  std::lock_guard<std::mutex> lock(output_mutex);
  out << text << std::flush;
  if (&out == &std::cout) check_standard_output();
}

void write_whole(std::ostream& out, const ChunkedOutput& printed, std::size_t skip = 0) {
  std::lock_guard<std::mutex> lock(output_mutex);
  printed.write_to(out, skip);
  out << std::flush;
  if (&out == &std::cout) check_standard_output();
}

// A full block of a printout that goes out while the document is still being printed.
void write_block(const char* block, std::size_t n) {
  std::lock_guard<std::mutex> lock(output_mutex);
  std::cout.write(block, static_cast<std::streamsize>(n));
  std::cout << std::flush;
  check_standard_output();
}

}  // namespace

std::string document_date(const std::string& id) {
  // The file's own time, converted once: going through two clocks read one after the other
  // could land a second early.
  struct stat info {};
  const std::time_t seconds = ::stat(id.c_str(), &info) == 0 ? info.st_mtim.tv_sec
                                                              : std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%d/%h/%Y %H:%M:%S", &local);
  return std::string(text, n);
}

WorkerThread::WorkerThread(jov::InputPool& pool, Tool& tool, const EngineOptions& engine_options,
                           const norvik_console::Options& options)
    : pool(pool),
      tool(tool),
      engine_options(engine_options),
      options(options),
      date_given_(engine_options.count("document_date") != 0) {}

bool WorkerThread::process(std::shared_ptr<jov::InputPool::Entry> item) {
  if (!item) return false;
  const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
  if (!provider) return false;
  id = provider->get_id();
  engine_options[qel::analyzer::option::document_id] = convert_windows_paths(id);
  // Each input gets its own date: a date kept from an earlier input would be wrong for it.
  if (!date_given_) engine_options[qel::analyzer::option::document_date] = document_date(id);
  // The input goes before the printout is made: the document holds its own copy, and a large
  // input's bytes would otherwise stay beside the document, its result text and the printout.
  const qel::analyzer::Results results = [&] {
    const std::string text = input_text(*provider);
    print_info(item, options);
    return process_pipline(tool, engine_options, text);
  }();
  if (options.silent) return true;
  ChunkedOutput printed;
  // With one worker nothing can come between this document's blocks, so each goes out as it
  // fills: a large document's printout is not held whole beside its result.
  if (options.nrof_threads < 2) printed.set_sink(write_block);
  std::ostream out(&printed);
  // A block that cannot be had ends the input as out of memory, not as a shorter printout.
  out.exceptions(std::ios::badbit);
  // Bytes of the fallback reprint that are already out as sent blocks.
  std::size_t already_out = 0;
  try {
    out << "Language:" << results.language() << '\n';
    // Only the result text is read from here on: taken, the document's sentences go as the
    // text grows, and the reads below get the same text again.
    if (results.ptr_ != nullptr) {
      jov_exception ex_info;
      jov_api_take_result_json_buffer(results.ptr_, nullptr, &ex_info);
      qel::common::handle_exception(ex_info);
    }
    const std::size_t tree = printed.size();
    // Each sentence printed as it is read: no tree of the whole document is built, nor its
    // sentences as objects.
    if (!results.print_tree(out, !options.hide_offsets)) {
      // An unusual document: printed again from its whole tree (or its error). Blocks already
      // out are the tree's first sentences, so the reprint goes out past them.
      already_out = printed.sent() > tree ? printed.sent() - tree : 0;
      // The reprint is held from there: its first blocks must not go out a second time.
      if (already_out != 0) printed.set_sink(nullptr);
      printed.truncate(tree);
      qel::common::AnnotationPrinter printer(out, !options.hide_offsets);
      for (const qel::common::Annotation* annotation : results.annotations()) {
        printer.visit(annotation);
      }
    }
  } catch (...) {
    // What was printed before the error still goes out.
    write_whole(std::cout, printed, already_out);
    throw;
  }
  write_whole(std::cout, printed, already_out);
  return true;
}

void WorkerThread::operator()() {
  while (thread_continue) {
    try {
      if (!process(pool.get())) break;
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(id);
    }
  }
}

void WorkerThreadCatch::operator()() {
  while (thread_continue) {
    try {
      if (!process(pool.get())) break;
    } catch (const OutputLost&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(id);
    } catch (const std::exception& e) {
      write_whole(std::cerr, "norvik console exception [" + id + "] " + e.what() + "\n");
    }
  }
}

template <class T, class Worker, class Data>
void ThreadPool<T, Worker, Data>::operator()(T& tool, jov::InputPool& pool,
                                             norvik_console::Options& options,
                                             const EngineOptions& engine_options) {
  const int n = options.nrof_threads;
  if (n < 2) {
    // Inline mode follows "stop_on_error" like the threads do.
    Worker worker(pool, tool, engine_options, options);
    worker();
    return;
  }
  jov_exception ex_info;
  jov_api_engine_init_plugins(tool.engine.ptr_, &ex_info);
  qel::common::handle_exception(ex_info);
  const std::shared_ptr<Data> data = data_;
  for (int i = 0; i < n; ++i) {
    auto worker = std::make_shared<Worker>(pool, tool, engine_options, options);
    {
      std::lock_guard<std::mutex> lock(data->mutex);
      ++data->running;
    }
    threads.emplace_back([worker, data] {
      try {
        (*worker)();
      } catch (...) {
        // The first error stops the run; main reports it once every worker has ended.
        std::lock_guard<std::mutex> lock(data->mutex);
        if (!data->first_error) data->first_error = std::current_exception();
        thread_continue = false;
      }
      std::lock_guard<std::mutex> lock(data->mutex);
      --data->running;
      data->ended.notify_all();
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(data->mutex);
    error = data->first_error;
  }
  if (error) std::rethrow_exception(error);
}

template <class T, class Worker, class Data>
void ThreadPool<T, Worker, Data>::wait_until_ended() {
  std::unique_lock<std::mutex> lock(data_->mutex);
  data_->ended.wait(lock, [this] { return data_->running == 0; });
}

template <class T, class Worker, class Data>
ThreadPool<T, Worker, Data>::~ThreadPool() {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

template class ThreadPool<Tool, WorkerThread, ThreadData>;
template class ThreadPool<Tool, WorkerThreadCatch, ThreadData>;

void exit_program(int) {
  interrupted = true;
  {
    // Between two workers' writes, never inside one.
    std::lock_guard<std::mutex> lock(output_mutex);
    std::cout << "Ctrl-C\n" << "The results up to now." << std::flush;
  }
  thread_continue = false;
  if (const std::shared_ptr<ThreadPoolInterface<Tool>> pool = std::atomic_load(&thread_pool_ptr)) {
    pool->wait_until_ended();
  }
  std::cout << std::flush;
  std::cerr << std::flush;
  std::_Exit(255);
}

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  on_interrupt(exit_program);
  std::shared_ptr<ThreadPoolInterface<Tool>> run;
  if (options.stop_on_error) {
    run = std::make_shared<StoppingPool>();
  } else {
    run = std::make_shared<CatchingPool>();
  }
  std::atomic_store(&thread_pool_ptr, run);
  (*run)(*this, pool, options, engine_options);
  // Workers stopped by Ctrl-C: the stop sequence ends the process with its own status.
  while (interrupted) pause();
  return true;
}

}  // namespace raw_data
}  // namespace tool
}  // namespace app
