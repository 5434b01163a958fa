// The exported compile function over rule sources in a scratch folder: a good source, a source
// with a syntax error, options the compiler cannot use, and a call that fails as a whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "api/jov_api.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Build options that check one source without writing a domain file.
std::string check_options(const std::string& name, const std::string& text) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "exported_compile";
  fs::create_directories(folder);
  std::ofstream(folder / "config.txt") << "";
  std::ofstream(folder / name) << text;
  return json{{"domains", (folder / "config.txt").string()},
              {"input_files", (folder / name).string()}}
      .dump();
}

json compile(const std::string& options) {
  jov_exception error;
  const char* result = jov_api_compile_domain(options.data(), options.size(), &error);
  EXPECT_EQ(error.type, 0) << error.what_;
  EXPECT_NE(result, nullptr);
  return result == nullptr ? json() : json::parse(result);
}

TEST(ExportedCompile, ReturnsTheCompileResult) {
  EXPECT_EQ(compile(check_options("good.nvk", "rule:{<'a'>}=X1;"))["return"], true);

  const json failed = compile(check_options("broken.nvk", "rule:{<'a'>"));
  EXPECT_EQ(failed["return"], false);
  const std::string source =
      (fs::path(NORVIK_TEST_TMP_DIR) / "exported_compile" / "broken.nvk").string();
  ASSERT_TRUE(failed["sink"].contains(source)) << failed;
  EXPECT_EQ(failed["sink"][source].at(0)["type"], "error");

  // Only `len` bytes are read: the rest of the text is not part of the options.
  const std::string options = check_options("good.nvk", "rule:{<'a'>}=X1;");
  const std::string longer = options + "trailing";
  jov_exception error;
  const char* result = jov_api_compile_domain(longer.data(), options.size(), &error);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(json::parse(result)["return"], true);
}

TEST(ExportedCompile, UnusableOptionsAreDiagnostics) {
  EXPECT_EQ(compile("not json")["return"], false);
}

TEST(ExportedCompile, NullTextWithALengthFails) {
  jov_exception error;
  EXPECT_EQ(jov_api_compile_domain(nullptr, 4, &error), nullptr);
  EXPECT_EQ(error.type, 4);
}

}  // namespace
}  // namespace api
}  // namespace jov
