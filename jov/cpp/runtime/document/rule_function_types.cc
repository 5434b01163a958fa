// The dispatcher and queue-runner slots of rule-attached functions.
#include "runtime/document/rule_function_types.h"

#include <atomic>

#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace {

std::atomic<FunctionDispatcher>& dispatcher_slot() {
  static std::atomic<FunctionDispatcher> slot{nullptr};
  return slot;
}

std::atomic<DelayedFunctionRunner>& runner_slot() {
  static std::atomic<DelayedFunctionRunner> slot{nullptr};
  return slot;
}

}  // namespace

bool is_function(const std::string& name) {
  return string::starts_with(name, "nvk::") || string::starts_with(name, "::");
}

void set_function_dispatcher(FunctionDispatcher dispatcher) {
  dispatcher_slot().store(dispatcher, std::memory_order_release);
}

void dispatch_function(DelayedFunctions& queue, const runtime::Context& context) {
  FunctionDispatcher dispatcher = dispatcher_slot().load(std::memory_order_acquire);
  if (dispatcher != nullptr) dispatcher(queue, context);
}

void set_delayed_function_runner(DelayedFunctionRunner runner) {
  runner_slot().store(runner, std::memory_order_release);
}

void run_delayed_functions(Blackboard& document) {
  DelayedFunctionRunner runner = runner_slot().load(std::memory_order_acquire);
  if (runner != nullptr) runner(document);
}

}  // namespace norvik
}  // namespace jov
