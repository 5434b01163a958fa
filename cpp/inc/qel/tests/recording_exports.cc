// Stand-ins of the exported functions the client base calls.
#include "recording_exports.h"

#include <cstring>

namespace qel {
namespace testing {

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

namespace {

void record(const char* function, jov_object* handle, jov_exception* error) {
  Recorder& r = recorder();
  r.calls.push_back(Call{function, handle});
  if (r.fail == function) {
    error->type = r.fail_type;
    std::strncpy(error->what_, r.fail_message.c_str(), sizeof error->what_);
  }
}

}  // namespace
}  // namespace testing
}  // namespace qel

extern "C" {

void jov_api_construct(jov_object* handle, jov_exception* error) {
  qel::testing::record("construct", handle, error);
}

void jov_api_add_ref(jov_object* handle, jov_exception* error) {
  qel::testing::record("add_ref", handle, error);
}

void jov_api_dec_ref(jov_object* handle, jov_exception* error) {
  qel::testing::record("dec_ref", handle, error);
}

bool jov_api_is_valid_version_format(const char* text, size_t len, jov_exception* error) {
  qel::testing::recorder().version_text.assign(text, len);
  qel::testing::record("is_valid_version_format", nullptr, error);
  return qel::testing::recorder().version_answer;
}

bool jov_api_add_logger(unsigned short, const char* level, LoggingFunctionType) {
  qel::testing::recorder().logger_level = level;
  qel::testing::recorder().calls.push_back({"add_logger", nullptr});
  return false;
}

}  // extern "C"
