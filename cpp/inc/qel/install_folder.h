// The install folder of the running program, as the library finds it, for programs that look
// for their data beside themselves.
#pragma once

#include <filesystem>

#include "api/jov_api.h"

namespace jov {
namespace system {
namespace path {

// The install folder of the running program: the parent of its file's folder, one more level
// up when that is a "debug*" or "release*" build folder. Derived from `fallback` when the
// program's file cannot be found. File-system errors pass through. Thread-safe.
JOV_API_EXPORT std::filesystem::path sdk(const char* fallback);

}  // namespace path
}  // namespace system
}  // namespace jov
