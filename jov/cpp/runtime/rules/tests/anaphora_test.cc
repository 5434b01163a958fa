// Anaphora resolution on small documents of several sentences.
#include "runtime/rules/anaphora.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/rules/tests/rule_document.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace anaphora {
namespace {

using testing::RuleDocument;

// Sentences of four words each: tokens 4*s .. 4*s+3.
struct AnaphoraDocument {
  AnaphoraDocument()
      : doc({"Mary met Ann there", "Bob saw Eve twice", "then she left early", "and he came back"}) {}

  Concept* person(size_t token, const std::string& attributes = "") {
    return doc.insert("Person", attributes, token, token);
  }
  // An anaphor over one token, recorded as the function's handler records it.
  Concept* anaphor(size_t token, const std::string& attributes,
                   const std::string& uri = "nvk::anaphora") {
    Concept* a = doc.insert(uri, attributes, token, token);
    EXPECT_EQ(Handler()(runtime::Context(&doc.doc.bb, a)), "return : true ");
    return a;
  }
  // The uris and canonical texts of the concepts that resolution added over the token.
  std::vector<std::string> resolved(size_t token) {
    std::vector<std::string> out;
    for (Annotation* s : *doc.doc.bb.document) {
      for (Annotation* a : static_cast<Sentence*>(s)->collection) {
        if (a->kind != Annotation::kConcept) continue;
        auto* c = static_cast<Concept*>(a);
        if (c->uri == "Person" && c->begin == doc.doc.tokens[token]->begin) {
          out.push_back(c->attributes.get_attribute("canonical"));
        }
      }
    }
    return out;
  }
  void run() { apply(&doc.doc.bb); }

  RuleDocument doc;
};

constexpr char kPerson[] = "@concept=Person;scope=-2:0;";

TEST(Anaphora, LaterSentenceThenEarlierBeginOnEqualScores) {
  AnaphoraDocument d;
  d.person(0);   // Mary, sentence 0
  d.person(2);   // Ann, sentence 0
  d.person(4);   // Bob, sentence 1
  d.person(6);   // Eve, sentence 1
  d.anaphor(9, kPerson);
  d.run();
  EXPECT_EQ(d.resolved(9), std::vector<std::string>{"Bob"});
}

TEST(Anaphora, WindowAndPosition) {
  AnaphoraDocument d;
  d.person(0);   // Mary: three sentences back from "he", outside "-2:0"
  d.person(14);  // came: after the anaphor
  d.anaphor(13, kPerson);
  d.run();
  EXPECT_TRUE(d.resolved(13).empty());
  // Near the start the window begins at the first sentence.
  AnaphoraDocument first;
  first.person(0);
  first.anaphor(5, "@concept=Person;scope=-5:0;");
  first.run();
  EXPECT_EQ(first.resolved(5), std::vector<std::string>{"Mary"});
}

TEST(Anaphora, RelevancyScores) {
  AnaphoraDocument d;
  Concept* ana = d.doc.insert("nvk::anaphora", "@relevancy=gender:male:0.7;", 9, 9);
  struct Case {
    const char* attributes;
    double score;
  };
  const Case cases[] = {{"@gender=male;", 0.7}, {"@gender=\"female\";", -0.1}, {"", 0}};
  size_t token = 0;
  for (const Case& c : cases) {
    Concept* candidate = d.person(token++, c.attributes);
    const auto scored = calculate_relevancy(ana, candidate);
    EXPECT_TRUE(scored.first) << c.attributes;
    EXPECT_DOUBLE_EQ(scored.second, c.score) << c.attributes;
  }
  // The weight decides: the male candidate wins although an equal one is nearer.
  d.anaphor(10, "@concept=Person;scope=-2:0;relevancy=gender:male:0.7;");
  d.run();
  EXPECT_EQ(d.resolved(10), std::vector<std::string>{"Mary"});
}

TEST(Anaphora, RequiredIgnoresCaseAloneAndAmongOthers) {
  // A lone candidate and one of two are judged alike.
  for (bool with_other : {false, true}) {
    AnaphoraDocument d;
    d.person(0, "@country=usa;");
    if (with_other) d.person(2, "@country=USA;");
    d.person(4, "@country=norway;");
    d.anaphor(9, "@concept=Person;scope=-2:0;required=country:USA;");
    d.run();
    EXPECT_EQ(d.resolved(9), std::vector<std::string>{"Mary"}) << with_other;
  }
}

TEST(Anaphora, NoReferentNeverChosen) {
  AnaphoraDocument d;
  d.person(0);
  d.person(4, "@_ana=no_referent;gender=male;");
  d.anaphor(9, "@concept=Person;scope=-2:0;relevancy=gender:male:5;");
  d.run();
  EXPECT_EQ(d.resolved(9), std::vector<std::string>{"Mary"});
}

TEST(Anaphora, ExceptClosesTheWindow) {
  AnaphoraDocument d;
  d.person(0);
  d.person(4);
  d.doc.insert("Break", "", 8, 8);
  d.anaphor(9, "@concept=Person;scope=-2:0;except=Break;");
  d.run();
  EXPECT_TRUE(d.resolved(9).empty());
  // In the sentence before, only candidates after that sentence remain.
  for (bool with_break : {false, true}) {
    AnaphoraDocument before;
    before.person(0, "@gender=male;");
    if (with_break) before.doc.insert("Break", "", 5, 5);
    before.person(8);
    before.anaphor(9, "@concept=Person;scope=-2:0;except=Break;relevancy=gender:male:1;");
    before.run();
    EXPECT_EQ(before.resolved(9), std::vector<std::string>{with_break ? "then" : "Mary"});
  }
}

TEST(Anaphora, CallsAtOneOffsetShareOneList) {
  AnaphoraDocument d;
  d.person(0, "@gender=\"female\";");
  d.person(4, "@gender=male;");
  d.anaphor(9, "@concept=Person;scope=-2:0;relevancy=gender:female:3;");
  d.anaphor(9, "@concept=Person;scope=-2:0;relevancy=gender:male:1;", "nvk::anaphora2");
  d.run();
  // One referent for the offset: the best of both calls' candidates.
  EXPECT_EQ(d.resolved(9), std::vector<std::string>{"Mary"});
  EXPECT_EQ(get_store(d.doc.doc.bb)->calls.size(), 2u);
}

TEST(Anaphora, BadScopes) {
  AnaphoraDocument d;
  d.person(0);
  d.anaphor(9, "@concept=Person;scope=x:0;");
  EXPECT_THROW(d.run(), std::invalid_argument);
  AnaphoraDocument one;
  one.anaphor(9, "@concept=Person;scope=-2;");
  try {
    one.run();
    ADD_FAILURE() << "no exception";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), "Anaphora attribute scope is not valid.");
  }
}

TEST(Anaphora, Helpers) {
  EXPECT_TRUE(compare_is("", "abc"));
  EXPECT_TRUE(compare_is("AB", "abc"));
  EXPECT_FALSE(compare_is("abcd", "abc"));
  EXPECT_FALSE(compare_is("b", "abc"));
  TresPass pass;
  const std::string a = "A";
  pass.add(a, -1, -1);
  EXPECT_EQ(pass.lower, 2147483647);
  EXPECT_EQ(pass.upper, -1);
  pass.add("A", 3, 7);
  ASSERT_EQ(pass.items.size(), 1u);
  EXPECT_EQ(pass.items[0].begin, 3);
  EXPECT_EQ(pass.lower, 3);
  EXPECT_EQ(pass.upper, 7);
}

}  // namespace
}  // namespace anaphora
}  // namespace norvik
}  // namespace jov
