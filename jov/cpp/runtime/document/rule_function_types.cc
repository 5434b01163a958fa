// Rule-attached functions reach the rule layer through the document's analyzer.
#include "runtime/document/rule_function_types.h"

#include "runtime/document/blackboard.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

bool is_function(const std::string& name) {
  return string::starts_with(name, "nvk::") || string::starts_with(name, "::");
}

void dispatch_function(Blackboard& document, const runtime::Context& context) {
  const FunctionRunner* runner = document.function_runner();
  if (runner != nullptr && runner->dispatch != nullptr) {
    runner->dispatch(document.delayed_functions, context);
  }
}

void run_delayed_functions(Blackboard& document) {
  const FunctionRunner* runner = document.function_runner();
  if (runner != nullptr && runner->run_delayed != nullptr) runner->run_delayed(document);
}

}  // namespace norvik
}  // namespace jov
