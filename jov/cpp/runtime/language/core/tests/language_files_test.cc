// File-name resolution on search folders, versioned names and pattern list files.
#include "runtime/language/core/language_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/language/core/tests/language_test_engine.h"
#include "util/exception.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks how file names are resolved to paths, how a section of a language description becomes a
// path, and how a pattern list file becomes one regular expression. Each test works in its own
// folder, named after the test, with two search folders inside it, and writes the small files it
// needs with touch. Where a path is resolved, an empty path stands for "not found". The working
// folder, the output streams and the environment are shared by the whole process, so a test that
// changes them sets them back before its last checks.
class LanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by an earlier run, or by the previous case when a test calls SetUp again, would
    // otherwise be found and change the result.
    fs::remove_all(root_);
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
  }
  fs::path touch(const std::string& relative, const std::string& text = "x") {
    fs::path file = root_ / relative;
    std::ofstream(file) << text;
    return file;
  }
  // The order counts: for a plain name, a file in "a" hides one of the same name in "b".
  SearchFolders folders() const { return {root_ / "a", root_ / "b"}; }
  fs::path root_;
};

TEST_F(LanguageFiles, GenerateFilename) {
  touch("a/one.morph");
  touch("b/one.morph");
  touch("b/two.morph");
  const fs::path as_given = touch("given.morph");
  EXPECT_EQ(generate_filename(as_given.string(), folders()), as_given);
  EXPECT_EQ(generate_filename("one.morph", folders()), root_ / "a" / "one.morph");
  EXPECT_EQ(generate_filename("two.morph", folders()), root_ / "b" / "two.morph");
  EXPECT_EQ(generate_filename("three.morph", folders()), fs::path());
  // Without search folders only the name as given is tried, so the copies in "a" and "b" do not
  // count.
  EXPECT_EQ(generate_filename("one.morph", {}), fs::path());

  // A name found relative to the working folder wins over the search folders.
  const fs::path working = fs::current_path();
  // The result is kept and the working folder put back before the check. The name comes back
  // relative, as it was given.
  fs::current_path(root_ / "b");
  const fs::path relative = generate_filename("one.morph", folders());
  fs::current_path(working);
  EXPECT_EQ(relative, fs::path("one.morph"));
}

TEST_F(LanguageFiles, LatestVersion) {
  struct Case {
    std::vector<const char*> files;
    const char* name;
    const char* found;  // relative to the test folder; "" for none
  };
  const Case cases[] = {
      {{"a/lex@1.2.0.morph", "a/lex@1.10.0.morph"}, "lex@latest.morph", "a/lex@1.10.0.morph"},
      {{"a/lex@2.1.morph"}, "lex@latest.morph", ""},  // rebuilt as 2.1.0, which does not exist
      {{"a/lex@1.0.0.morph", "b/lex@1.0.0.morph"}, "lex@latest.morph", "b/lex@1.0.0.morph"},
      {{"a/lex@1.0.0.morph", "b/lexicon@3.0.0.morph"}, "lex@latest.morph", ""},
      {{"a/lex.morph"}, "lex@latest.morph", ""},  // no version never wins over 0.0.0
      {{"a/lex@0.0.0.morph"}, "lex@latest.morph", "a/lex@0.0.0.morph"},
      {{"a/lex@1.0.0.morph", "a/lex@2.0.0.dict"}, "lex@latest.morph", "a/lex@1.0.0.morph"},
      {{"a/lex@1.0.0", "a/lex@2.0.0.morph"}, "lex@latest", "a/lex@1.0.0"},
  };
  for (const Case& c : cases) {
    // Empties the folder between cases; otherwise 1.10.0 from the first case would win in the
    // later ones.
    SetUp();
    for (const char* file : c.files) touch(file);
    // An empty `found` must become an empty path, because root_ / "" would still name the test
    // folder.
    const fs::path expected = *c.found ? root_ / c.found : fs::path();
    EXPECT_EQ(generate_filename(c.name, folders()), expected) << c.files.front();
  }
}

TEST_F(LanguageFiles, SectionResolver) {
  const fs::path absolute = touch("absolute.abbrev");
  touch("b/english.abbrev");
  const json config = {{"abbreviations", "english.abbrev"},
                       {"apostrophe", absolute.string()},
                       {"measure", "missing.measure"},
                       {"postagger", 3}};
  const std::string language = "english";
  const filename_generator resolve(folders(), config, language);
  EXPECT_EQ(resolve(".abbrev", "abbreviations"), root_ / "b" / "english.abbrev");
  EXPECT_EQ(resolve(".apostrophe", "apostrophe"), absolute);
  EXPECT_EQ(resolve(".measure", "measure"), fs::path());
  // A value of the wrong type is an error for the caller, while a name that matches no file only
  // gives an empty path.
  EXPECT_THROW(resolve(".postagger", "postagger"), json::type_error);

  const filename_generator two(root_ / "b", root_ / "a", config, language);
  EXPECT_EQ(two(".abbrev", "abbreviations"), root_ / "b" / "english.abbrev");

  // A name the file system refuses is a missing file, not an escaping filesystem error.
  const json too_long = {{"measure", std::string(5000, 'x')}};
  EXPECT_EQ(filename_generator(folders(), too_long, language)(".measure", "measure"), fs::path());

  std::ostringstream errors;
  jov::output::set_error_stream(&errors);
  // The config has no "hmm" section. That is silent while the variable is unset and reported once
  // it is set, even to an empty value.
  unsetenv("NORVIK_STRICT_CONFIG");
  EXPECT_EQ(resolve(".hmm", "hmm"), fs::path());
  EXPECT_EQ(errors.str(), "");
  setenv("NORVIK_STRICT_CONFIG", "", 1);
  EXPECT_EQ(resolve(".hmm", "hmm"), fs::path());
  // A config that is a list has no sections at all, and is reported like a missing section instead
  // of raising a type error.
  EXPECT_EQ(filename_generator(folders(), json::array(), language)(".hmm", "hmm"), fs::path());
  unsetenv("NORVIK_STRICT_CONFIG");
  jov::output::set_error_stream(nullptr);
  // One message for each of the two calls made while the variable was set, with no line break
  // between them.
  EXPECT_EQ(errors.str(),
            "-- [language.config] `hmm` section missing in config file.\"\""
            "-- [language.config] `hmm` section missing in config file.\"\"");
}

TEST_F(LanguageFiles, OutputProbe) {
  std::ostringstream out;
  jov::output::set_output_stream(&out);
  test_generate_filename("x y");
  jov::output::set_output_stream(nullptr);
  EXPECT_EQ(out.str(), "--->>>>>>>>>>x y\n");
}

TEST_F(LanguageFiles, AbbreviationExpression) {
  struct Case {
    const char* text;
    const char* expression;
  };
  // Lines are joined with "|". The blank line in the first row stays as an empty alternative,
  // while the final line break adds nothing. Blanks and control bytes at both ends of a line are
  // trimmed, as the second row shows.
  const Case cases[] = {
      {"Mr\\.\n\nDr\\.\n", "Mr\\.||Dr\\."},
      {"  e\\.g\\. \t\r\n\x01i\\.e\\.\x0d", "e\\.g\\.|i\\.e\\."},
      {"Mr\\.", "Mr\\."},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_abbreviation_expression(touch("list.abbrev", c.text).string()), c.expression)
        << c.text;
  }
  EXPECT_EQ(build_abbreviation_expression(""), "");

  jov::norvik::testing::capture_log();
  const std::string missing = (root_ / "missing.abbrev").string();
  // A missing list is only a warning: the result is an empty expression and nothing is thrown.
  EXPECT_EQ(build_abbreviation_expression(missing), "");
  EXPECT_EQ(jov::norvik::testing::logged(jov::wlog::kWarning, "Could not load abbreviation"),
            std::vector<std::string>({"Could not load abbreviation file: " + missing}));

  // The group opened in the second line is never closed, so the joined expression does not
  // compile.
  const std::string bad = touch("bad.abbrev", "Mr\\.\n(Dr\n").string();
  try {
    build_abbreviation_expression(bad);
    ADD_FAILURE() << "no exception";
  } catch (const jov::Exception& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Could not load abbreviation invalid expression: ", 0), 0u) << text;
    // Only the start and the end of the message are fixed. The end is a colon and the file name,
    // hence the extra 1 in the length.
    EXPECT_EQ(text.substr(text.size() - bad.size() - 1), ":" + bad);
  }
}

}  // namespace
}  // namespace core
}  // namespace norvik
}  // namespace jov
