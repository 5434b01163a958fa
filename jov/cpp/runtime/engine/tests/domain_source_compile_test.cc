// The compile check of rule sources: the displayed diagnostics of a failed compilation, an
// untouched message on success, the stream form, and options the compiler cannot use.
#include "runtime/engine/domain/source_compile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;

// A source file in the test's scratch folder; the options check it without writing a domain.
std::string check_options(const std::string& name, const std::string& text) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "domain_check";
  fs::create_directories(folder);
  const fs::path config = folder / "config.txt";
  std::ofstream(config) << "";
  const fs::path source = folder / name;
  std::ofstream(source) << text;
  return nlohmann::json{{"domains", config.string()}, {"input_files", source.string()}}.dump();
}

TEST(CheckDomainFile, FailedCompilationGivesTheDisplayedDiagnostics) {
  const std::string options = check_options("broken.nvk", "rule:{<'a'>");
  const std::string source = (fs::path(NORVIK_TEST_TMP_DIR) / "domain_check/broken.nvk").string();
  std::string message = "before";
  EXPECT_EQ(check_domain_file(options, message), -1);
  EXPECT_EQ(message.rfind(source + ":", 0), 0u) << message;
  EXPECT_EQ(message.back(), '\n');

  std::stringstream stream(options);
  std::string again;
  EXPECT_EQ(check_domain_file(stream, again), -1);
  EXPECT_EQ(again, message);
}

TEST(CheckDomainFile, SuccessLeavesTheMessage) {
  std::string message = "before";
  EXPECT_EQ(check_domain_file(check_options("good.nvk", "rule:{<'a'>}=X1;"), message), 0);
  EXPECT_EQ(message, "before");
}

// Options the compiler cannot use are its diagnostics too, shown the same way.
TEST(CheckDomainFile, UnusableOptions) {
  std::string message;
  EXPECT_EQ(check_domain_file(std::string("not json"), message), -1);
  // One line without a position: "<file>:<message>".
  EXPECT_NE(message.find(':'), std::string::npos) << message;
  EXPECT_EQ(message.back(), '\n');
}

}  // namespace
}  // namespace norvik
}  // namespace jov
