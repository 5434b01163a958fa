// The scratch folder of the running test, for tests that write files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace jov {
namespace test_support {

// <the test binary's temporary folder>/<group>/<the running test's name>, emptied and made
// again, in canonical form, so that it compares equal with the paths the library resolves.
// Each test gets its own, as tests of one binary may run at the same time. A parameterised
// test's name ("Case/0") makes one more level.
inline std::filesystem::path fresh_test_folder(const std::string& group) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / group /
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(folder);
  fs::create_directories(folder);
  return fs::canonical(folder);
}

}  // namespace test_support
}  // namespace jov
