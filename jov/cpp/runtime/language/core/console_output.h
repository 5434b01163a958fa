// The one place where language loading writes to the host's standard streams (the rule
// compilation notice, the strict-configuration note), so that a host sink can take them over.
#pragma once

#include <string>

namespace jov {
namespace norvik {
namespace core {

// Writes the text to standard output and flushes. Thread-safe as the standard streams are.
void write_standard_output(const std::string& text);
// Writes the text to standard error, without a line end of its own.
void write_standard_error(const std::string& text);

}  // namespace core
}  // namespace norvik
}  // namespace jov
