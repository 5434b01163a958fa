// Function names, the call context and the dispatch of rule-attached functions.
#include "runtime/rules/rule_functions.h"

#include <gtest/gtest.h>

#include "runtime/document/plugin_calls.h"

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

}  // namespace
}  // namespace norvik
}  // namespace jov
