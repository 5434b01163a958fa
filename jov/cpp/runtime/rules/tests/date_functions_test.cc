// The date and metadata functions with the fake plugin host.
#include "runtime/rules/date_functions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::FakePluginHost;
using testing::RuleDocument;

// Tests how the date and metadata functions talk to the plugin host and what they leave on the
// blackboard. DateDocument gives the engine a fake host and inserts a date concept, and each
// handler is called with a context made of the two. The host records every trigger and property in
// order. That order matters: known call options are passed after an open hook and before the
// function's own trigger, and are kept in document_properties so that they are not sent again.
constexpr char kSetDate[] = "::python::norvik.plugin::set_document_date";
constexpr char kResolve[] = "::python::norvik.plugin::resolve_date";

struct DateDocument {
  explicit DateDocument(const char* call_options) {
    doc.doc.bb.call_options = testing::options(call_options);
    doc.doc.engine->host = host;
    // The blackboard gets the same engine that was just given the fake host, so handlers that
    // start from the context end up at that host.
    doc.doc.bb.engine_ptr = doc.doc.engine;
    date = doc.insert("nvk::resolve_date", "", 0, 1);
  }
  runtime::Context context() { return runtime::Context(&doc.doc.bb, date); }
  // The calls as "kind uri [argument]".
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& c : host->calls) {
      // For a property, uri holds its name and the first argument its value, which reads "property
      // date_order dmy". Further arguments are not shown.
      out.push_back(c.kind + " " + c.uri + (c.arguments.empty() ? "" : " " + c.arguments[0]));
    }
    return out;
  }

  std::shared_ptr<FakePluginHost> host = std::make_shared<FakePluginHost>();
  RuleDocument doc;
  Concept* date = nullptr;
};

TEST(DateFunctions, OptionsPassedOnceAfterTheOpenHook) {
  struct Case {
    const char* options;
    std::vector<std::string> calls;
  };
  // Properties go out as document_date, date_order, initial_date, whatever their order in the
  // options: the second case names initial_date first and gets it last. An unknown key such as
  // "other" is not passed, and without a known one the open hook is not triggered either.
  const Case cases[] = {
      {R"({"document_date": "2020-01-02", "date_order": "dmy", "other": "x"})",
       {"trigger ::python::norvik.plugin::open_doc", "property document_date 2020-01-02",
        "property date_order dmy", "trigger ::python::norvik.plugin::resolve_date"}},
      {R"({"initial_date": "2021", "date_order": "ymd"})",
       {"trigger ::python::norvik.plugin::open_doc", "property date_order ymd",
        "property initial_date 2021", "trigger ::python::norvik.plugin::resolve_date"}},
      {"{}", {"trigger ::python::norvik.plugin::resolve_date"}},
  };
  for (const Case& c : cases) {
    DateDocument d(c.options);
    d.host->answers[kResolve] = "2020-01-02T00:00";
    EXPECT_EQ(ResolveDateAttHandler()(d.context()), "2020-01-02T00:00") << c.options;
    EXPECT_EQ(d.calls(), c.calls) << c.options;
    EXPECT_EQ(d.host->calls.back().context.capture, d.date);
    // Forget the first round, so that the second call shows just its own trigger; the options are
    // not passed twice.
    d.host->calls.clear();
    ResolveDateAttHandler()(d.context());
    EXPECT_EQ(d.calls(), std::vector<std::string>{"trigger " + std::string(kResolve)});
  }
}

TEST(DateFunctions, WithoutOptionsCheckedAgainOnEachCall) {
  DateDocument d("{}");
  // A call that finds no options must not count as having passed them, or the date_order set
  // afterwards would never reach the host.
  ResolveDateAttHandler()(d.context());
  d.doc.doc.bb.call_options = testing::options(R"({"date_order": "mdy"})");
  d.host->calls.clear();
  ResolveDateAttHandler()(d.context());
  EXPECT_EQ(d.calls(), (std::vector<std::string>{"trigger ::python::norvik.plugin::open_doc",
                                                 "property date_order mdy",
                                                 "trigger " + std::string(kResolve)}));
  EXPECT_EQ(d.doc.doc.bb.document_properties.at("date_order"), "mdy");
}

TEST(DateFunctions, KnownPropertyNotPassed) {
  DateDocument d(R"({"document_date": "2020", "initial_date": "2019"})");
  // A property that already has a value wins over the call option. The open hook still runs,
  // because initial_date remains to be passed.
  d.doc.doc.bb.document_properties["document_date"] = "given";
  set_arguments(d.context());
  EXPECT_EQ(d.calls(), (std::vector<std::string>{"trigger ::python::norvik.plugin::open_doc",
                                                 "property initial_date 2019"}));
}

TEST(DateFunctions, DocumentDateKeepsEveryAnswerLatestLast) {
  DateDocument d(R"({"document_date": "2020"})");
  d.host->answers[kSetDate] = "first";
  EXPECT_EQ(SetDocumentDateAttHandler()(d.context()), "first");
  d.host->answers[kSetDate] = "second";
  SetDocumentDateAttHandler()(d.context());
  ASSERT_NE(d.doc.doc.bb.metadata, nullptr);
  // The metadata value is a list, and a second answer is appended to it instead of replacing the
  // first.
  EXPECT_EQ((*d.doc.doc.bb.metadata)["document_date"], nlohmann::json({"first", "second"}));
  EXPECT_FALSE(d.date->is_deleted());
  EXPECT_EQ(d.calls().front(), "trigger ::python::norvik.plugin::open_doc");
}

TEST(DateFunctions, MetadataFromOwnAttributes) {
  std::shared_ptr<FakePluginHost> host = std::make_shared<FakePluginHost>();
  RuleDocument doc;
  Concept* shared_with = doc.insert("Other", "@shared=s;", 2, 2);
  Concept* meta = doc.insert("nvk::set_metadata", "@author=Ann;year=2020;", 0, 1);
  // Gives the concept a shared value beside its own two. The expected metadata lacks "shared",
  // which shows that only own attributes are written.
  meta->attributes.share_from_this(shared_with->attributes, ConceptAttributes::CAFT_None);
  EXPECT_EQ(SetMetaDataHandler()(runtime::Context(&doc.doc.bb, meta)), "");
  ASSERT_NE(doc.doc.bb.metadata, nullptr);
  EXPECT_EQ(*doc.doc.bb.metadata,
            nlohmann::json::parse(R"({"author": ["Ann"], "year": ["2020"]})"));
  // The function concept is used up here, whereas the one for the document date stays live.
  EXPECT_TRUE(meta->is_deleted());
  EXPECT_TRUE(host->calls.empty());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
