// Printing of the values a collecting logger holds.
#include "util/inline_logger.h"

namespace jov {
namespace log {
namespace inline_logger {

// Prints a type-erased value by trying the known types in turn; the pointer form of any_cast gives
// null on a mismatch instead of throwing, so the next type can be tried.
std::ostream& print_variable(std::ostream& out, const boost::any& value) {
  if (const std::string* text = boost::any_cast<std::string>(&value)) {
    out << *text;
  } else if (const char* const* c_text = boost::any_cast<const char*>(&value)) {
    // A stored null matches this type too, and streaming it would be undefined.
    if (*c_text != nullptr) out << *c_text;
  } else if (const int* number = boost::any_cast<int>(&value)) {
    out << *number;
  } else if (const unsigned long* large = boost::any_cast<unsigned long>(&value)) {
    out << *large;
  } else if (const unsigned int* count = boost::any_cast<unsigned int>(&value)) {
    out << *count;
  }
  return out;
}

}  // namespace inline_logger
}  // namespace log
}  // namespace jov
