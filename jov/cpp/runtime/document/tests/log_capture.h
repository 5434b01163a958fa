// Collects what the library logs for the analysis runtime, so tests can check messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "util/logger.h"

namespace jov {
namespace norvik {
namespace testing {

// One logger of the analysis runtime at trace level, registered once per test binary.
// Single-threaded use only.
class LogCapture {
 public:
  static LogCapture& instance() {
    static LogCapture* capture = [] {
      auto* c = new LogCapture;
      wlog::add_logger(wlog::Logger{wlog::kRuntimeComponent, wlog::kTrace,
                                    [c](unsigned short level, const char* message) {
                                      c->messages_.emplace_back(level, message);
                                    }});
      return c;
    }();
    return *capture;
  }

  // The messages since the last take, as (level bit, text).
  std::vector<std::pair<unsigned short, std::string>> take() {
    std::vector<std::pair<unsigned short, std::string>> out;
    out.swap(messages_);
    return out;
  }

 private:
  std::vector<std::pair<unsigned short, std::string>> messages_;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
