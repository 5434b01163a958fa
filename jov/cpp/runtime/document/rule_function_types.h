// Rule-attached functions as the document model sees them: the built-in names, the queued
// calls of a document, and the dispatcher the rule layer installs so that the concept
// collector can run a function without depending on the rule layer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "format/compiler_definitions.h"
#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

// When a built-in function runs: when its concept is added, or from the document's queue.
enum class execution_time { immediate = 0, delayed = 1 };

// A rule function; its text result is discarded by the dispatcher.
using RuleFunction = std::function<std::string(const runtime::Context&)>;
// The queued calls of one document, in the order queued.
using DelayedFunctions = std::vector<std::pair<RuleFunction, runtime::Context>>;
using FunctionCollection = std::map<std::string, std::pair<execution_time, RuleFunction>>;

// True when the name begins with "nvk::" or "::".
bool is_function(const std::string& name);

// Runs or queues the function named by context.name on the document's queue.
using FunctionDispatcher = void (*)(DelayedFunctions& queue, const runtime::Context& context);
// Runs and empties the document's queue of rule functions.
using DelayedFunctionRunner = void (*)(Blackboard& document);

// What the document model needs of the rule layer, which sits above it: the dispatch of rule
// functions and the run of the queued calls. The analyzer holds one (the engine's analyzer sets
// the rule layer's); an empty runner ignores every function.
struct FunctionRunner {
  FunctionDispatcher dispatch = nullptr;
  DelayedFunctionRunner run_delayed = nullptr;
};

// Calls the dispatcher of the document's analyzer; without one the call is ignored, as for an
// unknown name. Exceptions of a handler pass through.
void dispatch_function(Blackboard& document, const runtime::Context& context);
// Calls the queue runner of the document's analyzer; without one the queue is left as it is
// (only the dispatcher fills it). Exceptions of a handler pass through.
void run_delayed_functions(Blackboard& document);

}  // namespace norvik
}  // namespace jov
