// The exported engine and analyzer functions over a small language in a temporary data
// folder: handles and their counts, the error records, the text protocols.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/blackboard.h"
#include "util/output.h"
#include "testing/test_files.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;

using test_support::write_file;

// SetUp builds a data folder and option text for each test, and handles passed to keep() are
// released in TearDown. The engine is not made in advance, so a test can also work without one or
// with other options.
class EngineFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the name of the running test, so clearing it does not disturb the files
    // of another test in this suite.
    root_ = fs::path(NORVIK_TEST_TMP_DIR) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    write_file(root_ / "data" / "tiny.language",
               R"({"morph_chain": [], "tokenizer_locale": "en"})");
    root_ = fs::canonical(root_);
    // "note" is 600 characters long so that it does not fit the 512-byte buffer in
    // EngineTextsAndProperty. Shortening it below that would remove the case of the cut-off value.
    nlohmann::json options = {{"root_path", root_.string()},
                              {"durpak", (root_ / "data").string()},
                              {"note", std::string(600, 'x')}};
    options_ = options.dump();
  }
  void TearDown() override {
    for (jov_object* handle : handles_) jov_api_dec_ref(handle, nullptr);
  }
  // Each kept handle is released once in TearDown, so a function that returns the handle it was
  // given must not have its result kept again.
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
  jov_object* analyzer(jov_object* engine, const char* options = R"({"language":"tiny"})") {
    jov_exception error;
    jov_object* made = keep(jov_api_get_analyzer(engine, options, 0, &error));
    EXPECT_NE(made, nullptr) << error.what_;
    return made;
  }

  fs::path root_;
  std::string options_;
  std::vector<jov_object*> handles_;
};

TEST_F(EngineFunctions, OptionTextsThatAreNotJsonGiveDefaults) {
  const std::string root = root_.string();
  const std::string data = (root_ / "data").string();
  // The option texts below name no folders, so the environment has to supply them. These settings
  // hold for the whole process and are removed after the loop, or engines made by later tests
  // would see them too.
  setenv("NORVIK_ROOT", root.c_str(), 1);
  setenv("NORVIK_DURPAK", data.c_str(), 1);
  std::ostringstream captured;
  output::set_error_stream(&captured);
  // The cast is needed because the elements of a braced list must all have one type, and a bare
  // nullptr is not a const char*.
  for (const char* options : {static_cast<const char*>(nullptr), "", "{bad"}) {
    jov_exception error;
    jov_object* made = keep(jov_api_get_engine(options, 0, &error));
    EXPECT_NE(made, nullptr) << error.what_;
    EXPECT_EQ(error.type, 0);
  }
  // Must happen before captured goes out of scope, as the output code would otherwise keep a
  // pointer to a dead stream.
  output::set_error_stream(nullptr);
  unsetenv("NORVIK_ROOT");
  unsetenv("NORVIK_DURPAK");
  // Exactly one line: the null and the empty text are accepted silently, and only the malformed
  // one is reported.
  EXPECT_EQ(captured.str(), "Invalid json stream:{bad\n");
}

TEST_F(EngineFunctions, NullHandlesAndMissingLanguage) {
  jov_exception error;
  EXPECT_EQ(jov_api_get_analyzer(nullptr, R"({"language":"tiny"})", 0, &error), nullptr);
  EXPECT_EQ(error.type, 1);
  EXPECT_STREQ(error.what_, "Engine has not been initialized.");

  jov_exception no_analyzer;
  EXPECT_EQ(jov_api_analyze_document(nullptr, "x", 1, "{}", 2, &no_analyzer), nullptr);
  EXPECT_EQ(no_analyzer.type, 1);
  EXPECT_STREQ(no_analyzer.what_, "Analyzer has not been initialized.");

  jov_object* made = engine();
  jov_exception unset;
  // The options are valid JSON but name no language, which is an error and not a reason to pick a
  // default.
  EXPECT_EQ(jov_api_get_analyzer(made, "{}", 2, &unset), nullptr);
  EXPECT_EQ(unset.type, 1);
  EXPECT_STREQ(unset.what_, "Language has not been set.");
  // The failed call must not hold on to the engine, so its count is back at the test's own
  // reference.
  EXPECT_EQ(static_cast<Object*>(Object::from_handle(made))->ref_count(), 1);
}

TEST_F(EngineFunctions, AnalyzeDocumentAndResult) {
  jov_object* tiny = analyzer(engine());
  const std::string text = "The cat sat. It ran.";
  jov_exception error;
  jov_object* result = keep(jov_api_analyze_document(tiny, text.data(), text.size(), "{}", 2, &error));
  ASSERT_NE(result, nullptr) << error.what_;
  auto& document = dynamic_cast<Blackboard&>(*Object::from_handle(result));
  EXPECT_EQ(document.blackboard->sentences.size(), 2u);
  EXPECT_EQ(Object::from_handle(result)->ref_count(), 1);

  // The same handle comes back with its count unchanged, so it is not a second reference to
  // release.
  EXPECT_EQ(jov_api_analyze_result(tiny, result, &error), result);
  EXPECT_EQ(Object::from_handle(result)->ref_count(), 1);

  // A failing analysis leaves no result behind.
  jov_exception failed;
  // The option text is passed with length 0 and is still read, as the complaint about its input
  // type shows.
  EXPECT_EQ(jov_api_analyze_document(tiny, text.data(), text.size(),
                                     R"({"input_type":"xml"})", 0, &failed),
            nullptr);
  EXPECT_EQ(failed.type, 1);
  EXPECT_STREQ(failed.what_, "Input type not supported: [text,json]");

  // Arguments that cannot describe a text are refused before anything is read.
  jov_exception no_text;
  EXPECT_EQ(jov_api_analyze_document(tiny, nullptr, 5, "{}", 2, &no_text), nullptr);
  EXPECT_EQ(no_text.type, 4);
  EXPECT_STREQ(no_text.what_, "jov_api_analyze_document: no text given for 5 bytes");
  jov_exception too_long;
  // 2147483648 is one more than the largest 32-bit signed integer. The text behind the pointer is
  // far shorter, so this call is sound only because the length is refused before any byte is read.
  const size_t huge = size_t{1} << 31;
  EXPECT_EQ(jov_api_analyze_document(tiny, text.data(), huge, "{}", 2, &too_long), nullptr);
  EXPECT_EQ(too_long.type, 4);
  EXPECT_NE(std::string(too_long.what_).find("a text of 2147483648 bytes is longer than"),
            std::string::npos)
      << too_long.what_;
  jov_exception empty;
  // A null pointer is accepted when the length is 0: it stands for an empty text and gives a
  // document without sentences.
  jov_object* nothing = keep(jov_api_analyze_document(tiny, nullptr, 0, "{}", 2, &empty));
  ASSERT_NE(nothing, nullptr) << empty.what_;
  const auto& empty_document = dynamic_cast<Blackboard&>(*Object::from_handle(nothing));
  EXPECT_TRUE(empty_document.blackboard->sentences.empty());
}

TEST_F(EngineFunctions, AnalyzerFilename) {
  jov_object* tiny = analyzer(engine());
  const std::string name = (root_ / "data" / "tiny.language").string();
  std::vector<char> buffer(600, '?');
  jov_exception error;
  // One character short, so the call refuses, reports the needed length in len and leaves the '?'
  // filling in place.
  size_t len = name.size() - 1;
  EXPECT_FALSE(jov_api_analyze_filename(tiny, buffer.data(), len, &error));
  EXPECT_EQ(len, name.size());
  EXPECT_EQ(buffer[0], '?');
  // On success len changes from the room offered to the length of the name, here without the
  // terminator. The path must stay within these 500 characters.
  len = 500;
  EXPECT_TRUE(jov_api_analyze_filename(tiny, buffer.data(), len, &error));
  EXPECT_EQ(len, name.size());
  EXPECT_STREQ(buffer.data(), name.c_str());
}

TEST_F(EngineFunctions, EngineTextsAndProperty) {
  jov_object* made = engine();
  jov_exception error;
  size_t len = 0;
  const char* info = jov_api_engine_info(made, &len, &error);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(len, std::strlen(info));
  EXPECT_EQ(nlohmann::json::parse(info)["type"], "release");
  const char* languages = jov_api_engine_languages(made, &len, &error);
  ASSERT_NE(languages, nullptr);
  // The language is listed because SetUp put "tiny.language" into the data folder; the name is the
  // file name without its extension.
  EXPECT_TRUE(nlohmann::json::parse(languages).contains("tiny"));

  char buffer[512];
  // The return value is the full length of the property, 600, and not the number of bytes copied.
  // A result above the buffer size tells the caller that the value was cut off.
  EXPECT_EQ(jov_api_engine_property(made, "note", 4, buffer, sizeof buffer, &error), 600u);
  // All 512 bytes hold text, so a value that was cut off has no terminator and must be read by
  // length.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(512, 'x'));
  jov_exception unknown;
  EXPECT_EQ(jov_api_engine_property(made, "nothing", 7, buffer, sizeof buffer, &unknown), 0u);
  EXPECT_EQ(unknown.type, 1);
  // Comparing rfind from position 0 with 0 tests the start of the message only, and leaves the
  // rest of its wording open.
  EXPECT_EQ(std::string(unknown.what_).rfind("Unkown attribute. [", 0), 0u);

  // Releasing a domain that was not loaded gives false but is no error, which the check of the
  // record at the end confirms.
  EXPECT_FALSE(jov_api_engine_release_domain(made, "news", 4, &error));
  EXPECT_TRUE(jov_api_engine_purge_domains(made, "{}", 2, &error));
  jov_api_engine_init_plugins(made, &error);
  EXPECT_EQ(error.type, 0);
}

TEST(LanguageLongname, PerThreadBufferAndNullCode) {
  jov_exception error;
  const char* first = jov_api_language_longname("EN", &error);
  ASSERT_NE(first, nullptr);
  // Copied at once, because the next call on this thread overwrites the buffer that first points
  // to.
  const std::string english = first;
  const char* second = jov_api_language_longname("fr", &error);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first, second);  // one buffer, overwritten
  EXPECT_NE(english, std::string(second));
  jov_exception null_code;
  EXPECT_EQ(jov_api_language_longname(nullptr, &null_code), nullptr);
  EXPECT_EQ(null_code.type, 4);
}

}  // namespace
}  // namespace api
}  // namespace jov
