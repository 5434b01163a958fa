// Standard-stream writes of language loading.
#include "runtime/language/core/console_output.h"

#include <iostream>

namespace jov {
namespace norvik {
namespace core {

void write_standard_output(const std::string& text) { std::cout << text << std::flush; }

void write_standard_error(const std::string& text) { std::cerr << text; }

}  // namespace core
}  // namespace norvik
}  // namespace jov
