// Lookup conditions built from language descriptions: which tokens they accept, the text they
// look up, what they remove, and the errors of malformed sections.
#include "runtime/rules/lookup_conditions.h"
#include "util/exception.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace jov {
namespace norvik {
namespace {

using nlohmann::json;

// A token "w" with readings "pos:stem" and properties; a reading written "pos:stem>pos2:stem2"
// holds one compound part.
std::unique_ptr<Token> token(const std::string& literal, const std::vector<std::string>& readings,
                             const std::vector<std::string>& properties = {}) {
  // The token starts at offset 0 and ends at the byte length of its literal.
  auto made = std::make_unique<Token>(0, static_cast<int32_t>(literal.size()), literal);
  for (const std::string& reading : readings) {
    // For "Adj-Std:x>Nn-Sg:dog" the reading itself is "Adj-Std" with stem "x", and its component
    // is "Nn-Sg" with stem "dog". Without a '>' find returns npos, and substr then takes the whole
    // text as the reading's own part.
    const std::size_t part = reading.find('>');
    const std::string own = reading.substr(0, part);
    const std::size_t colon = own.find(':');
    // Each reading must contain a colon: without one, colon + 1 wraps round to 0 and the whole
    // text would serve as both part of speech and stem. The result is held by reference so that
    // the component is added to the token's reading and not to a copy.
    MorphData& r = made->add(own.substr(0, colon), own.substr(colon + 1), 1);
    if (part != std::string::npos) {
      const std::string inner = reading.substr(part + 1);
      const std::size_t c = inner.find(':');
      r.components.emplace_back(inner.substr(0, c), inner.substr(c + 1), 1);
    }
  }
  for (const std::string& p : properties) made->properties.insert(p);
  return made;
}

std::vector<std::shared_ptr<LookupConditionInterface>> conditions(const char* description) {
  return make_conditions(json::parse(description));
}

// A description that is not an object counts as one without the section, and gets a single default
// condition. Its action removes the "nf" property along with the readings, so the same token would
// not be chosen a second time.
TEST(LookupConditions, WithoutSectionOnlyNfTokensQualifyAndLoseTheirReadings) {
  for (const char* description : {"{}", "[]", "\"x\""}) {
    SCOPED_TRACE(description);
    auto list = conditions(description);
    ASSERT_EQ(list.size(), 1u);
    auto plain = token("cat", {"Nn-Sg:cat"});
    auto unknown = token("Zork", {"Nn-Sg:zork"}, {"nf"});
    EXPECT_EQ(get_condition(list, plain.get()), nullptr);
    LookupConditionInterface* chosen = get_condition(list, unknown.get());
    ASSERT_NE(chosen, nullptr);
    // This compares addresses, not characters: the text is a view of the token's own literal, so
    // it must not be used after the token is gone.
    EXPECT_EQ(chosen->text(unknown.get()).data(), unknown->literal.data());
    chosen->action(unknown.get());
    EXPECT_TRUE(unknown->readings.empty());
    EXPECT_TRUE(unknown->properties.empty());
  }
}

// A section that is present but empty is not the same as a missing one: the default condition is
// not added, and even an "nf" token finds nothing.
TEST(LookupConditions, EmptyOrNullSectionGivesNoCondition) {
  auto nf = token("Zork", {}, {"nf"});
  for (const char* description : {R"({"conditions": []})", R"({"conditions": null})",
                                  R"({"conditions": {}})"}) {
    SCOPED_TRACE(description);
    auto list = conditions(description);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(get_condition(list, nf.get()), nullptr);
  }
}

// One condition against one token: accepted or not.
struct AcceptCase {
  // The name becomes part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // This is the JSON of a single condition, without the enclosing "conditions" section, because it
  // goes straight to condition_factory.
  const char* condition;
  std::vector<std::string> readings;
  std::vector<std::string> properties;
  const char* literal;
  bool accepted;
};

class Accepts : public ::testing::TestWithParam<AcceptCase> {};

// Only is_valid is exercised here; the choice among several conditions is tested in
// FirstValidConditionDecides.
TEST_P(Accepts, Token) {
  const AcceptCase& c = GetParam();
  std::shared_ptr<LookupConditionInterface> made = condition_factory(json::parse(c.condition));
  auto t = token(c.literal, c.readings, c.properties);
  EXPECT_EQ(made->is_valid(t.get()), c.accepted);
}

// A pos value is sought in the reading and in its compound parts: "Nn" fits "Nn-Std", and "Prop-"
// fits as the start of "Prop-Std". A property value is a comma-separated list whose items must all
// hold, with '!' asking for absence. Blanks are not trimmed, so "nf, x" asks for a property " x",
// and an empty list accepts any token. A regex must match the whole literal, case included, and is
// tried on the literal even when the input is "stem".
INSTANTIATE_TEST_SUITE_P(
    LookupConditions, Accepts,
    ::testing::Values(
        AcceptCase{"MainCategory", R"({"type":"pos","value":"Nn"})", {"Nn-Std:cat"}, {}, "cat",
                   true},
        AcceptCase{"MainCategoryOtherPos", R"({"type":"pos","value":"Nn"})", {"Prop-Std:Bo"}, {},
                   "Bo", false},
        AcceptCase{"MainCategoryInCompoundPart", R"({"type":"pos","value":"Nn"})",
                   {"Adj-Std:x>Nn-Sg:dog"}, {}, "x", true},
        AcceptCase{"PrefixNotACategory", R"({"type":"pos","value":"Prop-"})", {"Prop-Std:Bo"},
                   {}, "Bo", true},
        AcceptCase{"PrefixInCompoundPart", R"({"type":"pos","value":"Prop-"})",
                   {"Nn-Sg:x>Prop-Std:Bo"}, {}, "x", true},
        AcceptCase{"PrefixNoMatch", R"({"type":"pos","value":"Prop-"})", {"Nn-Std:cat"}, {},
                   "cat", false},
        AcceptCase{"PropertyAndNegation", R"({"type":"property","value":"nf,!Punct"})", {},
                   {"nf"}, "Zork", true},
        AcceptCase{"PropertyNegatedPresent", R"({"type":"property","value":"nf,!Punct"})", {},
                   {"nf", "Punct"}, "!", false},
        AcceptCase{"PropertyMissing", R"({"type":"property","value":"nf,!Punct"})", {}, {},
                   "cat", false},
        AcceptCase{"PropertyBlanksKept", R"({"type":"property","value":"nf, x"})", {},
                   {"nf", "x"}, "a", false},
        AcceptCase{"PropertyEmptyValueAll", R"({"type":"property","value":""})", {}, {}, "a",
                   true},
        AcceptCase{"RegexWholeLiteral", R"({"type":"regex","value":"[A-Z]+"})", {}, {}, "NASA",
                   true},
        AcceptCase{"RegexPartOnly", R"({"type":"regex","value":"[A-Z]+"})", {}, {}, "NASAx",
                   false},
        AcceptCase{"RegexCaseSensitive", R"({"type":"regex","value":"nasa"})", {}, {}, "NASA",
                   false},
        AcceptCase{"RegexStemInputStillLiteral",
                   R"({"type":"regex","value":"cats","input":"stem"})", {"Nn-Pl:cat"}, {},
                   "cats", true},
        AcceptCase{"RegexStemInputNotStem", R"({"type":"regex","value":"cat","input":"stem"})",
                   {"Nn-Pl:cat"}, {}, "cats", false}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return info.param.name; });

// The input setting decides only which text is looked up. With "stem" a token that has no readings
// falls back to its literal, so "cats" without readings gives "cats" and not an empty text.
TEST(LookupConditions, InputSelectsTheText) {
  auto with = token("cats", {"Nn-Pl:cat", "V-Pres:cat"});
  auto without = token("cats", {});
  auto stem = condition_factory(json::parse(R"({"type":"property","value":"","input":"stem"})"));
  EXPECT_EQ(stem->text(with.get()), "cat");
  EXPECT_EQ(stem->text(without.get()), "cats");
  auto literal =
      condition_factory(json::parse(R"({"type":"property","value":"","input":"literal"})"));
  EXPECT_EQ(literal->text(with.get()), "cats");
}

// Merging leaves the token's readings and properties in place, while overwriting clears both. The
// two run on the same token, so merge has to come first, while there is still something to keep.
TEST(LookupConditions, MergeKeepsWhatTheTokenHas) {
  auto t = token("cats", {"Nn-Pl:cat"}, {"nf"});
  auto merge =
      condition_factory(json::parse(R"({"type":"property","value":"nf","action":"merge"})"));
  merge->action(t.get());
  EXPECT_EQ(t->readings.size(), 1u);
  EXPECT_EQ(t->properties.size(), 1u);
  auto overwrite =
      condition_factory(json::parse(R"({"type":"property","value":"nf","action":"overwrite"})"));
  overwrite->action(t.get());
  EXPECT_TRUE(t->readings.empty());
  EXPECT_TRUE(t->properties.empty());
}

// The token lacks "x", so the first condition fails and the second is chosen. The third, with its
// empty value, would accept the token as well but is never reached, which makes the order of the
// list significant.
TEST(LookupConditions, FirstValidConditionDecides) {
  auto list = conditions(R"({"conditions": [
      {"type":"property","value":"x"},
      {"type":"property","value":"nf","action":"merge","input":"stem"},
      {"type":"property","value":"","action":"overwrite"}]})");
  ASSERT_EQ(list.size(), 3u);
  auto t = token("cats", {"Nn-Pl:cat"}, {"nf"});
  EXPECT_EQ(get_condition(list, t.get()), list[1].get());
  // When the section is an object, its values are the conditions. The JSON library keeps object
  // keys sorted, so "a" precedes "b" although it is written after it.
  auto object = conditions(R"({"conditions": {"b": {"type":"regex","value":"b"},
                                               "a": {"type":"regex","value":"a"}}})");
  ASSERT_EQ(object.size(), 2u);
  auto a = token("a", {});
  EXPECT_EQ(get_condition(object, a.get()), object[0].get());  // key order: "a" first
}

struct ErrorCase {
  const char* name;
  const char* description;
  // The whole message is compared, so any change of wording in the conditions code has to be
  // repeated here.
  const char* message;
};

class Rejects : public ::testing::TestWithParam<ErrorCase> {};

// FAIL records the failure and returns without throwing, so the handler below does not see it. An
// exception of another type passes the handler and makes the test fail.
TEST_P(Rejects, Description) {
  const ErrorCase& c = GetParam();
  try {
    make_conditions(json::parse(c.description));
    FAIL() << "no error";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

// A scalar section such as 5 is treated like an entry without a type. Names of types, actions and
// inputs are case-sensitive, so "POS", "Merge" and "Stem" are refused. One bad entry makes the
// whole call throw, even after a good one, so the caller never gets a partial list.
INSTANTIATE_TEST_SUITE_P(
    LookupConditions, Rejects,
    ::testing::Values(
        ErrorCase{"NoType", R"({"conditions":[{"value":"nf"}]})",
                  "Invalid language configuration in conditions sections. type missing"},
        ErrorCase{"NotAnObject", R"({"conditions":["nf"]})",
                  "Invalid language configuration in conditions sections. type missing"},
        ErrorCase{"ScalarSection", R"({"conditions":5})",
                  "Invalid language configuration in conditions sections. type missing"},
        ErrorCase{"UnknownType", R"({"conditions":[{"type":"Merge","value":"x"}]})",
                  "Invalid language configuration in conditions sections. type not supported"},
        ErrorCase{"TypeCase", R"({"conditions":[{"type":"POS","value":"x"}]})",
                  "Invalid language configuration in conditions sections. type not supported"},
        ErrorCase{"TypeNotText", R"({"conditions":[{"type":1,"value":"x"}]})",
                  "Invalid language configuration in conditions sections. type not supported"},
        ErrorCase{"NoValue", R"({"conditions":[{"type":"regex"}]})",
                  "Invalid language configuration in conditions sections. value missing"},
        ErrorCase{"ActionMerge", R"({"conditions":[{"type":"pos","value":"Nn","action":"Merge"}]})",
                  "Invalid language configuration in conditions sections. unknown action, "
                  "choices [overwrite,merge]"},
        ErrorCase{"InputCase", R"({"conditions":[{"type":"pos","value":"Nn","input":"Stem"}]})",
                  "Invalid input configuration in conditions sections. unknown input_type, "
                  "choices [literal,stem]"},
        ErrorCase{"LaterEntryFails",
                  R"({"conditions":[{"type":"pos","value":"Nn"},{"type":"x","value":"y"}]})",
                  "Invalid language configuration in conditions sections. type not supported"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// A value or action of the wrong JSON type raises the library's own type_error, whereas a type
// that is not text is reported as an unsupported type through jov::Exception. Code that handles
// bad descriptions must expect both.
TEST(LookupConditions, ValueNotTextIsATypeError) {
  EXPECT_THROW(condition_factory(json::parse(R"({"type":"property","value":5})")),
               json::type_error);
  EXPECT_THROW(condition_factory(json::parse(R"({"type":"pos","value":"Nn","action":1})")),
               json::type_error);
}

// The token has neither readings nor properties, so nothing about it could satisfy a real test; it
// passes because this condition asks for nothing.
TEST(LookupConditions, AnyLookupAcceptsEverything) {
  AnyLookup any;
  auto t = token("x", {});
  EXPECT_TRUE(any.is_valid(t.get()));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
