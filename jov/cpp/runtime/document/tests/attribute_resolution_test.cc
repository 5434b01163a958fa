// Formatted values resolved through the plugin layer.
#include "runtime/document/attribute_resolution.h"

#include <gtest/gtest.h>

#include "runtime/document/plugin_calls.h"
#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/document/tests/test_document.h"

namespace jov {
namespace norvik {
namespace {

// Checks which format texts resolve_attribute hands to the plugin host. Four texts, from plain abc
// to {capture.eval}, give an empty result, leave the match context without a capture and cause no
// host call. Hi {capture.literal} is passed on as one trigger call, the host's answer comes back
// unchanged, and the match context then holds the carrier and its uri.
TEST(ResolveAttribute, OnlyValidFormatsReachThePluginLayer) {
  auto host = std::make_shared<testing::FakePluginHost>();
  const std::string uri = "::python::norvik.plugin::resolve_formated_attribute";
  host->answers[uri] = "resolved";
  testing::TestDocument t({"a b"});
  t.engine->host = host;
  Concept carrier(0, 3, "::python::norvik.plugin::f", Attributes());
  runtime::Context context(&t.bb, nullptr, &carrier, nullptr);

  // Clears what an earlier call may have left, since the loop below expects a null capture.
  plugins::set_match_context(runtime::Context());
  for (const char* format : {"abc", "{capture}", "{capture.eval}", ""}) {
    EXPECT_EQ(resolve_attribute(t.bb, uri, format, context), "") << format;
    EXPECT_EQ(plugins::get_match_context().capture, nullptr) << format;
  }
  EXPECT_TRUE(host->calls.empty());
  EXPECT_EQ(resolve_attribute(t.bb, uri, "Hi {capture.literal}", context), "resolved");
  EXPECT_EQ(plugins::get_match_context().capture, &carrier);
  EXPECT_EQ(plugins::get_match_context().name, carrier.uri);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].kind, "trigger");
  EXPECT_EQ(host->calls[0].uri, uri);
  EXPECT_EQ(host->calls[0].arguments, std::vector<std::string>{"Hi {capture.literal}"});
}

}  // namespace
}  // namespace norvik
}  // namespace jov
