// Whole-file reading.
#pragma once

#include <string>

#include "util/export.h"

namespace jov {
namespace file {

// The file's bytes, unchanged (binary mode). Throws std::runtime_error
// "can not open file <path>" when the file is missing or cannot be read.
NORVIK_EXPORT std::string load(const char* path);

}  // namespace file
}  // namespace jov
