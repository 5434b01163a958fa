// JSON string literals on streams.
#include "runtime/document/quoted_string.h"

#include "util/json_escape.h"

namespace jov {
namespace norvik {

std::ostream& operator<<(std::ostream& os, const encoded_quoted_string& quoted) {
  return os << '"' << json::escape_string(quoted.text) << '"';
}

}  // namespace norvik
}  // namespace jov
