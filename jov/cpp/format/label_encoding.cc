// Symbol texts of rule-transducer labels.
#include "format/label_encoding.h"

#include <charconv>

namespace jov {
namespace compiler {
namespace detail {

std::string make_string_id(const unsigned& label) {
  char buffer[2 + 2 * sizeof(unsigned)] = {'0', 'x'};
  // Base 16 of to_chars writes lower-case digits without leading zeros.
  const auto written = std::to_chars(buffer + 2, buffer + sizeof buffer, label, 16);
  return std::string(buffer, written.ptr);
}

}  // namespace detail
}  // namespace compiler
}  // namespace jov
