// Plugin-call records and the per-thread match context.
#include "runtime/document/plugin_calls.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

namespace jov {
namespace norvik {
namespace plugins {
namespace {

TEST(DataObject, SixteenByteLayout) {
  static_assert(sizeof(DataObject) == 16);
  static_assert(offsetof(DataObject, type) == 0);
  static_assert(offsetof(DataObject, data) == 8);
  const char* text = "id";
  const DataObject argument(do_char_ptr, text);
  EXPECT_EQ(argument.type, 1u);
  EXPECT_EQ(argument.data, text);
  EXPECT_EQ(do_string, 0u);
  EXPECT_EQ(do_pydict, 4096u);
  EXPECT_EQ(do_annotation, 8192u);
}

TEST(MatchContext, PerThreadAndWithoutArguments) {
  Concept carrier(0, 3, "::p::m::f", Attributes());
  Concept rule(0, 9, "Rule", Attributes());
  runtime::Context context(nullptr, nullptr, &carrier, &rule);
  context.arguments = runtime::Context::Arguments{{"k", "v"}};
  set_match_context(context);
  EXPECT_EQ(get_match_context().name, "::p::m::f");
  EXPECT_EQ(get_match_context().capture, &carrier);
  EXPECT_EQ(get_match_context().rule, &rule);
  EXPECT_FALSE(get_match_context().arguments.has_value());

  std::thread other([] {
    EXPECT_EQ(get_match_context().capture, nullptr);
    EXPECT_EQ(get_match_context().name, "");
  });
  other.join();
}

TEST(PluginHandler, SetsTheContextAndAnswersEmptyWithoutPlugins) {
  Concept carrier(0, 3, "::python::norvik.plugin::f", Attributes());
  const runtime::Context context(nullptr, nullptr, &carrier, nullptr);
  EXPECT_EQ(PluginHandler()(context), "");
  EXPECT_EQ(get_match_context().capture, &carrier);
}

}  // namespace
}  // namespace plugins
}  // namespace norvik
}  // namespace jov
