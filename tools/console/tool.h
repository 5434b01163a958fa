// What every console tool shares: the tool interface, the tool table, the engine option map made
// from the console options, the per-input progress line with its counters, and the duration and
// byte-count forms the console prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "console_options.h"
#include "util/input_pool.h"

namespace app {

using EngineOptions = std::map<std::string, std::string>;

namespace tool {

// A console tool: made once by main and called once. Returns whether the run ended normally.
class IProcess {
 public:
  virtual bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                          const EngineOptions& engine_options) = 0;
  virtual ~IProcess() = default;
};

// The tools of the table, in its order.
enum class Kind { kGrep, kLid, kRaw, kJson, kTagger, kSemanticTagger, kProfile, kCompilerProfile };

// The tool the options choose: expressions make grep whatever the name; "" and "raw" raw,
// "stagger" the semantic tagger, "none" the profile tool. Throws std::runtime_error
// "Invalid tool option." for any other name.
Kind choose_tool(const norvik_console::Options& options);
// The name a message uses for the tool ("raw", "grep", ...).
const char* kind_name(Kind kind);

// The inputs and bytes that progress lines have counted so far, shared by every worker.
extern std::atomic<std::int64_t> total_files;
extern std::atomic<std::int64_t> total_bytes_processed;

// A byte count written with its unit: 999b, 1kb, 999kb, 1Mb, 1Gb (truncated, no blank).
struct PrintByteUnits {
  const std::int64_t& bytes;
};
std::ostream& operator<<(std::ostream& out, const PrintByteUnits& units);

// The progress line of one input on standard error, "<n>:Process:<id> (<size>/<total>)", unless
// `no_header` is set; counts the input first. Thread-safe; lines of workers may interleave.
void print_info(const std::shared_ptr<jov::InputPool::Entry>& item,
                const norvik_console::Options& options);

}  // namespace tool

// The engine option map of the console options: the nine switches always, "detect_headers" only
// when off, the texts that are set, the paths with backslashes doubled, and the five document
// keys of "document_options". Throws std::runtime_error naming "document_options" when that
// text is no JSON object whose document keys hold strings.
EngineOptions collect_norvik_options(const norvik_console::Options& options);

// Stores `path` under `key` with every backslash doubled; nothing for an empty path.
void ADD_JOV_PATH_OPTION(EngineOptions& map, const std::string& key, const std::string& path);

}  // namespace app

namespace jov {

// The duration as hh:mm:ss (hours in full past 99), no newline.
void print_hhmmss_time(std::ostream& out, double seconds);

}  // namespace jov
