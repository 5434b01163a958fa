// The built-in function table and the dispatch of rule-attached functions.
#include "runtime/rules/rule_functions.h"

#include <algorithm>

#include "runtime/document/blackboard.h"
#include "runtime/document/memento_handlers.h"
#include "runtime/document/plugin_calls.h"
#include "runtime/rules/anaphora.h"
#include "runtime/rules/attribute_functions.h"
#include "runtime/rules/date_functions.h"
#include "runtime/rules/concept_filters.h"
#include "runtime/rules/rewrite.h"
#include "util/logger.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

// The moment stored beside each handler decides what it sees: an immediate one runs while its rule
// is being applied, a delayed one waits for apply_delayed_functions and so can meet what later
// rules have added.
const FunctionCollection& function_collection() {
  static const FunctionCollection table = {
      {FUNC_FILTER, {execution_time::immediate, FilterHandler()}},
      {FUNC_DELETE, {execution_time::immediate, FilterHandler()}},
      {FUNC_REWRITE, {execution_time::immediate, RewriteHandler()}},
      {FUNC_PUSH_ATT, {execution_time::delayed, PushAttHandler()}},
      {FUNC_INHERIT, {execution_time::delayed, InheritAttHandler()}},
      {FUNC_SET_MEMENTO, {execution_time::immediate, SetMementoHandler()}},
      {FUNC_HAS_MEMENTO, {execution_time::immediate, HasMementoHandler()}},
      {FUNC_ANAPHORA, {execution_time::delayed, anaphora::Handler()}},
      {FUNC_SET_DOCUMENT_DATE, {execution_time::immediate, SetDocumentDateAttHandler()}},
      {FUNC_RESOLVE_DATE, {execution_time::delayed, ResolveDateAttHandler()}},
      {FUNC_SET_METADATA, {execution_time::delayed, SetMetaDataHandler()}},
  };
  return table;
}

void apply_function(DelayedFunctions& queue, const runtime::Context& context) {
  const FunctionCollection& table = function_collection();
  // The exact lookup comes before the prefix tests, so those see just the names the table lacks.
  auto found = table.find(context.name);
  if (found != table.end()) {
    const auto& [when, handler] = found->second;
    if (when == execution_time::immediate) {
      handler(context);
    } else {
      // The entry holds its own copy of handler and context, but the context still points at its
      // concept, which must stay alive until the queue is run.
      queue.emplace_back(handler, context);
    }
    return;
  }
  if (string::starts_with(context.name, FUNC_FILTER)) {
    FilterHandler()(context);
    return;
  }
  if (string::starts_with(context.name, "::")) {
    queue.emplace_back(plugins::PluginHandler(), context);
  }
}

// Serves as the sort order of the queue: (3,5) comes before (3,9), which comes before (4,4), and
// equal spans compare false both ways, as std::sort requires.
bool operator<(const Concept& a, const Concept& b) {
  return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
}

void apply_delayed_functions(Blackboard& document) {
  DelayedFunctions& queue = document.delayed_functions;
  size_t done = 0;
  // Entries that have run stay in place in front of done. With three queued calls of which one
  // queues another, round one runs 0 to 2 and round two sorts and runs index 3 alone.
  for (size_t round = 0; round < kDelayedFunctionRounds && done < queue.size(); ++round) {
    // A context without a concept sorts first.
    std::sort(queue.begin() + static_cast<std::ptrdiff_t>(done), queue.end(),
              [](const auto& x, const auto& y) {
                // Two contexts without a concept compare false in both directions, which keeps the
                // ordering valid for std::sort.
                const Concept* a = x.second.capture;
                const Concept* b = y.second.capture;
                if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
                return *a < *b;
              });
    // Fixed before the loop, so that calls appended by a handler wait for the next round and get
    // sorted first.
    const size_t count = queue.size();
    for (size_t i = done; i < count; ++i) {
      // A handler may queue more calls and move the queue's storage: call a copy.
      std::pair<RuleFunction, runtime::Context> entry = queue[i];
      entry.first(entry.second);
    }
    done = count;
  }
  // Does nothing unless the round limit stopped the loop, since otherwise done has reached the
  // queue's size.
  for (size_t i = done; i < queue.size(); ++i) {
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& os) {
      os << "queued rule function " << queue[i].second.name << " not run: calls queued "
         << kDelayedFunctionRounds << " rounds deep";
    });
  }
  queue.clear();
}

long count_valid_attributes(const ConceptAttributes& attributes) {
  long n = static_cast<long>(attributes.own.size());
  if (attributes.shared) n += static_cast<long>(attributes.shared->size());
  // A sole attribute counts even if it is one of the two names discounted below. With more,
  // "_rule", "_domain" and two others give 4 - 2 = 2, while "_rule" and "_domain" alone give 0,
  // raised to 1.
  if (n <= 1) return n;
  if (attributes.has_attribute("_rule")) --n;
  if (attributes.has_attribute("_domain")) --n;
  return std::max(1L, n);
}

FunctionRunner rule_function_runner() {
  return FunctionRunner{&apply_function, &apply_delayed_functions};
}

}  // namespace norvik
}  // namespace jov
