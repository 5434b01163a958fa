// Rule-attached functions: the table of built-in functions with the moment each runs, and
// the dispatch that runs a call at once or queues it on the document.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/compiler_definitions.h"
#include "runtime/rules/context.h"

namespace jov {
namespace norvik {

// When a built-in function runs: when its concept is added, or from the document's queue.
enum class execution_time { immediate = 0, delayed = 1 };

// A rule function; its text result is discarded by the dispatcher.
using RuleFunction = std::function<std::string(const runtime::Context&)>;
// The queued calls of one document, in the order queued.
using DelayedFunctions = std::vector<std::pair<RuleFunction, runtime::Context>>;
using FunctionCollection = std::map<std::string, std::pair<execution_time, RuleFunction>>;

// The built-in functions by name. Built on first use and read-only afterwards: thread-safe.
// It holds only the functions whose handlers the library has.
const FunctionCollection& function_collection();

// True when the name begins with "nvk::" or "::".
bool is_function(const std::string& name);

// Runs or queues the function named by context.name: an immediate built-in runs now, a
// delayed one is appended to queue; a name beginning with "nvk::filter" that is not in the
// table runs the filter function now; a name beginning with "::" queues a plugin call; other
// names are ignored. Exceptions of a handler pass through. Not thread-safe: the queue
// belongs to one document.
void apply_function(DelayedFunctions& queue, const runtime::Context& context);

}  // namespace norvik
}  // namespace jov
