// The analyzer's settings from its options, the option-collection reader and the debug view.
#include "runtime/engine/analyzer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace jov {
namespace norvik {
namespace {

using Keys = std::set<std::string>;

// Null stands in for the first two constructor arguments, so tests using this helper can check
// only what the analyzer derives from its options.
std::shared_ptr<Analyzer> make(const char* json) {
  return std::make_shared<Analyzer>(nullptr, nullptr, std::make_shared<jov::Options>(json));
}

TEST(Analyzer, SettingsFromOptions) {
  auto defaults = make("{}");
  EXPECT_TRUE(defaults->debug_keys.empty());
  EXPECT_TRUE(defaults->allow_plugins);
  EXPECT_FALSE(defaults->unknown_things);
  EXPECT_EQ(defaults->resolve_formated_attribute_function,
            "::python::norvik.plugin::resolve_formated_attribute");
  EXPECT_EQ(defaults->set_document_date_function, "::python::norvik.plugin::set_document_date");
  EXPECT_EQ(defaults->resolve_date_function, "::python::norvik.plugin::resolve_date");

  auto given = make(R"({"dbg":"print_annotations,streams","allow_plugins":"false",)"
                    R"("unknown_things":"yes","resolve_date_function":"::p::m::f"})");
  // The one "dbg" string is split at its comma into two keys, while option("dbg") below still
  // returns the unsplit text.
  EXPECT_EQ(given->debug_keys, Keys({"print_annotations", "streams"}));
  EXPECT_FALSE(given->allow_plugins);
  EXPECT_TRUE(given->unknown_things);
  EXPECT_EQ(given->resolve_date_function, "::p::m::f");
  EXPECT_EQ(given->option("dbg"), "print_annotations,streams");
  EXPECT_EQ(given->option(std::string("missing")), "");
  EXPECT_EQ(given->option("missing", "d"), "d");
}

TEST(Analyzer, OptionCollection) {
  struct Case {
    const char* json;
    std::string fallback;
    Keys expected;
  };
  // The fallback counts only when "k" is absent, and it is split like a given value: "z,y" gives
  // {y, z}. Duplicates collapse in the set, so "a,b,a" gives {a, b}, and an empty fallback gives
  // no keys rather than one empty key.
  const Case cases[] = {
      {R"({"k":"a,b,a"})", "z", {"a", "b"}},
      {R"({"k":""})", "z", {}},  // present but empty: the default is not used
      {"{}", "z,y", {"y", "z"}},
      {"{}", "", {}},
  };
  for (const Case& c : cases) {
    Keys out;
    std::shared_ptr<jov::IOptions> options = std::make_shared<jov::Options>(c.json);
    args::parse_option_collection(out, options, "k", c.fallback);
    EXPECT_EQ(out, c.expected) << c.json;
  }
}

TEST(Analyzer, DebugView) {
  auto analyzer = make(R"({"dbg":"rule_info"})");
  // The view is built from a raw pointer, so the local shared_ptr keeps the analyzer alive while
  // it is read.
  const dbg_options_wrapper view(analyzer.get());
  EXPECT_TRUE(view["rule_info"]);
  // Keys match whole: "rule_info" being set must not switch on a longer key that starts with it.
  EXPECT_FALSE(view["rule_info_short"]);
  // A view built without an analyzer answers false.
  EXPECT_FALSE(dbg_options_wrapper()["rule_info"]);
  const AnalyzerGuard guard(analyzer);
  EXPECT_EQ(guard.analyzer, analyzer);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
