// Compilation of a domain from rule sources through the exported compile function.
#pragma once

#include <string>

#include "api/jov_api.h"
#include "qel/exception.h"
#include "qel/object.h"

namespace qel {
namespace domain {

// Builds the domain the option map describes (its JSON object text goes to the library) and
// returns the compiler's return message: owned by the library and valid until the next
// compilation on this thread, so callers copy it at once. A build that fails in the sources
// is reported in the message; a failing call throws through handle_exception.
inline const char* compile_domain(const common::Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  const char* message = jov_api_compile_domain(text.c_str(), text.size(), &ex_info);
  common::handle_exception(ex_info);
  return message;
}

}  // namespace domain
}  // namespace qel
