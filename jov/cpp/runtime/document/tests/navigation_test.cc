// Sentence and token navigation, entity fixing and namespace actions.
#include "runtime/document/navigation.h"

#include <gtest/gtest.h>

#include "runtime/document/tests/test_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::TestDocument;

// Four sentences; the first begins at 3 (leading blanks are not part of any sentence).
struct Sentences : ::testing::Test {
  // Raising the first key from 0 to 3 keeps the table in ascending order, because the second
  // sentence begins at 9.
  Sentences() : doc({"One two.", "Three four.", "Five six.", "Seven."}) {
    // Shift the table so the first sentence begins after 0.
    doc.bb.sentences.front().first = 3;
  }
  Sentence* at(size_t i) const { return doc.sentence_list[i]; }
  TestDocument doc;
};

TEST_F(Sentences, GetSentence) {
  struct Case {
    unsigned offset;
    int sentence;  // -1: none
  };
  // The lookup takes the last sentence starting at or before the offset, so 24 falls to the one at
  // 21 and 1000 to the last. Offset 2 lies ahead of the first start and finds nothing, yet offset
  // 0 is answered with the first sentence.
  const Case cases[] = {
      {0, 0}, {2, -1}, {3, 0}, {9, 1}, {21, 2}, {24, 2}, {31, 3}, {1000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    SentenceInfo* info = get_sentence(doc.bb, c.offset);
    if (c.sentence < 0) {
      EXPECT_EQ(info, nullptr);
    } else {
      // This must stop the test on null, as the next line reads through the pointer.
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->sentence, at(c.sentence));
    }
  }
  // An empty table gives null even for offset 0, so the special answer for 0 needs at least one
  // sentence.
  doc.bb.sentences.clear();
  EXPECT_EQ(get_sentence(doc.bb, 0), nullptr);
}

TEST_F(Sentences, MoveBetweenSentences) {
  EXPECT_EQ(move_forward_sentence(at(0), 0), at(0));
  EXPECT_EQ(move_forward_sentence(at(0), 3), at(3));
  EXPECT_EQ(move_forward_sentence(at(0), 4), nullptr);
  // A negative distance is refused, not taken as a move backwards.
  EXPECT_EQ(move_forward_sentence(at(0), -1), nullptr);
  EXPECT_EQ(move_backward_sentence(at(3), 2), at(1));
  EXPECT_EQ(move_to_sentence(at(2), -2), at(0));
  EXPECT_EQ(move_to_sentence(at(2), -3), nullptr);
  // A positive step gives null although at(3) follows, so going forward needs
  // move_forward_sentence.
  EXPECT_EQ(move_to_sentence(at(2), 1), nullptr);
  // The form that also takes the document falls back to the first sentence wherever the plain form
  // has no answer: too far back, a positive step or a null start. A caller can't tell such a
  // fallback from a real move to at(0).
  EXPECT_EQ(move_to_sentence(doc.bb, at(2), -5), at(0));
  EXPECT_EQ(move_to_sentence(doc.bb, at(2), 1), at(0));
  EXPECT_EQ(move_to_sentence(doc.bb, nullptr, 0), at(0));
  EXPECT_EQ(move_to_sentence(doc.bb, at(2), -1), at(1));
}

TEST_F(Sentences, TokensAndCounts) {
  AnnotationCollection& list = at(1)->collection;
  Token* three = doc.tokens[2];
  Token* four = doc.tokens[3];
  EXPECT_EQ(move_to_token(list, AnnotationIterator(three), -1), nullptr);
  EXPECT_EQ(move_to_token(list, AnnotationIterator(four), -1), three);
  EXPECT_EQ(move_to_token(list, AnnotationIterator(four), -2), nullptr);
  // From the end marker the first token behind it is the first step.
  EXPECT_EQ(move_to_token(list, AnnotationIterator(four->next), -1), three);
  EXPECT_EQ(move_to_token(list, AnnotationIterator(three), 0), three);
  EXPECT_EQ(move_to_token(list, AnnotationIterator(three), 1), four);
  // Forward steps also stop on annotations that are not words: step 1 is the last word and step 3
  // the end of the stream. Callers have to check the kind before treating the result as a token.
  EXPECT_EQ(move_to_token(list, AnnotationIterator(three), 3)->kind, Annotation::kEndOfStream);
  EXPECT_EQ(move_to_token(list, AnnotationIterator(three), 4), nullptr);
  // A start at the end of the list gives null even for distance 0, where a real token would return
  // itself.
  EXPECT_EQ(move_to_token(list, list.end(), 0), nullptr);

  // The range is half open: the token at the start is counted and the end is not, so counting from
  // the second word gives 1.
  EXPECT_EQ(count_tokens(list.begin(), list.end()), 2u);
  EXPECT_EQ(count_tokens(list.begin(), list.begin()), 0u);
  EXPECT_EQ(count_tokens(AnnotationIterator(four), list.end()), 1u);
}

TEST(FixEntities, GuessedReadingsBecomeProperNouns) {
  TestDocument doc({"Zorblax and Quux"});
  AnnotationCollection& list = doc.sentence_list[0]->collection;
  // Wraps a single token in a concept. The concept goes in at the token and its end marker at the
  // following node, and the two are linked both ways: the marker lists the concept and the concept
  // points to the marker.
  auto put = [&](const char* uri, Token* t) {
    auto* c = new Concept(t->begin, t->end, uri, Attributes());
    list.insert(t, c);
    auto* marker = new EndAnnotation(t->end);
    marker->add(c);
    c->end_annotation = marker;
    list.insert(t->next, marker);
    return c;
  };
  // The guessed reading sits between two others, so the checks can tell what happens ahead of it
  // from what happens behind it.
  for (Token* t : doc.tokens) {
    t->add("Nn", "n", 0).morpho_syntax = {"a"};
    t->add("Prop", "p", 0).morpho_syntax = {"guess"};
    t->add("Vb", "v", 0).morpho_syntax = {"b"};
  }
  put("Person", doc.tokens[0]);
  put("Thing", doc.tokens[1]);
  put("City", doc.tokens[2])->flags.set(concept_flag::deleted);
  fix_entities(*doc.bb.document);

  auto reading = [](Token* t, int i) { return *std::next(t->readings.begin(), i); };
  // Readings ahead of the guessed one stay whole. The guessed one becomes Prop-Std with the
  // token's own text as its stem, and the one behind it keeps its tag but loses its attributes.
  const MorphData first = reading(doc.tokens[0], 0);
  const MorphData second = reading(doc.tokens[0], 1);
  const MorphData third = reading(doc.tokens[0], 2);
  EXPECT_EQ(first.pos, "Nn");
  EXPECT_EQ(first.morpho_syntax, std::vector<std::string>{"a"});
  EXPECT_EQ(second.pos, "Prop-Std");
  EXPECT_EQ(second.stem, "Zorblax");
  EXPECT_TRUE(second.morpho_syntax.empty());
  EXPECT_EQ(third.pos, "Vb");
  EXPECT_TRUE(third.morpho_syntax.empty());
  // Not an entity, and a deleted entity: untouched.
  for (Token* t : {doc.tokens[1], doc.tokens[2]}) {
    EXPECT_EQ(reading(t, 1).pos, "Prop") << t->literal;
    EXPECT_EQ(reading(t, 2).morpho_syntax, std::vector<std::string>{"b"});
  }
}

TEST(NamespaceActions, DeleteNamedConcepts) {
  TestDocument doc({"a b"});
  AnnotationCollection& list = doc.sentence_list[0]->collection;
  auto* x1 = new Concept(0, 1, "X", Attributes());
  auto* x2 = new Concept(2, 3, "X", Attributes());
  auto* y = new Concept(0, 1, "Y", Attributes());
  // This concept hangs on the document itself and not in a sentence's list, so the test covers
  // both places where a name can occur.
  auto* top = new Concept(0, 3, "X", Attributes());
  list.insert(doc.tokens[0], x1);
  list.insert(doc.tokens[0], y);
  list.insert(doc.tokens[1], x2);
  doc.bb.document->push_back(top);
  const NamespaceActions actions = {{"grammar", {"X"}}, {"last", {}}};

  // A namespace without an entry and one with an empty list both leave every concept here alone.
  apply_namespace_actions("entities", doc.bb, actions);
  apply_namespace_actions("last", doc.bb, actions);
  for (Concept* c : {x1, x2, y, top}) EXPECT_FALSE(c->is_deleted());

  apply_namespace_actions("grammar", doc.bb, actions);
  EXPECT_TRUE(x1->is_deleted());
  EXPECT_TRUE(x2->is_deleted());
  EXPECT_TRUE(top->is_deleted());
  // Y covers the same span as x1 and survives, because concepts are chosen by name and not by
  // position.
  EXPECT_FALSE(y->is_deleted());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
