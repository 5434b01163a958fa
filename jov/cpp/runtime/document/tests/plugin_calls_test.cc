// Plugin-call records and the per-thread match context.
#include "runtime/document/plugin_calls.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <thread>

#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/document/tests/test_document.h"

namespace jov {
namespace norvik {
namespace plugins {
namespace {

// Checks the argument records handed to plugins, the match context kept for each thread, and the
// path of a call from an engine or document to its plugin host. A fake host with canned answers
// and failures records what reaches it, so the tests can compare both the returned text and the
// recorded calls. Engines are called directly, while trigger starts from a document and also
// passes on the current match context. That context has to be set on the same thread before the
// trigger. Without a host the calls give empty text.
TEST(DataObject, SixteenByteLayout) {
  static_assert(sizeof(DataObject) == 16);
  static_assert(offsetof(DataObject, type) == 0);
  static_assert(offsetof(DataObject, data) == 8);
  const char* text = "id";
  const DataObject argument(do_char_ptr, text);
  EXPECT_EQ(argument.type, 1u);
  // The record keeps the caller's pointer and not a copy, so the text must outlive the argument.
  EXPECT_EQ(argument.data, text);
  EXPECT_EQ(do_string, 0u);
  EXPECT_EQ(do_pydict, 4096u);
  EXPECT_EQ(do_annotation, 8192u);
}

TEST(MatchContext, PerThreadAndWithoutArguments) {
  Concept carrier(0, 3, "::p::m::f", Attributes());
  Concept rule(0, 9, "Rule", Attributes());
  runtime::Context context(nullptr, nullptr, &carrier, &rule);
  // Arguments are given here to show that set_match_context drops them while keeping the capture
  // and the rule. The name read back is the capture's uri.
  context.arguments = runtime::Context::Arguments{{"k", "v"}};
  set_match_context(context);
  EXPECT_EQ(get_match_context().name, "::p::m::f");
  EXPECT_EQ(get_match_context().capture, &carrier);
  EXPECT_EQ(get_match_context().rule, &rule);
  EXPECT_FALSE(get_match_context().arguments.has_value());

  // A new thread starts with an empty context, whatever the thread that created it has set.
  std::thread other([] {
    EXPECT_EQ(get_match_context().capture, nullptr);
    EXPECT_EQ(get_match_context().name, "");
  });
  other.join();
}

TEST(PluginCalls, ForwardedToTheInstalledHost) {
  auto host = std::make_shared<testing::FakePluginHost>();
  host->answers["::p::m::f"] = "answer";
  testing::TestDocument t({"a b"});
  t.engine->host = host;
  Concept carrier(0, 1, "::p::m::f", Attributes());
  set_match_context(runtime::Context(&t.bb, nullptr, &carrier, nullptr));
  // A named string, because the argument below holds only its c_str() pointer until the calls are
  // done.
  const std::string text = "x";
  const Arguments arguments = {DataObject(do_char_ptr, text.c_str())};
  EXPECT_EQ(call(t.engine.get(), "::p::m::f", arguments), "answer");
  EXPECT_EQ(call(t.engine.get(), "::p::m::g"), "");
  EXPECT_EQ(trigger(t.bb, "::p::m::f", arguments), "answer");
  set_document_property(t.bb, "k", "v");  // the document has no engine attached yet
  // Two direct calls and one trigger make three; the property left no record. The test stops here
  // on a mismatch, since the lines below index the records.
  ASSERT_EQ(host->calls.size(), 3u);
  EXPECT_EQ(host->calls[0].kind, "call");
  EXPECT_EQ(host->calls[0].engine, t.engine.get());
  EXPECT_EQ(host->calls[0].arguments, std::vector<std::string>{"x"});
  EXPECT_TRUE(host->calls[1].arguments.empty());
  EXPECT_EQ(host->calls[2].kind, "trigger");
  EXPECT_EQ(host->calls[2].context.capture, &carrier);
  EXPECT_EQ(host->calls[2].context.document, &t.bb);

  // A failure in the host reaches the caller as an exception from both call and trigger, and is
  // not turned into an empty answer.
  host->failures["::p::m::f"] = "plugin failed";
  EXPECT_THROW(call(t.engine.get(), "::p::m::f"), std::runtime_error);
  EXPECT_THROW(trigger(t.bb, "::p::m::f", Arguments()), std::runtime_error);
}

TEST(PluginCalls, PropertiesAndReleaseGoToTheDocumentsEngine) {
  auto host = std::make_shared<testing::FakePluginHost>();
  {
    // The inner scope ends the document while the host lives on, so the release can still be read
    // from its records.
    testing::TestDocument t({"a b"});
    t.engine->host = host;
    // Properties travel through engine_ptr, so without this line the host would not be told of k.
    t.bb.engine_ptr = t.engine;
    set_document_property(t.bb, "k", "v");
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].kind, "property");
    EXPECT_EQ(host->calls[0].uri, "k");
    EXPECT_EQ(host->calls[0].arguments, std::vector<std::string>{"v"});
    EXPECT_EQ(host->calls[0].engine, t.engine.get());
  }
  // The document's end is told to the plugins.
  ASSERT_EQ(host->calls.size(), 2u);
  EXPECT_EQ(host->calls[1].kind, "release");
}

// A later call must not hand a plugin the destroyed document.
TEST(PluginCalls, ReleaseClearsTheMatchContextOfThatDocumentOnly) {
  auto host = std::make_shared<testing::FakePluginHost>();
  testing::TestDocument other({"c"});
  other.engine->host = host;
  {
    testing::TestDocument t({"a b"});
    t.engine->host = host;
    set_match_context(runtime::Context(&t.bb));
    // Releasing a different document must leave the context alone, as it still points to a living
    // one.
    release_document(other.bb);
    EXPECT_EQ(get_match_context().document, &t.bb);
  }
  EXPECT_EQ(get_match_context().document, nullptr);
  EXPECT_EQ(get_match_context().name, "");
}

TEST(PluginCalls, TriggerRespectsTheDocumentsSetting) {
  auto host = std::make_shared<testing::FakePluginHost>();
  host->answers["::p::m::f"] = "answer";
  // The setting is the string false, not a JSON boolean. It stops trigger before the host is
  // reached, which is why only the direct call is recorded.
  testing::TestDocument t({"a b"}, R"({"allow_plugins": "false"})");
  t.engine->host = host;
  EXPECT_EQ(trigger(t.bb, "::p::m::f", Arguments()), "");
  EXPECT_EQ(call(t.engine.get(), "::p::m::f"), "answer");  // direct calls are not checked
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].kind, "call");
}

TEST(PluginCalls, EmptyWithoutAHost) {
  testing::TestDocument t({"a b"});
  EXPECT_EQ(host_of(t.engine.get()), nullptr);
  EXPECT_EQ(host_of(t.bb), nullptr);
  EXPECT_EQ(call(t.engine.get(), "::p::m::f"), "");
  // A null engine is accepted and treated like one without a host.
  EXPECT_EQ(call(nullptr, "::p::m::f"), "");
  EXPECT_EQ(trigger(t.bb, "::p::m::f", Arguments()), "");
}

// Each engine's documents reach that engine's host, and no other.
TEST(PluginCalls, EachEngineHasItsOwnHost) {
  auto first = std::make_shared<testing::FakePluginHost>();
  auto second = std::make_shared<testing::FakePluginHost>();
  testing::TestDocument a({"a"});
  testing::TestDocument b({"b"});
  a.engine->host = first;
  b.engine->host = second;
  first->answers["::p::m::f"] = "first";
  second->answers["::p::m::f"] = "second";
  EXPECT_EQ(host_of(a.bb), first.get());
  EXPECT_EQ(trigger(a.bb, "::p::m::f", Arguments()), "first");
  EXPECT_EQ(trigger(b.bb, "::p::m::f", Arguments()), "second");
  EXPECT_EQ(call(b.engine.get(), "::p::m::f"), "second");
  EXPECT_EQ(first->calls.size(), 1u);
  // The second host sees one trigger and one direct call, the first only its own trigger.
  EXPECT_EQ(second->calls.size(), 2u);
}

TEST(PluginHandler, SetsTheContextAndAnswersEmptyWithoutPlugins) {
  Concept carrier(0, 3, "::python::norvik.plugin::f", Attributes());
  const runtime::Context context(nullptr, nullptr, &carrier, nullptr);
  EXPECT_EQ(PluginHandler()(context), "");
  // The handler sets the context itself, and it stays set after the handler returns.
  EXPECT_EQ(get_match_context().capture, &carrier);
}

}  // namespace
}  // namespace plugins
}  // namespace norvik
}  // namespace jov
