// What the console and the compiler command line share: the log call-back they register with
// the library and the path form that goes into JSON option texts.
#pragma once

#include <iostream>
#include <string>

#include "api/jov_api.h"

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

}  // namespace app
