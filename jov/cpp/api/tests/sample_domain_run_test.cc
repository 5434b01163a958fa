// The English sample domain over a committed English paragraph through the exported functions:
// its concepts (kind, text, attributes) against lang/english/tests/data/sample_paragraph.expected,
// a sentence without any, and the same concepts whether one or four threads analyse. Slow: it
// needs the pack (CTest's fixture english_pack).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/jov_api.h"
#include "testing/test_files.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSampleData = fs::path(NORVIK_ENGLISH_TESTS_DIR) / "data";

using test_support::read_file;

// The domain's own concepts; the word lists' marks (GivenName, Weekday, ...) only feed them.
const std::set<std::string> kMainKinds = {"Person", "Place",      "Organisation", "Date",
                                          "Time",   "Money",      "Percentage",   "Measure",
                                          "Email",  "Url"};

// "kind<TAB>text<TAB>attributes" per concept of the result JSON, ordered by position.
std::vector<std::string> concepts(const std::string& text, const std::string& result_json,
                                  bool main_only) {
  std::vector<std::tuple<int, int, std::string>> found;
  const json parsed = json::parse(result_json);
  for (const json& sentence : parsed.at("sentences")) {
    for (const json& item : sentence.at(3)) {
      if (item.at(0) != 2) continue;
      const std::string kind = item.at(3);
      if (main_only && kMainKinds.count(kind) == 0) continue;
      const int begin = item.at(1);
      const int end = item.at(2);
      found.emplace_back(begin, end,
                         kind + "\t" + text.substr(begin, end - begin) + "\t" + item.at(4).dump());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> lines;
  for (const auto& f : found) lines.push_back(std::get<2>(f));
  return lines;
}

class SampleDomainRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "sample_domain_run";
    fs::remove_all(root_);
    fs::create_directories(root_);
    dom_ = (root_ / "english-sample.dom").string();
    built_ = compile(json{{"output_file", dom_}});
    // With a build language the entries go through the stem check as well.
    language_dom_ = (root_ / "english-sample-language.dom").string();
    language_built_ = compile(json{{"output_file", language_dom_},
                                   {"language", "english"},
                                   {"durpak", NORVIK_ENGLISH_PACK_DIR}});
    // The settings beside each domain name the concepts it returns, as the build places them.
    const fs::path settings = fs::path(NORVIK_SAMPLE_DOMAIN_DIR) / "english-sample.dom_info";
    for (const std::string& dom : {dom_, language_dom_}) {
      fs::copy_file(settings, fs::path(dom).replace_extension(".dom_info"),
                    fs::copy_options::overwrite_existing);
    }
  }
  static bool compile(json options) {
    options["domains"] = NORVIK_SAMPLE_DOMAIN_DIR;
    options["input_files"] = NORVIK_SAMPLE_GAZETTEERS;
    const std::string text = options.dump();
    jov_exception error;
    const char* result = jov_api_compile_domain(text.data(), text.size(), &error);
    return result != nullptr && json::parse(result).value("return", false);
  }

  void SetUp() override {
    // The thread-checking tree builds no pack; the ordinary tree's fixture always has one.
    if (!fs::exists(fs::path(NORVIK_ENGLISH_PACK_DIR) / "english.language")) {
      GTEST_SKIP() << "no English pack in " << NORVIK_ENGLISH_PACK_DIR;
    }
    ASSERT_TRUE(built_) << "the sample domain did not compile";
    const std::string options =
        json{{"root_path", root_.string()}, {"durpak", NORVIK_ENGLISH_PACK_DIR}}.dump();
    jov_exception error;
    engine_ = keep(jov_api_get_engine(options.data(), options.size(), &error), error);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) jov_api_dec_ref(*it, nullptr);
  }
  jov_object* keep(jov_object* handle, const jov_exception& error) {
    EXPECT_NE(handle, nullptr) << error.what_;
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }

  // The result JSON of `text` analysed by the pack and run through the domain, with handles of
  // its own (an analyzer per thread, as the console's workers have).
  std::string run(const std::string& text, std::vector<jov_object*>& handles,
                  const std::string& dom) {
    jov_exception error;
    jov_object* analyzer = jov_api_get_analyzer(engine_, R"({"language":"english"})", 0, &error);
    if (analyzer == nullptr) return error.what_;
    handles.push_back(analyzer);
    jov_object* result =
        jov_api_analyze_document(analyzer, text.data(), text.size(), "{}", 2, &error);
    if (result == nullptr) return error.what_;
    handles.push_back(result);
    jov_object* domain = jov_api_load_domain(engine_, dom.c_str(), "{}", 0, &error);
    if (domain == nullptr) return error.what_;
    handles.push_back(domain);
    if (jov_api_domain_process(domain, result, &error) != result) return error.what_;
    size_t length = 0;
    const char* printed = jov_api_get_result_json_buffer(result, &length, &error);
    return printed == nullptr ? std::string(error.what_) : std::string(printed, length);
  }
  std::string run(const std::string& text, const std::string& dom = dom_) {
    return run(text, handles_, dom);
  }

  static fs::path root_;
  static std::string dom_;
  static bool built_;
  static std::string language_dom_;
  static bool language_built_;
  jov_object* engine_ = nullptr;
  std::vector<jov_object*> handles_;
};

fs::path SampleDomainRun::root_;
std::string SampleDomainRun::dom_;
bool SampleDomainRun::built_ = false;
std::string SampleDomainRun::language_dom_;
bool SampleDomainRun::language_built_ = false;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST_F(SampleDomainRun, ParagraphGivesTheExpectedConcepts) {
  const std::string text = read_file(kSampleData / "sample_paragraph.txt");
  const std::string printed = run(text);
  const std::vector<std::string> found = concepts(text, printed, true);
  const std::vector<std::string> expected =
      split_lines(read_file(kSampleData / "sample_paragraph.expected"));
  if (found != expected) {
    std::ofstream actual(root_ / "actual.expected", std::ios::binary);
    for (const std::string& line : found) actual << line << '\n';
  }
  EXPECT_EQ(found, expected) << "found concepts are in " << (root_ / "actual.expected").string();
  // Every kind of the domain is in the paragraph.
  std::set<std::string> kinds;
  for (const std::string& line : expected) kinds.insert(line.substr(0, line.find('\t')));
  EXPECT_EQ(kinds, kMainKinds);
}

// The helpers of the rules (appositions, contexts, attribute hand-overs) and the word lists'
// parts of dates, money and names stay inside the domain: its result holds its own kinds, the
// word lists a user looks for and the sentences only.
TEST_F(SampleDomainRun, ResultHoldsOnlyTheDomainsKinds) {
  const std::string text = read_file(kSampleData / "sample_paragraph.txt");
  std::set<std::string> kinds;
  for (const std::string& line : concepts(text, run(text), false)) {
    kinds.insert(line.substr(0, line.find('\t')));
  }
  std::set<std::string> allowed = kMainKinds;
  allowed.insert({"Sentence", "Title", "GivenName", "FamilyName", "City", "Country", "Weekday"});
  for (const std::string& kind : kinds) EXPECT_EQ(allowed.count(kind), 1u) << kind;
  for (const std::string& kind : kMainKinds) EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

TEST_F(SampleDomainRun, SentenceWithNothingToFindGivesNoConcept) {
  const std::string text = "The old committee read the minutes aloud.";
  // Only the sentence's own concept, which every domain's output shows.
  EXPECT_EQ(concepts(text, run(text), false), std::vector<std::string>{"Sentence\t" + text + "\t{}"});
}

// A domain built with the language (stem check, normalised entries) finds what the same
// sources built without one find.
TEST_F(SampleDomainRun, BuildLanguageFindsWhatThePlainBuildFinds) {
  ASSERT_TRUE(language_built_) << "the sample domain did not compile with a build language";
  const std::string harvard = "She studied at Harvard University last year.";
  const std::vector<std::string> plain = concepts(harvard, run(harvard), true);
  EXPECT_EQ(plain, (std::vector<std::string>{
                       "Organisation\tHarvard University\t{\"type\":[\"institution\"]}",
                       "Date\tlast year\t{\"relative\":[\"true\"]}"}));
  EXPECT_EQ(concepts(harvard, run(harvard, language_dom_), false),
            concepts(harvard, run(harvard), false));
  const std::string paragraph = read_file(kSampleData / "sample_paragraph.txt");
  EXPECT_EQ(concepts(paragraph, run(paragraph, language_dom_), false),
            concepts(paragraph, run(paragraph), false));
}

TEST_F(SampleDomainRun, FourThreadsFindWhatOneFinds) {
  const std::string text = read_file(kSampleData / "sample_paragraph.txt");
  const std::vector<std::string> alone = concepts(text, run(text), false);
  ASSERT_FALSE(alone.empty());
  constexpr int kThreads = 4;
  std::vector<std::string> printed(kThreads);
  std::vector<std::vector<jov_object*>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { printed[i] = run(text, handles[i], dom_); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    for (jov_object* handle : handles[i]) handles_.push_back(handle);
    EXPECT_EQ(concepts(text, printed[i], false), alone) << "thread " << i;
  }
}

}  // namespace
}  // namespace api
}  // namespace jov
