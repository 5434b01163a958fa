// The client objects over the exported functions (recording stand-ins): the calls each member
// makes, the references each object holds and gives back, the parse on demand of a result
// and what the domain and filter calls clear, and the buffer protocols.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qel/analyzer.h"
#include "qel/domain.h"
#include "qel/engine.h"
#include "qel/filter.h"
#include "qel/language_identifier.h"
#include "recording_exports.h"

namespace qel {
namespace {

using common::Options;
using testing::Call;
using testing::recorder;

// Entries here open with 1 for the sentence, 2 for Person and 3 for the token John. The tests
// expect count_concepts to give 1, so neither the sentence nor the token is counted.
constexpr char kOneConcept[] =
    R"({"language":"english","sentences":[ [1,0,4,[[2,0,4,"Person",{}],[3,0,4,"John",[],[]]]]]})";
// Name covers the same range, 0 to 4, as Person. A count of 2 instead of 1 therefore shows that a
// tree was read from this document and not from kOneConcept.
constexpr char kTwoConcepts[] =
    R"({"language":"english","sentences":[ [1,0,4,[[2,0,4,"Person",{}],[2,0,4,"Name",{}],)"
    R"([3,0,4,"John",[],[]]]]]})";

// Walking the concepts parses the result on demand, so a call can fill r.collection. Tests that
// compare trees or cached values depend on where they place this call.
size_t count_concepts(const analyzer::Results& results) {
  size_t n = 0;
  // The comma expression counts the concept and then yields true for the walk.
  common::foreach_concept(results, [&](const common::Concept&) { return ++n, true; });
  return n;
}

// The recorder is shared by all tests, so SetUp empties it first. TearDown runs after the locals
// of the test body are destroyed, so a nonzero count there means that some object kept or leaked a
// reference.
class ClientObjects : public ::testing::Test {
 protected:
  void SetUp() override { recorder().clear(); }
  void TearDown() override { EXPECT_EQ(recorder().live_references(), 0); }
  int references(jov_object* handle) { return recorder().references[handle]; }
};

// The count on one handle goes 1, 2, 1, 0 as the engine is made, copied, reset and left. The first
// engine sits in a unique_ptr so that it can be destroyed while its copy is still in use.
TEST_F(ClientObjects, EngineCopiesShareTheHandle) {
  jov_object* handle = nullptr;
  {
    // Options reach the library as one JSON text with the keys in sorted order: "a" comes before
    // "root_path" although it is given second, and its quote is escaped.
    auto first = std::make_unique<engine::Engine>(Options{{"root_path", "/r"}, {"a", "\""}});
    EXPECT_EQ(recorder().options, R"({"a":"\"","root_path":"/r"})");
    // The bare pointer holds no reference. It serves only to look up the count once both engine
    // objects are gone.
    handle = first->ptr_;
    engine::Engine copy(*first);
    EXPECT_EQ(copy.options, first->options);
    EXPECT_EQ(references(handle), 2);
    // From here the copy is the sole owner, so the calls below also show that it does not depend
    // on the object it was copied from.
    first.reset();
    EXPECT_EQ(references(handle), 1);
    recorder().text_answer = "english,german";
    EXPECT_EQ(copy.languages(), "english,german");
    EXPECT_EQ(copy.info(), "english,german");
    EXPECT_TRUE(copy.release_domain("dates"));
    EXPECT_EQ(recorder().argument, "dates");
    EXPECT_TRUE(copy.purge(nlohmann::json("{\"x\": 1}")));
    EXPECT_EQ(recorder().argument, "{\"x\": 1}");  // a JSON string goes as its text
    // An object, unlike the string above, is passed serialised: compact, with its keys sorted, so
    // b before a in the input becomes a before b.
    EXPECT_TRUE(copy.purge(nlohmann::json::parse(R"({"b": 2, "a": [1]})")));
    EXPECT_EQ(recorder().argument, R"({"a":[1],"b":2})");
  }
  EXPECT_EQ(references(handle), 0);
}

// The recorder's fail names the export that is to fail, and fail_type picks the exception class: 4
// gives std::logic_error here and 3 gives std::runtime_error in the next test.
TEST_F(ClientObjects, FailuresRaiseTheRecordsException) {
  recorder().fail = "get_engine";
  recorder().fail_message = "root folder missing";
  EXPECT_THROW(engine::Engine({}), common::Exception);

  // Without this the engine needed for the next case would fail as well.
  recorder().fail.clear();
  engine::Engine eng({});
  recorder().fail = "get_analyzer";
  recorder().fail_message = "Language has not been set.";
  try {
    analyzer::Analyzer ana(eng, {});
    ADD_FAILURE();
  } catch (const common::Exception& e) {
    EXPECT_STREQ(e.what(), "Language has not been set.");
  }
  // A destructor does not run for an object whose constructor threw, so the constructor itself
  // must leave no engine reference behind. The one left belongs to eng.
  EXPECT_EQ(references(eng.ptr_), 1);

  recorder().fail = "engine_languages";
  recorder().fail_type = 4;
  EXPECT_THROW(eng.languages(), std::logic_error);
}

TEST_F(ClientObjects, FailingAnalysisGivesBackEveryReference) {
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {{"language", "english"}});
  EXPECT_EQ(recorder().options, R"({"language":"english"})");
  // One reference is held by eng and one by the analyzer. The same two must remain after the
  // failed analysis.
  EXPECT_EQ(references(eng.ptr_), 2);
  recorder().fail = "analyze_document";
  recorder().fail_type = 3;
  recorder().fail_message = "plugin failed";
  EXPECT_THROW(ana("text", {}), std::runtime_error);
  EXPECT_EQ(references(eng.ptr_), 2);
  EXPECT_EQ(references(ana.ptr_), 1);
  // The null result was announced and released nothing of its own.
  bool announced_null = false;
  // The whole log is searched, since the position of the announcement among the other calls does
  // not matter.
  for (const Call& c : recorder().calls) announced_null |= c == Call{"construct", nullptr};
  EXPECT_TRUE(announced_null);
}

TEST_F(ClientObjects, ResultsHoldTheirAnalyzerAndEngine) {
  recorder().result_json = kOneConcept;
  jov_object* engine_handle = nullptr;
  jov_object* analyzer_handle = nullptr;
  // Declared outside the block so that the result outlives both the engine and the analyzer
  // object.
  std::unique_ptr<analyzer::Results> kept;
  {
    engine::Engine eng({});
    analyzer::Analyzer ana(eng, {{"language", "english"}});
    engine_handle = eng.ptr_;
    analyzer_handle = ana.ptr_;
    kept = std::make_unique<analyzer::Results>(ana("John", {{"id", "7"}}));
    EXPECT_EQ(recorder().argument, "John");
    EXPECT_EQ(recorder().options, R"({"id":"7"})");
  }
  EXPECT_EQ(references(engine_handle), 1);  // through the result alone
  EXPECT_EQ(references(analyzer_handle), 1);
  EXPECT_EQ(kept->to_json(), kOneConcept);
  EXPECT_EQ(count_concepts(*kept), 1u);
  // This must follow the count above, which triggers the parse. No language_answer was set, so
  // "english" can come only from the document.
  EXPECT_EQ(kept->language(), "english");  // taken from the parse
  kept.reset();
  EXPECT_EQ(references(engine_handle), 0);
  EXPECT_EQ(references(analyzer_handle), 0);
}

TEST_F(ClientObjects, CopiesAndMovesShareHandlesButNotTheTree) {
  recorder().result_json = kOneConcept;
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {{"language", "english"}});
  analyzer::Results first = ana("John");
  const auto& tree = first.annotations();
  // Stops the test here if the parse stored no tree, as the checks that follow compare against it.
  ASSERT_NE(first.collection, nullptr);
  EXPECT_EQ(&first.parse_results(true), &tree);  // the cache
  analyzer::Results copy(first);
  analyzer::Results moved(std::move(first));
  EXPECT_EQ(copy.collection, nullptr);
  EXPECT_EQ(moved.collection, nullptr);
  EXPECT_NE(first.collection, nullptr);  // a move leaves the source as it was
  // One each for first, copy and moved: a move takes a reference of its own and does not empty its
  // source.
  EXPECT_EQ(references(first.ptr_), 3);
  EXPECT_EQ(references(eng.ptr_), 5);  // the analyzer and three results

  // A forced parse reads the document again into a new tree.
  recorder().result_json = kTwoConcepts;
  // The document has already changed, but the cached tree still answers, so the count stays 1
  // until the forced parse.
  EXPECT_EQ(count_concepts(first), 1u);
  first.parse_results(false);
  EXPECT_EQ(count_concepts(first), 2u);

  // Assigning an empty result gives back the reference that copy held, taking the count from 3 to
  // 2. Reading the empty result yields an empty text and does not throw.
  copy = analyzer::Results();
  EXPECT_FALSE(copy.valid());
  EXPECT_EQ(copy.to_json(), "");
  EXPECT_EQ(references(first.ptr_), 2);
}

TEST_F(ClientObjects, AMalformedDocumentKeepsNoTree) {
  // This is valid JSON but an array, so it passes the JSON parser and fails only when the document
  // structure is read.
  recorder().result_json = "[]";
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  analyzer::Results r = ana("x");
  try {
    r.annotations();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid nvk/json format,Invalid document object, missing 'sentence' section.");
  }
  // The tree is stored only by a successful parse, so a failed one leaves no partial tree to be
  // taken for a cached result.
  EXPECT_EQ(r.collection, nullptr);
}

TEST_F(ClientObjects, ResultMembersReachTheirExports) {
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  analyzer::Results r = ana("x");
  recorder().text_answer = "{}";
  EXPECT_EQ(r.metadata(), "{}");
  EXPECT_EQ(r.internal_annotations(), "{}");
  recorder().text_answer = "doc-1";
  EXPECT_EQ(r.id(), "doc-1");
  recorder().text_answer = "doc-2";
  EXPECT_EQ(r.id(), "doc-1");  // cached once not empty

  // An empty language is asked for again.
  recorder().calls.clear();
  EXPECT_EQ(r.language(), "");
  EXPECT_EQ(r.language(), "");
  recorder().language_answer = "german";
  EXPECT_EQ(r.language(), "german");
  EXPECT_EQ(r.language(), "german");
  // Four reads cost three library calls: two that returned an empty text and one that returned
  // "german", which the last read takes from the cache.
  EXPECT_EQ(recorder().calls.size(), 3u);

  EXPECT_EQ(r.get_concept(1, 4, "Person", true), r.ptr_);
  // The last argument of get_concept shows up as the "u" suffix; with false, as in the next two
  // calls, the suffix is absent.
  EXPECT_EQ(recorder().argument, "1,4,Person,u");
  EXPECT_EQ(r.add_concept(0, 2, "X", false), r.ptr_);
  EXPECT_EQ(recorder().argument, "0,2,X");
  r.remove_pos(0, 9, "N", false);
  EXPECT_EQ(recorder().argument, "0,9,N");
  EXPECT_EQ(r.get_byte_offset(3), 6u);
  recorder().fail = "get_byte_offset";
  EXPECT_EQ(r.get_byte_offset(3), 0xFFFFFFFFu);  // not raised
  // The same kind of failure is raised here, so callers of get_byte_offset must test for
  // 0xFFFFFFFF while callers of add_concept must catch.
  recorder().fail = "add_concept";
  EXPECT_THROW(r.add_concept(0, 2, "X", false), common::Exception);
}

TEST_F(ClientObjects, AnalyzerOnAResultAnalysesInPlace) {
  recorder().result_json = kOneConcept;
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  analyzer::Results r = ana("x");
  r.annotations();
  // Cleared after the parse so that index 3 below counts from the analyzer call alone: entries 0
  // to 2 are the copy's references.
  recorder().calls.clear();
  analyzer::Results again = ana(r);
  // The copy taken by the call adds its three references, then the document is analysed.
  EXPECT_EQ(recorder().calls[3], (Call{"analyze_result", ana.ptr_}));
  EXPECT_EQ(again.ptr_, r.ptr_);
  EXPECT_NE(r.collection, nullptr);  // the caller's tree is kept
  EXPECT_EQ(again.collection, nullptr);
  EXPECT_EQ(ana.process("x", {}), kOneConcept);
}

TEST_F(ClientObjects, FileNamesUpTo500Bytes) {
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  domain::Domain dom(eng, "dates", {});
  recorder().filename = std::string(500, 'f');
  EXPECT_EQ(ana.filename(), recorder().filename);
  EXPECT_EQ(dom.filename(), recorder().filename);
  recorder().filename = "/d/english.language";
  EXPECT_EQ(ana.filename(), "/d/english.language");
  // One byte over the limit raises an error instead of returning a shortened name, which could
  // point to a different file.
  recorder().filename = std::string(501, 'f');
  try {
    ana.filename();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "analyzer filename to big.");
  }
  try {
    dom.filename();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "domain filename to big.");
  }
}

TEST_F(ClientObjects, EnginePropertyCutAt512Bytes) {
  engine::Engine eng({});
  // A property of 600 bytes comes back as 512 from get_engine_property, without an error, but
  // whole from get_full_engine_property. Length 0 raises, just as an unknown key does.
  const struct {
    size_t length;
    size_t returned;
  } cases[] = {{0, 0}, {5, 5}, {512, 512}, {600, 512}};
  for (const auto& c : cases) {
    recorder().properties["durpak"] = std::string(c.length, 'p');
    if (c.length == 0) {
      EXPECT_THROW(engine::get_engine_property(&eng, "durpak"), common::Exception);
      continue;
    }
    EXPECT_EQ(engine::get_engine_property(&eng, "durpak"), std::string(c.returned, 'p'));
    EXPECT_EQ(engine::get_full_engine_property(eng, "durpak"), std::string(c.length, 'p'));
  }
  try {
    engine::get_engine_property(&eng, "nothing");
    ADD_FAILURE();
  } catch (const common::Exception& e) {
    EXPECT_STREQ(e.what(), "Unkown attribute. [nothing]");
  }
}

TEST_F(ClientObjects, DomainsTakeTheirNameAndClearTheParse) {
  recorder().result_json = kOneConcept;
  recorder().domain_json = kTwoConcepts;
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  // The library receives the "name" option as the caller wrote it, while dom.options records the
  // name given as the argument, so "other" becomes "dates" there.
  domain::Domain dom(eng, "dates", {{"name", "other"}, {"x", "1"}});
  EXPECT_EQ(recorder().argument, "dates");
  EXPECT_EQ(recorder().options, R"({"name":"other","x":"1"})");
  EXPECT_EQ(dom.options, (Options{{"name", "dates"}, {"x", "1"}}));
  // Held by eng, the analyzer and the domain.
  EXPECT_EQ(references(eng.ptr_), 3);

  analyzer::Results r = ana("x");
  EXPECT_EQ(count_concepts(r), 1u);
  // The call works on a copy that shares the handle. The document changes for both objects, but
  // only the copy starts without a tree, so r still counts 1.
  analyzer::Results after = dom(r);
  EXPECT_EQ(after.ptr_, r.ptr_);
  EXPECT_EQ(count_concepts(after), 2u);  // parses afresh
  EXPECT_EQ(count_concepts(r), 1u);      // the caller's old tree stays

  // The wrapper takes the caller's own result and clears its tree, so the next count parses the
  // changed document and gives 2.
  EXPECT_EQ(domain::wrapper_jov_api_domain_process(&dom, &r), r.ptr_);
  EXPECT_EQ(r.collection, nullptr);
  EXPECT_EQ(count_concepts(r), 2u);

  // The call on a text is the default: an empty result, no library call but the announcement.
  recorder().calls.clear();
  // The overload for a text is called through the interface, as code that holds only a
  // CallableInterface would do.
  const common::CallableInterface& step = dom;
  analyzer::Results none = step("text", {});
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(recorder().calls, (std::vector<Call>{{"construct", nullptr}}));

  recorder().text_answer = R"({"run":["dates"]})";
  EXPECT_STREQ(dom.info(), R"({"run":["dates"]})");
}

TEST_F(ClientObjects, DomainConceptsRetryWithTheSizeAskedFor) {
  recorder().concepts = {"a", "bc"};
  std::vector<std::string> names{"kept"};
  domain::get_domain_concepts("dates", names);
  // Names are appended, so what the caller's vector already held stays in front.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a", "bc"}));

  // Each name takes 10 bytes plus one for its separator, and 300 times 11 is 3300.
  recorder().concepts.assign(300, std::string(10, 'c'));  // 3300 bytes: needs the retry
  names.clear();
  recorder().calls.clear();
  domain::get_domain_concepts("dates", names);
  EXPECT_EQ(names.size(), 300u);
  // The first call finds the buffer too small and the second uses the size reported by it.
  EXPECT_EQ(recorder().calls.size(), 2u);

  recorder().concepts.clear();
  names.clear();
  // An empty list must add nothing, not a single empty name.
  domain::get_domain_concepts("dates", names);
  EXPECT_TRUE(names.empty());

  // This refusal is reported by the client with its own message, in contrast to the failing export
  // below, which raises the library's exception.
  recorder().concept_list_refuses = true;
  try {
    domain::get_domain_concepts("dates", names);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot allocate buffer for domain groups");
  }
  recorder().concept_list_refuses = false;
  recorder().fail = "get_domain_concept_list";
  recorder().fail_message = "Could not find Domain file";
  EXPECT_THROW(domain::get_domain_concepts("none", names), common::Exception);
}

TEST_F(ClientObjects, CompileDomainReturnsTheLibrarysText) {
  recorder().compile_result = R"({"return":true})";
  EXPECT_STREQ(domain::compile_domain({{"input", "src"}}), R"({"return":true})");
  EXPECT_EQ(recorder().options, R"({"input":"src"})");
  recorder().fail = "compile_domain";
  EXPECT_THROW(domain::compile_domain({}), common::Exception);
}

TEST_F(ClientObjects, FiltersFromTextOrNames) {
  recorder().result_json = kOneConcept;
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  filter::Filter by_text("Person,Date");
  EXPECT_EQ(recorder().argument, "Person,Date");
  // The names are joined in sorted order, so Person, City is passed as "City,Person".
  filter::Filter by_names(filter::FilterCollection{"Person", "City"});
  EXPECT_EQ(recorder().argument, "City,Person");
  analyzer::Results r = ana("x");
  r.annotations();
  EXPECT_EQ(by_text(r).ptr_, r.ptr_);
  EXPECT_NE(r.collection, nullptr);  // the call cleared its own copy
  recorder().text_answer = "City,Person";
  EXPECT_EQ(by_names.info(), "City,Person");
}

TEST_F(ClientObjects, LanguageIdentification) {
  engine::Engine eng({});
  language_identifier::LanguageIdentifier lid(eng, {{"min", "3"}});
  EXPECT_EQ(recorder().options, R"({"min":"3"})");
  EXPECT_EQ(lid.options, (Options{{"min", "3"}}));
  recorder().lid_language = "english";
  EXPECT_EQ(lid.language_identification("some text"), "english");
  // A name of 150 bytes is cut to 100 without an error, unlike the file names above, which raise
  // when they are too long.
  recorder().lid_language = std::string(150, 'l');
  EXPECT_EQ(lid.language_identification("x"), std::string(100, 'l'));

  recorder().text_answer = R"([{"language":"english"}])";
  EXPECT_EQ(lid.language_identification_section("abc"), R"([{"language":"english"}])");
  EXPECT_EQ(recorder().argument, "abc");
  // The section handle is released at once, also when reading its text fails.
  recorder().fail = "language_identification_section_json";
  EXPECT_THROW(lid.language_identification_section("abc"), common::Exception);
  recorder().fail = "language_identification_section";
  EXPECT_THROW(lid.language_identification_section("abc"), common::Exception);
}

TEST_F(ClientObjects, ACopyFetchesTheLanguageAgain) {
  engine::Engine eng({});
  analyzer::Analyzer ana(eng, {});
  analyzer::Results r = ana("x");
  recorder().language_answer = "english";
  EXPECT_EQ(r.language(), "english");
  // The copy shares the document but not the cached language, so it asks the library and gets the
  // newer answer while r keeps "english".
  analyzer::Results copy(r);
  recorder().language_answer = "german";
  EXPECT_EQ(r.language(), "english");
  EXPECT_EQ(copy.language(), "german");
  EXPECT_EQ(analyzer::wrapper_jov_api_get_byte_offset(copy, 2), 4u);
}

TEST_F(ClientObjects, DomainInfoWithoutHandleCallsNothing) {
  engine::Engine eng({});
  recorder().fail = "load_domain";
  recorder().fail_type = 0;  // a null handle without an error
  // The constructor accepts a null handle when no error is set, so a Domain object can exist
  // without one and its members must cope with that.
  domain::Domain dom(eng, "d", {});
  // Drops the calls made during construction, so that the empty log below speaks for info() alone.
  recorder().calls.clear();
  EXPECT_EQ(dom.info(), nullptr);
  EXPECT_TRUE(recorder().calls.empty());
}

TEST(Split, ItemsBetweenSeparators) {
  // When empty items are kept, a trailing separator yields a last empty item, so "a,,b," gives
  // four items, and an empty text gives one empty item instead of none.
  const struct {
    const char* text;
    bool skip_empty;
    std::vector<std::string> items;
  } cases[] = {
      {"a,,b,", true, {"a", "b"}},
      {"a,,b,", false, {"a", "", "b", ""}},
      {"", true, {}},
      {"", false, {""}},
      {"abc", true, {"abc"}},
  };
  for (const auto& c : cases) {
    // A fresh vector for each case keeps the items of one case out of the next comparison.
    std::vector<std::string> items;
    common::split(c.text, ',', items, c.skip_empty);
    EXPECT_EQ(items, c.items) << c.text;
  }
}

}  // namespace
}  // namespace qel
