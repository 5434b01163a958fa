// Stand-ins of the exported functions the client base calls, for the client tests: each call
// is recorded, and a call named in `fail` fills the record as the library would.
#pragma once

#include <string>
#include <vector>

#include "api/jov_api.h"

namespace qel {
namespace testing {

struct Call {
  std::string function;
  jov_object* handle;
  bool operator==(const Call& other) const {
    return function == other.function && handle == other.handle;
  }
};

struct Recorder {
  std::vector<Call> calls;
  std::string fail;          // the function that fails, e.g. "dec_ref"
  int fail_type = 1;
  std::string fail_message;
  bool version_answer = true;
  std::string version_text;  // the text the version check was given
  std::string logger_level;  // the level word add_logger was given

  void clear() { *this = Recorder(); }
};

Recorder& recorder();

}  // namespace testing
}  // namespace qel
