// Output filters: filter texts, the concept predicate, clearing "import", namespace sets.
#include "runtime/document/output_filter.h"

#include <gtest/gtest.h>

#include "runtime/document/tests/test_document.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace {

// Turns filter texts into predicates over concept names and applies them to a document's concepts.
// A text becomes a sorted set of names, build() joins these with bars into one matcher, and has()
// tests a whole name against it. SetFilter reverses the sense, answering true for a concept to be
// left out, and Filter::process clears the import flag of rejected concepts. Names may be added to
// an OutputFilter one by one, but they take effect only once build() has run.
TEST(OutputFilter, FilterTexts) {
  struct Case {
    const char* text;
    const char* info;
    std::vector<std::string> pass;
    std::vector<std::string> fail;
  };
  // Commas separate names unless the text contains a bar, in which case it stays one pattern:
  // A|B,C accepts A and B,C but not C. An empty piece between names is dropped, while a leading
  // one is kept and lets the empty name pass. Blanks are part of a name.
  const Case cases[] = {
      {"Person,City", "City|Person", {"Person", "City"}, {"PersonName", ""}},
      {"A|B,C", "A|B,C", {"A", "B,C"}, {"B", "C"}},
      {"A,,B", "A|B", {"A", "B"}, {""}},
      {",A", "|A", {"A", ""}, {"B"}},
      {"/Per.*/", "/Per.*/", {"Person", "Perry"}, {"City"}},
      {"Pers.*", "Pers.*", {"Person"}, {"XPerson"}},
      {"A, B", " B|A", {"A", " B"}, {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Filter handle(c.text);
    EXPECT_EQ(handle.info(), c.info);
    for (const std::string& uri : c.pass) EXPECT_TRUE(handle.filter->has(uri)) << uri;
    for (const std::string& uri : c.fail) EXPECT_FALSE(handle.filter->has(uri)) << uri;
  }
}

TEST(OutputFilter, EmptyAndUnbuiltFilters) {
  OutputFilter empty = make_output_filter("");
  EXPECT_TRUE(empty.names.empty());
  EXPECT_NE(empty.matcher, nullptr);
  EXPECT_FALSE(empty.has("Person"));
  EXPECT_EQ(Filter("").info(), "");

  // Before build() the added names have no effect and Person passes; afterwards only City is left
  // to match.
  OutputFilter unbuilt;
  unbuilt.add("City");
  EXPECT_TRUE(unbuilt.has("Person"));
  unbuilt.build();
  EXPECT_FALSE(unbuilt.has("Person"));

  // Only the ends of the joined names lose their slashes.
  OutputFilter slashes;
  slashes.add("/A/");
  slashes.add("/B/");
  slashes.build();
  // The names join to /A/|/B/, and trimming the ends leaves A/|/B, so the inner slashes still have
  // to match.
  EXPECT_TRUE(slashes.has("A/"));
  EXPECT_FALSE(slashes.has("A"));
}

// Filters of plain words are answered without the regex: the same answers as the alternation
// for texts that are, contain, or look like the names.
TEST(OutputFilter, PlainWordsAnswerAsTheRegex) {
  const std::vector<std::string> texts = {"Person", "person", "Person2", "Perso", "XPerson",
                                          "City", "City|Person", "", " City", "Date_1",
                                          "Date", "1", "$Person"};
  for (const char* list : {"Person,City", "Person", "City|Date_1|1", "Date,Date_1", "", ",A",
                           "Per.*,City", "A|B,C"}) {
    SCOPED_TRACE(list);
    const OutputFilter filter = make_output_filter(list);
    // The reference is built from the filter's own joined names, so both sides answer for the same
    // pattern and differ only in how they evaluate it.
    const RegexFilter regex(string::join(filter.names, "|"));
    for (const std::string& text : texts) EXPECT_EQ(filter.has(text), regex(text)) << text;
  }
}

TEST(OutputFilter, BadPatternThrows) {
  // A malformed pattern fails while the filter is being made, not at the first lookup.
  EXPECT_ANY_THROW(make_output_filter("Person,(City"));
  EXPECT_ANY_THROW(Filter("/(/"));
}

TEST(SetFilter, Predicate) {
  const SetFilter named(make_output_filter("Person"));
  // With no names SetFilter rejects nothing by name, although the underlying filter's has() is
  // false for Person.
  const SetFilter unnamed(make_output_filter(""));
  Concept person(0, 1, "Person", Attributes());
  Concept city(0, 1, "City", Attributes());
  Concept tmp(0, 1, "$tmp", Attributes());
  Concept colon(0, 1, ":x", Attributes());
  Concept deleted(0, 1, "Person", Attributes());
  // The name would pass the Person filter, so only the flag can cause the rejection.
  deleted.flags.set(concept_flag::deleted);
  EXPECT_FALSE(named(person));
  EXPECT_TRUE(named(city));
  EXPECT_FALSE(unnamed(city));
  for (const Concept* c : {&tmp, &colon, &deleted}) {
    EXPECT_TRUE(named(*c)) << c->uri;
    EXPECT_TRUE(unnamed(*c)) << c->uri;
  }
}

TEST(Filter, ProcessClearsImportOfRejectedConceptsOnly) {
  testing::TestDocument doc({"Anna lives in Oslo"});
  AnnotationCollection& list = doc.sentence_list[0]->collection;
  auto* person = new Concept(0, 4, "Person", Attributes());
  auto* city = new Concept(14, 18, "City", Attributes());
  auto* gone = new Concept(14, 18, "Town", Attributes());
  auto* top = new Concept(0, 18, "Topic", Attributes());
  gone->flags.set(concept_flag::deleted);
  list.insert(doc.tokens[0], person);
  list.insert(doc.tokens[3], city);
  list.insert(doc.tokens[3], gone);
  doc.bb.document->push_back(top);
  for (Concept* c : {person, city, gone, top}) c->flags.set(concept_flag::import);
  // Filled beforehand so that the later check proves process() empties it.
  doc.bb.json_buffer = "{}";

  Filter("").process(doc.bb);
  EXPECT_TRUE(city->flags.test(concept_flag::import));

  Filter("Person|Topic").process(doc.bb);
  EXPECT_TRUE(doc.bb.json_buffer.empty());
  EXPECT_TRUE(person->flags.test(concept_flag::import));
  EXPECT_TRUE(top->flags.test(concept_flag::import));
  EXPECT_FALSE(city->flags.test(concept_flag::import));
  EXPECT_TRUE(gone->flags.test(concept_flag::import));  // deleted ones are skipped

  // Filters only clear: a second handle keeps what passes both.
  Filter("City|Topic").process(doc.bb);
  EXPECT_FALSE(person->flags.test(concept_flag::import));
  EXPECT_FALSE(city->flags.test(concept_flag::import));
  EXPECT_TRUE(top->flags.test(concept_flag::import));
}

TEST(OutputFilter, NamespaceSets) {
  EXPECT_EQ(create_all_filters({"x"}), std::set<std::string>{"unnamed"});
  EXPECT_EQ(create_all_filters({}), std::set<std::string>{"unnamed"});
  EXPECT_EQ(all_namespace_except_conjecture,
            (std::set<std::string>{"anaphora", "entities", "grammar", "instances",
                                   "unknown_things", "unnamed"}));
  // The order of rule_cluster matters at its head, so the first element is checked by position.
  EXPECT_EQ(rule_cluster.front(), "conjecture");
  EXPECT_EQ(rule_cluster.size(), 6u);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
