// What every console tool shares: the tool interface, the tool table, the engine option map made
// from the console options, the per-input progress line with its counters, and the duration and
// byte-count forms the console prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "console_options.h"
#include "qel/analyzer.h"
#include "qel/engine.h"
#include "qel/pipeline.h"
#include "util/input_pool.h"

namespace app {

using EngineOptions = std::map<std::string, std::string>;

namespace tool {

// A result that could not be written: the run stops, whatever "stop_on_error" says, since
// everything after it would be lost too.
class OutputLost : public std::runtime_error {
 public:
  OutputLost();
};

// Memory ran out on an input: the run stops, naming it.
class OutOfMemory : public std::runtime_error {
 public:
  explicit OutOfMemory(const std::string& input);
};

// Throws OutputLost when standard output failed a write (closed, full disk).
void check_standard_output();

// A console tool: made once by main and called once. Returns whether the run ended normally.
class IProcess {
 public:
  virtual bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                          const EngineOptions& engine_options) = 0;
  virtual ~IProcess() = default;
};

// The base of every tool that analyses text: its own engine copy, the console options, its own
// option map, and the pipeline built from them when the tool is made.
class ITool : public IProcess {
 public:
  ITool(const qel::engine::Engine& engine, norvik_console::Options& options,
        const EngineOptions& engine_options);

  qel::engine::Engine engine;
  norvik_console::Options& options;
  EngineOptions engine_options;
  qel::pipeline::Pipeline pipeline;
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

// The pipeline of the console's "pipeline" text over the engine's own search paths, file access
// and development versions allowed. Throws what building the steps throws.
qel::pipeline::Pipeline make_pipeline(const qel::engine::Engine& engine,
                                      const norvik_console::Options& options,
                                      const EngineOptions& engine_options);

// The error of a tool run without pipeline steps.
extern const char kNoPipelineSteps[];

// Runs the tool's pipeline on one text: the first step on the text, each later one on the
// results before. Throws std::runtime_error (kNoPipelineSteps) for a pipeline without steps;
// step errors pass.
qel::analyzer::Results process_pipline(const tool::ITool& tool, const EngineOptions& options,
                                       const std::string& text);

// The largest input the analysing tools take, in bytes. The analysis of a text holds many times
// its size at once, so a larger one is refused instead of exhausting the machine's memory.
inline constexpr std::int64_t kMaxInputBytes = 128000000;

// The input's text. Throws std::runtime_error naming the input and the limit when it holds more
// than kMaxInputBytes, and what the provider throws.
std::string input_text(const jov::IInputProvider& provider);

// Stores `path` under `key` with every backslash doubled; nothing for an empty path.
void ADD_JOV_PATH_OPTION(EngineOptions& map, const std::string& key, const std::string& path);

}  // namespace app

namespace jov {

// The duration as hh:mm:ss (hours in full past 99), no newline.
void print_hhmmss_time(std::ostream& out, double seconds);

}  // namespace jov
