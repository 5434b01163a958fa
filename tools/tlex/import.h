// The threaded word-list import behind the shell's "importv2".
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/network_ops.h"
#include "util/output.h"

namespace jov {
namespace tlex {

// One lexicon line as one rule of the current group; 1 (and nothing added) for an empty line.
int push_network_line(Builder& builder, const std::string& line);

constexpr int kImportWorkers = 8;

// Collects the rules a builder makes: the pair strings of the plain chain rules, put in order
// run by run, and the networks of the other rules. United, they give the minimal network of
// the rules' union, as uniting them all and minimising once would. Not thread-safe.
class RuleCollector {
 public:
  // Takes the rules of the builder's outermost group from position `first` on out of the
  // builder; the last remaining member (or the group) becomes current.
  void take(Builder& builder, std::size_t first);
  // Puts the strings taken since the last call in order, as one run.
  void end_run();
  // Moves the other collector's runs and networks behind this one's.
  void append(RuleCollector& other);
  // Appends the minimal network of the strings and then every other network to the builder's
  // outermost group and empties the collector. Returns whether there were other networks,
  // which the union then has to optimise.
  bool push_into(Builder& builder);

 private:
  ops::PairStrings sorted_;
  ops::PairStrings pending_;
  std::vector<NetworkPtr> general_;
};

// Where a label first appears in the list: (line number, token number).
using LabelPlace = std::pair<std::size_t, std::size_t>;

// One worker's share: its lines, its thread and its own builder. The main thread fills it
// before the worker starts and reads it after the join.
struct ThreadData {
  std::vector<std::string> lines;  // line j is line j * kImportWorkers + index of the list
  std::size_t index = 0;
  std::thread thread;
  Builder builder;
  std::string dump_file;  // where the worker writes its lines when it fails
  bool failed = false;

  // Of the labelling pass: the first place of every label of the literal lines, per table,
  // the numbers of the "regex:" lines (left to the main thread) and an error that stopped it.
  std::vector<std::pair<std::string, LabelPlace>> lower_labels;
  std::vector<std::pair<std::string, LabelPlace>> upper_labels;
  std::vector<std::size_t> pattern_lines;
  std::string label_error;

  // Of the building pass: the share's rules.
  RuleCollector rules;
};

// The labelling pass over one share: tokenises its literal lines. Never throws.
struct LabelWorker {
  std::shared_ptr<ThreadData> data;
  void operator()();
};

// Pushes every line of its share as one rule and collects it; on an exception it writes its lines to its dump
// file, reports the error and marks the share failed.
struct WorkerThread {
  std::shared_ptr<ThreadData> data;
  void operator()();
};

// Imports the file's lines over eight workers into `builder`'s current group as one built
// network (the minimal network of the lines, as the single-thread import makes it). The
// builder's tables are replaced by supersets numbering its labels as before. Returns 0, or 2 when a worker failed (the builder is then unchanged; each failed
// worker's lines are in "dump.<n>.txt" in `dump_folder`).
int import_dictionary_threads(Builder& builder, const std::string& file_name,
                              const std::string& dump_folder);

}  // namespace tlex
}  // namespace jov
