// The built-in function table and the dispatch of rule-attached functions.
#include "runtime/rules/rule_functions.h"

#include <algorithm>

#include "runtime/document/blackboard.h"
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

bool operator<(const Concept& a, const Concept& b) {
  return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
}

void apply_delayed_functions(Blackboard& document) {
  DelayedFunctions& queue = document.delayed_functions;
  if (queue.size() >= 2) {
    // A context without a concept sorts first.
    std::sort(queue.begin(), queue.end(), [](const auto& x, const auto& y) {
      const Concept* a = x.second.capture;
      const Concept* b = y.second.capture;
      if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
      return *a < *b;
    });
  }
  const size_t count = queue.size();
  for (size_t i = 0; i < count; ++i) {
    // A handler may queue more calls and move the queue's storage: call a copy.
    std::pair<RuleFunction, runtime::Context> entry = queue[i];
    entry.first(entry.second);
  }
  queue.clear();
}

FunctionRunner rule_function_runner() {
  return FunctionRunner{&apply_function, &apply_delayed_functions};
}

}  // namespace norvik
}  // namespace jov
