// What the console and the compiler command line share: the log call-back they register with
// the library, the path form that goes into JSON option texts, and their command-line frame.
#pragma once

#include <iostream>
#include <optional>
#include <string>

#include "api/jov_api.h"
#include "klim/klim.h"
#include "norvik_version.h"

// The log call-back: "<LEVEL>:<message>" and a newline on standard output, flushed. Called on
// whatever thread logs; lines of different threads may interleave.
inline void logit(unsigned short level, const char* message) {
  std::cout << jov_api_level_name(&level) << ':' << (message == nullptr ? "" : message)
            << std::endl;
}

namespace app {

// The path with every backslash doubled, for a JSON option text.
inline std::string convert_windows_paths(const std::string& path) {
  std::string converted;
  converted.reserve(path.size());
  for (char c : path) {
    converted += c;
    if (c == '\\') converted += '\\';
  }
  return converted;
}

// The parser configuration of both programs: named "nvk", the project's version, the given title.
inline klim::Configuration configuration(const std::string& title) {
  klim::Configuration config;
  config.info.name = {"nvk", title};
  config.info.version = {NORVIK_VERSION_MAJOR, NORVIK_VERSION_MINOR, NORVIK_VERSION_PATCH, ""};
  return config;
}

// Parses argv (program path first). A refused command line writes "Error: " and the parser's
// message to standard error and gives exit code 1, a help or version page gives 0; no value
// means the run goes on.
inline std::optional<int> parse_command_line(klim::Arguments& arguments, int argc,
                                             const char* const* argv) {
  const klim::Result parsed = arguments.parse(static_cast<unsigned>(argc), argv, true);
  if (parsed.status == 0) {
    std::cerr << "Error: " << parsed.message << std::endl;
    return 1;
  }
  if (parsed.status == 1) return 0;
  return std::nullopt;
}

}  // namespace app
