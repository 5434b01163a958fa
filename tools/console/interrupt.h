// Ctrl-C for the console tools: the signal handler only records the signal and wakes a watcher
// thread, which runs the tool's stop sequence outside signal context.
#pragma once

namespace app {

// Installs the SIGINT handler and starts the watcher once; a later call replaces `stop`.
// `stop` runs on the watcher thread and is expected to end the process.
void on_interrupt(void (*stop)(int));

// The SIGINT handler: async-signal-safe, it sets a flag and writes one byte to the wake pipe.
void interrupt_handler(int);

}  // namespace app
