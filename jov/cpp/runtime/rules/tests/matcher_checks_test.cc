// The label tests the rule matchers share: attribute patterns, properties, token alignment.
#include "runtime/rules/matcher_checks.h"

#include <gtest/gtest.h>

#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using matcher::Position;
using testing::RuleDocument;

Position begin_of(Sentence* s) {
  return matcher::make_position(s->collection.begin(), s->collection.end());
}

TEST(MatcherChecks, AttributePatterns) {
  RuleDocument doc({"we saw new york today"});
  // "york" touches "new": the text with the input's spacing ("newyork") is not the canonical.
  doc.doc.tokens[3]->begin = doc.doc.tokens[2]->end;
  Concept* city = doc.insert("City", "@kind=\"city\";", 2, 3);
  Concept* named = doc.insert("Name", "@canonical=\"New York City\";", 2, 3);
  struct Case {
    const Concept* tested;
    const char* entry;
    bool matches;
  };
  const Case cases[] = {
      {city, "0x50000000@_contains=\"YORK\"", true},      // canonical, any case
      {city, "0x50000000@_contains=\"wy\"", true},        // only with the input's spacing
      {city, "0x50000000@_contains=\"today\"", false},
      {named, "0x50000000@_contains=\"city\"", true},     // the canonical attribute
      {city, "0x50000000@_match=/new york/", true},       // whole canonical, case kept
      {city, "0x50000000@_match=/New york/", false},
      {city, "0x50000000@_match=/new/", false},
      {named, "0x50000000@_match=/New York City/", true},
      {city, "0x50000000@kind=\"city\"", true},
      {city, "0x50000000@kind=\"town\"", false},
      {city, "0x50000000@kind=/c.t./", true},
      {city, "0x50000000@kind=\"city\";other=\"x\"", false},  // every pair must hold
      {city, "0x50000000@", false},                           // an empty list never matches
      {city, "0x50000000", false},
      {nullptr, "0x50000000@kind=\"city\"", false},
      {city, "0x50000000@_match=/(/", false},  // invalid: warned, no match
  };
  matcher::RegexCache cache;
  for (const Case& c : cases) {
    EXPECT_EQ(matcher::attribute_test(cache, c.tested, c.entry), c.matches) << c.entry;
  }
  // One entry per pattern text and case rule, the invalid one included.
  EXPECT_EQ(cache.size(), 9u);
  EXPECT_EQ(cache.count("s("), 1u);
  EXPECT_TRUE(cache.at("s(") == Regex());
}

TEST(MatcherChecks, PropertyOfTheFirstTokenFromAPosition) {
  RuleDocument doc({"a b c"});
  Token* b = doc.doc.tokens[1];
  b->properties.insert("cap");
  b->add("Noun", "b", 0).morpho_syntax = {"Sg", "Pl"};
  Sentence* s = doc.doc.sentence_list[0];
  const Position end = matcher::make_position(s->collection.end(), s->collection.end());
  const Position at_b = matcher::make_position(AnnotationIterator(b), s->collection.end());
  EXPECT_TRUE(matcher::property_test(at_b, end, "0xa0000000+cap"));
  EXPECT_TRUE(matcher::property_test(at_b, end, "0xa0000000+Pl"));
  EXPECT_FALSE(matcher::property_test(at_b, end, "0xa0000000+Du"));
  EXPECT_FALSE(matcher::property_test(at_b, end, "0xa0000000cap"));
  // From the sentence concept the first token is "a", which has neither.
  EXPECT_FALSE(matcher::property_test(begin_of(s), end, "0xa0000000+cap"));
  // A concept before "b" is stepped over.
  doc.insert("X", "", 1, 2);
  const Position before_b =
      matcher::make_position(AnnotationIterator(b->prev), s->collection.end());
  ASSERT_EQ((*before_b)->kind, Annotation::kConcept);
  EXPECT_TRUE(matcher::property_test(before_b, end, "0xa0000000+cap"));
  EXPECT_FALSE(matcher::property_test(end, end, "0xa0000000+cap"));
}

TEST(MatcherChecks, AlignToTheNextToken) {
  RuleDocument doc({"a b"});
  Sentence* s = doc.doc.sentence_list[0];
  const Position end = matcher::make_position(s->collection.end(), s->collection.end());
  tlex::InputState<Position> input{begin_of(s), end, begin_of(s)};
  ASSERT_EQ((*input.current)->kind, Annotation::kConcept);
  ASSERT_TRUE(matcher::align_iterator_to_token(input));
  EXPECT_EQ(*input.current, doc.doc.tokens[0]);
  // After the last token only the end marker and the end of stream follow.
  const Position marker =
      matcher::make_position(AnnotationIterator(doc.doc.tokens[1]->next), s->collection.end());
  input.current = marker;
  EXPECT_FALSE(matcher::align_iterator_to_token(input));
  EXPECT_TRUE(input.current == marker);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
