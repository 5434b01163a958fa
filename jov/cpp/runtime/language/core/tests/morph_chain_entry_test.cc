// Tests of the morphology-chain entry readers and the lower-casing converter.
#include "runtime/language/core/morph_chain_entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "runtime/language/core/lookup_converter.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

using nlohmann::json;

// Checks the readers that turn the JSON entry of a morphology chain into a lookup type, an
// optional converter and a property suffix. Each reader takes the parsed JSON alone and shares no
// state with the others. An absent key gives a default (not_set, a null converter or an empty
// suffix), while a value of the wrong JSON type throws. The lookup and transform readers let
// json::type_error through, but the properties reader raises jov::Exception with a message of its
// own.
TEST(MorphChainEntry, LookupTypes) {
  EXPECT_EQ(lookup_type_mapping.size(), 11u);
  struct Case {
    const char* name;
    int type;
  };
  const Case cases[] = {{"not_set", 0}, {"plain", 1},   {"compound", 2},  {"compound_v2", 3},
                        {"compound_v3", 4}, {"compound_numbers", 5}, {"cleaner", 6},
                        {"guesser", 7}, {"endings", 8}, {"tag", 9},       {"icu", 10},
                        {"reverse", 0}, {"Plain", 0},   {"", 0}};
  // An unknown name, a name in another case and the empty name all give 0, the id of not_set, so
  // the number alone cannot tell an unknown type from an unset one.
  for (const Case& c : cases) EXPECT_EQ(get_lookup_type(c.name), c.type) << c.name;

  EXPECT_EQ(get_lookup_type_name(json::parse(R"({"file": "x.morph"})")), "not_set");
  EXPECT_EQ(get_lookup_type_name(json::parse(R"({"lookup": "icu"})")), "icu");
  EXPECT_EQ(get_lookup_type_name(json::parse(R"("plain")")), "not_set");
  EXPECT_THROW(get_lookup_type_name(json::parse(R"({"lookup": 3})")), json::type_error);
}

TEST(MorphChainEntry, Converters) {
  EXPECT_EQ(get_convert(json::parse(R"({"file": "x"})")), nullptr);
  EXPECT_EQ(get_convert(json::parse(R"({"transform": "none"})")), nullptr);
  auto lower = get_convert(json::parse(R"({"transform": "tolower"})"));
  ASSERT_NE(lower, nullptr);
  // U+00C4 (C3 84) becomes U+00E4 (C3 A4), so whole code points are lowered, not only ASCII
  // letters. The literals are split because the hex escape would otherwise swallow the B and c as
  // further digits.
  EXPECT_EQ((*lower)("\xC3\x84" "Bc"), "\xC3\xA4" "bc");
  EXPECT_NE(jov::tlex::get_lowercase_converter(), jov::tlex::get_lowercase_converter());
  try {
    get_convert(json::parse(R"({"transform": "lower"})"));
    FAIL() << "no exception";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "invalid config file format, unknown transformer type. supported types are "
                 "[tolower] and not:lower");
  }
  EXPECT_THROW(get_convert(json::parse(R"({"transform": 1})")), json::type_error);
}

TEST(MorphChainEntry, AdditionalProperties) {
  struct Case {
    const char* entry;
    const char* suffix;
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"properties": "Prop"})", "+Prop"},
      {R"({"properties": "+Prop"})", "+Prop"},
      {R"({"properties": "P"})", "P"},
      {R"({"properties": ""})", ""},
      {R"({"properties": ["A1", "B2"]})", "+A1+B2"},
      {R"({"properties": ["Prop", "+Geo"]})", "+Prop+Geo"},
      {R"({"properties": ["\u00e9"]})", "\xC3\xA9"},  // one character, two bytes
  };
  // A plus goes before each string that is longer than one character and has none yet. Length
  // counts characters, not bytes, and list items are joined with no separator.
  for (const Case& c : cases) {
    EXPECT_EQ(get_additional_properties(json::parse(c.entry)), c.suffix) << c.entry;
  }
  for (const char* bad : {R"({"properties": 3})", R"({"properties": ["A", 3]})"}) {
    try {
      get_additional_properties(json::parse(bad));
      ADD_FAILURE() << bad;
    } catch (const jov::Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("invalid config file format, properties should be "
                                            "string:", 0),
                0u)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace core
}  // namespace norvik
}  // namespace jov
