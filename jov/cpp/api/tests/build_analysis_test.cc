// Builds that analyse text, through the exported compile function: the in-source tests of a
// domain on a small language (they need the built domain loaded), and the stem check on the
// English pack (slow: it needs the pack, CTest's fixture english_pack).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/jov_api.h"
#include "testing/test_files.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test_support::write_file;

json compile_json(const json& options) {
  const std::string text = options.dump();
  jov_exception error;
  const char* result = jov_api_compile_domain(text.data(), text.size(), &error);
  EXPECT_NE(result, nullptr) << error.what_;
  return result == nullptr ? json() : json::parse(result);
}

// "type|line|code|msg" of the records of `file` in the result's sink.
std::vector<std::string> records(const json& result, const std::string& file) {
  std::vector<std::string> lines;
  if (!result.contains("sink") || !result["sink"].contains(file)) return lines;
  for (const json& r : result["sink"][file]) {
    lines.push_back(r.value("type", std::string()) + "|" + std::to_string(r.value("line", -1)) +
                    "|" + std::to_string(r.value("code", 0)) + "|" + r.value("msg", std::string()));
  }
  return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A scratch folder per test with one rule source and a data folder.
class Build : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(NORVIK_TEST_TMP_DIR) / "build_analysis" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    folder_ = fs::canonical(folder_);
  }
  json build(const std::string& source, json options) {
    write_file(folder_ / "rules" / "rules.nvk", source);
    options["domains"] = (folder_ / "rules").string();
    options["output_file"] = (folder_ / "out.dom").string();
    return compile_json(options);
  }
  std::string source_file() const { return (folder_ / "rules" / "rules.nvk").string(); }

  fs::path folder_;
};

// The in-source tests on a language without lexicons, which both the build's engine and the
// tests' own engine ({"language":"auto"}) find through NORVIK_ROOT and NORVIK_DURPAK.
class UnitTestBuild : public Build {
 protected:
  void SetUp() override {
    Build::SetUp();
    write_file(folder_ / "data" / "tiny.language",
               R"({"morph_chain": [], "tokenizer_locale": "en"})");
    setenv("NORVIK_ROOT", folder_.c_str(), 1);
    setenv("NORVIK_DURPAK", (folder_ / "data").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NORVIK_ROOT");
    unsetenv("NORVIK_DURPAK");
  }
  json run(const std::string& source) {
    return build(source, {{"unit_test", "true"}, {"language", "tiny"}});
  }
};

// Holds whether or not rules match: no expectation here can be met by any rule.
TEST_F(UnitTestBuild, ReportsAndSummary) {
  const json result =
      run("@test: Ann\n@expected: Bob = Person\n"
          "rule:{ <\"Ann\"> } = Person;\n"
          "@test: Eve\n@language: xx\n"
          "@stem: off\n@test: Kim\n@stem: on\n"
          "rule:{ Person Nobody } = Pair;\n");
  EXPECT_EQ(result["return"], false) << result;
  const std::vector<std::string> lines = records(result, source_file());
  EXPECT_TRUE(holds(lines, "error|3|0|@test(failed): Ann")) << result;
  EXPECT_TRUE(holds(lines, "error|3|0|  @expected(failed): { Bob } = Person;")) << result;
  EXPECT_TRUE(holds(lines, "warning|5|256|Test disabled: 'Eve'")) << result;
  EXPECT_TRUE(holds(lines, "warning|7|256|Test disabled: 'Kim'")) << result;
  EXPECT_TRUE(holds(lines,
                    "error|9|0| Concept 'Nobody' is not found in project or in the "
                    "dependencies of the project or you meant 'Nobody' to be a literal or a "
                    "stem."))
      << result;
  EXPECT_FALSE(holds(lines,
                     "error|9|0| Concept 'Person' is not found in project or in the "
                     "dependencies of the project or you meant 'Person' to be a literal or a "
                     "stem."))
      << result;
  EXPECT_TRUE(holds(records(result, "app"), "note|-1|0|TestResult: 2 rules, 1 tests, 1 failed"))
      << result;
}

// The rule's concept over the whole text passes, also for a test tagged with the build's
// language; notes keep no code in the result.
TEST_F(UnitTestBuild, PassingTestIsANote) {
  const json result =
      run("@test: Ann\n@test: Ann\n@language: tiny\nrule:{ <\"Ann\"> } = Person;\n");
  EXPECT_EQ(result["return"], true) << result;
  EXPECT_EQ(records(result, source_file()),
            (std::vector<std::string>{"note|4|0|@test(ok): Ann",
                                      "note|4|0|  @expected(ok): { Ann } = Person;",
                                      "note|4|0|@test(ok): Ann",
                                      "note|4|0|  @expected(ok): { Ann } = Person;"}))
      << result;
  EXPECT_TRUE(holds(records(result, "app"), "note|-1|0|TestResult: 1 rules, 2 tests, 0 failed"))
      << result;
}

// A domain named in the information file beside the built one: its concepts are known to the
// concept check, and the tests' analysis runs it too.
TEST_F(UnitTestBuild, DependencyDomain) {
  write_file(folder_ / "base" / "base.nvk", "lexicon:{ Alice, Bob } = Person;\n");
  const json base = compile_json({{"domains", (folder_ / "base").string()},
                             {"output_file", (folder_ / "data" / "base.dom").string()}});
  ASSERT_EQ(base["return"], true) << base;
  const std::string source =
      "@test: Alice and Bob\n@expected: Alice and Bob = Couple\n@dependency: Bob = Person\n"
      "rule:{ Person <'and'> Person } = Couple;\n";
  const std::string unknown =
      "error|4|0| Concept 'Person' is not found in project or in the dependencies of the "
      "project or you meant 'Person' to be a literal or a stem.";

  const json alone = run(source);
  EXPECT_EQ(alone["return"], false) << alone;
  EXPECT_TRUE(holds(records(alone, source_file()), unknown)) << alone;

  fs::remove(folder_ / "out.dom");
  write_file(folder_ / "out.dom_info", R"({"dependencies": ["base"]})");
  const json with_base = run(source);
  const std::vector<std::string> lines = records(with_base, source_file());
  EXPECT_FALSE(holds(lines, unknown)) << with_base;
  // The dependency's concept was found in the test's text.
  bool found = false;
  for (const std::string& line : lines) {
    found = found || line.find("@dependency(ok): { Bob } = Person;") != std::string::npos;
  }
  EXPECT_TRUE(found) << with_base;
}

// The stem check of a build with the English pack.
class EnglishStemCheck : public Build {
 protected:
  json check(const std::string& source, bool strict = false) {
    json options = {{"language", "english"}, {"durpak", NORVIK_ENGLISH_PACK_DIR}};
    if (strict) options["strict"] = "true";
    return build(source, options);
  }
};

TEST_F(EnglishStemCheck, EntriesThatAreNotTheirOwnStem) {
  const std::string source =
      "lexicon:(input=\"stem\"){ walk, walked, a } = Move;\n"
      "lexicon:(input=\"literal\"){ walked } = Form;\n"
      "lexicon:{ walked } = Plain;\n"
      "rule:{ <'walked'> } = Step;\n"
      "@stem: off\nlexicon:(input=\"stem\"){ walked } = Off;\nrule:{ <'walked'> } = Off2;\n"
      "@stem: on\nlexicon:(input=\"stem\"){ walked } = On;\n";
  const json plain = check(source);
  const std::vector<std::string> lines = records(plain, source_file());
  std::vector<std::string> stems;
  for (const std::string& line : lines) {
    if (line.find("The stem of the lexicon entry") != std::string::npos) stems.push_back(line);
  }
  ASSERT_EQ(stems.size(), 3u) << plain;
  EXPECT_EQ(stems[0].rfind("warning|1|1|The stem of the lexicon entry 'walked' stems to -> ", 0),
            0u)
      << stems[0];
  EXPECT_EQ(stems[0].back(), ',') << stems[0];
  EXPECT_NE(stems[0].find("walk "), std::string::npos) << stems[0];
  EXPECT_EQ(stems[1].rfind("warning|4|1|", 0), 0u) << stems[1];
  EXPECT_EQ(stems[2].rfind("warning|9|1|", 0), 0u) << stems[2];

  const json strict = check(source, true);
  EXPECT_EQ(strict["return"], false);
  EXPECT_TRUE(holds(records(strict, source_file()),
                    "error|1|0|" + stems[0].substr(std::string("warning|1|1|").size())))
      << strict;
}

TEST_F(EnglishStemCheck, NoCheckWithoutLanguage) {
  const json result = build("lexicon:(input=\"stem\"){ walked } = Move;\n", json::object());
  EXPECT_EQ(result["return"], true) << result;
  EXPECT_TRUE(records(result, source_file()).empty()) << result;
}

TEST_F(EnglishStemCheck, UnderscoresShowEscaped) {
  const json result = check("lexicon:(input=\"stem\"){ walked_x } = Move;\n");
  EXPECT_EQ(records(result, source_file()),
            std::vector<std::string>{
                "warning|1|1|The stem of the lexicon entry 'walked<\\u5f>x' stems to -> walk ,"})
      << result;
}

TEST_F(EnglishStemCheck, NormalizedStems) {
  const json result = check("lexicon:(input=\"normalized_stem\"){ walk, walked, zqxj } = Move;\n");
  EXPECT_EQ(records(result, source_file()),
            (std::vector<std::string>{
                "warning|1|32|Lexicon entry has a wrong normalized stem: walked:walked -> walk ,",
                "warning|1|1|The stem has not been found 'zqxj'"}))
      << result;
}

// The English sample domain built with its in-source tests run on the English pack: every
// "@test" finds what its "@expected" names and nothing its "@not_expected" names.
TEST(SampleDomainUnitTests, EveryInSourceTestPasses) {
  // The tests' own engine finds the language through the environment.
  setenv("NORVIK_DURPAK", NORVIK_ENGLISH_PACK_DIR, 1);
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "build_analysis" / "sample_domain";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The word lists generated into the build tree are compiled with the committed rules.
  const json result = compile_json({{"domains", NORVIK_SAMPLE_DOMAIN_DIR},
                               {"input_files", NORVIK_SAMPLE_GAZETTEERS},
                               {"output_file", (folder / "english-sample.dom").string()},
                               {"unit_test", "true"},
                               {"language", "english"},
                               {"durpak", NORVIK_ENGLISH_PACK_DIR}});
  // Warnings (a test's concept also made by another rule) do not fail a test.
  std::vector<std::string> failures;
  std::vector<std::string> summary;
  const json sink = result.value("sink", json::object());
  for (const auto& [file, entries] : sink.items()) {
    for (const std::string& line : records(result, file)) {
      if (line.rfind("error|", 0) == 0) {
        failures.push_back(fs::path(file).filename().string() + ":" + line);
      }
      if (line.find("TestResult: ") != std::string::npos) summary.push_back(line);
    }
  }
  unsetenv("NORVIK_DURPAK");
  EXPECT_EQ(result.value("return", false), true) << result.dump(2);
  EXPECT_EQ(failures, std::vector<std::string>()) << result.dump(2);
  ASSERT_EQ(summary.size(), 1u) << result.dump(2);
  EXPECT_NE(summary[0].find(" tests, 0 failed"), std::string::npos) << summary[0];
}

}  // namespace
}  // namespace api
}  // namespace jov
