// The compile check of a rule folder: the compile driver's return message through the
// console display.
#include "runtime/engine/domain/source_compile.h"

#include "compiler/build/compile_driver.h"
#include "qel/compiler.h"

namespace jov {
namespace norvik {

int check_domain_file(const std::string& options, std::string& message) {
  const char* result = compiler::build_domain(options);
  std::stringstream shown;
  const int status = qel::compiler::display_return_message(result, shown, true);
  if (status != 0) message = shown.str();
  return status;
}

int check_domain_file(const std::stringstream& options, std::string& message) {
  return check_domain_file(options.str(), message);
}

}  // namespace norvik
}  // namespace jov
