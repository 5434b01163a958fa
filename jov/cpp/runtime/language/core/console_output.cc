// Standard-stream writes of language loading.
#include "runtime/language/core/console_output.h"

#include "util/output.h"

namespace jov {
namespace norvik {
namespace core {

void write_standard_output(const std::string& text) { jov::output::out() << text << std::flush; }

void write_standard_error(const std::string& text) { jov::output::err() << text; }

}  // namespace core
}  // namespace norvik
}  // namespace jov
