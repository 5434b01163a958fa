// The exported domain and filter functions: a domain compiled into a temporary data folder and
// run over results of a small language, the two concept-list protocols over hand-made domain
// files, and filters over a hand-built document.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/buffers.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/engine/domain/runtime_domain.h"
#include "testing/test_files.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test_support::write_file;

// A data folder with a small language and the domain "people" compiled into it, built once.
class DomainFunctions : public ::testing::Test {
 protected:
  // The build goes through the exported compile function, so the suite depends on it: if it fails,
  // no test here has a domain to load.
  static void SetUpTestSuite() {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "domain_functions";
    fs::remove_all(root_);
    write_file(root_ / "data" / "tiny.language",
               R"({"morph_chain": [], "tokenizer_locale": "en"})");
    write_file(root_ / "rules" / "people.nvk",
               "lexicon:{ Alice, Bob } = Person;\n"
               "rule:{ Person <'and'> Person } = Couple;\n");
    // Resolved before dom_ is formed, because dom_ is later compared as text with the file name
    // and the run order that the loaded domain reports.
    root_ = fs::canonical(root_);
    dom_ = (root_ / "data" / "people.dom").string();
    // "domains" names the folder of rule files, and the output goes into the folder that options_
    // gives as "durpak". That is why the tests can load the domain simply as "people".
    const std::string build =
        json{{"domains", (root_ / "rules").string()}, {"output_file", dom_}}.dump();
    jov_exception error;
    const char* result = jov_api_compile_domain(build.data(), build.size(), &error);
    // Two checks are needed: a null result means that the call failed and filled the error record,
    // while a text that did come back must also report true under "return".
    ASSERT_NE(result, nullptr) << error.what_;
    ASSERT_EQ(json::parse(result)["return"], true) << result;
    options_ = json{{"root_path", root_.string()}, {"durpak", (root_ / "data").string()}}.dump();
  }

  // Handles are released in the order they were made, so the engine goes before the domains loaded
  // from it. This works because a domain handle stays usable without its engine handle, as
  // OutlivesItsEngineHandle checks.
  void TearDown() override {
    for (jov_object* handle : handles_) jov_api_dec_ref(handle, nullptr);
  }
  // Takes over one reference, to be given back in TearDown. A null handle is passed through
  // without being stored, so the caller can still test for it. Do not keep a handle that the test
  // releases itself, nor the same reference twice.
  jov_object* keep(jov_object* handle) {
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  jov_object* engine() {
    jov_exception error;
    jov_object* made = keep(jov_api_get_engine(options_.c_str(), options_.size(), &error));
    EXPECT_NE(made, nullptr) << error.what_;
    return made;
  }
  jov_object* domain(jov_object* engine, const char* name, const char* options = "{}") {
    jov_exception error;
    jov_object* made = keep(jov_api_load_domain(engine, name, options, 0, &error));
    EXPECT_NE(made, nullptr) << error.what_;
    return made;
  }
  jov_object* analyse(jov_object* engine, const std::string& text) {
    jov_exception error;
    // The length 0 goes with a null-terminated option text: the language named in it is still
    // found, although no length is given.
    jov_object* tiny = keep(jov_api_get_analyzer(engine, R"({"language":"tiny"})", 0, &error));
    EXPECT_NE(tiny, nullptr) << error.what_;
    // May return null when the analysis fails; the caller has to check before using the result.
    return keep(jov_api_analyze_document(tiny, text.data(), text.size(), "{}", 2, &error));
  }

  static fs::path root_;
  static std::string dom_;
  static std::string options_;
  std::vector<jov_object*> handles_;
};

fs::path DomainFunctions::root_;
std::string DomainFunctions::dom_;
std::string DomainFunctions::options_;

TEST_F(DomainFunctions, LoadsByNameOrFileAndDescribesItself) {
  jov_object* made = engine();
  // The bare name is looked up in the data folder, the second form is the full path. Both must
  // lead to the same file.
  for (const std::string& name : {std::string("people"), dom_}) {
    jov_object* people = domain(made, name.c_str());
    ASSERT_NE(people, nullptr) << name;
    EXPECT_EQ(Object::from_handle(people)->ref_count(), 1);
    // The cast to a reference throws std::bad_cast if the handle belongs to another class, so a
    // wrong handle fails the test instead of being misread.
    EXPECT_EQ(get_domain(people), dynamic_cast<Domain&>(*Object::from_handle(people)).domain.get());

    jov_exception error;
    const json info = json::parse(jov_api_domain_info(people, &error));
    EXPECT_EQ(error.type, 0) << error.what_;
    EXPECT_EQ(info["dom"]["run_order"], json::array({dom_})) << info;

    // One byte more than the name, for the terminator. The '?' filling makes it visible whether a
    // refused call wrote anything.
    std::vector<char> buffer(dom_.size() + 1, '?');
    // One character too few: the call must return false, put the full length into len and leave
    // the buffer alone.
    size_t len = dom_.size() - 1;
    EXPECT_FALSE(jov_api_domain_filename(people, buffer.data(), len, &error));
    EXPECT_EQ(len, dom_.size());
    EXPECT_EQ(buffer[0], '?');
    // len now holds exactly the name's length and that is enough, yet the text comes back
    // terminated. So len does not count the terminator, and a caller must provide len + 1 bytes.
    EXPECT_TRUE(jov_api_domain_filename(people, buffer.data(), len, &error));
    EXPECT_EQ(len, dom_.size());
    EXPECT_STREQ(buffer.data(), dom_.c_str());
  }
}

TEST_F(DomainFunctions, OutlivesItsEngineHandle) {
  jov_exception error;
  // These handles do not go through keep(), since the test releases both itself and TearDown would
  // release them again.
  jov_object* made = jov_api_get_engine(options_.c_str(), options_.size(), &error);
  ASSERT_NE(made, nullptr) << error.what_;
  jov_object* people = jov_api_load_domain(made, "people", "{}", 0, &error);
  // Released before the assertion on the domain, so the engine handle is given back even when the
  // load has failed.
  jov_api_dec_ref(made, nullptr);
  ASSERT_NE(people, nullptr) << error.what_;
  EXPECT_NE(std::string(jov_api_domain_info(people, &error)), "");
  jov_api_dec_ref(people, nullptr);
}

TEST_F(DomainFunctions, LoadFailuresNameTheDomain) {
  jov_object* made = engine();
  jov_exception missing;
  EXPECT_EQ(jov_api_load_domain(made, "nowhere", "{}", 0, &missing), nullptr);
  EXPECT_EQ(missing.type, 1);
  // The message carries the name as it was asked for, without folder or extension.
  EXPECT_STREQ(missing.what_, "Domain file not found. nowhere");

  jov_exception no_engine;
  EXPECT_EQ(jov_api_load_domain(nullptr, "people", "{}", 0, &no_engine), nullptr);
  EXPECT_STREQ(no_engine.what_, "Engine has not been initialized.");

  jov_exception no_name;
  EXPECT_EQ(jov_api_load_domain(made, nullptr, "{}", 0, &no_name), nullptr);
  // A null name is reported as type 4, whereas a missing file or a null engine gives type 1 with a
  // message of its own.
  EXPECT_EQ(no_name.type, 4);

  // A handle of another class is refused, not read as a domain.
  jov_exception wrong;
  // On failure this function returns a text and not null, so a caller has to look at the error
  // record to notice it.
  EXPECT_STREQ(jov_api_domain_info(made, &wrong), "");
  EXPECT_EQ(wrong.type, 1);
  EXPECT_STREQ(wrong.what_, "Domain handle expected.");
}

TEST_F(DomainFunctions, ProcessReturnsTheResultGiven) {
  jov_object* made = engine();
  jov_object* people = domain(made, "people");
  jov_object* result = analyse(made, "Alice and Bob met.");
  ASSERT_NE(result, nullptr);
  jov_exception error;
  size_t len = 0;
  // Printing fills json_buffer. Without this step the buffer might be empty anyway, and the later
  // check that the run clears it would show nothing.
  ASSERT_NE(jov_api_get_result_json_buffer(result, &len, &error), nullptr);
  auto& document = *dynamic_cast<Blackboard&>(*Object::from_handle(result)).blackboard;
  EXPECT_FALSE(document.json_buffer.empty());

  // The handle given in comes back with its count still at one. It is the caller's own reference
  // and no new one, so it must not be released a second time.
  EXPECT_EQ(jov_api_domain_process(people, result, &error), result);
  EXPECT_EQ(error.type, 0) << error.what_;
  EXPECT_EQ(Object::from_handle(result)->ref_count(), 1);
  // The printed document is stale after a run and is printed afresh on request.
  EXPECT_TRUE(document.json_buffer.empty());
  EXPECT_NE(jov_api_get_result_json_buffer(result, &len, &error), nullptr);
  // A second run of the same domain only marks its output.
  EXPECT_EQ(jov_api_domain_process(people, result, &error), result);
  EXPECT_EQ(error.type, 0) << error.what_;

  jov_exception no_domain;
  EXPECT_EQ(jov_api_domain_process(nullptr, result, &no_domain), nullptr);
  EXPECT_EQ(no_domain.type, 1);
  EXPECT_STREQ(no_domain.what_, "Result Object has not been initialized.");

  jov_exception no_result;
  EXPECT_EQ(jov_api_domain_process(people, nullptr, &no_result), nullptr);
  EXPECT_EQ(no_result.type, 1);
  EXPECT_STREQ(no_result.what_, "Result Object has not been initialized.");
}

// Domain files whose ".dom_info" names the concepts; the ".dom" file only has to exist.
class ConceptLists : public ::testing::Test {
 protected:
  // Writes the pair of files and returns the path of the ".dom" file, which is what the exported
  // functions are given.
  static std::string domain(const std::string& name, const json& concepts) {
    const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "concept_lists";
    write_file(folder / (name + ".dom"), "");
    write_file(folder / (name + ".dom_info"), json{{"concepts", concepts}}.dump());
    return (folder / (name + ".dom")).string();
  }

  // The outcome of one call: size is the value the function left in its size argument, and text is
  // filled only when the call succeeded.
  struct Call {
    bool ok;
    int size;
    std::string text;
  };
  using Function = bool (*)(const char*, char*, int*, jov_exception*);
  // The buffer has 64 bytes whatever size is claimed, so small, zero and negative sizes can be
  // tried freely, but no test may pass more than 64.
  static Call call(Function function, const std::string& domain, int size) {
    std::vector<char> buffer(64, '?');
    jov_exception error;
    // Members in a braced list are initialized from left to right, so size is read after the
    // function has changed it. Building the Call in another order could record the old value.
    Call made{function(domain.c_str(), buffer.data(), &size, &error), size, ""};
    // A buffer that is too small is a normal answer and no error: the function returns false and
    // the record stays at type 0.
    EXPECT_EQ(error.type, 0) << error.what_;
    if (made.ok) made.text.assign(buffer.data());
    else EXPECT_EQ(buffer[0], '?');  // untouched
    return made;
  }
};

TEST_F(ConceptLists, SizeProtocols) {
  // The names are given unsorted on purpose; both forms return them sorted.
  const std::string two = domain("two", json::array({"bc", "a"}));
  // size_out has two meanings: after a refusal it is the size to retry with, after a success the
  // length of the text without its terminator. For "a" and "bc" the list form counts each name
  // plus one, 2 + 3 = 5, and wants more than that, so 5 is refused with 6. The JSON form counts 2
  // + (1 + 3) + (2 + 3) = 11 and asks for 12.
  struct Case {
    Function function;
    int size;
    bool ok;
    int size_out;
    const char* text;
  } cases[] = {
      {jov_api_get_domain_concept_list, 5, false, 6, ""},
      {jov_api_get_domain_concept_list, 6, true, 4, "a,bc"},
      {jov_api_get_domain_concept_list, 0, false, 6, ""},
      {jov_api_get_domain_concept_list, -3, false, 6, ""},
      {jov_api_get_domain_concepts, 11, false, 12, ""},
      {jov_api_get_domain_concepts, 12, true, 10, R"(["a","bc"])"},
  };
  for (const Case& c : cases) {
    const Call made = call(c.function, two, c.size);
    EXPECT_EQ(made.ok, c.ok) << c.size;
    EXPECT_EQ(made.size, c.size_out) << c.size;
    EXPECT_EQ(made.text, c.text) << c.size;
  }
  // A caller that retries with the size handed back succeeds.
  const Call first = call(jov_api_get_domain_concepts, two, 1);
  // The first call claims one byte and gets 12 back, which is just enough for the ten characters
  // of the JSON text.
  EXPECT_TRUE(call(jov_api_get_domain_concepts, two, first.size).ok);
}

TEST_F(ConceptLists, DomainWithoutConcepts) {
  // No ".dom_info" names, and an empty file has no capture names either.
  const std::string none = domain("none", json::array());
  // Even without names there must be room for the terminator: one byte for the list form, and
  // three for the two brackets of the JSON form.
  struct Case {
    Function function;
    int size;
    bool ok;
    int size_out;
    const char* text;
  } cases[] = {
      {jov_api_get_domain_concept_list, 0, false, 1, ""},
      {jov_api_get_domain_concept_list, 1, true, 0, ""},
      {jov_api_get_domain_concepts, 2, false, 3, ""},
      {jov_api_get_domain_concepts, 3, true, 2, "[]"},
  };
  for (const Case& c : cases) {
    const Call made = call(c.function, none, c.size);
    EXPECT_EQ(made.ok, c.ok) << c.size;
    EXPECT_EQ(made.size, c.size_out) << c.size;
    EXPECT_EQ(made.text, c.text) << c.size;
  }
}

TEST_F(ConceptLists, JsonFormEscapesQuotesAndBackslashes) {
  const std::string odd = domain("odd", json::array({"say \"hi\"", "back\\slash", "plain"}));
  // Escaped: need is 2 + (11 + 3) + (10 + 3) + (5 + 3) = 37 (34 unescaped).
  const Call small = call(jov_api_get_domain_concepts, odd, 37);
  EXPECT_FALSE(small.ok);
  // The size must exceed the need of 37, so 37 itself is refused and 38 handed back.
  EXPECT_EQ(small.size, 38);
  const Call made = call(jov_api_get_domain_concepts, odd, 38);
  ASSERT_TRUE(made.ok);
  // One less than the need, which counts a comma after each name, while the text has none after
  // the last.
  EXPECT_EQ(made.size, 36);
  EXPECT_EQ(json::parse(made.text), json::array({"back\\slash", "plain", "say \"hi\""}));
  // The comma form stays as it is.
  const Call list = call(jov_api_get_domain_concept_list, odd, 64);
  EXPECT_EQ(list.text, "back\\slash,plain,say \"hi\"");
}

TEST_F(ConceptLists, CompiledDomainGivesItsCaptureNames) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "concept_lists" / "compiled";
  // A folder of its own, emptied first, since the build is given the whole folder and the other
  // tests put their files one level up.
  fs::remove_all(folder);
  write_file(folder / "people.nvk", "lexicon:{ Alice } = Person;\nrule:{ Person } = Single;\n");
  const std::string dom = (folder / "people.dom").string();
  const std::string build = json{{"domains", folder.string()}, {"output_file", dom}}.dump();
  jov_exception error;
  ASSERT_NE(jov_api_compile_domain(build.data(), build.size(), &error), nullptr) << error.what_;
  // Person comes from a lexicon and Single from a rule, so both kinds of definition are listed.
  // The test itself writes no concept names for this domain.
  EXPECT_EQ(call(jov_api_get_domain_concept_list, dom, 64).text, "Person,Single");
  EXPECT_EQ(call(jov_api_get_domain_concepts, dom, 64).text, R"(["Person","Single"])");
}

TEST_F(ConceptLists, FailuresAndNullLength) {
  char buffer[16];
  jov_exception untouched;
  // Set to a known value, because these calls must return false without touching the record.
  untouched.type = 0;
  EXPECT_FALSE(jov_api_get_domain_concept_list("x", buffer, nullptr, &untouched));
  EXPECT_FALSE(jov_api_get_domain_concepts("x", buffer, nullptr, &untouched));
  EXPECT_EQ(untouched.type, 0);

  // A name found nowhere fails while it is resolved, naming the file it looked for.
  const std::string missing = (fs::path(NORVIK_TEST_TMP_DIR) / "concept_lists" / "gone").string();
  // The given name has no extension, and the message shows it with ".dom" added.
  for (Function function : {jov_api_get_domain_concept_list, jov_api_get_domain_concepts}) {
    int size = 16;
    jov_exception error;
    EXPECT_FALSE(function(missing.c_str(), buffer, &size, &error));
    EXPECT_EQ(error.type, 1);
    EXPECT_EQ(std::string(error.what_), "Domain file not found. " + missing + ".dom");
    // The size is unchanged after an error. Together with the record this separates the two kinds
    // of false: type 0 with a new size means retry, any other type means the call failed.
    EXPECT_EQ(size, 16);
  }
  int size = 16;
  jov_exception null_name;
  EXPECT_FALSE(jov_api_get_domain_concepts(nullptr, buffer, &size, &null_name));
  EXPECT_EQ(null_name.type, 4);
}

// A hand-built document behind a result handle that does not own it.
struct Result {
  explicit Result(const std::vector<std::string>& sentences) : doc(sentences) {
    // The handle's first reference belongs to this struct and is given back in the destructor.
    handle = new Blackboard();
    // The deleter does nothing because the document is a member of doc. An ordinary shared_ptr
    // would delete memory that doc still owns.
    handle->blackboard = std::shared_ptr<norvik::Blackboard>(&doc.bb, [](norvik::Blackboard*) {});
  }
  // The destructor body runs before the members are destroyed, so the handle is released while the
  // document it points to still exists.
  ~Result() { jov_api_dec_ref(handle->handle(), nullptr); }
  // A copy would release the same handle twice and point to the document of the original.
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  jov_object* h() { return handle->handle(); }

  norvik::testing::TestDocument doc;
  Blackboard* handle;
};

TEST(Filters, KeepOnlyTheNamedConceptsInThePrintedResult) {
  Result r({"alpha beta gamma"});
  jov_exception error;
  // Offsets count from zero with an exclusive end: 0 to 5 covers "alpha", and 6 to 10 below covers
  // "beta".
  ASSERT_NE(jov_api_add_concept(r.h(), 0, 5, "Shiny", false, &error), nullptr) << error.what_;
  ASSERT_NE(jov_api_add_concept(r.h(), 6, 10, "Dull", false, &error), nullptr) << error.what_;
  size_t len = 0;
  // Copied into a string, since the document is printed again after the filter has run.
  std::string printed = jov_api_get_result_json_buffer(r.h(), &len, &error);
  // Shows that Dull is printed beforehand, so its absence later is the work of the filter.
  EXPECT_NE(printed.find("Dull"), std::string::npos) << printed;

  const std::string description = "Shiny,Bright";
  jov_object* filter = jov_api_create_filter(description.data(), description.size(), &error);
  ASSERT_NE(filter, nullptr) << error.what_;
  EXPECT_EQ(Object::from_handle(filter)->ref_count(), 1);
  // The names come back sorted and joined with a bar: "Bright", "|" and "Shiny" make 6 + 1 + 5 =
  // 12 characters.
  EXPECT_STREQ(jov_api_filter_info(filter, &len, &error), "Bright|Shiny");
  EXPECT_EQ(len, 12u);

  EXPECT_EQ(jov_api_filter_process(filter, r.h(), &error), r.h());
  EXPECT_EQ(error.type, 0) << error.what_;
  printed = jov_api_get_result_json_buffer(r.h(), &len, &error);
  EXPECT_NE(printed.find("Shiny"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Dull"), std::string::npos) << printed;

  // A null filter changes nothing and still hands the result back.
  EXPECT_EQ(jov_api_filter_process(nullptr, r.h(), &error), r.h());
  EXPECT_EQ(error.type, 0);
  // There is no fixture here to collect handles, so the filter is released by hand.
  jov_api_dec_ref(filter, nullptr);
}

TEST(Filters, DescriptionIsReadByLengthAndInfoIsPerThread) {
  jov_exception error;
  // Only the first three characters count, which gives the names A and B; "trailing" must not be
  // read.
  jov_object* first = jov_api_create_filter("A,Btrailing", 3, &error);
  jov_object* second = jov_api_create_filter("C", 1, &error);
  ASSERT_NE(first, nullptr) << error.what_;
  ASSERT_NE(second, nullptr) << error.what_;
  size_t len = 0;
  const char* info = jov_api_filter_info(first, &len, &error);
  EXPECT_STREQ(info, "A|B");
  // Since both calls return the same address, the text of the first is gone by now. Callers must
  // copy it before asking again on the same thread.
  EXPECT_EQ(jov_api_filter_info(second, &len, &error), info);  // one buffer, overwritten
  EXPECT_EQ(filter_info_data, "C");

  jov_exception null_text;
  EXPECT_EQ(jov_api_create_filter(nullptr, 2, &null_text), nullptr);
  EXPECT_EQ(null_text.type, 4);
  jov_exception bad_pattern;
  // The names are compiled as a pattern, so an unclosed parenthesis makes the creation fail.
  EXPECT_EQ(jov_api_create_filter("(", 1, &bad_pattern), nullptr);
  EXPECT_NE(bad_pattern.type, 0);
  jov_exception wrong;
  // A null filter is an error here, although jov_api_filter_process accepts one and leaves the
  // result unchanged.
  EXPECT_EQ(jov_api_filter_info(nullptr, &len, &wrong), nullptr);
  EXPECT_EQ(wrong.type, 1);
  jov_api_dec_ref(first, nullptr);
  jov_api_dec_ref(second, nullptr);
}

}  // namespace
}  // namespace api
}  // namespace jov
