// Escaping of byte strings into the body of a JSON string literal.
#pragma once

#include <string>

#include "util/export.h"

namespace jov {
namespace json {

// The text as a JSON string body without the quotes. Works on bytes: UTF-8 (and invalid UTF-8)
// passes through unchanged; only '"', '\\' and control bytes are escaped. Thread-safe.
NORVIK_EXPORT std::string escape_string(const std::string& text);

}  // namespace json
}  // namespace jov
