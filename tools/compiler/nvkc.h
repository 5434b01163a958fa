// The rule compiler's command line: its option record, the handlers that fill it, the compile
// option map made from it, and the program's run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "klim/klim.h"
#include "qel/option_keys.h"

namespace nvk {

// One field per command-line entry.
struct Options {
  std::vector<std::string> input_files;
  std::string domain;  // "domain" and "domains" both write it
  std::string output_file;
  std::string verbose = "info";
  std::string diagnostic_level;
  std::string threads = qel::compiler::option::threads_default;
  bool force = false;
  bool retry = true;
  bool no_remove_eps = false;
  bool strict = false;
  bool parse_only = false;
  bool unit_test = false;
  std::string language;
  std::string result_type = "console";
  std::string ignore_codes;
  bool tag_output = false;
  bool raw_lexicon_entries = false;
  bool disable_plugin_calls = false;
  std::string durpak;
};

using OptionMap = std::map<std::string, std::string>;

// The parser's configuration: "nvk", "Nvk Compiler", 3.1.0.
klim::Configuration configuration();
// Adds the twenty handlers bound to `options`, in the order of the help text.
void add_handlers(klim::Arguments& arguments, Options& options);

// The three steps that fill the compile option map.
void set_api_file_options(const Options& options, OptionMap& map);
void set_api_options(const Options& options, OptionMap& map);
void set_error_codes(const Options& options, OptionMap& map);
// All three, in order.
OptionMap compile_options(const Options& options);

// The whole run: parse, banner, logger, compile, report. Returns the exit code: 0 success (also
// after help or version), 1 a refused command line, -1 a failed build or an exception (its
// text on standard output). Writes to the standard streams; registers process-wide loggers.
int nvkc_main(int argc, const char* const* argv);

}  // namespace nvk
