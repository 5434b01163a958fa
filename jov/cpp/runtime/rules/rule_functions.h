// Rule-attached functions: the table of built-in functions with the moment each runs, and
// the dispatch that runs a call at once or queues it on the document.
#pragma once

#include "runtime/document/rule_function_types.h"

namespace jov {
namespace norvik {

// The built-in functions by name. Built on first use and read-only afterwards: thread-safe.
// It holds only the functions whose handlers the library has.
const FunctionCollection& function_collection();

// Runs or queues the function named by context.name: an immediate built-in runs now, a
// delayed one is appended to queue; a name beginning with "nvk::filter" that is not in the
// table runs the filter function now; a name beginning with "::" queues a plugin call; other
// names are ignored. Exceptions of a handler pass through. Not thread-safe: the queue
// belongs to one document.
void apply_function(DelayedFunctions& queue, const runtime::Context& context);

// Runs the functions queued on the document, ordered by the span of the concept that carries
// each (begin, then end; equal spans in no defined order), then empties the queue. Calls that
// a handler queues meanwhile are dropped unrun. When a handler throws, the exception passes on
// and the queue keeps every entry. Not thread-safe: the queue belongs to one document.
void apply_delayed_functions(Blackboard& document);

// Begin offset, then end offset.
bool operator<(const Concept& a, const Concept& b);

// apply_function and apply_delayed_functions as the runner an analyzer hands its documents.
FunctionRunner rule_function_runner();

}  // namespace norvik
}  // namespace jov
