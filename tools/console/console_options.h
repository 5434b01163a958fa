// The console's option record, filled once by the command line and read by every console tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "klim/klim.h"

namespace norvik_console {

struct Options {
  std::string tool;  // empty means raw
  std::string root_path;
  std::vector<std::string> input_file;
  std::vector<std::string> input_text;
  std::vector<std::string> train_file;
  std::string durpak;
  std::string project_path;
  bool no_header = false;
  bool cis = false;
  bool silent = false;
  bool very_silent = false;
  bool reindex = false;
  std::int32_t nrof_threads = 4;
  std::vector<std::string> expression;
  std::vector<std::string> raw_expression;
  bool disambiguate = true;
  bool guesser = true;
  bool entities = false;  // accepted; no tool reads it
  bool unicode_offset = false;
  bool hmm = true;
  bool stop_on_error = false;
  bool profiler = false;
  bool detect_headers = true;
  bool initial_lower_casing = true;
  std::string multiline;
  std::string verbose;
  std::string cleanup;
  std::string open_document;
  std::string close_document;
  std::string annotation_filter;
  std::string sentyziser;
  std::string input_type;
  bool hide_offsets = false;
  std::string dbg;
  std::string output_type;
  std::string instances;
  std::string instance_module;
  bool resolve_hyphen = true;
  bool anaphora = true;
  bool stem = false;
  bool unknown_things = false;
  std::string tool_options;
  std::string document_options;
  std::string pipeline;
  std::int32_t threshold = 1;
  bool stop_on_entry = false;
};

// "nvk", "NorVik Console", 3.1.0, help, version and response files on.
klim::Configuration configuration();
// Adds every option bound to `options`, in the order of the help text. Returns false when the
// parser refused one (a programming error; the reason is in the parser's context).
bool add_options(klim::Arguments& arguments, Options& options);
// Why the parsed values cannot run, naming the option and the value; empty when they can.
std::string check_option_values(const Options& options);

}  // namespace norvik_console
