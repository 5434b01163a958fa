// The conjecture collector: remembered texts, their variants, refusals and deletion.
#include "runtime/rules/conjecture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/rules/conjecture_application.h"
#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::LogCapture;
using testing::RuleDocument;

// Tests the collector that remembers the texts of concepts found by conjecture and later spreads
// those concepts to other places with the same text. find() hands a match to the collector, which
// inserts the concept and stores its text and variants in entries. apply_conjecture then compiles
// the entries and inserts concepts wherever the texts occur. Results are read through keys(), the
// document's shape and the trace log. That log is one shared instance, so tests empty it before
// the step they want to observe.
struct Conjecturing {
  explicit Conjecturing(const std::vector<std::string>& sentences = {
                            "Mr A.B. Carter met John Smith and John Smith"})
      : doc(sentences) {
    // The collector goes on the document's own blackboard, so functions run by doc.insert, such as
    // a delete, reach the same entries that the tests look at.
    doc.doc.bb.conjecture_collector = create_conjecture_collector(doc.doc.bb);
    collector = static_cast<conjecture::Conjector*>(doc.doc.bb.conjecture_collector.get());
  }
  // A conjecture match from token i through token j.
  Concept* find(const std::string& uri, const std::string& attributes, size_t i, size_t j) {
    // The end position is exclusive, hence the step past token j; find(uri, attributes, 4, 5)
    // covers tokens 4 and 5.
    return (*collector)(AnnotationIterator(doc.doc.tokens[i]),
                        AnnotationIterator(doc.doc.tokens[j]->next), uri, attributes, nullptr,
                        "conjecture");
  }
  // Writes each entry as key=uri, joined by "|", with a "-" at the end for an entry marked
  // deleted: "John Smith=Person-".
  std::string keys() const {
    std::string out;
    for (const auto& [key, data] : collector->entries) {
      out += (out.empty() ? "" : "|") + key + "=" + data->uri + (data->deleted ? "-" : "");
    }
    return out;
  }

  RuleDocument doc;
  // Borrowed from the blackboard, which owns the collector. It becomes invalid if
  // bb.conjecture_collector is replaced.
  conjecture::Conjector* collector;
};

// The trace messages since the last take.
std::vector<std::string> traces() {
  std::vector<std::string> out;
  for (const auto& [level, message] : LogCapture::instance().take()) {
    if (level == wlog::kTrace) out.push_back(message);
  }
  return out;
}

TEST(Conjecture, RemembersTheTextWithoutRemovedCharacters) {
  Conjecturing t;
  // The default sentence counts Mr as token 0, so 1 to 2 is "A.B. Carter" and the two John Smiths
  // are 4 to 5 and 7 to 8.
  Concept* carter = t.find("Person", "@gender=male", 1, 2);
  ASSERT_NE(carter, nullptr);
  EXPECT_EQ(t.doc.doc.shape(), "Sentence Mr Person A.B. Carter ] met John Smith and John Smith ] $");
  // The full stops are gone from the key, while the document's own token keeps its spelling.
  EXPECT_EQ(t.keys(), "AB Carter=Person");
  const conjecture::ConceptData& data = *t.collector->entries.at("AB Carter");
  EXPECT_EQ(data.concept, carter);
  EXPECT_FALSE(data.deleted);
  // The entry and the concept share one set, which holds the concept's public attributes.
  ASSERT_NE(data.attributes.shared, nullptr);
  // Compares the pointers, not the contents: a value added to the set through the entry is then
  // seen by the concept too.
  EXPECT_EQ(data.attributes.shared, carter->attributes.shared);
  EXPECT_EQ(carter->get_attribute("gender"), "male");
  EXPECT_TRUE(carter->attributes.own.empty());
  std::ostringstream text;
  text << "@" << *data.attributes.shared;
  EXPECT_EQ(text.str(), "@gender=male;");
}

TEST(Conjecture, EndingAndReplaceVariants) {
  Conjecturing t;
  t.find("Person", "@_ending=s;_ending='s", 4, 5);
  // Each _ending value adds one key beside the plain text. The expected keys are sorted, so "John
  // Smith's" comes before "John Smiths" although its ending is given second.
  EXPECT_EQ(t.keys(), "John Smith=Person|John Smith's=Person|John Smiths=Person");
  Conjecturing r;
  // The value holds a pattern and a replacement between three slashes. Here " Carter" at the end
  // is replaced by nothing, which gives "AB" in addition to "AB Carter".
  r.find("Person", "@_replace=/ Carter$//", 1, 2);
  EXPECT_EQ(r.keys(), "AB=Person|AB Carter=Person");
  Conjecturing other_parts;
  // With two slashes there is no replacement part; no variant is added, but the plain text is
  // still stored.
  other_parts.find("Person", "@_replace=/x/", 1, 2);
  EXPECT_EQ(other_parts.keys(), "AB Carter=Person");
}

TEST(Conjecture, InternalAndFunctionUrisAreNotRemembered) {
  for (const char* uri : {"$Internal", "nvk::unknown", "::p::m::f"}) {
    Conjecturing t;
    // The concept is inserted as usual; only the remembering is left out for these uris.
    EXPECT_NE(t.find(uri, "", 4, 5), nullptr) << uri;
    EXPECT_EQ(t.keys(), "") << uri;
  }
}

TEST(Conjecture, AnotherUriOrConceptIsRefused) {
  Conjecturing t;
  LogCapture::instance().take();
  t.find("Person", "", 4, 5);
  t.find("City", "", 4, 5);
  EXPECT_EQ(t.keys(), "John Smith=Person");
  const std::vector<std::string> logged = traces();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "[CONJECTURE]: ! Cannot merge types  : John Smith as Person and City");
  // The same words elsewhere are another concept.
  t.find("Person", "", 7, 8);
  // Both uris in the message are Person, so this refusal comes from the concept being a different
  // one, not from its type.
  EXPECT_EQ(traces().back(),
            "[CONJECTURE]: ! Cannot merge types  : John Smith as Person and Person");
}

TEST(Conjecture, TheSameConceptAgainMerges) {
  Conjecturing t;
  Concept* first = t.find("Person", "@gender=male", 4, 5);
  LogCapture::instance().take();
  Concept* again = t.find("Person", "@title=mr;_note=n", 4, 5);
  // Same uri and same span give back the concept that is already there, and this is what lets the
  // entry merge the new attributes instead of refusing them.
  EXPECT_EQ(first, again);
  const conjecture::ConceptData& data = *t.collector->entries.at("John Smith");
  EXPECT_EQ(data.attributes.get_attribute("title"), "mr");
  EXPECT_EQ(data.attributes.get_attribute("_note"), "n");
  EXPECT_EQ(traces().back().rfind("[CONJECTURE]:      -- store: ", 0), 0u);
}

TEST(Conjecture, DeletedEntriesRefuseLaterFinds) {
  Conjecturing t;
  t.find("Person", "", 4, 5);
  LogCapture::instance().take();
  // A rule deletes the concept through the document's own collector.
  t.doc.insert(FUNC_DELETE, "@concept=Person", 4, 5);
  // Deletion marks the entry and keeps its key. If the entry were erased, the next find of "John
  // Smith" would bring it back.
  EXPECT_EQ(t.keys(), "John Smith=Person-");
  EXPECT_EQ(traces().front(), "[CONJECTURE]: remove:Person:John Smith");
  // The inner find already offers the text to the collector once; the direct add_entry call makes
  // the refusal visible as a return value.
  EXPECT_FALSE(t.collector->add_entry(t.find("Person", "", 7, 8), "Person", "John Smith"));
  EXPECT_EQ(t.keys(), "John Smith=Person-");
}

TEST(Conjecture, DeleteWithoutEntriesOrCollector) {
  Conjecturing t;
  Concept c(0, 2, "Person", Attributes());
  delete_conjecture(t.doc.doc.bb, &c, "Person");
  EXPECT_EQ(t.keys(), "");
  RuleDocument plain;
  // Nothing is compared here: the call just has to return when the blackboard has no collector.
  delete_conjecture(plain.doc.bb, &c, "Person");
}

TEST(Conjecture, AddToStream) {
  Attributes attributes;
  attributes.add("a", "1");
  attributes.add("b", "x y");
  std::ostringstream out;
  add_to_stream(out, attributes);
  // Values are quoted, so "x y" stays in one piece, and the semicolon stands between pairs, not
  // after the last. The "@" is written even for an empty set.
  EXPECT_EQ(out.str(), R"(@a="1";b="x y")");
  std::ostringstream empty;
  add_to_stream(empty, Attributes());
  EXPECT_EQ(empty.str(), "@");
}


// The literal stream the document keeps; empty until something built it.
const annotation_stream_info& literal_stream(Blackboard& bb) {
  return bb[annotation_stream_info_key()][static_cast<size_t>(text_stream_type::literal)];
}

TEST(ConjectureApplication, EveryOccurrenceBecomesTheConcept) {
  Conjecturing t({"Ann Smith met Ann Smithson", "then Mr Ann Smith left"});
  // Token numbers run on across sentences: the first one holds 0 to 4, so 7 and 8 are "Ann Smith"
  // in the second.
  Concept* found = t.find("Person", "@title=dr", 7, 8);
  ASSERT_NE(found, nullptr);
  LogCapture::instance().take();
  apply_conjecture(t.doc.doc.bb);
  // Before the rule's own place too; nothing inside "Ann Smithson".
  EXPECT_EQ(t.doc.doc.shape(0), "Sentence Person Ann Smith ] met Ann Smithson ] $");
  EXPECT_EQ(t.doc.doc.shape(1), "Sentence then Mr Person Ann Smith ] left ] $");
  // A concept stands in the list directly before its first token, so stepping back from token 0
  // reaches the one that was spread there.
  auto* spread = static_cast<Concept*>(t.doc.doc.tokens[0]->prev);
  ASSERT_EQ(spread->kind, Annotation::kConcept);
  EXPECT_EQ(spread->end_annotation, t.doc.doc.tokens[1]->next);
  // One attribute set for the entry, the rule's concept and the spread one.
  EXPECT_EQ(spread->get_attribute("title"), "dr");
  EXPECT_EQ(spread->attributes.shared, found->attributes.shared);
  EXPECT_EQ(t.collector->entries.at("Ann Smith")->attributes.shared, found->attributes.shared);
  const std::vector<std::string> logged = traces();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.front().rfind("[CONJECTURE]: adding: Ann Smith=Person ", 0), 0u);
  EXPECT_EQ(logged[1].rfind("[CONJECTURE]: inplace: Person0:", 0), 0u) << logged[1];
  EXPECT_FALSE(literal_stream(t.doc.doc.bb).buffer.empty());
}

// Texts taken from the document match themselves, whatever characters they hold.
TEST(ConjectureApplication, TextsAreNotLexiconSyntax) {
  for (const std::string word : {"a\\b", "a|b", "x\\", "\\n", "Zoë", "a,b", "a$?"}) {
    SCOPED_TRACE(word);
    Conjecturing t({word + " and " + word});
    // The match is the second occurrence, so the first word becomes a Thing only if the text,
    // special characters included, was compiled to match itself.
    ASSERT_NE(t.find("Thing", "", 2, 2), nullptr);
    apply_conjecture(t.doc.doc.bb);
    EXPECT_EQ(t.doc.doc.shape(), "Sentence Thing " + word + " ] and Thing " + word + " ] $");
  }
}

TEST(ConjectureApplication, TwoEntriesAndTheirUris) {
  Conjecturing t({"Oslo and Ann Smith saw Oslo with Ann Smith"});
  t.find("City", "", 5, 5);
  t.find("Person", "", 7, 8);
  apply_conjecture(t.doc.doc.bb);
  EXPECT_EQ(t.doc.doc.shape(),
            "Sentence City Oslo ] and Person Ann Smith ] saw City Oslo ] with Person Ann Smith ] $");
}

// A variant made from an ending or a replacement may hold removed characters; it is compiled
// without them, like every text, and spreads over that spelling.
TEST(ConjectureApplication, VariantsWithRemovedCharactersSpread) {
  struct Case {
    std::string attributes;
    std::string sentence;
    std::string keys;
    std::string spread;
  };
  // The key keeps its full stop but the sentence does not: "Acme.com" has to be cleaned to
  // "Acmecom" when it is compiled, or the second word would stay without an Org.
  const std::vector<Case> cases = {
      {"@_ending=.com", "Acme saw Acmecom", "Acme=Org|Acme.com=Org",
       "Sentence Org Acme ] saw Org Acmecom ] $"},
      {"@_replace=/^Acme$/Acme Corp./", "Acme saw Acme Corp", "Acme=Org|Acme Corp.=Org",
       // The longer concept of the uri takes the place of the one inside it.
       "Sentence Org Acme ] saw Org Org- Acme ] Corp ] $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Conjecturing t({c.sentence});
    ASSERT_NE(t.find("Org", c.attributes, 0, 0), nullptr);
    EXPECT_EQ(t.keys(), c.keys);
    apply_conjecture(t.doc.doc.bb);
    EXPECT_EQ(t.doc.doc.shape(), c.spread);
  }
}

// Several entries at one place: every one that ends at a token's end becomes a concept, in
// the order the texts' lexicon finds them (the traced uri and begin of each, in turn).
// Entries cleaned to the same text keep apart by uri; texts the matching cannot take as they
// are (one cleaned to nothing, one longer than the lexicon's search may walk) leave the others
// as they were.
TEST(ConjectureApplication, EntriesAtOnePlace) {
  const std::string long_name = [] {
    std::string name;
    // Each letter adds a pair such as "aA", so name reaches 52 characters and the result 260. In
    // the case that uses it, the second Oslo therefore begins at 5 + 260 + 1 = 266.
    for (char c = 'a'; c <= 'z'; ++c) name += std::string(1, c) + static_cast<char>(c - 32);
    return name + name + name + name + name;
  }();
  struct Case {
    const char* name;
    std::string sentence;
    // Each tuple holds the uri, the attributes and the first and last token for one find() call.
    std::vector<std::tuple<std::string, std::string, size_t, size_t>> finds;
    std::string shape;
    std::string spread;
  };
  // Where texts share a start, the shorter is found first: "Ann" gives Person0 before "Ann Smith"
  // gives Family0, though Family is the outer concept in the shape. The rule's own place is traced
  // as well, as with Person14. In the second case "Fo" with the ending "o." is cleaned to "Foo"
  // and so meets Place at 3.
  const std::vector<Case> cases = {
      {"a text and a longer one from its start",
       "Ann Smith saw Ann and Ann Smith",
       {{"Person", "", 3, 3}, {"Family", "", 5, 6}},
       "Sentence Family Person Ann ] Smith ] saw Person Ann ] and Family Person Ann ] Smith ] $",
       "Person0 Family0 Person14 Person22 Family22"},
      {"one text under two uris, an ending's and a concept's",
       "Fo Foo and Foo",
       {{"Person", "@_ending=o.", 0, 0}, {"Place", "", 1, 1}},
       "Sentence Person Fo ] Person Place Foo ] and Place Person Foo ] $",
       "Person0 Person3 Place3 Person11 Place11"},
      {"three texts sharing a start",
       "New York City and New York and New",
       {{"Place", "", 0, 2}, {"State", "", 4, 5}, {"Word", "", 7, 7}},
       "Sentence Place State Word New ] York ] City ] and State Word New ] York ] and Word New ] $",
       "Word0 State0 Place0 Word18 State18 Word31"},
      {"a text cleaned to nothing beside another",
       "Oslo . Oslo",
       {{"City", "", 0, 0}, {"Mark", "", 1, 1}},
       "Sentence City Oslo ] Mark . ] City Oslo ] $",
       "City0 City7"},
      {"a text too long to walk beside another",
       "Oslo " + long_name + " Oslo " + long_name,
       {{"City", "", 0, 0}, {"Name", "", 1, 1}},
       "Sentence City Oslo ] Name " + long_name + " ] City Oslo ] Name " + long_name + " ] $",
       "City0 Name5 City266 Name271"},
      {"a text before a word it begins",
       "Ann Annie Ann",
       {{"Person", "", 0, 0}},
       "Sentence Person Ann ] Annie Person Ann ] $",
       "Person0 Person10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conjecturing t({c.sentence});
    for (const auto& [uri, attributes, i, j] : c.finds) {
      ASSERT_NE(t.find(uri, attributes, i, j), nullptr);
    }
    LogCapture::instance().take();
    apply_conjecture(t.doc.doc.bb);
    EXPECT_EQ(t.doc.doc.shape(), c.shape);
    const std::string inplace = "[CONJECTURE]: inplace: ";
    std::string spread;
    for (const std::string& line : traces()) {
      if (line.rfind(inplace, 0) != 0) continue;
      // Cuts out what lies between the prefix and the next colon, such as "Person0", the uri
      // followed by the begin offset. A uri with a colon in it would be cut short, so the cases
      // use plain ones.
      spread += (spread.empty() ? "" : " ") +
                line.substr(inplace.size(), line.find(':', inplace.size()) - inplace.size());
    }
    EXPECT_EQ(spread, c.spread);
  }
}

TEST(ConjectureApplication, DeletedEntriesAreSkipped) {
  Conjecturing t({"Ann Smith and Ann Smith"});
  t.find("Person", "", 3, 4);
  // The flag is set by hand, so only the entry is withdrawn. The concept at tokens 3 to 4 stays
  // live, as the shape shows.
  t.collector->entries.at("Ann Smith")->deleted = true;
  LogCapture::instance().take();
  apply_conjecture(t.doc.doc.bb);
  EXPECT_EQ(t.doc.doc.shape(), "Sentence Ann Smith and Person Ann Smith ] $");
  const std::vector<std::string> logged = traces();
  // One line means the entry was passed over and neither an "adding" nor an "inplace" step
  // followed.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("[CONJECTURE]: ignore: Ann Smith=Person ", 0), 0u);
  // Nothing was compiled, so nothing read the text.
  EXPECT_TRUE(literal_stream(t.doc.doc.bb).buffer.empty());
}

TEST(ConjectureApplication, NoEntriesLeavesTheStreamUnbuilt) {
  Conjecturing t({"Ann Smith"});
  apply_conjecture(t.doc.doc.bb);
  EXPECT_TRUE(literal_stream(t.doc.doc.bb).buffer.empty());
  EXPECT_EQ(t.doc.doc.shape(), "Sentence Ann Smith ] $");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
