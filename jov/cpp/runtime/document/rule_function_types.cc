// Rule-attached functions reach the rule layer through the document's analyzer.
#include "runtime/document/rule_function_types.h"

#include "runtime/document/blackboard.h"
#include "runtime/document/navigation.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

namespace runtime {

// Builds the context of a call about one concept and passes calls on to the function pointers of
// the document's runner. dispatch_function hands over the document's own delayed_functions, the
// queue that run_delayed_functions later has worked off. Both test the runner and then its
// pointer, since either may be null.
Context::Context(Blackboard* bb, Concept* c)
    : document(bb),
      name(c != nullptr ? c->uri : std::string()),
      sentence(bb != nullptr && c != nullptr ? get_sentence(*bb, static_cast<unsigned>(c->begin))
                                             : nullptr),
      capture(c),
      rule(c) {}

}  // namespace runtime

// The prefix alone decides: "::x" passes and "x::y" does not, whether or not such a function
// exists.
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
