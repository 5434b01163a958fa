// Whole-file reading and file timestamps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/export.h"

namespace jov {
namespace file {

// The file's bytes, unchanged (binary mode). Throws std::runtime_error
// "can not open file <path>" when the file is missing or cannot be read.
NORVIK_EXPORT std::string load(const char* path);

// The file's last-write time in whole seconds since the Unix epoch (links followed); -1 when
// it does not exist or cannot be examined. Thread-safe.
std::int64_t modification_seconds(const std::filesystem::path& path);

}  // namespace file
}  // namespace jov
