// Concept filters, the searches inside a match and the filter function.
#include "runtime/rules/concept_filters.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::CapturedErrors;
using testing::RuleDocument;

// Tests how a filter text picks out concepts and what the delete and filter functions then do to a
// document. The first tests call get_filter, algin_to_top_sibling and find_concepts directly. The
// later ones insert a function concept through RuleDocument, which runs the function, and read the
// outcome back with flags(). A deleted concept stays in the annotation list and only carries a
// flag, so the tests look at flags and not at presence.
TEST(GetFilter, NamesAndRegexes) {
  struct Case {
    const char* filter;
    const char* text;
    bool passes;
  };
  const Case cases[] = {
      {"Person", "Person", true},     {"Person", "PersonGiv", false},
      {"/Per.*/", "Person", true},    {"/Per.*/", "PersonGiv", true},
      {"/Per.*/", "APerson", false},  {"/", "/", true},
      {"/", "", false},               {"//", "", true},
      {"//", "a", false},             {"/[ab]x/", "bx", true},
      {"/[ab]x/", "cx", false},       {"", "", true},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<BaseFilter> filter = get_filter(c.filter);
    ASSERT_NE(filter, nullptr) << c.filter;
    EXPECT_EQ((*filter)(std::string(c.text)), c.passes) << c.filter << " on " << c.text;
  }
  EXPECT_NE(dynamic_cast<EqualFilter*>(get_filter("/").get()), nullptr);
  EXPECT_NE(dynamic_cast<RegexFilter*>(get_filter("//").get()), nullptr);
}

TEST(GetFilter, BadRegexIsReported) {
  CapturedErrors errors;
  // A pattern that does not compile gives a null pointer, not a filter that rejects everything, so
  // callers have to check the result before using it.
  EXPECT_EQ(get_filter("/Per(/"), nullptr);
  const std::string text = errors.take();
  EXPECT_EQ(text.rfind("Could not parse regular expression. ", 0), 0u) << text;
  // Keeps size() - 8 from wrapping around on a short text. The eight characters are ":/Per(/" and
  // the newline; what stands between them and the prefix is left open.
  ASSERT_GE(text.size(), 8u);
  EXPECT_EQ(text.substr(text.size() - 8), ":/Per(/\n") << text;
}

TEST(GetFilter, AnnotationTests) {
  Token token(0, 6, "Person");
  Concept live(0, 6, "Person", Attributes());
  Concept deleted(0, 6, "Person", Attributes());
  deleted.flags.set(concept_flag::deleted);
  // Runs the plain and the regex filter through the same checks. Calling the filter rejects a
  // deleted concept, while check() ignores that flag and still accepts it. A token fails both,
  // although its text is "Person".
  for (const char* text : {"Person", "/Pers.n/"}) {
    const std::shared_ptr<BaseFilter> filter = get_filter(text);
    EXPECT_TRUE((*filter)(&live)) << text;
    EXPECT_TRUE(filter->check(&live)) << text;
    EXPECT_FALSE((*filter)(&deleted)) << text;
    EXPECT_TRUE(filter->check(&deleted)) << text;
    EXPECT_FALSE((*filter)(&token)) << text;
    EXPECT_FALSE(filter->check(&token)) << text;
  }
}

TEST(AlignToTopSibling, SameSpanConceptsOnEitherSide) {
  RuleDocument t;
  Concept* a = t.insert("A", "", 0, 1);
  Concept* b = t.insert("B", "", 0, 1);
  Concept* wider = t.insert("C", "", 0, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(algin_to_top_sibling(get_filter("B"), a), b);
  EXPECT_EQ(algin_to_top_sibling(get_filter("A"), b), a);
  // A concept of another span is no sibling.
  EXPECT_EQ(algin_to_top_sibling(get_filter("C"), a), a);
  EXPECT_EQ(algin_to_top_sibling(get_filter("A"), wider), wider);
  EXPECT_EQ(algin_to_top_sibling(get_filter("A"), nullptr), nullptr);
  b->flags.set(concept_flag::deleted);
  // With its only match deleted, the search falls back to the concept it started from. A result
  // equal to the input therefore does not show that a sibling was found.
  EXPECT_EQ(algin_to_top_sibling(get_filter("B"), a), a);
}

TEST(FindConcepts, LiveConceptsOfTheUriInTheRange) {
  RuleDocument t;
  // Token indices include both ends, so Outer covers 0 to 3. The X at 2 is inside but deleted, Y
  // has another uri, and the X at 4 lies past the end, which leaves inner alone.
  Concept* outer = t.insert("Outer", "", 0, 3);
  Concept* inner = t.insert("X", "", 1, 1);
  Concept* gone = t.insert("X", "", 2, 2);
  t.insert("Y", "", 3, 3);
  t.insert("X", "", 4, 4);
  ASSERT_NE(gone, nullptr);
  gone->flags.set(concept_flag::deleted);
  EXPECT_EQ(find_concepts(outer, "X"), std::vector<Concept*>{inner}) << t.doc.shape();
  EXPECT_TRUE(find_concepts(outer, "Z").empty());
}

TEST(FindConcepts, SameSpanConceptsBeforeTheConcept) {
  RuleDocument t;
  Concept* first = t.insert("X", "", 0, 1);
  Concept* second = t.insert("Y", "", 0, 1);
  // Whichever stands second finds the one in front of it.
  Concept* back = first->next == second ? second : first;
  Concept* front = back == second ? first : second;
  ASSERT_EQ(front->next, back) << t.doc.shape();
  // The hit stands earlier in the list than the concept, so a search that only walked forward
  // would miss it.
  EXPECT_EQ(find_concepts(back, front->uri), std::vector<Concept*>{front});
}

TEST(FindConcepts, SameSpanRunAtTheHeadOfTheList) {
  // The sentence's own concept spans its only word, and stands first in the list.
  RuleDocument t({"word"});
  Concept* c = t.insert("nvk::x", "", 0, 0);
  // Pins the order this test depends on: the backward search must stop at the head of the list and
  // still count the concept standing there.
  ASSERT_EQ(t.doc.shape(), "Sentence nvk::x word ] $");
  const std::vector<Concept*> found = find_concepts(c, "Sentence");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->uri, "Sentence");
}

// The first sentence as "uri" with "-" for deleted and "~" for filtered.
std::string flags(const testing::TestDocument& doc) {
  std::string out;
  for (Annotation* a : doc.sentence_list[0]->collection) {
    if (a->kind != Annotation::kConcept) continue;
    auto* c = static_cast<Concept*>(a);
    if (c->uri == "Sentence") continue;
    if (!out.empty()) out += ' ';
    // A filter function's uri carries the hash of its values.
    out += (c->uri.rfind(FUNC_FILTER, 0) == 0 ? std::string(FUNC_FILTER) : c->uri) +
           (c->is_deleted() ? "-" : "") +
           (c->flags.test(concept_flag::filtered) ? "~" : "");
  }
  return out;
}

TEST(FilterHandler, DeletesTheTopSiblingAndWhatItHolds) {
  RuleDocument t;
  Concept* inner = t.insert("Person", "", 1, 1);
  t.insert("Given", "", 1, 1, inner);
  t.insert("Other", "", 2, 2);
  Concept* outer = t.insert("Person", "", 0, 2);
  ASSERT_NE(outer, nullptr);
  // The outer Person hides the inner one as it is inserted, without filtering it.
  EXPECT_EQ(flags(t.doc), "Person Person- Given- Other");
  // The function has the span of the outer Person, which makes that Person its top sibling. Other
  // lies in the same range but neither matches nor hangs under a match, so it stays live.
  t.insert(FUNC_DELETE, "@concept=Person;_rule=r1", 0, 2);
  // Same-uri concepts inside, and what they hold, are filtered too.
  EXPECT_EQ(flags(t.doc), "nvk::delete- Person-~ Person-~ Given-~ Other");
}

TEST(FilterHandler, WorksOnItsOwnRangeWithoutASibling) {
  RuleDocument t;
  t.insert("Person", "", 1, 1);
  t.insert("PersonGiv", "", 2, 2);
  t.insert("APerson", "", 3, 3);
  t.insert(FUNC_FILTER, "@concept=/Per.*/", 0, 3);
  // The function concept is its own top sibling here.
  EXPECT_EQ(flags(t.doc), "nvk::filter-~ Person-~ PersonGiv-~ APerson");
}

TEST(FilterHandler, FurtherAttributesStripValuesInstead) {
  RuleDocument t;
  Concept* person = t.insert("Person", "@gender=male;gender=neuter", 0, 1);
  // With gender beside @concept the function takes away that one value, not the key and not the
  // concept: male goes, neuter stays.
  Concept* f = t.insert(FUNC_DELETE, "@concept=Person;gender=male", 0, 1);
  EXPECT_FALSE(person->is_deleted());
  EXPECT_TRUE(f->is_deleted());
  std::ostringstream left;
  left << person->attributes;
  EXPECT_EQ(left.str(), "gender=neuter;");
}

TEST(FilterHandler, NothingForAnEmptyOrBadFilter) {
  CapturedErrors errors;
  // An empty filter, a missing @concept and a pattern that does not compile all leave the Person
  // alone. Each round gets a fresh document, while the captured errors run on over all three.
  for (const char* attributes : {"@concept=", "@other=Person", "@concept=/Per(/"}) {
    RuleDocument t;
    Concept* person = t.insert("Person", "", 0, 1);
    t.insert(FUNC_DELETE, attributes, 0, 1);
    EXPECT_FALSE(person->is_deleted()) << attributes;
  }
  EXPECT_NE(errors.take().find("Could not parse regular expression. "), std::string::npos);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
