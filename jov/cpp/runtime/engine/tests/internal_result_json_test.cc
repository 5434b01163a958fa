// The internal document: every concept with its flags object, no sentence attribute object,
// the key filter of the rule-info switch, and the filled text streams.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/engine/result_json.h"
#include "runtime/engine/tests/hand_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::HandDocument;

// Whole sentence, concept and token records are compared as text. Flags come out in alphabetical
// order, not in the order they were set: shorted_match is set last here, yet it prints between
// import and to_delete. A concept without flags still prints an empty object.
TEST(InternalResultJson, EveryConceptWithItsFlags) {
  HandDocument doc("w", R"({"id":"doc"})");
  Sentence& s = doc.sentence(0, 1);
  Concept& whole = doc.concept(s, 0, 1, "Sentence", false);
  whole.add("topic", "t", own_only);
  Concept& gone = doc.concept(s, 0, 1, "$tmp");
  gone.flags.set(concept_flag::deleted);
  gone.flags.set(concept_flag::to_delete);
  gone.flags.set(concept_flag::to_resolve);
  gone.flags.set(concept_flag::shorted_match);
  doc.concept(s, 0, 1, "F").flags.set(concept_flag::filtered);
  doc.token(s, 0, 1);
  // The end marker and the end of stream go into the same collection as the concepts, yet the
  // expected array holds four entries, the three concepts and the token, so neither may print.
  doc.close(s, whole);
  doc.end_of_stream(s);
  EXPECT_EQ(doc.internal(),
            R"({"sentences":[ [1,0,1,[[2,0,1,"Sentence",{"topic":["t"]},{}],)"
            R"([2,0,1,"$tmp",{},{"deleted":["true"],"import":["true"],"shorted_match":["true"],)"
            R"("to_delete":["true"],"to_resolve":["true"]}],)"
            R"([2,0,1,"F",{},{"filtered":["true"],"import":["true"]}],)"
            R"([3,0,1,"w",[],[]]]]],"streams" : []})");
}

TEST(InternalResultJson, EmptyDocument) {
  HandDocument doc("");
  EXPECT_EQ(doc.internal(), R"({"sentences":[ ],"streams" : []})");
  // The stream collection is made on the way.
  EXPECT_EQ(doc.bb.store.count("asi"), 1u);
}

TEST(InternalResultJson, AttributeKeysFollowTheRuleInfoSwitch) {
  struct Case {
    const char* analyzer;
    const char* attributes;
  };
  // The rule attribute shows up in the second case alone, and inherit in neither, so the switch
  // must not open the filter for every hidden key.
  const Case cases[] = {
      {"{}", R"({"name":["n"]})"},
      {R"({"dbg":"rule_info"})", R"({"_rule":["r"],"name":["n"]})"},
  };
  for (const Case& c : cases) {
    // The switch goes into the analyzer's options, not the call options, and these are fixed at
    // construction, so each case needs its own document.
    HandDocument doc("w", "{}", c.analyzer);
    Sentence& s = doc.sentence(0, 1);
    Concept& x = doc.concept(s, 0, 1, "X", false);
    x.add("_rule", "r", own_only);
    x.add("inherit", "i", own_only);
    x.add("name", "n", own_only);
    doc.end_of_stream(s);
    EXPECT_EQ(doc.internal(), std::string(R"({"sentences":[ [1,0,1,[[2,0,1,"X",)") +
                                  c.attributes + R"(,{}]]]],"streams" : []})")
        << c.analyzer;
  }
}

TEST(InternalResultJson, FilledStreamsInTypeOrder) {
  HandDocument doc("");
  stream_collection_type& streams = doc.bb[annotation_stream_info_key()];
  auto fill = [&streams](text_stream_type type, const std::string& text) {
    annotation_stream_info& stream = streams[static_cast<size_t>(type)];
    stream.type = static_cast<uint32_t>(type);
    stream.buffer.assign(text.begin(), text.end());
  };
  // Canonical is filled before stem, but the output lists stem first: the order follows the
  // position of the type, not the time of filling.
  fill(text_stream_type::canonical, "C \"q\" ");
  // A lone 0xFF byte is never valid UTF-8, so the writer has to replace it with U+FFFD, the bytes
  // EF BF BD, instead of failing.
  fill(text_stream_type::stem, "s \xFF ");
  EXPECT_EQ(doc.internal(),
            R"({"sentences":[ ],"streams" : [{ "type":"stem","text":"s )"
            "\xEF\xBF\xBD"
            R"( "},{ "type":"canonical","text":"C \"q\" "}]})");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
