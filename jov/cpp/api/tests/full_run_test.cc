// A whole run through the exported functions: the English pack analyses a paragraph, then a
// small domain compiled from the rule sources of data/full_run/rules runs over it, and the
// document's raw print is compared with data/full_run/expected.txt. Slow: it needs the pack
// (CTest's fixture english_pack).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

  // The raw print of the paragraph analysed by the pack and run through the domain.
  std::string run(const std::string& paragraph) {
    const std::string options =
        json{{"root_path", root_.string()}, {"durpak", NORVIK_ENGLISH_PACK_DIR}}.dump();
    jov_exception error;
    jov_object* engine = keep(jov_api_get_engine(options.data(), options.size(), &error), error);
    if (engine == nullptr) return "";
    jov_object* analyzer =
        keep(jov_api_get_analyzer(engine, R"({"language":"english"})", 0, &error), error);
    jov_object* domain = keep(jov_api_load_domain(engine, dom_.c_str(), "{}", 0, &error), error);
    if (analyzer == nullptr || domain == nullptr) return "";
    jov_object* result = keep(
        jov_api_analyze_document(analyzer, paragraph.data(), paragraph.size(), "{}", 2, &error),
        error);
    if (result == nullptr) return "";
    EXPECT_EQ(jov_api_domain_process(domain, result, &error), result) << error.what_;
    auto& document = *dynamic_cast<Blackboard&>(*Object::from_handle(result)).blackboard;
    std::ostringstream print;
    norvik::RawAnnotationPrinter printer(&print);
    printer.visit(*document.document);
    return print.str();
  }

  fs::path root_;
  std::string dom_;
  std::vector<jov_object*> handles_;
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

}  // namespace
}  // namespace api
}  // namespace jov
