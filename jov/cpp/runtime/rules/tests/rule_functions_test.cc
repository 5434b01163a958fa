// Function names, the call context and the dispatch of rule-attached functions.
#include "runtime/rules/rule_functions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/document/plugin_calls.h"
#include "runtime/document/tests/test_document.h"

namespace jov {
namespace norvik {
namespace {

TEST(IsFunction, Prefixes) {
  const std::pair<const char*, bool> cases[] = {
      {"nvk::", true},  {"::", true},      {"nvk::filter", true}, {"::python::m::f", true},
      {"nvk:x", false}, {"x::y", false},   {"", false},           {"NVK::filter", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_function(name), expected) << name;
}

TEST(Context, NameFromCarryingConcept) {
  Concept carrier(0, 1, "nvk::set_memento", Attributes());
  Concept rule(0, 5, "Rule", Attributes());
  const runtime::Context with(nullptr, nullptr, &carrier, &rule);
  EXPECT_EQ(with.name, "nvk::set_memento");
  EXPECT_EQ(with.capture, &carrier);
  EXPECT_EQ(with.rule, &rule);
  EXPECT_FALSE(with.arguments.has_value());
  const runtime::Context without(nullptr, nullptr, nullptr, &rule);
  EXPECT_EQ(without.name, "");
  const runtime::Context named(nullptr, "nvk::push_att", nullptr, &carrier, nullptr);
  EXPECT_EQ(named.name, "nvk::push_att");
}

TEST(ApplyFunction, QueuesPluginCallsAndIgnoresUnknownNames) {
  struct Case {
    const char* name;
    size_t queued;
  };
  const Case cases[] = {
      {"::python::mod::fn", 1}, {"::x", 1},           {"nvk::unknown", 0},
      {"nvk::deletex", 0},      {"nvk::filter_x", 0}, {"City", 0},
  };
  for (const Case& c : cases) {
    DelayedFunctions queue;
    runtime::Context context;
    context.name = c.name;
    apply_function(queue, context);
    ASSERT_EQ(queue.size(), c.queued) << c.name;
    if (c.queued == 0) continue;
    EXPECT_EQ(queue[0].second.name, c.name);
    // With no plugin to call, the queued call answers the empty text.
    EXPECT_EQ(queue[0].first(queue[0].second), "");
    EXPECT_EQ(plugins::get_match_context().name, c.name);
  }
}

TEST(FunctionCollection, MementoFunctionsRunAtOnce) {
  for (const char* name : {FUNC_SET_MEMENTO, FUNC_HAS_MEMENTO}) {
    auto found = function_collection().find(name);
    ASSERT_NE(found, function_collection().end()) << name;
    EXPECT_EQ(found->second.first, execution_time::immediate) << name;
  }
}

TEST(FunctionCollection, HoldsOnlyFunctionsWithHandlers) {
  for (const auto& [name, entry] : function_collection()) {
    EXPECT_TRUE(is_function(name)) << name;
    EXPECT_TRUE(static_cast<bool>(entry.second)) << name;
  }
}

// Queues a call that appends the concept's uri to `calls`.
void queue_recording(Blackboard& bb, Concept* c, std::vector<std::string>& calls) {
  bb.delayed_functions.emplace_back(
      [&calls](const runtime::Context& context) {
        calls.push_back(context.capture != nullptr ? context.capture->uri : "none");
        return std::string();
      },
      runtime::Context(&bb, nullptr, c, nullptr));
}

TEST(ApplyDelayedFunctions, RunsInSpanOrderAndEmptiesTheQueue) {
  testing::TestDocument t({"a b c"}, "{}", rule_function_runner());
  Concept late(4, 5, "late", Attributes());
  Concept longer(0, 3, "longer", Attributes());
  Concept shorter(0, 1, "shorter", Attributes());
  std::vector<std::string> calls;
  queue_recording(t.bb, &late, calls);
  queue_recording(t.bb, &longer, calls);
  queue_recording(t.bb, nullptr, calls);
  queue_recording(t.bb, &shorter, calls);
  // A call queued while the queue runs is dropped with it.
  t.bb.delayed_functions.emplace_back(
      [&](const runtime::Context&) {
        queue_recording(t.bb, &late, calls);
        return std::string();
      },
      runtime::Context(&t.bb, nullptr, &late, nullptr));
  // Reached through the document model's hook, which the analyzer's runner fills.
  run_delayed_functions(t.bb);
  EXPECT_EQ(calls, (std::vector<std::string>{"none", "shorter", "longer", "late"}));
  EXPECT_TRUE(t.bb.delayed_functions.empty());
}

TEST(ApplyDelayedFunctions, FailingRunKeepsTheQueue) {
  testing::TestDocument t({"a b"});
  Concept first(0, 1, "first", Attributes());
  Concept second(2, 3, "second", Attributes());
  std::vector<std::string> calls;
  queue_recording(t.bb, &first, calls);
  t.bb.delayed_functions.emplace_back(
      [](const runtime::Context&) -> std::string { throw std::runtime_error("handler failed"); },
      runtime::Context(&t.bb, nullptr, &second, nullptr));
  EXPECT_THROW(apply_delayed_functions(t.bb), std::runtime_error);
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  EXPECT_EQ(t.bb.delayed_functions.size(), 2u);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
