// The library's own exception classes; messages are composed on a string stream.
#pragma once

#include <sstream>
#include <stdexcept>

#include "util/export.h"

namespace jov {

// An ordinary library error. The message is the stream's text at construction.
class NORVIK_EXPORT Exception : public std::runtime_error {
 public:
  explicit Exception(const std::ostringstream& message) : std::runtime_error(message.str()) {}
};

// A library error whose message is the text of a JSON object; the exported functions report it
// apart from other library errors, so handlers that tell them apart catch this one first.
class NORVIK_EXPORT JSONThrowException : public Exception {
 public:
  explicit JSONThrowException(const std::ostringstream& message) : Exception(message) {}
};

// An error after which the operation in progress cannot go on. Deliberately not derived from
// Exception: handlers of ordinary errors must not swallow it.
class NORVIK_EXPORT FatalException : public std::runtime_error {
 public:
  explicit FatalException(const std::ostringstream& message)
      : std::runtime_error(message.str()) {}
};

}  // namespace jov
