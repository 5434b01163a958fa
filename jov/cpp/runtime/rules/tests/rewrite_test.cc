// The rewrite function: token changes, the warnings byte for byte, and how far a long array goes.
#include "runtime/rules/rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::CapturedErrors;
using testing::RuleDocument;

// A rewrite over w1 w2 of "w0 w1 w2 w3 w4"; w2 starts with two readings.
struct Rewriting {
  // The id 7 on each token makes it visible later which tokens had their ids cleared. The two
  // readings of w2 show whether a new morphology replaces the old readings or is added to them.
  Rewriting() {
    doc.doc.tokens[2]->add("V", "x", 0.5);
    doc.doc.tokens[2]->add("V", "y", 0.5);
    for (Token* token : doc.doc.tokens) token->ids = {7};
    c = doc.insert("Span", "", 1, 2);
  }
  // Runs the function with this "_tokens" text (none for null).
  void run(const char* tokens) {
    // The handler is called directly on a concept that is already in the document, so this path
    // tests the function apart from the way the collector starts it.
    if (tokens != nullptr) c->add("_tokens", tokens, own_only);
    RewriteHandler()(runtime::Context(&doc.doc.bb, nullptr, c, nullptr));
  }
  std::string literals() const {
    std::string out;
    for (const Token* token : doc.doc.tokens) out += (out.empty() ? "" : " ") + token->literal;
    return out;
  }
  // The readings of a token as "stem/pos@weight{components}".
  std::string readings(size_t i) const {
    // The weight is part of the text because a rewritten reading comes out with weight 1, while
    // the original two have 0.5. Each component is followed by a blank, so a single one reads
    // "{a/Nn }".
    std::string out;
    for (const MorphData& m : doc.doc.tokens[i]->readings) {
      std::ostringstream one;
      one << m.stem << "/" << m.pos << "@" << m.weight;
      if (!m.components.empty()) {
        one << "{";
        for (const MorphData& part : m.components) one << part.stem << "/" << part.pos << " ";
        one << "}";
      }
      out += (out.empty() ? "" : " ") + one.str();
    }
    return out;
  }

  RuleDocument doc;
  Concept* c;
};

// Three faults keep the concept: text that is no array, an element that is no object, and a
// literal that is no string. Faults inside a morphology only cost the reading or the component
// concerned, and the concept is still deleted.
TEST(Rewrite, ChangesTokensAndWarns) {
  struct Case {
    const char* tokens;
    const char* literals;
    const char* readings;  // of w2
    const char* warnings;
    bool deleted;
  };
  // Changes made before a fault stay: in the row with the literal 5, w1 has already become "A"
  // when the second element stops the work. A new literal alone leaves the readings as they were,
  // which is why w2 can be called "B" and still show x and y.
  const Case cases[] = {
      {R"([{"literal":"A"},{"morphology":{"pos":"Nn","stem":"b"}}])", "w0 A w2 w3 w4", "b/Nn@1",
       "", true},
      {nullptr, "w0 w1 w2 w3 w4", "x/V@0.5 y/V@0.5", "", true},
      {R"({"literal":"A"})", "w0 w1 w2 w3 w4", "x/V@0.5 y/V@0.5",
       R"(Domain:Warning: tokens is not an array:{"literal":"A"})", false},
      {R"([1,{"literal":"A"}])", "w0 w1 w2 w3 w4", "x/V@0.5 y/V@0.5",
       R"(Domain:Warning: token is not an object:[1,{"literal":"A"}])", false},
      {R"([{"literal":"A"},{"literal":5}])", "w0 A w2 w3 w4", "x/V@0.5 y/V@0.5",
       "Domain:Warning: literal is not a string:5", false},
      {R"([{},{"morphology":{"pos":"Nn"}}])", "w0 w1 w2 w3 w4", "x/V@0.5 y/V@0.5",
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects{"pos":"Nn"})",
       true},
      {R"([{},{"morphology":"Nn"}])", "w0 w1 w2 w3 w4", "x/V@0.5 y/V@0.5",
       R"(Domain:Warning: morphology is not an object:"Nn")"
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects"Nn")",
       true},
      {R"([{},{"morphology":{"pos":"Nn","stem":"s","components":[{"pos":"Nn","stem":"a"},3]}}])",
       "w0 w1 w2 w3 w4", "s/Nn@1{a/Nn }", "Domain:Warning: component is not an array:3", true},
      {R"([{},{"morphology":{"pos":"Nn","stem":"s","components":[{"pos":"Nn"}]}}])",
       "w0 w1 w2 w3 w4", "s/Nn@1",
       R"(Domain:Warning: component does not have a pos and stem:{"pos":"Nn"})", true},
      {R"([{},{"morphology":{"pos":"Nn","stem":"s","components":{}}}])", "w0 w1 w2 w3 w4",
       "s/Nn@1", "Domain:Warning: components is not an array:{}", true},
      {R"([{"literal":"A"}])", "w0 A w2 w3 w4", "x/V@0.5 y/V@0.5", "", true},
      // A longer array goes on with the tokens after the concept...
      {R"([{"literal":"A"},{"literal":"B"},{"literal":"C"}])", "w0 A B C w4", "x/V@0.5 y/V@0.5",
       "", true},
      // ...and stops, quietly, at the end of the sentence.
      {R"([{},{"literal":"B"},{"literal":"C"},{"literal":"D"},{"literal":"E"}])", "w0 w1 B C D",
       "x/V@0.5 y/V@0.5", "", true},
  };
  for (const Case& c : cases) {
    const std::string name = c.tokens != nullptr ? c.tokens : "(none)";
    // Tokens are changed in place, so each row needs a fresh document. The error capture starts
    // after that document is built and therefore holds what the rewriting wrote.
    Rewriting t;
    CapturedErrors errors;
    t.run(c.tokens);
    EXPECT_EQ(t.literals(), c.literals) << name;
    EXPECT_EQ(t.readings(2), c.readings) << name;
    EXPECT_EQ(errors.take(), c.warnings) << name;
    EXPECT_EQ(t.c->is_deleted(), c.deleted) << name;
  }
}

// The new list replaces the old one, so "old" is gone in each row, and null leaves the token with
// none. An object contributes its values and not its keys, and a bare string counts as one
// property. The array has one element, so w2 is not visited and keeps its id 7.
TEST(Rewrite, PropertiesAndIds) {
  struct Case {
    const char* properties;
    const char* expected;
  };
  const Case cases[] = {
      {R"(["p","q"])", "p q "}, {R"({"a":"x","b":"y"})", "x y "}, {R"("s")", "s "},
      {"null", ""},
  };
  for (const Case& c : cases) {
    Rewriting t;
    t.doc.doc.tokens[1]->properties = {"old"};
    t.run((std::string(R"([{"properties":)") + c.properties + "}]").c_str());
    std::string got;
    for (const std::string& p : t.doc.doc.tokens[1]->properties) got += p + " ";
    EXPECT_EQ(got, c.expected) << c.properties;
    EXPECT_TRUE(t.doc.doc.tokens[1]->ids.empty()) << c.properties;
    EXPECT_EQ(t.doc.doc.tokens[2]->ids, std::vector<uint32_t>{7}) << c.properties;
  }
}

// The concept covers w1 alone. "A" goes to w1 and "B" to w2; "C" and "D" find no further token in
// the sentence and are dropped, although v0 comes next in the document's token list.
TEST(Rewrite, LongArrayStaysInItsSentence) {
  RuleDocument t({"w0 w1 w2", "v0 v1"});
  Concept* c = t.insert("Span", "", 1, 1);
  c->add("_tokens", R"([{"literal":"A"},{"literal":"B"},{"literal":"C"},{"literal":"D"}])",
         own_only);
  RewriteHandler()(runtime::Context(&t.doc.bb, nullptr, c, nullptr));
  std::string literals;
  for (const Token* token : t.doc.tokens) literals += token->literal + " ";
  EXPECT_EQ(literals, "w0 A B v0 v1 ");
  EXPECT_TRUE(c->is_deleted());
}

// These two faults are not turned into warnings: the exceptions of the JSON library reach the
// caller. Text that cannot be parsed gives a parse_error, a number where a property string is
// needed gives a type_error.
TEST(Rewrite, BadJsonAndPropertiesThrow) {
  Rewriting bad_json;
  EXPECT_THROW(bad_json.run("[{"), nlohmann::json::parse_error);
  Rewriting bad_property;
  EXPECT_THROW(bad_property.run(R"([{"properties":[1]}])"), nlohmann::json::type_error);
}

// The insertion itself runs the function, so the returned concept already carries its deleted
// mark. The empty queue of delayed functions shows that nothing was put off until later.
TEST(Rewrite, RunsAtOnceFromTheCollector) {
  RuleDocument t;
  Concept* c = t.insert(FUNC_REWRITE, "", 1, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_deleted());  // no "_tokens": only the function concept goes
  EXPECT_TRUE(t.doc.bb.delayed_functions.empty());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
