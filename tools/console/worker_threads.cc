// Counting, joining and stopping a tool's worker threads.
#include "worker_threads.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace app {
namespace tool {

void WorkerThreads::start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the thread exists, so wait_until_ended cannot see 0 while a started body has
    // yet to run.
    ++running_;
  }
  threads.emplace_back([this, body = std::move(body)] {
    try {
      body();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_error_) first_error_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Lowered under the lock, so a waiter cannot miss the wake-up between testing running_ and
    // going to sleep.
    --running_;
    ended_.notify_all();
  });
}

void WorkerThreads::join() {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = first_error_;
  }
  // Thrown only after the joins, since destroying a joinable thread would terminate the process.
  if (error) std::rethrow_exception(error);
}

void WorkerThreads::wait_until_ended() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [this] { return running_ == 0; });
}

void WorkerThreads::stop(std::atomic<bool>& thread_continue,
                         const std::function<void()>& before_exit, std::mutex* output_lock) {
  stopping_ = true;
  {
    std::unique_lock<std::mutex> lock;
    if (output_lock != nullptr) lock = std::unique_lock<std::mutex>(*output_lock);
    std::cout << "Ctrl-C\n" << "The results up to now." << std::flush;
  }
  thread_continue = false;
  // The output lock is released by now; holding it here would block a worker that needs it to
  // finish.
  wait_until_ended();
  if (before_exit) before_exit();
  std::cout << std::flush;
  std::cerr << std::flush;
  // _Exit runs no destructors or atexit handlers, hence the explicit flushes above.
  std::_Exit(255);
}

// pause() returns after a handled signal, hence the loop.
void WorkerThreads::hold_if_stopped() const {
  while (stopping_) pause();
}

}  // namespace tool
}  // namespace app
