// Rule-attached functions: the table of built-in functions with the moment each runs, the
// dispatch that runs a call at once or queues it on the document, and the run of the queue.
#pragma once

#include <cstddef>

#include "runtime/document/attributes.h"
#include "runtime/document/rule_function_types.h"
#include "qel/option_keys.h"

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

// How many rounds one run of the queue makes: calls queued while a round runs (a plugin that
// adds a function concept) run in the next round; those left after the last are logged as
// warnings and dropped.
inline constexpr size_t kDelayedFunctionRounds = 8;

// Runs the functions queued on the document, ordered by the span of the concept that carries
// each (begin, then end; equal spans in no defined order), then empties the queue. Calls a
// handler queues meanwhile run in further rounds, each sorted the same way. When a handler
// throws, the exception passes on and the queue keeps every entry, those already run included.
// Not thread-safe: the queue belongs to one document.
void apply_delayed_functions(Blackboard& document);

// Begin offset, then end offset.
bool operator<(const Concept& a, const Concept& b);

// The number of a function concept's attributes (own and shared) that count: 0 for none, else
// at least 1, not counting "_rule" and "_domain".
long count_valid_attributes(const ConceptAttributes& attributes);

// apply_function and apply_delayed_functions as the runner an analyzer hands its documents.
FunctionRunner rule_function_runner();

}  // namespace norvik
}  // namespace jov
