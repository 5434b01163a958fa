// The exported result functions and the plugin call-backs over documents built by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/buffers.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "api/plugin_callbacks.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/engine/result_json.h"
#include "runtime/language/core/offset_table.h"

namespace jov {
namespace {

using norvik::Annotation;
using norvik::Concept;
using norvik::EndAnnotation;
using norvik::Token;
using norvik::testing::TestDocument;

// A hand-built document behind a result handle; the handle does not own the document.
struct Result {
  explicit Result(const std::vector<std::string>& sentences) : doc(sentences) {
    handle = new api::Blackboard();
    // The deleter does nothing because the blackboard is a member of doc: a real delete, when the
    // handle lets go of its pointer, would free memory that was never allocated on its own.
    handle->blackboard = std::shared_ptr<norvik::Blackboard>(&doc.bb, [](norvik::Blackboard*) {});
  }
  // A destructor's body runs before the members are destroyed, so the handle is released while the
  // blackboard it points to still exists.
  ~Result() { jov_api_dec_ref(handle->handle(), nullptr); }
  // A copy would hold the same raw handle and release it a second time.
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  jov_object* h() { return handle->handle(); }

  // Places a concept over tokens [first, last] by hand, with its end marker.
  Concept* place(size_t first, size_t last, const std::string& uri) {
    // The indexes count through doc.tokens, but the inserts below go into the first sentence's
    // list, so both tokens must belong to that sentence and first must not be after last.
    Token* a = doc.tokens[first];
    Token* b = doc.tokens[last];
    auto* c = new Concept(a->begin, b->end, uri, norvik::Attributes());
    auto* marker = new EndAnnotation(b->end);
    // Marker and concept are linked in both directions; UpdateConceptOverAnExistingConceptsSpan
    // reads the way from the concept to its end.
    marker->add(c);
    c->end_annotation = marker;
    norvik::AnnotationCollection& list = doc.sentence_list[0]->collection;
    // The insert goes directly before the token. A second concept placed at the same token
    // therefore stands after the first one in the list, which the first-wins and align tests
    // depend on.
    list.insert(a, c);
    // The marker goes after the last covered token, in front of whatever follows it. Every call
    // makes a marker of its own, even where another concept already ends at the same token.
    list.insert(b->next, marker);
    return c;
  }

  TestDocument doc;
  api::Blackboard* handle;
};

TEST(ResultJson, EachCallPrintsAfreshIntoTheSameMember) {
  Result r({"alpha beta gamma"});
  jov_exception ex;
  size_t len = 0;
  const char* first = jov_api_get_result_json_buffer(r.h(), &len, &ex);
  ASSERT_NE(first, nullptr) << ex.what_;
  EXPECT_EQ(len, std::strlen(first));
  // The first text must be searched before the next print: both calls write into json_buffer, so
  // the old pointer may be stale afterwards.
  EXPECT_EQ(std::string(first).find("Shiny"), std::string::npos);
  ASSERT_NE(jov_api_add_concept(r.h(), 6, 10, "Shiny", false, &ex), nullptr) << ex.what_;
  const char* second = jov_api_get_result_json_buffer(r.h(), &len, &ex);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, r.doc.bb.json_buffer.c_str());
  EXPECT_NE(std::string(second).find("Shiny"), std::string::npos) << second;
  EXPECT_EQ(ex.type, 0);

  const char* meta = jov_api_get_result_json_metadata_buffer(r.h(), &len, &ex);
  ASSERT_NE(meta, nullptr);
  // The metadata has a member of its own, so asking for it does not overwrite the result text.
  EXPECT_EQ(meta, r.doc.bb.json_metadata_buffer.c_str());
}

// A document whose text spans many of the pieces the print is collected in: the very text a
// plain stream gets, printed again into the same member.
TEST(ResultJson, LargeDocumentPrintsWhole) {
  std::vector<std::string> sentences;
  // The quotes have to be escaped in the JSON, and the running number makes each sentence
  // different, so a piece that is lost, repeated or out of order shows in the comparison.
  for (int i = 0; i < 4000; ++i) {
    sentences.push_back("alpha beta \"gamma\" delta" + std::to_string(i));
  }
  Result r(sentences);
  std::ostringstream plain;
  norvik::stream_json_api_format(r.doc.bb, plain);
  ASSERT_GT(plain.str().size(), size_t{1} << 19);  // four pieces at least
  jov_exception ex;
  // The second round catches a print that appends to the member instead of replacing it: the text
  // would then be longer than the plain one.
  for (int round = 0; round < 2; ++round) {
    size_t len = 0;
    const char* text = jov_api_get_result_json_buffer(r.h(), &len, &ex);
    ASSERT_NE(text, nullptr) << ex.what_;
    EXPECT_EQ(std::string(text, len), plain.str());
    EXPECT_EQ(text, r.doc.bb.json_buffer.c_str());
  }
}

// A taken text is the one a print gives; it stays the result's text for both functions, and
// the sentences went with it, unless a plugin was given the document (it may read them later).
TEST(ResultJson, TakenTextIsThePrintAndStaysTheResultsText) {
  struct Case {
    const char* name;
    int sentences;  // of about 30 bytes: 40000 pass the point where the room goes back
    bool plugin_opened;
    // Whether the document and the list of sentences are expected to be empty after the take.
    bool released;
  };
  const Case cases[] = {
      {"one sentence", 1, false, true},
      {"more input than a trim step", 40000, false, true},
      {"the document given to a plugin", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sentences;
    for (int i = 0; i < c.sentences; ++i) {
      sentences.push_back("alpha beta \"gamma\" delta" + std::to_string(i));
    }
    Result r(sentences);
    // Set by hand in place of a plugin that opens the document; it is what makes the take keep the
    // sentences in the third case.
    r.doc.bb.plugin_document_opened = c.plugin_opened;
    // The text to compare with is printed before the take, because afterwards the document may be
    // empty.
    std::ostringstream plain;
    norvik::stream_json_api_format(r.doc.bb, plain);
    jov_exception ex;
    size_t len = 0;
    const char* taken = jov_api_take_result_json_buffer(r.h(), &len, &ex);
    ASSERT_NE(taken, nullptr) << ex.what_;
    EXPECT_EQ(std::string(taken, len), plain.str());
    EXPECT_EQ(r.doc.bb.document->empty(), c.released);
    EXPECT_EQ(r.doc.bb.sentences.empty(), c.released);
    size_t again_len = 0;
    // The same pointer, not just equal text: once taken, the text is handed out again without a
    // new print, which for a released document could no longer show the sentences.
    EXPECT_EQ(jov_api_get_result_json_buffer(r.h(), &again_len, &ex), taken);
    EXPECT_EQ(again_len, len);
    EXPECT_EQ(jov_api_take_result_json_buffer(r.h(), &again_len, &ex), taken);
    EXPECT_EQ(again_len, len);
    // A concept added now cannot show in the text: the text was the last.
    jov_api_add_concept(r.h(), 0, 5, "Late", false, &ex);
    // This matters most in the plugin case, where the document is still there and a fresh print
    // could include the new concept.
    EXPECT_EQ(std::string(jov_api_get_result_json_buffer(r.h(), &again_len, &ex), again_len),
              plain.str());
  }
}

TEST(ResultJson, ProfilingWithoutProfilerEmptiesTheSharedDebugBuffer) {
  Result r({"alpha beta"});
  jov_exception ex;
  size_t len = 0;
  const char* internal = jov_api_get_internal_result_json_buffer(r.h(), &len, &ex);
  ASSERT_NE(internal, nullptr) << ex.what_;
  // The length is checked before the profiling call, since that call empties the buffer the
  // internal result points into.
  EXPECT_GT(len, 0u);
  EXPECT_EQ(internal, debug_buffer.c_str());
  // A value the function would not produce here, so the 0 checked below proves that len was
  // written and not merely left alone.
  len = 99;
  const char* profile = jov_api_get_profiling_json_buffer(r.h(), &len, &ex);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(profile, "");
  EXPECT_TRUE(debug_buffer.empty());
  EXPECT_EQ(ex.type, 0);
}

TEST(ResultJson, IdAndLanguage) {
  Result r({"a"});
  r.doc.bb.language = "english";
  jov_exception ex;
  size_t len = 0;
  const char* id = jov_api_get_result_id_buffer(r.h(), &len, &ex);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::string(id, len), r.doc.bb.id());
  // The id is handed out through tl_document_id and not from the blackboard, so a caller that
  // needs it for longer should copy it. The language below points straight into the blackboard's
  // own string.
  EXPECT_EQ(id, tl_document_id.c_str());
  const char* language = jov_api_get_result_language_buffer(r.h(), &len, &ex);
  EXPECT_EQ(language, r.doc.bb.language.c_str());
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(jov_api_get_result_annotations(r.h(), &ex), r.doc.bb.document.get());
}

TEST(ResultJson, WrongOrNullHandleFails) {
  jov_exception ex;
  // The length pointer is null as well, so the failing call must not write through it. A missing
  // result gives type 1, while a null name given with a valid result gives type 4, as in the tests
  // below.
  EXPECT_EQ(jov_api_get_result_json_buffer(nullptr, nullptr, &ex), nullptr);
  EXPECT_EQ(ex.type, 1);
  EXPECT_STREQ(ex.what_, "Result Object has not been initialized.");
}

TEST(GetConcept, MatchesSpanAndUriExactlyFirstWins) {
  Result r({"alpha beta gamma"});
  // Tokens 1 and 2 are beta (6 to 10) and gamma (11 to 16), so the concept spans 6 to 16. The
  // second, equal concept stands later in the list and must not be the one returned.
  Concept* first = r.place(1, 2, "Colour");
  r.place(1, 2, "Colour");
  jov_exception ex;
  EXPECT_EQ(jov_api_get_concept(r.h(), 6, 16, "Colour", false, &ex), first);
  // One name differs only in its last letter and the next is only a prefix, so comparing lengths
  // alone or beginnings alone would wrongly match.
  EXPECT_EQ(jov_api_get_concept(r.h(), 6, 16, "Colous", false, &ex), nullptr);
  EXPECT_EQ(jov_api_get_concept(r.h(), 6, 16, "Colou", false, &ex), nullptr);
  EXPECT_EQ(jov_api_get_concept(r.h(), 6, 10, "Colour", false, &ex), nullptr);
  // Finding nothing is an ordinary answer and leaves the error at 0; only the null name below is
  // an error.
  EXPECT_EQ(ex.type, 0);
  EXPECT_EQ(jov_api_get_concept(r.h(), 6, 16, nullptr, false, &ex), nullptr);
  EXPECT_EQ(ex.type, 4);
}

TEST(AddConcept, StartsAtATokenAndEndsWithTheLastTokenBeforeEnd) {
  struct Case {
    unsigned begin, end;
    // The annotation list in order: a concept stands before its first token, and each ] is an end
    // marker.
    const char* shape;  // null: nothing added
    int32_t concept_end;
  } cases[] = {
      {6, 10, "Sentence alpha X beta ] gamma ] $", 10},
      // gamma begins before 12; the end marker at the sentence end is shared.
      {6, 12, "Sentence alpha X beta gamma ] $", 16},
      {0, 99, "Sentence X alpha beta gamma ] $", 16},  // past the sentence's last token
      {7, 10, nullptr, 0},                              // mid-token
  };
  for (const Case& c : cases) {
    Result r({"alpha beta gamma"});
    jov_exception ex;
    // The end asked for need not be the end of the concept. With 6 and 12, beta ends at 10 and
    // gamma begins at 11, before 12, so gamma is taken in whole and the concept ends at 16.
    plugin_Annotation* added = jov_api_add_concept(r.h(), c.begin, c.end, "X", false, &ex);
    EXPECT_EQ(ex.type, 0) << ex.what_;
    if (c.shape == nullptr) {
      EXPECT_EQ(added, nullptr);
      // A refused start leaves the list as it was, and it is not reported as an error: the type
      // was 0 above.
      EXPECT_EQ(r.doc.shape(), "Sentence alpha beta gamma ] $");
      continue;
    }
    ASSERT_NE(added, nullptr) << c.begin << "-" << c.end;
    EXPECT_EQ(r.doc.shape(), c.shape);
    auto* concept_added = static_cast<Concept*>(added);
    // The flag tells concepts added through the interface;
    // norvik_plugin_update_concept_in_collection sets it too.
    EXPECT_TRUE(concept_added->flags.test(norvik::concept_flag::import));
    EXPECT_EQ(concept_added->end, c.concept_end);
    EXPECT_EQ(concept_added->end_annotation->end, c.concept_end);
  }
}

TEST(AddConcept, UnicodeOffsetsThroughTheTableOrAsBytes) {
  Result r({"h\xC3\xA9llo w\xC3\xB6rld"});  // bytes 0-6 and 7-13; code points 0-5 and 6-11
  jov_exception ex;
  // Without a table the numbers are bytes: 6 is inside no token start.
  EXPECT_EQ(jov_api_add_concept(r.h(), 6, 11, "W", true, &ex), nullptr);
  // The function returns an unsigned number and 0 is a valid offset, so the largest value stands
  // for failure.
  EXPECT_EQ(jov_api_get_byte_offset(r.h(), 6, &ex), 0xFFFFFFFFu);
  EXPECT_EQ(ex.type, 1);
  EXPECT_STREQ(ex.what_, "unkown unicode offset mapping");

  r.doc.bb.offset_table = norvik::generate_offset_mappings(r.doc.text.c_str(),
                                                           static_cast<int>(r.doc.text.size()));
  // A fresh error object, because ex still carries the type and message of the failed lookup.
  jov_exception ok;
  auto* added = static_cast<Annotation*>(jov_api_add_concept(r.h(), 6, 11, "W", true, &ok));
  ASSERT_NE(added, nullptr) << ok.what_;
  // Each accented letter is one code point but two bytes: code point 6 comes after one of them and
  // maps to byte 7, and 11 comes after both and maps to byte 13.
  EXPECT_EQ(added->begin, 7);
  EXPECT_EQ(added->end, 13);
  EXPECT_EQ(jov_api_get_concept(r.h(), 6, 11, "W", true, &ok), added);
  EXPECT_EQ(jov_api_get_byte_offset(r.h(), 6, &ok), 7u);
}

TEST(RemovePos, RemovesFromTokensInsideTheSpanAndStopsAtTheFirstBeyond) {
  Result r({"aa bb cc dd"});
  for (Token* t : r.doc.tokens) {
    // Two readings for each token, so that removing one part of speech can be told apart from
    // clearing the token.
    t->add("Noun", t->literal, 0);
    t->add("Verb", t->literal, 0);
  }
  jov_exception ex;
  jov_api_remove_pos(r.h(), 0, 9, "Noun", false, &ex);  // dd ends after 9
  EXPECT_EQ(ex.type, 0);
  std::vector<size_t> counts;
  for (Token* t : r.doc.tokens) counts.push_back(t->readings.size());
  // The spans are 0-2, 3-5, 6-8 and 9-11. The first three tokens lose Noun and keep Verb; dd
  // begins at the limit, is not inside the span, and keeps both.
  EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 1, 2}));
  EXPECT_EQ(r.doc.tokens[0]->readings.front().pos, "Verb");
  jov_api_remove_pos(r.h(), 0, 9, nullptr, false, &ex);
  EXPECT_EQ(ex.type, 4);
}

// The leading part of every annotation as plugins read it.
TEST(PluginCallbacks, AnnotationLayout) {
  // The offsets below hold only where a pointer takes 8 bytes.
  if (sizeof(void*) != 8) GTEST_SKIP();
  Token t(3, 7, "word");
  Token u(8, 9, "x");
  // No collection is involved, so the neighbours are linked by hand.
  t.next = &u;
  u.prev = &t;
  // Offsets are counted from the Annotation part of the token, hence the cast to it before the
  // bytes are looked at.
  const char* base = reinterpret_cast<const char*>(static_cast<Annotation*>(&t));
  // The second argument only gives the type to read; its value is overwritten. memcpy reads the
  // raw bytes without the aliasing trouble of a pointer cast.
  const auto at = [&](size_t offset, auto value) {
    std::memcpy(&value, base + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(at(8, static_cast<void*>(nullptr)), static_cast<Annotation*>(&u));
  EXPECT_EQ(at(16, static_cast<void*>(nullptr)), nullptr);
  // The type code of a token is 3 and this token also begins at 3, so both fields read 3. The next
  // pointer is at 8, the previous one at 16, and the end, 7, at 32. Moving these fields changes
  // what plugins read.
  EXPECT_EQ(at(24, int32_t{0}), 3);
  EXPECT_EQ(at(28, int32_t{0}), 3);
  EXPECT_EQ(at(32, int32_t{0}), 7);
  EXPECT_EQ(norvik_plugin_get_next(&t), static_cast<Annotation*>(&u));
  EXPECT_EQ(norvik_plugin_get_prev(&u), static_cast<Annotation*>(&t));
  EXPECT_EQ(norvik_plugin_get_type(&t), 3u);
  EXPECT_EQ(norvik_plugin_get_begin_offset(&u), 8);
  EXPECT_EQ(norvik_plugin_get_end_offset(&u), 9);
}

TEST(PluginCallbacks, AttributesByIndexOwnThenShared) {
  Concept c(0, 1, "C", norvik::Attributes());
  c.attributes.own.add("a", "1");
  c.attributes.own.add("b", "2");
  c.attributes.shared = std::make_shared<norvik::Attributes>();
  c.attributes.shared->add("s", "3");
  std::string keys;
  std::string values;
  // One index runs through both sets: 0 and 1 are the concept's own a and b, and 2 goes on into
  // the shared set with s.
  for (int i = 0; i < 3; ++i) {
    keys += norvik_plugin_string_to_string(norvik_plugin_concept_attribute_key(&c, i));
    values += norvik_plugin_any_to_string(norvik_plugin_concept_attribute_value(&c, i));
  }
  EXPECT_EQ(keys, "abs");
  EXPECT_EQ(values, "123");
  // An index outside the range, on either side, gives null, whereas a lookup by an unknown name
  // gives an empty string.
  EXPECT_EQ(norvik_plugin_concept_attribute_key(&c, 3), nullptr);
  EXPECT_EQ(norvik_plugin_concept_attribute_value(&c, -1), nullptr);
  // Lookup by name reaches the shared attributes as well as the own ones.
  EXPECT_TRUE(norvik_plugin_concept_has_attribute(&c, "s"));
  EXPECT_STREQ(norvik_plugin_concept_get_attribute(&c, "b"), "2");
  EXPECT_STREQ(norvik_plugin_concept_get_attribute(&c, "zz"), "");
  EXPECT_TRUE(norvik_plugin_concept_add_attribute(&c, "_x", "9"));
  EXPECT_STREQ(norvik_plugin_concept_get_attribute(&c, "_x"), "9");
  EXPECT_STREQ(norvik_plugin_concept_uri(&c), "C");
  EXPECT_FALSE(norvik_plugin_concept_is_deleted(&c));
  // Removal only marks the concept: the object still exists and can be asked about its state.
  norvik_plugin_concept_remove(&c);
  EXPECT_TRUE(norvik_plugin_concept_is_deleted(&c));
}

TEST(PluginCallbacks, ConvertedTextSurvivesTheValue) {
  Concept c(0, 1, "C", norvik::Attributes());
  c.attributes.own.add("k", "value");
  const char* text = norvik_plugin_concept_get_attribute(&c, "k");
  // Clearing the attributes destroys the stored value, so the text can only survive if the call
  // returned converted text kept elsewhere.
  c.attributes.own.clear();
  EXPECT_STREQ(text, "value");
  // The value carries a pattern and the text it was resolved to; plugins are given the resolved
  // text.
  boost::any formatted = norvik::AttributeFormatValue("{x}", "resolved");
  EXPECT_STREQ(norvik_plugin_any_to_string(&formatted), "resolved");
}

TEST(PluginCallbacks, TokenReadings) {
  Token t(0, 4, "runs");
  norvik::MorphData& last = t.add("Noun", "run", 0);
  t.add("Verb", "run-v", 0);
  (void)last;
  // Only the second reading gets a component, so a search for the head that stopped at the first
  // reading would come back empty.
  t.readings.back().components.emplace_back("Verb", "head", 0);
  t.properties.insert("cap");
  EXPECT_STREQ(norvik_plugin_token_literal(&t), "runs");
  EXPECT_TRUE(norvik_plugin_token_has_attribute(&t, "cap"));
  // Property names are compared whole: cap is set, and caps must not match it.
  EXPECT_FALSE(norvik_plugin_token_has_attribute(&t, "caps"));
  EXPECT_STREQ(norvik_plugin_token_pos(&t, 0), "Noun");
  EXPECT_STREQ(norvik_plugin_token_stem(&t, 1), "run-v");
  // There are two readings, so 2 is just past the end. The text functions answer such an index
  // with an empty string, while find_morph_data answers with null.
  EXPECT_STREQ(norvik_plugin_token_pos(&t, 2), "");
  EXPECT_STREQ(norvik_plugin_token_pos(&t, -1), "");
  EXPECT_STREQ(norvik_plugin_token_head(&t), "head");
  EXPECT_EQ(find_morph_data(&t, 1), &t.readings.back());
  EXPECT_EQ(find_morph_data(&t, 2), nullptr);
  Token bare(0, 1, "x");
  EXPECT_STREQ(norvik_plugin_token_head(&bare), "");
}

// Null and wrong-kind annotations never reach the kind-specific parts.
TEST(PluginCallbacks, NullAndWrongKindAnswerEmpty) {
  Token t(0, 1, "x");
  Concept c(0, 1, "C", norvik::Attributes());
  // The casts give both entries one type, which the braced list needs. The first round tries null,
  // the second a token where a concept is expected.
  for (const plugin_Annotation* a : {static_cast<const plugin_Annotation*>(nullptr),
                                     static_cast<const plugin_Annotation*>(
                                         static_cast<Annotation*>(&t))}) {
    EXPECT_STREQ(norvik_plugin_concept_get_attribute(a, "k"), "");
    EXPECT_FALSE(norvik_plugin_concept_has_attribute(a, "k"));
    EXPECT_FALSE(norvik_plugin_concept_is_deleted(a));
    EXPECT_STREQ(norvik_plugin_concept_uri(a), "");
    EXPECT_EQ(norvik_plugin_concept_get_end(a), nullptr);
    EXPECT_EQ(norvik_plugin_concept_attribute_key(a, 0), nullptr);
    // The const_cast is needed because adding and removing take a writable annotation; with these
    // two inputs neither may change anything.
    EXPECT_FALSE(norvik_plugin_concept_add_attribute(const_cast<plugin_Annotation*>(a), "k", "v"));
    norvik_plugin_concept_remove(const_cast<plugin_Annotation*>(a));
  }
  // The loop also called remove on the token, so an untouched flag set shows that the token was
  // not treated as a concept.
  EXPECT_FALSE(t.token_flags.any());
  for (const plugin_Annotation* a : {static_cast<const plugin_Annotation*>(nullptr),
                                     static_cast<const plugin_Annotation*>(
                                         static_cast<Annotation*>(&c))}) {
    EXPECT_STREQ(norvik_plugin_token_literal(a), "");
    EXPECT_FALSE(norvik_plugin_token_has_attribute(a, "k"));
    EXPECT_STREQ(norvik_plugin_token_head(a), "");
    EXPECT_STREQ(norvik_plugin_token_pos(a, 0), "");
    EXPECT_STREQ(norvik_plugin_token_stem(a, 0), "");
    EXPECT_EQ(find_morph_data(a, 0), nullptr);
  }
  // 0 is the type of no annotation; a token's is 3.
  EXPECT_EQ(norvik_plugin_get_type(nullptr), 0u);
  EXPECT_EQ(norvik_plugin_get_next(nullptr), nullptr);
  EXPECT_STREQ(norvik_plugin_any_to_string(nullptr), "");
  EXPECT_STREQ(norvik_plugin_string_to_string(nullptr), "");
  EXPECT_STREQ(norvik_plugin_property(nullptr, "language"), "");
  EXPECT_EQ(norvik_plugin_sentence_begin(nullptr), nullptr);
  EXPECT_EQ(norvik_plugin_update_concept_in_collection(nullptr, &t, nullptr, "X"), nullptr);
  // Now the annotation is of the right kind and only the key is null.
  Concept named(0, 1, "C", norvik::Attributes());
  EXPECT_FALSE(norvik_plugin_concept_has_attribute(&named, nullptr));
  EXPECT_STREQ(norvik_plugin_concept_get_attribute(&named, nullptr), "");
  EXPECT_EQ(get_engine(nullptr), nullptr);
  EXPECT_EQ(get_blackboard(nullptr), nullptr);
}

TEST(PluginCallbacks, Ranges) {
  Result r({"aa bb cc"});
  // A concept and its marker now lie inside the range. They add neither text nor separators,
  // because the results are built from the tokens alone.
  r.place(1, 1, "Mid");
  Token* aa = r.doc.tokens[0];
  r.doc.tokens[0]->add("Noun", "a-stem", 0);
  r.doc.tokens[2]->add("Noun", "c-stem", 0);
  Annotation* after = r.doc.tokens[2]->next;  // the sentence's end marker
  // The end is exclusive: the walk stops before the annotation given.
  EXPECT_STREQ(norvik_plugin_range_literal(aa, after, " "), "aa bb cc");
  // A null end runs to the end of the list, and a null separator joins the tokens with nothing
  // between them.
  EXPECT_STREQ(norvik_plugin_range_literal(aa, nullptr, nullptr), "aabbcc");
  EXPECT_STREQ(norvik_plugin_range_literal(aa, aa, " "), "");
  EXPECT_STREQ(norvik_plugin_range_literal(nullptr, aa, " "), "");
  // bb has no reading and so no stem, but its place is kept: a-stem, an empty piece and c-stem
  // give two separators in a row.
  EXPECT_STREQ(norvik_plugin_range_stem(aa, after, "|"), "a-stem||c-stem");
  // The result lives in a shared buffer, so a later call that writes there replaces it; copy the
  // text to keep it.
  EXPECT_EQ(norvik_plugin_range_stem(aa, after, "|"), local_string_buffer.c_str());
}

TEST(PluginCallbacks, AlignBeginWalksBackOverEqualSpans) {
  Result r({"aa bb"});
  Concept* outer = r.place(1, 1, "Outer");
  Concept* inner = r.place(1, 1, "Inner");  // placed before bb, after Outer
  Token* bb = r.doc.tokens[1];
  // List: Sentence aa Outer Inner bb ...; Outer and Inner share bb's span.
  EXPECT_EQ(norvik_plugin_align_begin(bb, bb), bb);
  // With no limit the walk goes back over Inner and Outer, which have the span 3 to 5 like bb, and
  // stops before aa with 0 to 2. When bb itself is the limit, it stays where it is.
  EXPECT_EQ(norvik_plugin_align_begin(bb, nullptr), outer);
  EXPECT_EQ(norvik_plugin_align_begin(inner, nullptr), outer);
  Token* aa = r.doc.tokens[0];
  // The Sentence annotation stands before aa, and the walk does not step onto it.
  EXPECT_EQ(norvik_plugin_align_begin(aa, nullptr), aa);
}

TEST(PluginCallbacks, ContextPropertyAndSentence) {
  Result r({"aa bb"});
  r.doc.bb.language = "english";
  norvik::SentenceInfo& info = r.doc.bb.sentences.front().second;
  // Only the blackboard and the sentence are filled in; the calls tested here do not need the
  // other two.
  c_context context{&r.doc.bb, &info, nullptr, nullptr};
  EXPECT_STREQ(norvik_plugin_property(&context, "language"), "english");
  // A property name has to match exactly; an unknown one gives an empty string.
  EXPECT_STREQ(norvik_plugin_property(&context, "lang"), "");
  EXPECT_EQ(norvik_plugin_sentence_begin(&info), info.collection->front());
  // This is the last annotation itself, not a place behind it. As the range functions stop before
  // their end, passing this one leaves it out of the range.
  EXPECT_EQ(norvik_plugin_sentence_end(&info), info.collection->back());
}

TEST(PluginCallbacks, UpdateConceptOverAnExistingConceptsSpan) {
  Result r({"aa bb cc"});
  Concept* existing = r.place(0, 1, "Pair");
  norvik::SentenceInfo& info = r.doc.bb.sentences.front().second;
  c_context context{&r.doc.bb, &info, nullptr, nullptr};
  // The span comes from the annotations passed in: from the token aa, which begins at 0, to the
  // end marker of Pair, which ends at 5 with bb.
  auto* added = static_cast<Concept*>(norvik_plugin_update_concept_in_collection(
      &context, r.doc.tokens[0], norvik_plugin_concept_get_end(existing), "Copy"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->begin, existing->begin);
  EXPECT_EQ(added->end, existing->end);
  EXPECT_TRUE(added->flags.test(norvik::concept_flag::import));
  // The new concept can be found through the result handle too, and the lookup accepts a null
  // error pointer.
  EXPECT_EQ(jov_api_get_concept(r.h(), 0, 5, "Copy", false, nullptr), added);
}

TEST(PluginCallbacks, RuntimeAccessThroughHandles) {
  Result r({"a"});
  // The call leads from the handle to the very blackboard behind it, not to a copy.
  EXPECT_EQ(get_blackboard(r.h()), &r.doc.bb);
  EXPECT_EQ(get_engine(r.h()), nullptr);  // a result is no engine handle
  EXPECT_EQ(get_domain(r.h()), nullptr);
}

}  // namespace
}  // namespace jov
