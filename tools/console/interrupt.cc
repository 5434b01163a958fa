// The self-pipe between the SIGINT handler and the watcher thread.
#include "interrupt.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace app {
namespace {

int wake_pipe[2] = {-1, -1};
std::atomic<bool> interrupted{false};
std::atomic<void (*)(int)> stop_sequence{nullptr};
std::once_flag started;

void watch() {
  char byte = 0;
  for (;;) {
    const ssize_t n = read(wake_pipe[0], &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  if (void (*stop)(int) = stop_sequence.load()) stop(SIGINT);
}

}  // namespace

void interrupt_handler(int) {
  // A second Ctrl-C while the stop sequence runs adds nothing.
  if (interrupted.exchange(true)) return;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void on_interrupt(void (*stop)(int)) {
  stop_sequence.store(stop);
  std::call_once(started, [] {
    if (pipe(wake_pipe) != 0) throw std::runtime_error("could not create the interrupt pipe.");
    std::thread(watch).detach();
    std::signal(SIGINT, interrupt_handler);
  });
}

}  // namespace app
