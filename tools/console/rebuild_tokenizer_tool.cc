// The tokenizer rebuild's run and workers.
#include "rebuild_tokenizer_tool.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "interrupt.h"
#include "qel/exception.h"

namespace app {
namespace tool {
namespace rebuild_tokenizer {

std::atomic<bool> thread_continue{true};
WorkerThreads threads;

namespace {

// One line at a time reaches each stream, whatever stream buffer it has.
std::mutex output_mutex;

void write_line(std::ostream& out, const std::string& line) {
  std::lock_guard<std::mutex> lock(output_mutex);
  out << line << std::flush;
}

// The last write of `file`; none when it is not there.
std::optional<std::filesystem::file_time_type> write_time(const std::filesystem::path& file) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return time;
}

}  // namespace

void WorkerThread::operator()() {
  while (thread_continue) {
    std::string path;
    try {
      const std::shared_ptr<jov::InputPool::Entry> item = pool.get();
      if (!item || !std::get<1>(*item)) return;
      path = std::get<1>(*item)->get_id();
      const std::string name = std::filesystem::path(path).filename().string();
      // The library keeps a cache that is still usable; the line says whether it wrote one.
      const std::filesystem::path cache = path + "_cache";
      const std::optional<std::filesystem::file_time_type> before = write_time(cache);
      jov_exception ex_info;
      jov_api_compile_tokenizer_file(path.c_str(), &ex_info);
      qel::common::handle_exception(ex_info);
      const bool kept = before && write_time(cache) == before;
      std::ostringstream line;
      line << name << (kept ? ": up to date, cache kept\n" : ": ok\n");
      write_line(std::cout, line.str());
    } catch (const std::exception& e) {
      write_line(std::cerr, "norvik console exception [" + path + "] " + e.what() + "\n");
    }
  }
}

void exit_program(int) { threads.stop(thread_continue, nullptr, &output_mutex); }

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  on_interrupt(exit_program);
  std::cout << "Rebuild tokenizer file for this platform ..." << std::endl;
  std::cout << "durpak: " << options.durpak << std::endl;
  const int n = options.nrof_threads;
  if (n < 2) {
    WorkerThread worker(pool, *this, engine_options, options);
    worker();
  } else {
    for (int i = 0; i < n; ++i) {
      threads.start([worker = WorkerThread(pool, *this, engine_options, options)]() mutable {
        worker();
      });
    }
    threads.join();
  }
  threads.hold_if_stopped();
  return true;
}

}  // namespace rebuild_tokenizer
}  // namespace tool
}  // namespace app
