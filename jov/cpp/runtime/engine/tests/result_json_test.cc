// The result document: layout, the concept filters, the attribute-key filters, the sentence
// attribute object, properties and readings, offsets, escaping of every field, metadata and
// the text helpers.
#include "runtime/engine/result_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/engine/tests/hand_document.h"
#include "runtime/language/core/offset_table.h"
#include "runtime/rules/instance_stores.h"

namespace jov {
namespace norvik {
namespace {

using testing::HandDocument;

// "John runs": a leading sentence concept that is not imported, an imported Person over John.
struct JohnRuns : HandDocument {
  explicit JohnRuns(const char* call = "{}", const char* analyzer_options = "{}")
      : HandDocument("John runs", call, analyzer_options) {
    Sentence& s = sentence(0, 9);
    Concept& whole = concept(s, 0, 9, "Sentence", false);
    Concept& person = concept(s, 0, 4, "Person");
    token(s, 0, 4).add("Prop-Std", "John", 0);
    close(s, person);
    token(s, 5, 9).add("V-Pres-3-Sg", "run", 0);
    close(s, whole);
    end_of_stream(s);
    sentence_concept = &whole;
    person_concept = &person;
  }
  Concept* sentence_concept;
  Concept* person_concept;
};

TEST(ResultJson, JohnRuns) {
  JohnRuns doc;
  EXPECT_EQ(doc.json(),
            R"({"language":"english","sentences":[ [1,0,9,[[2,0,4,"Person",{}],)"
            R"([3,0,4,"John",[],[["John", "Prop-Std"]]],)"
            R"([3,5,9,"runs",[],[["run", "V-Pres-3-Sg"]]]]]]})");
}

TEST(ResultJson, DocumentFrame) {
  HandDocument empty("");
  EXPECT_EQ(empty.json(), R"({"language":"english","sentences":[ ]})");

  // The id comes from the call options only, escaped.
  HandDocument with_id("", R"({"id":"a\"b"})");
  EXPECT_EQ(with_id.json(), R"({"id":"a\"b","language":"english","sentences":[ ]})");
  HandDocument analyzer_id("", "{}", R"({"id":"x"})");
  EXPECT_EQ(analyzer_id.json(), R"({"language":"english","sentences":[ ]})");

  // A comma before the second sentence only; end markers alone give an empty item array.
  HandDocument two("a b");
  Sentence& first = two.sentence(0, 1);
  two.token(first, 0, 1);
  two.end_of_stream(first);
  Sentence& second = two.sentence(2, 3);
  two.end_of_stream(second);
  EXPECT_EQ(two.json(),
            R"({"language":"english","sentences":[ [1,0,1,[[3,0,1,"a",[],[]]]],[1,2,3,[]]]})");
}

// The uris of the concepts a document writes, in order.
std::vector<std::string> written_uris(const std::string& json) {
  std::vector<std::string> uris;
  const nlohmann::json parsed = nlohmann::json::parse(json);
  for (const auto& sentence : parsed.at("sentences")) {
    for (const auto& item : sentence[3]) {
      if (item[0] == 2) uris.push_back(item[3]);
    }
  }
  return uris;
}

TEST(ResultJson, ConceptFilterChosenByAnnotationFilter) {
  struct Case {
    const char* call;
    const char* analyzer;
    std::vector<std::string> uris;
  };
  // Concepts: imported A, deleted imported B, not imported C, imported $D, imported :E,
  // deleted nvk::filter_F, not imported $G, imported empty uri.
  const std::vector<std::string> all = {"A", "B", "C", "$D", ":E", "nvk::filter_F", "$G", ""};
  const Case cases[] = {
      {"{}", "{}", {"A", ""}},
      {R"({"annotation_filter":"Person"})", "{}", {"A", ""}},
      {R"({"annotation_filter":"__debug__"})", "{}", all},
      {R"({"annotation_filter":"__compiler__"})", "{}", {"A", "C", "$D", ":E", "nvk::filter_F", ""}},
      {"{}", R"({"annotation_filter":"__debug__"})", all},
      // The document's value wins over the analyzer's.
      {R"({"annotation_filter":"x"})", R"({"annotation_filter":"__debug__"})", {"A", ""}},
  };
  for (const Case& c : cases) {
    HandDocument doc("w", c.call, c.analyzer);
    Sentence& s = doc.sentence(0, 1);
    doc.concept(s, 0, 1, "A");
    doc.concept(s, 0, 1, "B").flags.set(concept_flag::deleted);
    doc.concept(s, 0, 1, "C", false);
    doc.concept(s, 0, 1, "$D");
    doc.concept(s, 0, 1, ":E");
    Concept& f = doc.concept(s, 0, 1, "nvk::filter_F", false);
    f.flags.set(concept_flag::deleted);
    doc.concept(s, 0, 1, "$G", false);
    doc.concept(s, 0, 1, "");
    doc.token(s, 0, 1);
    doc.end_of_stream(s);
    EXPECT_EQ(written_uris(doc.json()), c.uris) << c.call << " " << c.analyzer;
  }
}

TEST(ResultJson, AttributeKeysFollowTheRuleInfoSwitchOnly) {
  struct Case {
    const char* call;
    const char* analyzer;
    const char* attributes;
  };
  const Case cases[] = {
      {"{}", "{}", R"({"name":["n"]})"},
      {"{}", R"({"dbg":"rule_info"})", R"({"_rule":["r"],"name":["n"]})"},
      {"{}", R"({"dbg":"rule_info_short"})", R"({"_rule":["r"],"name":["n"]})"},
      {R"({"annotation_filter":"__debug__"})", "{}", R"({"name":["n"]})"},
  };
  for (const Case& c : cases) {
    HandDocument doc("w", c.call, c.analyzer);
    Sentence& s = doc.sentence(0, 1);
    doc.concept(s, 0, 1, "Sentence", false);
    Concept& x = doc.concept(s, 0, 1, "X");
    x.add("_rule", "r", own_only);
    x.add("inherit_from", "i", own_only);
    x.add("name", "n", own_only);
    doc.end_of_stream(s);
    const std::string text = doc.json();
    EXPECT_NE(text.find(std::string(R"([2,0,1,"X",)") + c.attributes + "]]]]}"), std::string::npos)
        << c.analyzer << " " << text;
  }
}

TEST(ResultJson, AttributeObjectRunsOfKeys) {
  HandDocument doc("w");
  Sentence& s = doc.sentence(0, 1);
  doc.concept(s, 0, 1, "Sentence", false);
  Concept& x = doc.concept(s, 0, 1, "X");
  x.attributes.shared = std::make_shared<Attributes>();
  x.add("b", "1", own_only);
  x.add("a", "2", own_only);
  x.add("b", "3", own_only);
  x.attributes.shared->add("a", "s");
  doc.end_of_stream(s);
  EXPECT_EQ(doc.json(),
            R"({"language":"english","sentences":[ [1,0,1,[[2,0,1,"X",)"
            R"({"a":["2"],"b":["1","3"],"a":["s"]}]]]]})");
}

TEST(ResultJson, SentenceAttributeObject) {
  // Own attributes of the leading concept: written, with its shared ones, through the
  // document's key filter, though the concept itself is filtered out.
  JohnRuns own;
  own.sentence_concept->attributes.shared = std::make_shared<Attributes>();
  own.sentence_concept->add("topic", "sport", own_only);
  own.sentence_concept->add("_hidden", "h", own_only);
  own.sentence_concept->attributes.shared->add("shared", "s");
  const std::string text = own.json();
  EXPECT_NE(text.find(R"("V-Pres-3-Sg"]]]],{"topic":["sport"],"shared":["s"]}]]})"),
            std::string::npos)
      << text;

  // Shared attributes alone do not make it.
  JohnRuns shared_only;
  shared_only.sentence_concept->attributes.shared = std::make_shared<Attributes>();
  shared_only.sentence_concept->attributes.shared->add("shared", "s");
  EXPECT_EQ(shared_only.json(), JohnRuns().json());

  // Attributes of a concept that does not lead the sentence do not make it.
  JohnRuns tokens_first;
  Sentence& s = static_cast<Sentence&>(*tokens_first.bb.document->first());
  s.collection.unlink(tokens_first.sentence_concept);
  s.collection.insert(s.collection.last(), tokens_first.sentence_concept);
  tokens_first.sentence_concept->add("topic", "sport", own_only);
  EXPECT_EQ(tokens_first.json().find("topic"), std::string::npos);
}

TEST(ResultJson, PropertiesAndReadings) {
  HandDocument doc("word");
  Sentence& s = doc.sentence(0, 4);
  Token& t = doc.token(s, 0, 4);
  t.properties = {"", "_internal", "cap", "nf"};
  MorphData& reading = t.add("N", "word", 0);
  reading.morpho_syntax = {"Sg", "_x", ""};
  MorphData part("A", "wo", 0);
  MorphData inner("B", "w", 0);
  part.components.push_back(inner);
  reading.components.push_back(part);
  reading.components.push_back(MorphData("C", "rd", 0));
  t.add("V", "word", 0);
  doc.end_of_stream(s);
  EXPECT_EQ(doc.json(),
            R"({"language":"english","sentences":[ [1,0,4,[[3,0,4,"word",["cap","nf"],)"
            R"([["word", "N","Sg","",[["wo", "A",[["w", "B"]]],["rd", "C"]]],["word", "V"]]]]]]})");
}

// Offsets of every digit count, up to the widest an unsigned number has.
TEST(ResultJson, OffsetsOfEveryLength) {
  HandDocument doc("a");
  const int32_t ends[][2] = {
      {0, 9},           {10, 99},           {100, 999},          {1000, 9999},
      {10000, 99999},   {100000, 999999},   {1000000, 9999999},  {10000000, 99999999},
      {100000000, 999999999}, {1000000000, 2147483647}, {0, -1}};
  std::string expected = R"({"language":"english","sentences":[ )";
  for (const auto& [begin, end] : ends) {
    doc.end_of_stream(doc.sentence(begin, end));
    if (&begin != &ends[0][0]) expected += ',';
    expected += "[1," + std::to_string(static_cast<uint32_t>(begin)) + "," +
                std::to_string(static_cast<uint32_t>(end)) + ",[]]";
  }
  EXPECT_EQ(doc.json(), expected + "]}");
}

TEST(ResultJson, UnicodeOffsetsOnTextInputOnly) {
  struct Case {
    const char* call;
    const char* offsets;
  };
  const Case cases[] = {
      {"{}", "[3,3,5,"},
      {R"({"unicode_offset":"true"})", "[3,2,4,"},
      {R"({"unicode_offset":"true","input_type":"text"})", "[3,2,4,"},
      {R"({"unicode_offset":"true","input_type":"json"})", "[3,3,5,"},
  };
  for (const Case& c : cases) {
    HandDocument doc("\xC3\xA9 ab", c.call);
    doc.bb.offset_table = generate_offset_mappings("\xC3\xA9 ab", 5);
    Sentence& s = doc.sentence(0, 5);
    doc.token(s, 3, 5);
    doc.end_of_stream(s);
    const std::string text = doc.json();
    EXPECT_NE(text.find(c.offsets), std::string::npos) << c.call << " " << text;
  }
  // Without an offset table the offsets stay bytes.
  HandDocument no_table("\xC3\xA9 ab", R"({"unicode_offset":"true"})");
  Sentence& s = no_table.sentence(0, 5);
  no_table.token(s, 3, 5);
  EXPECT_NE(no_table.json().find("[3,3,5,"), std::string::npos);
}

// Every field is escaped and invalid UTF-8 becomes U+FFFD, so any content gives valid JSON
// that reads back to the text put in.
TEST(ResultJson, EveryFieldIsEscaped) {
  const std::string odd = "q\"b\\c\x01\n";
  HandDocument doc("w \xFF");
  doc.bb.language = odd;
  Sentence& s = doc.sentence(0, 3);
  Concept& c = doc.concept(s, 0, 1, odd);
  c.add(odd, odd, own_only);
  Token& t = doc.token(s, 0, 1);
  t.properties = {odd};
  t.add(odd, odd, 0).morpho_syntax = {odd};
  doc.token(s, 2, 3);
  doc.close(s, c);
  doc.end_of_stream(s);
  const std::string text = doc.json();
  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(text)) << text;
  EXPECT_EQ(parsed["language"], odd);
  const auto& items = parsed["sentences"][0][3];
  EXPECT_EQ(items[0][3], odd);
  EXPECT_EQ(items[0][4][odd][0], odd);
  EXPECT_EQ(items[1][4][0], odd);
  EXPECT_EQ(items[1][5][0][0], odd);
  EXPECT_EQ(items[1][5][0][1], odd);
  EXPECT_EQ(items[1][5][0][2], odd);
  EXPECT_EQ(items[2][3], "\xEF\xBF\xBD");
}

// A store whose every concept belongs to one instance; it records whom it was asked for.
class OneInstanceStore : public instances::IStore {
 public:
  OneInstanceStore(const std::string& key, const std::string& value) {
    instance->attributes.shared->add(key, value);
  }
  bool is_instance(Concept*) override { return true; }
  void check_concept(Blackboard&, Concept*) override {}
  std::shared_ptr<instances::Instance> get_instance(Blackboard&, const Concept* c) override {
    asked.push_back(c->uri);
    return instance;
  }
  std::shared_ptr<instances::Instance> instance = std::make_shared<instances::Instance>();
  std::vector<std::string> asked;
};

// Concepts with an instance id are printed with their instance's attributes, the document's
// store first, then the analyzer's; the others are not looked up.
TEST(ResultJson, InstanceAttributesJoinTheConcept) {
  HandDocument doc("Oslo");
  auto document_store = std::make_shared<OneInstanceStore>("name", "Oslo");
  auto long_term = std::make_shared<OneInstanceStore>("country", "Norway");
  doc.bb.short_term_store = document_store;
  doc.bb.analyzer_guard->analyzer->instance_store = long_term;
  Sentence& s = doc.sentence(0, 4);
  doc.concept(s, 0, 4, "Sentence", false);
  doc.concept(s, 0, 4, "A").instance_id = 1;
  doc.concept(s, 0, 4, "B").instance_key = "k";
  doc.concept(s, 0, 4, "C");
  // One that already shares the instance's set gains nothing twice.
  Concept& shared = doc.concept(s, 0, 4, "D");
  shared.instance_id = 2;
  shared.attributes.shared = document_store->instance->attributes.shared;
  doc.end_of_stream(s);
  EXPECT_EQ(doc.json(),
            R"({"language":"english","sentences":[ [1,0,4,[)"
            R"([2,0,4,"A",{"country":["Norway"],"name":["Oslo"]}],)"
            R"([2,0,4,"B",{"country":["Norway"],"name":["Oslo"]}],[2,0,4,"C",{}],)"
            R"([2,0,4,"D",{"country":["Norway"],"name":["Oslo"]}]]]]})");
  EXPECT_EQ(document_store->asked, (std::vector<std::string>{"A", "B", "D"}));
  EXPECT_EQ(long_term->asked, (std::vector<std::string>{"A", "B", "D"}));
}

TEST(ResultJson, Metadata) {
  HandDocument doc("");
  std::ostringstream none;
  stream_json_api_metadata(doc.bb, none);
  EXPECT_EQ(none.str(), "{}");
  doc.bb.set_metadata("z", "last");
  doc.bb.set_metadata("a", nlohmann::json{{"k", 1}});
  std::ostringstream some;
  stream_json_api_metadata(doc.bb, some);
  EXPECT_EQ(some.str(), R"({"a":[{"k":1}],"z":["last"]})");
}

TEST(ResultJson, TokenTextHelpers) {
  HandDocument doc("New York-based");
  Sentence& s = doc.sentence(0, 14);
  Concept& c = doc.concept(s, 0, 14, "X");
  doc.token(s, 0, 3).add("Prop", "new", 0);
  doc.token(s, 4, 8);
  doc.token(s, 8, 9).add("Punct", "-", 0);
  doc.token(s, 9, 14).add("A", "base", 0);
  doc.close(s, c);
  doc.token(s, 13, 14);  // after the end marker: not part of the concept
  std::stringstream literal;
  v2::get_token_literal_stream(c, literal);
  EXPECT_EQ(literal.str(), "New York-based");
  std::stringstream stem;
  v2::get_token_stem_stream(c, stem);
  EXPECT_EQ(stem.str(), "new -base");

  EXPECT_EQ(v2::json_encode_text(R"(say "hi" \n)"), R"(say \"hi\" \n)");
  EXPECT_EQ(v2::json_encode_text(""), "");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
