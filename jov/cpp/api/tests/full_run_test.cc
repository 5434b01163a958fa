// A whole run through the exported functions: the English pack analyses a paragraph, then a
// small domain compiled from the rule sources of data/full_run/rules runs over it, and the
// document's raw print is compared with data/full_run/expected.txt. Slow: it needs the pack
// (CTest's fixture english_pack).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/annotation_printer.h"
#include "runtime/document/blackboard.h"
#include "testing/test_files.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFullRunData = fs::path(NORVIK_TEST_DATA_DIR) / "full_run";

using test_support::read_file;

class FullRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "full_run";
    fs::remove_all(root_);
    fs::create_directories(root_);
    dom_ = (root_ / "fixture.dom").string();
  }
  void TearDown() override {
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) jov_api_dec_ref(*it, nullptr);
  }
  jov_object* keep(jov_object* handle, const jov_exception& error) {
    EXPECT_NE(handle, nullptr) << error.what_;
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }

  json compile() {
    const std::string options =
        json{{"domains", (kFullRunData / "rules").string()}, {"output_file", dom_}}.dump();
    jov_exception error;
    const char* result = jov_api_compile_domain(options.data(), options.size(), &error);
    EXPECT_NE(result, nullptr) << error.what_;
    return result == nullptr ? json() : json::parse(result);
  }

  // An engine with the pack, its English analyzer and the compiled domain; false when one of
  // them could not be had.
  bool open() {
    const std::string options =
        json{{"root_path", root_.string()}, {"durpak", NORVIK_ENGLISH_PACK_DIR}}.dump();
    jov_exception error;
    jov_object* engine = keep(jov_api_get_engine(options.data(), options.size(), &error), error);
    if (engine == nullptr) return false;
    analyzer_ = keep(jov_api_get_analyzer(engine, R"({"language":"english"})", 0, &error), error);
    domain_ = keep(jov_api_load_domain(engine, dom_.c_str(), "{}", 0, &error), error);
    return analyzer_ != nullptr && domain_ != nullptr;
  }

  // The raw print and the result text of the text analysed by the pack and run through the
  // domain, by the analyzer and domain open() made; the result is released afterwards.
  std::pair<std::string, std::string> analyse(const std::string& text) {
    jov_exception error;
    jov_object* result =
        jov_api_analyze_document(analyzer_, text.data(), text.size(), "{}", 2, &error);
    EXPECT_NE(result, nullptr) << error.what_;
    if (result == nullptr) return {};
    EXPECT_EQ(jov_api_domain_process(domain_, result, &error), result) << error.what_;
    auto& document = *dynamic_cast<Blackboard&>(*Object::from_handle(result)).blackboard;
    std::ostringstream print;
    norvik::RawAnnotationPrinter printer(&print);
    printer.visit(*document.document);
    size_t length = 0;
    const char* printed = jov_api_get_result_json_buffer(result, &length, &error);
    EXPECT_NE(printed, nullptr) << error.what_;
    std::string text_json = printed == nullptr ? "" : std::string(printed, length);
    jov_api_dec_ref(result, nullptr);
    return {print.str(), text_json};
  }

  // The raw print of the paragraph analysed by the pack and run through the domain.
  std::string run(const std::string& paragraph) {
    if (!open()) return "";
    return analyse(paragraph).first;
  }

  fs::path root_;
  std::string dom_;
  std::vector<jov_object*> handles_;
  jov_object* analyzer_ = nullptr;
  jov_object* domain_ = nullptr;
};

TEST_F(FullRun, DomainOverAnEnglishParagraph) {
  const json built = compile();
  ASSERT_EQ(built.value("return", false), true) << built;
  const std::string print = run(
      "Dr. Ann Smith met John Brown in London. She thanked the Harvard University on Monday. "
      "Later Ann Smith left for Paris.");
  const std::string expected = read_file(kFullRunData / "expected.txt");
  if (print != expected) {
    std::ofstream(root_ / "actual.txt", std::ios::binary) << print;
  }
  EXPECT_EQ(print, expected) << "the print is in " << (root_ / "actual.txt").string();
}

// A thread's later documents reuse what its earlier ones left: the annotations' room, the
// shared readings, the lookup and encoding caches. A short document read after a long one
// (more words than those caches keep, literals too long to sit inline, repeated and unknown
// words) must print as it did before it, byte for byte.
TEST_F(FullRun, ADocumentAfterALongOneReadsAsBefore) {
  const json built = compile();
  ASSERT_EQ(built.value("return", false), true) << built;
  ASSERT_TRUE(open());
  const std::vector<std::string> shorts = {
      "Dr. Ann Smith met John Brown in London. She thanked the Harvard University on Monday.",
      "Uncharacteristically, the internationalisation committee met at 10:30 in Paris, France.",
      "\"Don't!\" she said (twice), and left.",
  };
  std::string long_text;
  for (int i = 0; long_text.size() < 300000; ++i) {
    long_text += "Mr. Brown" + std::to_string(i) + " visited counterrevolutionaries" +
                 std::to_string(i % 97) + " and Ann Smith in London on Monday, " +
                 std::to_string(i) + " times. Later she left for Paris; it's late.\n";
  }
  std::vector<std::pair<std::string, std::string>> before;
  for (const std::string& text : shorts) before.push_back(analyse(text));
  const std::pair<std::string, std::string> long_first = analyse(long_text);
  EXPECT_FALSE(long_first.first.empty());
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    SCOPED_TRACE(shorts[i]);
    const std::pair<std::string, std::string> after = analyse(shorts[i]);
    EXPECT_FALSE(before[i].first.empty());
    EXPECT_EQ(after.first, before[i].first);
    EXPECT_EQ(after.second, before[i].second);
  }
  // And the long one again, after the short ones.
  EXPECT_TRUE(analyse(long_text) == long_first);
}

}  // namespace
}  // namespace api
}  // namespace jov
