// Formatted values resolved through the plugin layer; the library has no plugin host yet, so
// every valid format text stays unresolved.
#include "runtime/document/attribute_resolution.h"

#include <gtest/gtest.h>

#include "runtime/document/plugin_calls.h"

namespace jov {
namespace norvik {
namespace {

TEST(ResolveAttribute, OnlyValidFormatsReachThePluginLayer) {
  // Nothing reads the document yet; any address stands in for it.
  alignas(16) static char storage[16];
  Blackboard& document = *reinterpret_cast<Blackboard*>(storage);
  Concept carrier(0, 3, "::python::norvik.plugin::f", Attributes());
  runtime::Context context(&document, nullptr, &carrier, nullptr);
  const std::string uri = "::python::norvik.plugin::resolve_formated_attribute";

  plugins::set_match_context(runtime::Context());
  for (const char* format : {"abc", "{capture}", "{capture.eval}", ""}) {
    EXPECT_EQ(resolve_attribute(document, uri, format, context), "") << format;
    EXPECT_EQ(plugins::get_match_context().capture, nullptr) << format;
  }
  EXPECT_EQ(resolve_attribute(document, uri, "Hi {capture.literal}", context), "");
  EXPECT_EQ(plugins::get_match_context().capture, &carrier);
  EXPECT_EQ(plugins::get_match_context().name, carrier.uri);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
