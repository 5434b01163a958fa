// The threaded word-list import behind the shell's "importv2".
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core-tlex/builder.h"
#include "util/output.h"

namespace jov {
namespace tlex {

// One lexicon line as one rule of the current group; 1 (and nothing added) for an empty line.
int push_network_line(Builder& builder, const std::string& line);

constexpr int kImportWorkers = 8;

// One worker's share: its lines, its thread and its own builder. The main thread fills it
// before the worker starts and reads it after the join.
struct ThreadData {
  std::vector<std::string> lines;
  std::thread thread;
  Builder builder;
  std::string dump_file;  // where the worker writes its lines when it fails
  bool failed = false;
};

// Pushes every line of its share as one rule and unites them; on an exception it writes its
// lines to its dump file, reports the error and marks the share failed.
struct WorkerThread {
  std::shared_ptr<ThreadData> data;
  void operator()();
};

// Imports the file's lines over eight workers into `builder`'s current group as one built
// network. Returns 0, or 2 when a worker failed (the builder is then unchanged; each failed
// worker's lines are in "dump.<n>.txt" in `dump_folder`).
int import_dictionary_threads(Builder& builder, const std::string& file_name,
                              const std::string& dump_folder);

}  // namespace tlex
}  // namespace jov
