// The native test plugin: it records every call it receives as a line, and its functions answer
// by their names. Shared by the plugin library and the tests that read its record through the
// `API` reference the host hands out.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/document/plugin_api.h"

namespace jov {
namespace norvik {
namespace testing {

// Functions (the uri's last part):
//   "echo"          the texts of its do_char_ptr arguments joined by ","
//   "answer_<text>" <text>
//   "null"          no text
//   "fail"          the text "partial" with error type 3 "plugin failed"
//   "long"          error type 3 with a what_ of 1024 'x' and no NUL
//   "type7"         the text "seven" with record type 7
//   "throw"         throws std::runtime_error("thrown")
// load_modules reads the option "test_plugin": "false" answers false, "error" reports type 4
// "bad options", "throw" throws, "quiet" answers true and records nothing (for benchmarks);
// anything else answers true.
class TestPlugin : public plugins::API {
 public:
  // Lines such as "load_modules", "set_context 1 0 0 0" (which fields are set), "trigger m f
  // a,b", "release partial", "property k=v", "release_document", "delete_this".
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return record;
  }
  c_context last_context() {
    std::lock_guard<std::mutex> lock(mutex);
    return context;
  }

  std::mutex mutex;
  bool quiet = false;
  std::vector<std::string> record;
  c_context context{nullptr, nullptr, nullptr, nullptr};
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
