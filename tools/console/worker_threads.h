// The worker threads of a console tool that Ctrl-C can stop: started and counted, joined in
// start order by the tool, waited for by the stop sequence on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace app {
namespace tool {

class WorkerThreads {
 public:
  // Starts `body` on a new thread. An error that leaves `body` is kept (the first one wins)
  // and the thread ends. Called by the tool's thread only.
  void start(std::function<void()> body);
  // Joins the threads in start order, then rethrows the first error kept. Called by the tool's
  // thread only.
  void join();
  // Returns once no started thread runs any more. Thread-safe.
  void wait_until_ended();
  // Ends the process as Ctrl-C does: "Ctrl-C" and "The results up to now." on standard
  // output, `thread_continue` cleared, the running threads waited for (each finishes its
  // input), then `before_exit` when given, and exit status 255. The lines go out under
  // `output_lock` when given, so they never land inside what a worker is writing.
  [[noreturn]] void stop(std::atomic<bool>& thread_continue,
                         const std::function<void()>& before_exit = nullptr,
                         std::mutex* output_lock = nullptr);
  // Blocks for good once stop() has begun, so the tool's thread adds nothing to a stopped run.
  void hold_if_stopped() const;

  std::vector<std::thread> threads;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
  std::exception_ptr first_error_;
  std::atomic<bool> stopping_{false};
};

}  // namespace tool
}  // namespace app
