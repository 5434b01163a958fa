// Option sets: reading, conversion of option text, booleans, iteration and stream type names.
#include "util/options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace jov {
namespace {

TEST(ConvertOptions, NullAndEmptyTextGiveEmptySet) {
  // The cast gives both elements the type const char*; a bare nullptr has its own type, and the
  // element type of the list could not be deduced.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    auto options = convert_string_to_api_options(text);
    EXPECT_FALSE(options->has("a"));
    EXPECT_EQ(options->get("a"), "");
    // An empty set is held as a JSON null rather than {}, so its text is "null".
    EXPECT_EQ(options->str(), "null");
  }
}

TEST(ConvertOptions, TrailingTextIsRejectedButConstructorReadsFirstValue) {
  const char* text = R"({"a":"1"} tail)";
  // Both captures must begin before the conversion and are ended by the reads below; capturing
  // stdout too proves that the report goes to stderr alone.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  auto options = convert_string_to_api_options(text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Invalid json stream:") + text + "\n");
  EXPECT_EQ(options->str(), "null");

  // The constructor stops after the first JSON value, so the same text that the conversion turns
  // into an empty set yields a="1" here.
  Options direct(text);
  EXPECT_EQ(direct.get("a"), "1");
}

TEST(ConvertOptions, ParseErrorInConstructorPropagates) {
  EXPECT_THROW(Options("{nope"), nlohmann::json::parse_error);
}

TEST(Options, GetBoolAcceptsExactWordsOnly) {
  struct Case {
    const char* value;
    bool default_value;
    bool expected;
  };
  // Where the value decides, the default is the opposite of the expected result, so a silent
  // fallback fails the row: "TRUE" with default true must give false. Only the two rows with empty
  // text expect the default itself.
  const Case cases[] = {
      {"yes", false, true},  {"on", false, true},   {"1", false, true},
      {"true", false, true}, {"True", false, true}, {"Yes", true, false},
      {"TRUE", true, false}, {"no", true, false},   {"2", true, false},
      {"", true, true},      {"", false, false},
  };
  for (const Case& c : cases) {
    Options options;
    options.add("k", c.value);
    EXPECT_EQ(options.get_bool("k", c.default_value), c.expected) << c.value;
  }
  Options empty;
  EXPECT_TRUE(empty.get_bool("missing", true));
}

TEST(Options, NonStringValuesThrowForStringReaders) {
  Options options(R"({"n": 3, "b": true})");
  for (const char* key : {"n", "b"}) {
    EXPECT_TRUE(options.has(key));
    // Stops the test on a null pointer, because the pointer for "n" is dereferenced after the
    // loop.
    ASSERT_NE(options.get_json(key), nullptr);
    EXPECT_THROW(options.get(key), nlohmann::json::type_error);
    EXPECT_THROW(options[key], nlohmann::json::type_error);
    EXPECT_THROW(options.get_bool(key, false), nlohmann::json::type_error);
  }
  EXPECT_EQ(options.get_json("n")->get<int>(), 3);
  EXPECT_EQ(options.get_json("missing"), nullptr);
}

TEST(Options, AddReplacesAndForeachVisitsStringsInKeyOrder) {
  Options options(R"({"b":"1","n":5})");
  options.add("b", "2");
  options.add("a", "x");
  options.add("Z", "y");
  std::vector<std::string> seen;
  // Only string values are visited, so n=5 is skipped although str() below still prints it. Keys
  // come in byte order: "Z" (0x5A) precedes "a" (0x61).
  foreach_option(options, [&](std::string k, std::string v) { seen.push_back(k + "=" + v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"Z=y", "a=x", "b=2"}));
  EXPECT_EQ(options.str(), R"({"Z":"y","a":"x","b":"2","n":5})");
}

TEST(Options, AddToNonObjectThrowsAndLeavesSetUnchanged) {
  // An array is accepted as a set at construction; the type error comes only when a key is added.
  Options options("[1,2]");
  EXPECT_THROW(options.add("k", "v"), nlohmann::json::type_error);
  EXPECT_EQ(options.str(), "[1,2]");
}

TEST(Options, CopiesShareAndClonesDoNot) {
  Options a;
  // The copy is taken while the set is still empty, so sharing must not depend on a value already
  // being stored.
  Options b = a;
  b.add("k", "v");
  EXPECT_EQ(a.get("k"), "v");
  // clone() hands over a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<Options> c(a.clone());
  c->add("k", "w");
  EXPECT_EQ(a.get("k"), "v");
  EXPECT_EQ(c->get("k"), "w");
}

TEST(Options, ReadOnlyInterfaceIgnoresAdd) {
  // Overriding one get() hides the base class's other overloads; the using declaration brings back
  // the one-argument form called below.
  struct View : IOptions {
    using IOptions::get;
    std::string get(const char*, std::string d) const override { return d; }
    std::string str() const override { return "view"; }
    bool has(const char*) const override { return false; }
  } view;
  view.add("k", "v");
  EXPECT_EQ(view.get("k"), "");
}

TEST(StreamTypes, NamesAndQuotedLookups) {
  EXPECT_EQ(get_stream_type("head"), text_stream_type::head);
  EXPECT_EQ(get_stream_type("\"head\""), text_stream_type::head);
  // Lookup is case-sensitive, and an unknown name gives not_set instead of an error.
  EXPECT_EQ(get_stream_type("Head"), text_stream_type::not_set);
  EXPECT_EQ(get_stream_name(text_stream_type::not_set), "literal");
  EXPECT_EQ(get_stream_name(text_stream_type::canonical), "canonical");
  // Pins the size of the table: adding or removing a stream type means changing this number as
  // well.
  EXPECT_EQ(stream_types.size(), 7u);
}

}  // namespace
}  // namespace jov
