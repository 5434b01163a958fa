// The exported logging functions over the logger registry; no exception crosses into the host.
#include "api/error_capture.h"
#include "api/jov_api.h"
#include "util/logger.h"

extern "C" {

// Checks what the host passes in, then registers a callback for a component or changes a
// component's level. A null argument, an unknown level name or an exception gives false, and an
// unknown level registers nothing.
bool jov_api_add_logger(unsigned short component, const char* level, LoggingFunctionType callback) {
  if (level == nullptr || callback == nullptr) return false;
  return jov::api::guarded_logged("jov_api_add_logger", false, [&] {
    unsigned short bit = 0;
    if (!jov::wlog::to_value(level, bit)) return false;
    jov::wlog::add_logger(jov::wlog::Logger{component, bit, callback});
    return true;
  });
}

bool jov_api_set_logger(int component, const char* level) {
  // The range is checked before the narrowing cast: 65536 would otherwise become component 0 and
  // change the wrong logger.
  if (level == nullptr || component < 0 || component > 0xFFFF) return false;
  return jov::api::guarded_logged("jov_api_set_logger", false, [&] {
    return jov::wlog::set_level(static_cast<unsigned short>(component), level);
  });
}

const char* jov_api_level_name(const unsigned short* level) {
  return level == nullptr ? "" : jov::wlog::level_name(*level);
}

}  // extern "C"
