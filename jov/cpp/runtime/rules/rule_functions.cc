// The built-in function table and the dispatch of rule-attached functions.
#include "runtime/rules/rule_functions.h"

#include "runtime/document/memento_handlers.h"
#include "runtime/document/plugin_calls.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

const FunctionCollection& function_collection() {
  // The handlers of the other built-in functions join the table with their own subsystems.
  static const FunctionCollection table = {
      {FUNC_SET_MEMENTO, {execution_time::immediate, SetMementoHandler()}},
      {FUNC_HAS_MEMENTO, {execution_time::immediate, HasMementoHandler()}},
  };
  return table;
}

void apply_function(DelayedFunctions& queue, const runtime::Context& context) {
  const FunctionCollection& table = function_collection();
  auto found = table.find(context.name);
  if (found != table.end()) {
    const auto& [when, handler] = found->second;
    if (when == execution_time::immediate) {
      handler(context);
    } else {
      queue.emplace_back(handler, context);
    }
    return;
  }
  if (string::starts_with(context.name, FUNC_FILTER)) {
    auto filter = table.find(FUNC_FILTER);
    if (filter != table.end()) filter->second.second(context);
    return;
  }
  if (string::starts_with(context.name, "::")) {
    queue.emplace_back(plugins::PluginHandler(), context);
  }
}

void install_rule_functions() { set_function_dispatcher(&apply_function); }

namespace {
// The collector sees the built-in functions as soon as the library is loaded.
[[maybe_unused]] const bool installed = (install_rule_functions(), true);
}  // namespace

}  // namespace norvik
}  // namespace jov
