// Helpers of the engine tests that write languages into temporary folders: files, lexicons,
// the runtime's log lines and the message of a failing call.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "util/logger.h"
#include "testing/exception_message.h"
#include "testing/test_files.h"

namespace jov {
namespace norvik {
namespace testing {

namespace fs = std::filesystem;

// Debug and warning lines of the analysis runtime, from any thread.
class Log {
 public:
  static Log& instance() {
    static Log* log = [] {
      auto* made = new Log;
      jov::wlog::add_logger({jov::wlog::kRuntimeComponent, jov::wlog::kTrace,
                             [made](unsigned short level, const char* text) {
                               std::lock_guard<std::mutex> lock(made->mutex_);
                               made->lines_.push_back({level, text});
                             }});
      return made;
    }();
    return *log;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> find(unsigned short level, const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [line_level, text] : lines_) {
      if (line_level == level && text.find(part) != std::string::npos) found.push_back(text);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<unsigned short, std::string>> lines_;
};

using test_support::message_of;

using test_support::write_file;

inline void write_lexicon(const fs::path& file, const std::vector<std::string>& lines) {
  ASSERT_TRUE(jov::tlex::ops::write(jov::tlex::testing::lexicon_from_lines(lines)->network(),
                                    file.string()));
}

}  // namespace testing
}  // namespace norvik
}  // namespace jov
