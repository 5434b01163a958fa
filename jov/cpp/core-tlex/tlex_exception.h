// The two exception classes of the transducer layer.
#pragma once

#include <stdexcept>
#include <string>

#include "util/export.h"

// An error reported by the transducer library; what() is the library's message, beginning with
// "FATAL: " and ending with a line end.
class NORVIK_EXPORT TLEXException : public std::runtime_error {
 public:
  explicit TLEXException(const std::string& message) : std::runtime_error(message) {}
};

namespace jov {
namespace tlex {
namespace serialization {

// A database file that cannot be initialised, opened or read (its message names the file).
class NORVIK_EXPORT FileFormatException : public std::runtime_error {
 public:
  explicit FileFormatException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace serialization
}  // namespace tlex
}  // namespace jov
