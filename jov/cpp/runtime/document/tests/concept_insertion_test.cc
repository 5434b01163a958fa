// Concept insertion: placement, updates, refusals, shortest matches, uri forms, the
// part-of-speech filter, inheritance, conditions, definitions, encoding and the mementos.
#include "runtime/document/concept_insertion.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "runtime/document/attribute_parser.h"
#include "runtime/document/memento.h"
#include "runtime/document/memento_handlers.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/rules/rule_functions.h"
#include "runtime/engine/domain/facade.h"
#include "util/environment.h"

namespace jov {
namespace norvik {
namespace {

using testing::TestDocument;

struct Inserting {
  explicit Inserting(const std::vector<std::string>& sentences = {"w0 w1 w2 w3 w4"},
                     const char* analyzer_options = "{}")
      : doc(sentences, analyzer_options, rule_function_runner()), add(&doc.bb) {}

  // A match from token i through token j.
  Concept* insert(const std::string& uri, const std::string& attributes, size_t i, size_t j,
                  Concept* parent = nullptr) {
    return add(AnnotationIterator(doc.tokens[i]), AnnotationIterator(doc.tokens[j]->next), uri,
               attributes, parent, "rule");
  }
  // The uris of the concepts directly in front of token i.
  std::string front(size_t i) const {
    std::string out;
    for (Annotation* a = doc.tokens[i]->prev; a != nullptr && a->kind == Annotation::kConcept;
         a = a->prev) {
      auto* c = static_cast<Concept*>(a);
      if (c->uri == "Sentence") break;
      out = c->uri + (c->is_deleted() ? "-" : "") + (out.empty() ? "" : " ") + out;
    }
    return out;
  }

  TestDocument doc;
  AddConceptToCollection add;
};

TEST(ConceptInsertion, OuterConceptsStandFirst) {
  Inserting t;
  Concept* a = t.insert("A", "", 0, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->begin, t.doc.tokens[0]->begin);
  EXPECT_EQ(a->end, t.doc.tokens[2]->end);
  t.insert("B", "", 0, 1);
  EXPECT_EQ(t.front(0), "A B");
  t.insert("C", "", 0, 2);
  EXPECT_EQ(t.front(0), "C A B");
  EXPECT_EQ(t.doc.shape(), "Sentence C A B w0 w1 ] w2 ] w3 w4 ] $");
  EXPECT_EQ(a->end_annotation, t.doc.tokens[2]->next);
}

TEST(ConceptInsertion, SameSpanAndUriUpdates) {
  Inserting t;
  Concept* first = t.insert("X", "@a=1;", 0, 1);
  first->flags.set(concept_flag::deleted);
  Concept* second = t.insert("X", "@b=2;", 0, 1);
  EXPECT_EQ(first, second);
  EXPECT_FALSE(second->is_deleted());  // an update revives
  EXPECT_EQ(second->get_attribute("a"), "1");
  EXPECT_EQ(second->get_attribute("b"), "2");
  EXPECT_EQ(t.front(0), "X");

  first->flags.set(concept_flag::filtered);
  EXPECT_EQ(t.insert("X", "@c=3;", 0, 1), nullptr);
  EXPECT_TRUE(first->is_deleted());
}

TEST(ConceptInsertion, StartSkipsEndMarkers) {
  Inserting t;
  t.insert("A", "", 0, 0);
  Annotation* marker = t.doc.tokens[0]->next;
  ASSERT_EQ(marker->kind, Annotation::kEndAnnotation);
  Concept* b = t.add(AnnotationIterator(marker), AnnotationIterator(t.doc.tokens[1]->next), "B",
                     "", nullptr, "rule");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->begin, t.doc.tokens[1]->begin);
  EXPECT_EQ(t.front(1), "B");
}

// Refusals must not depend on the debug keys, which only print.
class NestedAndOverlapping : public ::testing::TestWithParam<const char*> {};

TEST_P(NestedAndOverlapping, RulesHoldWithAnyDebugKeys) {
  {
    Inserting t({"w0 w1 w2 w3 w4"}, GetParam());
    Concept* outer = t.insert("X", "", 0, 2);
    EXPECT_EQ(t.insert("X", "", 1, 1), nullptr);  // inside, same uri
    EXPECT_EQ(t.insert("X", "", 0, 1), nullptr);  // same begin, shorter
    EXPECT_EQ(t.insert("X", "@match=shortest;", 0, 1), nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(t.insert("X", "", 1, 3), nullptr);  // overlapping
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("! we have a overlapping issue. for ") != std::string::npos,
              std::string(GetParam()).find("overlap") != std::string::npos)
        << printed;
    EXPECT_FALSE(outer->is_deleted());
    EXPECT_NE(t.insert("Y", "", 1, 3), nullptr);  // another uri may overlap

    Concept* inner = t.insert("X", "@match=shortest;", 1, 1);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(outer->is_deleted());
    EXPECT_TRUE(inner->flags.test(concept_flag::shorted_match));
    EXPECT_FALSE(inner->is_deleted());
  }
  {
    // A longer match over an earlier shortest match is inserted and at once deleted.
    Inserting t({"w0 w1 w2 w3 w4"}, GetParam());
    t.insert("X", "", 0, 2);
    t.insert("X", "@match=shortest;", 1, 1);
    Concept* longer = t.insert("X", "", 0, 3);
    ASSERT_NE(longer, nullptr);
    EXPECT_TRUE(longer->is_deleted());
  }
  {
    // A longer match deletes the shorter ones of its uri inside it.
    Inserting t({"w0 w1 w2 w3 w4"}, GetParam());
    Concept* inner = t.insert("X", "", 1, 1);
    Concept* longer = t.insert("X", "", 0, 2);
    EXPECT_FALSE(longer->is_deleted());
    EXPECT_TRUE(inner->is_deleted());
  }
}

// Sequences of insertions and the sentence they leave: nesting of one uri several levels
// deep, shortest matches before and after longer ones, equal spans, children of other uris
// with and without parents, many concepts at one position. Deleted concepts end in "-".
TEST(ConceptInsertion, NestedDeletionSequences) {
  struct Step {
    const char* uri;
    const char* text;
    size_t first, last;
    int parent;  // index of an earlier step's concept, or -1
  };
  struct Case {
    std::vector<Step> steps;
    const char* shape;
  };
  const char* shortest = "@match=shortest";
  const Case cases[] = {
      {{{"X", "", 2, 2, -1}, {"X", "", 1, 3, -1}, {"X", "", 0, 4, -1}},
       "X 2-2; X 1-3; X 0-4; Sentence X w0 X- w1 X- w2 ] w3 ] w4 ] $"},
      {{{"X", shortest, 1, 1, -1}, {"X", "", 2, 2, -1}, {"X", "", 0, 3, -1}},
       "X@match=shortest 1-1; X 2-2; X 0-3; Sentence X- w0 X w1 ] X w2 ] w3 ] w4 ] $"},
      {{{"X", "", 1, 1, -1}, {"X", shortest, 0, 0, -1}, {"X", "", 0, 2, -1}},
       "X 1-1; X@match=shortest 0-0; X 0-2; Sentence X X- w0 ] X- w1 ] w2 ] w3 w4 ] $"},
      {{{"X", "", 0, 2, -1}, {"K", "", 1, 1, 0}, {"X", "", 0, 3, -1}},
       "X 0-2; K 1-1; X 0-3; Sentence X X- w0 K- w1 ] w2 ] w3 ] w4 ] $"},
      {{{"Y", "", 0, 3, -1}, {"X", "", 1, 1, 0}, {"X", "", 2, 2, 0}, {"Y", "", 0, 4, -1}},
       "Y 0-3; X 1-1; X 2-2; Y 0-4; Sentence Y Y- w0 X- w1 ] X- w2 ] w3 ] w4 ] $"},
      {{{"X", "", 1, 2, -1}, {"X", "", 1, 2, -1}, {"Y", "", 1, 2, -1}, {"X", "", 0, 3, -1},
        {"X", shortest, 1, 2, -1}},
       "X 1-2; X 1-2; Y 1-2; X 0-3; X@match=shortest 1-2; Sentence X- w0 Y X w1 w2 ] w3 ] w4 ] $"},
      {{{"A", "", 1, 1, -1}, {"B", "", 1, 1, -1}, {"C", "", 1, 1, -1}, {"A", "", 1, 2, -1},
        {"B", "", 1, 3, -1}, {"C", "", 0, 1, -1}, {"A", "", 0, 3, -1}, {"B", "", 1, 1, -1}},
       "A 1-1; B 1-1; C 1-1; A 1-2; B 1-3; C 0-1; A 0-3; B 1-1 refused; "
       "Sentence A C w0 A- B C- B- A- w1 ] w2 ] w3 ] w4 ] $"},
      {{{"X", "", 2, 3, -1}, {"X", shortest, 3, 3, -1}, {"X", "", 1, 4, -1},
        {"X", "", 0, 4, -1}},
       "X 2-3; X@match=shortest 3-3; X 1-4; X 0-4; Sentence X- w0 X- w1 X- w2 X w3 ] w4 ] $"},
  };
  for (const Case& k : cases) {
    Inserting t({"w0 w1 w2 w3 w4"});
    std::vector<Concept*> made;
    std::string steps;
    for (const Step& step : k.steps) {
      Concept* parent = step.parent >= 0 ? made.at(static_cast<size_t>(step.parent)) : nullptr;
      made.push_back(t.insert(step.uri, step.text, step.first, step.last, parent));
      steps += std::string(step.uri) + step.text + " " + std::to_string(step.first) + "-" +
               std::to_string(step.last) + (made.back() == nullptr ? " refused; " : "; ");
    }
    EXPECT_EQ(steps + t.doc.shape(), k.shape);
  }
}

INSTANTIATE_TEST_SUITE_P(DebugKeys, NestedAndOverlapping,
                         ::testing::Values("{}", R"({"dbg":"overlap"})",
                                           R"({"dbg":"overlap,insertion"})"));

TEST(ConceptInsertion, BiggerConceptsFarBackInLongSentences) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += (i == 0 ? "w" : " w") + std::to_string(i);
  Inserting t({text});
  for (int i = 0; i < 100; i += 2) t.insert("Y", "", i, i + 1);  // other uris in between
  Concept* wide = t.insert("X", "", 0, 80);
  ASSERT_NE(wide, nullptr);
  t.insert("X", "", 90, 91);
  EXPECT_EQ(t.insert("X", "", 79, 79), nullptr);
  EXPECT_EQ(t.insert("X", "", 60, 85), nullptr);  // overlaps the wide one
  EXPECT_NE(t.insert("X", "", 81, 82), nullptr);

  // A concept linked without the collector is found while the bounds do not know its uri.
  AnnotationCollection& list = t.doc.sentence_list[0]->collection;
  auto* placed = new Concept(t.doc.tokens[100]->begin, t.doc.tokens[115]->end, "Z", Attributes());
  list.insert(t.doc.tokens[100], placed);
  EXPECT_EQ(has_bigger_concepts(AnnotationIterator(t.doc.tokens[110]), t.doc.tokens[110]->begin,
                                t.doc.tokens[110]->end, "Z",
                                &t.doc.bb[concept_spans_key()]),
            placed);
  ConceptSpans short_spans = {{"Z", 2}};
  EXPECT_EQ(has_bigger_concepts(AnnotationIterator(t.doc.tokens[110]), t.doc.tokens[110]->begin,
                                t.doc.tokens[110]->end, "Z", &short_spans),
            nullptr);
  note_concept_span(t.doc.bb, *placed);
  EXPECT_EQ(t.insert("Z", "", 110, 111), nullptr);

  // A uri the collector has only refused so far bounds nothing: a concept of it linked
  // without the collector is found however far back it begins.
  auto* far = new Concept(t.doc.tokens[1]->begin, t.doc.tokens[118]->end, "Q", Attributes());
  list.insert(t.doc.tokens[1], far);
  for (size_t i : {117, 117, 50, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.insert("Q", "", i, i + 1), nullptr);
  }
}

// The sentence's own concept is linked without being noted: where the walk back reaches it, it
// still refuses a concept of its uri inside it, though no noted concept encloses the start.
TEST(ConceptInsertion, SentenceConceptStillEnclosesItsUri) {
  Inserting t({"w0 w1 w2 w3 w4", "v0 v1 v2 v3 v4"});
  // A long "Sentence" of the second sentence, so the bound reaches back to the first's head.
  ASSERT_NE(t.insert("Sentence", "", 5, 9), nullptr);
  EXPECT_EQ(t.insert("Sentence", "", 1, 2), nullptr);
  EXPECT_NE(t.insert("Other", "", 1, 2), nullptr);
}

// A noted concept that stands away from the token its begin names (as an import may) is still
// met by the nested deletion of a concept of its uri around the place it stands.
TEST(ConceptInsertion, NestedDeletionMeetsConceptsStandingAway) {
  Inserting t({"w0 w1 w2 w3 w4 w5"});
  ASSERT_NE(t.insert("X", "", 4, 5), nullptr);  // the uri is known
  AnnotationCollection& list = t.doc.sentence_list[0]->collection;
  auto* away = new Concept(t.doc.tokens[4]->begin, t.doc.tokens[4]->end, "X", Attributes());
  list.insert(t.doc.tokens[1], away);
  add_end_annotation(list, AnnotationIterator(t.doc.tokens[4]->next), away);
  note_placed_concept_span(t.doc.bb, *away);
  Concept* around = t.insert("X", "", 0, 2);
  ASSERT_NE(around, nullptr);
  EXPECT_FALSE(around->is_deleted());
  EXPECT_TRUE(away->is_deleted());
  EXPECT_EQ(t.front(1), "X-");
}

// The reach of noted spans against a scan of them all: never a false no, and exact while a uri
// holds few long spans.
TEST(ConceptReach, AnswersAsAScanOfTheNotedSpans) {
  struct Noted {
    size_t uri;
    int32_t begin, end;
  };
  const std::vector<std::string> uris = {"A", "B", "C"};
  ConceptSpans spans;
  ConceptReach reach;
  std::vector<ConceptReach::Uri*> entries;
  for (const std::string& uri : uris) entries.push_back(&reach.of(uri, spans));
  EXPECT_EQ(&reach.of("B", spans), entries[1]);
  EXPECT_EQ(spans.at("B"), -1);

  std::mt19937 random(11);
  std::vector<Noted> noted;
  std::vector<size_t> long_spans(uris.size());
  auto encloses = [&](size_t uri, int32_t offset) {
    for (const Noted& n : noted) {
      if (n.uri == uri && n.begin < offset && offset < n.end) return true;
    }
    return false;
  };
  auto begins_within = [&](size_t uri, int32_t low, int32_t high) {
    for (const Noted& n : noted) {
      if (n.uri == uri && low <= n.begin && n.begin <= high) return true;
    }
    return false;
  };
  for (int step = 0; step < 4000; ++step) {
    const size_t uri = random() % uris.size();
    if (step % 2 == 0) {
      const int32_t begin = static_cast<int32_t>(random() % 5000);
      // Mostly short spans, some of none or one offset, a few beyond the buckets.
      const int32_t length = random() % 50 == 0 ? static_cast<int32_t>(200 + random() % 400)
                                                : static_cast<int32_t>(random() % 40);
      reach.note(*entries[uri], begin, begin + length);
      noted.push_back({uri, begin, begin + length});
      if (length > 256) ++long_spans[uri];
      continue;
    }
    const auto offset = static_cast<int32_t>(random() % 5100);
    const int32_t high = offset + static_cast<int32_t>(random() % 100);
    const bool expected = encloses(uri, offset);
    const bool answer = reach.may_enclose(*entries[uri], offset);
    const bool within = begins_within(uri, offset, high);
    const bool begun = begins_within(uri, offset, offset);
    const ConceptReach::Near near = reach.near(*entries[uri], offset);
    SCOPED_TRACE(uris[uri] + " at " + std::to_string(offset));
    if (expected) EXPECT_TRUE(answer && near.enclosed);
    if (within) EXPECT_TRUE(reach.may_begin_within(*entries[uri], offset, high));
    if (begun) EXPECT_TRUE(near.begun);
    if (long_spans[uri] <= 16) {
      EXPECT_EQ(answer, expected);
      EXPECT_EQ(near.enclosed, expected);
      EXPECT_EQ(near.begun, begun);
      EXPECT_EQ(reach.may_begin_within(*entries[uri], offset, high), within);
    }
  }
  // Neither a uri without spans nor an offset at a span's own ends is enclosed.
  ConceptReach::Uri& empty = reach.of("D", spans);
  EXPECT_FALSE(reach.may_enclose(empty, 100));
  reach.note(empty, 100, 110);
  EXPECT_FALSE(reach.may_enclose(empty, 100));
  EXPECT_TRUE(reach.may_enclose(empty, 101));
  EXPECT_TRUE(reach.may_enclose(empty, 109));
  EXPECT_FALSE(reach.may_enclose(empty, 110));
  EXPECT_TRUE(reach.near(empty, 100).begun);
  EXPECT_FALSE(reach.near(empty, 101).begun);
  // Once a concept stands away from its first token, any range may hold one of any uri.
  EXPECT_FALSE(reach.may_begin_within(empty, 200, 300));
  reach.note_scattered();
  EXPECT_TRUE(reach.may_begin_within(empty, 200, 300));
  EXPECT_TRUE(reach.near(empty, 250).begun);
}

// A collector keeps the parsed form of each attribute text it meets; every concept still gets
// a list of its own, and a text that does not parse whole is reported each time.
TEST(ConceptInsertion, RepeatedAttributeTexts) {
  Inserting t({"w0 w1 w2 w3 w4 w5 w6 w7 w8 w9"});
  auto& log = testing::LogCapture::instance();
  log.take();
  struct Case {
    const char* uri;
    const char* text;
    size_t token;
    const char* expected;  // the concept's own pairs
    bool deleted;
  };
  const Case cases[] = {
      {"Paris+City", "@a=1", 0, "a=1;canonical=Paris;", false},
      {"City", "@a=1", 1, "a=1;", false},  // the canonical value stays with the first
      {"City", "@a=1;b=2", 2, "a=1;b=2;", false},
      {"Town", "@a=1", 3, "a=1;", false},
      {"Town", R"(@t=f"Hello {name}";a=1)", 4, "a=1;", false},  // unresolved: dropped
      {"Town", R"(@t=f"Hello {name}";a=1)", 5, "a=1;", false},
      {"Town", "@pos=Noun;a=1", 6, "a=1;", true},  // refused by the filter, its pos dropped
      {"Town", "@pos=Noun;a=1", 7, "a=1;", true},
      {"Bad", "@a=1;b", 8, "a=1;", false},  // not parsed whole: reported every time
      {"Bad", "@a=1;b", 9, "a=1;", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.uri) + " " + k.text + " at " + std::to_string(k.token));
    Concept* c = t.insert(k.uri, k.text, k.token, k.token);
    ASSERT_NE(c, nullptr);
    std::ostringstream own;
    own << c->attributes.own;
    EXPECT_EQ(own.str(), k.expected);
    EXPECT_EQ(c->is_deleted(), k.deleted);
    c->add("changed", "yes", own_only);  // must not reach later concepts of the same text
    const auto messages = log.take();
    if (std::string(k.uri) == "Bad") {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].second, std::string("ERROR:[") + k.text + "]");
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

// One collector serves every sentence of the document, in whatever order the matches come.
TEST(ConceptInsertion, SentencesInAnyOrder) {
  Inserting t({"a0 a1", "b0 b1", "c0 c1", "d0"});
  const size_t order[] = {2, 0, 3, 3, 1, 0, 2, 1, 3, 0};
  std::vector<std::string> expected(4);
  int n = 0;
  for (size_t token : order) {
    const std::string uri = "U" + std::to_string(n++);
    ASSERT_NE(t.insert(uri, "", token * 2 > 6 ? 6 : token * 2, token * 2 > 6 ? 6 : token * 2),
              nullptr)
        << uri;
    expected[token] = uri + " " + expected[token];
  }
  const char* words[] = {"a0 ] a1", "b0 ] b1", "c0 ] c1", "d0"};  // d0's marker is the last
  for (size_t s = 0; s < 4; ++s) {
    // Every concept sits in its own sentence's list, in front of its token.
    std::string shape = t.doc.shape(s);
    EXPECT_EQ(shape, "Sentence " + expected[s] + words[s] + " ] $") << "sentence " << s;
  }
  // A table that lost sentences since the last insertion is asked afresh.
  t.doc.bb.sentences.erase(t.doc.bb.sentences.begin() + 1, t.doc.bb.sentences.end());
  EXPECT_NE(t.insert("V", "", 1, 1), nullptr);
  EXPECT_EQ(t.front(1), "V");
  t.doc.bb.sentences.clear();
  EXPECT_EQ(t.insert("W", "", 0, 0), nullptr);
}

TEST(ConceptInsertion, InsertionTrace) {
  Inserting t({"w0 w1 w2 w3 w4"}, R"({"dbg":"insertion"})");
  ::testing::internal::CaptureStdout();
  t.insert("X", "@a=1;", 0, 1);
  t.insert("X", "@b=2;", 0, 1);
  t.insert("X", "", 0, 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("add concept:X:0:5@a=1; [w0 w1]\n - add new:X\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("  - update:X@"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" - ignore:X\n"), std::string::npos) << printed;
}

TEST(ConceptInsertion, UriForms) {
  Inserting t;
  Concept* city = t.insert("Paris+City", "", 0, 0);
  EXPECT_EQ(city->uri, "City");
  EXPECT_EQ(city->get_attribute("canonical"), "Paris");
  Concept* c = t.insert("A+B+C", "", 1, 1);
  EXPECT_EQ(c->uri, "C");
  std::vector<std::string> canonical;
  for (const AttributePair& p : c->attributes.own) {
    if (p.first == "canonical") canonical.push_back(to_string(p.second));
  }
  EXPECT_EQ(canonical, (std::vector<std::string>{"A", "B"}));

  struct Case {
    const char* left;
    const char* right;
    bool same;
  };
  const Case cases[] = {
      {"@x=1;", "@x=2;", false},
      {"@x=1;y=2;", "@y=2;x=1;", true},
      {"@x=1;y=2;", "@x=3;", false},
      {"@x=ab;", "@x=a;y=b;", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.left) + " " + k.right);
    EXPECT_EQ(filter_uri(parse_attributes(k.left)) == filter_uri(parse_attributes(k.right)),
              k.same);
  }
  EXPECT_EQ(filter_uri(Attributes()), "nvk::filter0");
  Concept* f1 = t.insert("nvk::filter", "@x=1;", 2, 2);
  Concept* f2 = t.insert("nvk::filter", "@x=2;", 2, 2);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  EXPECT_NE(f1, f2);
  EXPECT_EQ(f1->uri.rfind("nvk::filter", 0), 0u);
}

TEST(ConceptInsertion, PartOfSpeechFilter) {
  struct Case {
    const char* attributes;
    bool pass;
  };
  const Case cases[] = {
      {"", true},
      {"@pos=NnVb;", true},
      {"@pos=Nn Vb;", true},  // blanks are dropped
      {"@pos=/Nn.*/;", true},
      {"@pos=Nn;", false},
      {"@pos=/Vb.*/;", false},
      {"@pos=Vb;pos=/N.V./;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Inserting t;
    t.doc.tokens[0]->add("Nn-Sg", "w", 0);
    t.doc.tokens[1]->add("Vb", "w", 0);
    Concept* x = t.insert("X", c.attributes, 0, 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->is_deleted(), !c.pass);
    EXPECT_FALSE(x->has_attribute("pos"));
  }
}

TEST(ConceptInsertion, Inheritance) {
  testing::LogCapture::instance().take();
  Inserting t;
  t.insert("Name", "@first=Ann;_id=1;", 0, 0);
  t.insert("Name", "@first=Bob;last=Lee;", 1, 1);
  Concept* second = t.insert("Person", "@inherit=Name[2].first;", 0, 1);
  EXPECT_EQ(second->get_attribute("first"), "Bob");
  EXPECT_FALSE(second->has_attribute("last"));
  EXPECT_FALSE(second->has_attribute("inherit"));

  Concept* all = t.insert("Group", "@inherit=Name[1];", 0, 2);
  EXPECT_EQ(all->get_attribute("first"), "Ann");
  EXPECT_FALSE(all->has_attribute("_id"));

  Concept* none = t.insert("Other", "@inherit=Name[0].first;", 0, 1);
  EXPECT_FALSE(none->has_attribute("first"));
  bool logged = false;
  for (const auto& m : testing::LogCapture::instance().take()) {
    logged |= m.second == "Could not parse inherit attribute, check your rules";
  }
  EXPECT_TRUE(logged);

  // "true" collects from nested concepts of the same uri, internal keys left out.
  Inserting u;
  u.insert("P", "@x=1;_y=2;", 1, 1);
  Concept* outer = u.insert("P", "@inherit=true;", 0, 2);
  EXPECT_EQ(outer->get_attribute("x"), "1");
  EXPECT_FALSE(outer->has_attribute("_y"));
}

TEST(ConceptInsertion, MementoConditions) {
  Inserting t;
  EXPECT_TRUE(t.insert("A", "@_condition=speaker=Ann;", 0, 0)->is_deleted());  // no store
  t.doc.bb.mementos = std::make_shared<MementoStore>();
  t.doc.bb.mementos->add("speaker", "Ann", 0);
  EXPECT_FALSE(t.insert("B", "@_condition=speaker=Ann;", 1, 1)->is_deleted());
  EXPECT_TRUE(t.insert("C", "@_condition=speaker=Bob;_condition=speaker=Ann;", 2, 2)
                  ->is_deleted());
  EXPECT_TRUE(t.insert("D", "@_condition=speaker;", 3, 3)->is_deleted());
}

TEST(ConceptInsertion, ConceptDefinitions) {
  Inserting t;
  // The definitions come from the domain the document runs, as the domain loader made them.
  auto domain = std::make_shared<DomainFacade>("/x/defs.dom");
  ConceptDefinition& city = domain->concept_definitions["City"];
  city.attributes.add("country", "NO");
  city.attributes.add("label", "f\"plain\"");  // no placeholder: stays unresolved, dropped
  city.actions.emplace_back("Place", Attributes());
  city.actions.back().second.add("kind", "town");
  EXPECT_FALSE(t.insert("City", "", 0, 0)->has_attribute("country"));  // no domain yet
  t.doc.bb.current_domain = domain;

  Concept* c = t.insert("City", "", 1, 2);
  EXPECT_EQ(c->get_attribute("country"), "NO");
  EXPECT_FALSE(c->has_attribute("label"));
  EXPECT_EQ(t.front(1), "Place City");
  auto* place = static_cast<Concept*>(t.doc.tokens[1]->prev->prev);
  EXPECT_EQ(place->begin, c->begin);
  EXPECT_EQ(place->end, c->end);
  EXPECT_EQ(place->get_attribute("kind"), "town");
}

TEST(ConceptInsertion, DomainTables) {
  Inserting t({"a\nb c"});
  auto domain = std::make_shared<DomainFacade>("/x/y/z/w.dom");
  domain->no_crlf_entries = {"Addr"};
  domain->concept_ids = {{"City", 7}};
  t.doc.bb.current_domain = domain;
  EXPECT_EQ(t.insert("Addr", "", 0, 1), nullptr);
  EXPECT_NE(t.insert("Addr", "", 1, 2), nullptr);
  EXPECT_NE(t.insert("Other", "", 0, 1), nullptr);

  Sentence* s = t.doc.sentence_list[0];
  s->encoded_bits.clear();
  s->changed = false;
  Concept* city = t.insert("City", "", 2, 2);
  EXPECT_EQ(city->encoded_id, 7u);
  EXPECT_EQ(s->encoded_bits, std::set<uint32_t>{7u | 0x20000000u});
  EXPECT_TRUE(s->changed);
}

TEST(ConceptInsertion, DomainAttributeWithRuleInfo) {
  Inserting t({"w0 w1"}, R"({"dbg":"rule_info"})");
  t.doc.bb.current_domain = std::make_shared<DomainFacade>("/a/b/c/d/e.dom");
  Concept* c = t.insert("X", "", 0, 0);
  EXPECT_EQ(c->get_attribute("_domain"), filesystem::chop_filename("/a/b/c/d/e.dom", 3));
}

TEST(ConceptInsertion, ParentWithTheSameSpan) {
  Inserting t;
  Concept* parent = t.insert("P", "", 0, 1);
  Concept* child = t.insert("K", "", 0, 1, parent);
  EXPECT_EQ(t.front(0), "P K");
  EXPECT_TRUE(has_parent(child, parent));
  t.insert("L", "", 0, 1);
  EXPECT_EQ(t.front(0), "L P K");
}

TEST(ConceptInsertion, Parents) {
  Concept a(0, 1, "A", Attributes()), b(0, 1, "B", Attributes()), c(0, 1, "C", Attributes());
  add_parent(&a, nullptr);
  add_parent(&a, &a);
  EXPECT_FALSE(a.parents.has_value());
  add_parent(&a, &b);
  add_parent(&a, &c);
  add_parent(&a, &b);
  EXPECT_EQ(*a.parents, (std::vector<Concept*>{&b, &c}));
  EXPECT_FALSE(has_parent(&a, nullptr));
  EXPECT_EQ(get_top_level_capture_group(&a), &b);
  EXPECT_EQ(get_top_level_capture_group(nullptr), nullptr);
  remove_parent(&a, &b);
  EXPECT_EQ(*a.parents, std::vector<Concept*>{&c});
  EXPECT_EQ(get_top_level_capture_group(&b), &b);
}

TEST(ConceptInsertion, MarkChildrenAndMoveFunctions) {
  Inserting t;
  Concept* outer = t.insert("O", "", 0, 2);
  Concept* child = t.insert("K", "", 1, 1, outer);
  Concept* other = t.insert("M", "", 2, 2);
  EXPECT_TRUE(mark_childeren_as_deleted(outer, concept_flag::filtered));
  EXPECT_TRUE(child->flags.test(concept_flag::filtered));
  EXPECT_FALSE(other->flags.test(concept_flag::filtered));
  EXPECT_THROW(mark_childeren_as_deleted(outer, 6), std::out_of_range);

  // A function concept moves in front of the concepts it encloses at its begin.
  Concept* a = t.insert("A", "", 3, 3);
  auto* f = new Concept(a->begin, a->end, "nvk::x", Attributes());
  AnnotationCollection& list = t.doc.sentence_list[0]->collection;
  list.insert(t.doc.tokens[3], f);
  EXPECT_EQ(t.front(3), "A nvk::x");
  move_to_new_location(list, f);
  EXPECT_EQ(t.front(3), "nvk::x A");
}

struct CountingProfiler : profiler::ProfilerInterface {
  void init(DomainInterface*, const RuleCollectionBase&) override {}
  void start(const std::string&) override {}
  void stop(const std::string&) override {}
  void hit(const std::string& rule, const Concept*) override { rules.push_back(rule); }
  const std::string& report() const override { return text; }
  void clear() override {}
  std::vector<std::string> rules;
  std::string text;
};

TEST(ConceptInsertion, ProfilingCollectorCountsInsertions) {
  TestDocument doc({"w0 w1"});
  EXPECT_EQ(dynamic_cast<AddConceptToCollectionProfiler*>(create_collector(&doc.bb).get()),
            nullptr);
  auto profiler = std::make_shared<CountingProfiler>();
  doc.bb.profiler = profiler;
  std::shared_ptr<IAddConcept> collector = create_collector(&doc.bb);
  const Annotation* w0 = doc.tokens[0];
  (*collector)(w0, w0->next, "X", "", nullptr, "r1");
  (*collector)(w0, w0->next, "X", "", nullptr, "r2");
  (*collector)(w0, w0->next->next, "X", "", nullptr, "r3");  // the same span again: an update
  EXPECT_EQ(profiler->rules, (std::vector<std::string>{"r1", "r2", "r3"}));
}

// The document asks its analyzer's factory for a profiler when "profiler" is true, in the call
// options or the analyzer's; its collector then counts hits.
TEST(ConceptInsertion, ProfilerComesFromTheAnalyzersFactory) {
  struct Case {
    const char* call;
    const char* analyzer;
    bool factory;
    bool profiled;
  };
  const Case cases[] = {
      {R"({"profiler":"true"})", "{}", true, true},
      {"{}", R"({"profiler":"yes"})", true, true},
      {R"({"profiler":"false"})", R"({"profiler":"true"})", true, false},
      {"{}", "{}", true, false},
      {R"({"profiler":"true"})", "{}", false, false},
  };
  for (const Case& c : cases) {
    auto engine = std::make_shared<testing::FakeEngine>();
    auto made = testing::analyzer(engine, testing::module("english"), c.analyzer);
    if (c.factory) {
      made->profiler_factory = []() -> std::shared_ptr<profiler::ProfilerInterface> {
        return std::make_shared<CountingProfiler>();
      };
    }
    Blackboard bb(made, testing::options(c.call));
    EXPECT_EQ(bb.profiler != nullptr, c.profiled) << c.call << " " << c.analyzer;
    EXPECT_EQ(dynamic_cast<AddConceptToCollectionProfiler*>(bb.collector.get()) != nullptr,
              c.profiled);
  }
}

TEST(MementoHandlers, SetThenHasCreatesTheNamedConcept) {
  Inserting t;
  t.doc.bb.collector = create_collector(&t.doc.bb);
  SentenceInfo* info = &t.doc.bb.sentences.front().second;

  Concept* ask = t.insert("Ask", "@speaker=Ann;concept=Quote;", 3, 4);
  HasMementoHandler()(runtime::Context(&t.doc.bb, info, ask, nullptr));
  EXPECT_EQ(t.doc.bb.mementos, nullptr);  // no store: nothing, and none is made
  EXPECT_EQ(t.front(3), "Ask");

  Concept* set = t.insert("Set", "@speaker=Ann;", 0, 0);
  EXPECT_EQ(SetMementoHandler()(runtime::Context(&t.doc.bb, info, set, nullptr)), "");
  ASSERT_NE(t.doc.bb.mementos, nullptr);
  EXPECT_TRUE(t.doc.bb.mementos->has("speaker", "Ann", 10));

  HasMementoHandler()(runtime::Context(&t.doc.bb, info, ask, nullptr));
  EXPECT_EQ(t.front(3), "Quote Ask");
  auto* quote = static_cast<Concept*>(ask->prev);
  EXPECT_TRUE(quote->flags.test(concept_flag::import));
  EXPECT_EQ(quote->end, ask->end);

  Concept* miss = t.insert("Miss", "@speaker=Bob;concept=Never;", 2, 2);
  HasMementoHandler()(runtime::Context(&t.doc.bb, info, miss, nullptr));
  EXPECT_EQ(t.front(2), "Miss");

  Concept* only = t.insert("Only", "@concept=Bare;", 1, 1);
  HasMementoHandler()(runtime::Context(&t.doc.bb, info, only, nullptr));
  EXPECT_EQ(t.front(1), "Bare Only");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
