// The client layer's exceptions and the translation between them and the error record of the
// exported functions. Needs only the library's C header and calls no exported function, so the
// library may raise a plugin's reported error with it too.
#pragma once

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "api/jov_api.h"

namespace qel {
namespace common {

// A library error (record type 1).
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  explicit Exception(const std::ostringstream& message) : std::runtime_error(message.str()) {}
};

// A library error whose message is the text of a JSON object (record type 5).
class JsonException : public Exception {
 public:
  explicit JsonException(const std::string& message) : Exception(message) {}
  explicit JsonException(const std::ostringstream& message) : Exception(message) {}
};

// The record's message: what_ up to its first NUL, never beyond its 1024 bytes (a message that
// filled the field has no NUL).
inline std::string record_message(const jov_exception& ex_info) {
  const void* nul = std::memchr(ex_info.what_, '\0', sizeof ex_info.what_);
  const size_t length = nul == nullptr ? sizeof ex_info.what_
                                       : static_cast<const char*>(nul) - ex_info.what_;
  return std::string(ex_info.what_, length);
}

// Raises what the record's type names: 1 Exception, 2 and 3 std::runtime_error, 4
// std::logic_error, 5 JsonException. Returns normally for 0 and every other type.
inline void handle_exception(const jov_exception& ex_info) {
  switch (ex_info.type) {
    case 1:
      throw Exception(record_message(ex_info));
    case 2:
    case 3:
      throw std::runtime_error(record_message(ex_info));
    case 4:
      throw std::logic_error(record_message(ex_info));
    case 5:
      throw JsonException(record_message(ex_info));
    default:
      return;
  }
}

// Reports `what` in the C convention: type 3 and at most 1024 bytes of the text (unterminated
// when it fills the field). Does nothing for a null record; a null text is the empty text.
inline void throw_c_exception(jov_exception* ec, const char* what) {
  if (ec == nullptr) return;
  ec->type = 3;
  std::strncpy(ec->what_, what == nullptr ? "" : what, sizeof ec->what_);
}

}  // namespace common
}  // namespace qel
