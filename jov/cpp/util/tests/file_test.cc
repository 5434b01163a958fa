// Whole-file reading and file timestamps on real files.
#include "util/file.h"

#include <utime.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace jov {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory named after the running test keeps the tests' files apart.
    root_ = fs::path(NORVIK_TEST_TMP_DIR) /
            ("FileTest." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an earlier run have to go first: creating a symlink fails if its name exists.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = root_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path root_;
};

TEST_F(FileTest, LoadReturnsTheBytesUnchanged) {
  // The length is given because the NUL would otherwise end the text after three bytes.
  const std::string bytes("a\r\n\0\xff", 5);
  EXPECT_EQ(file::load(write("bytes", bytes).c_str()), bytes);
  EXPECT_EQ(file::load(write("empty", "").c_str()), "");
  const std::string missing = (root_ / "missing").string();
  try {
    file::load(missing.c_str());
    FAIL() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "can not open file " + missing);
  }
}

TEST_F(FileTest, ModificationSecondsFollowsLinksAndIsMinusOneForMissingFiles) {
  const fs::path file = write("file", "x");
  // Access time first, modification time second; they differ so that returning the wrong one would
  // show.
  const utimbuf times{1000000007, 1234567890};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  EXPECT_EQ(file::modification_seconds(file), 1234567890);
  fs::create_symlink(file, root_ / "link");
  EXPECT_EQ(file::modification_seconds(root_ / "link"), 1234567890);
  EXPECT_EQ(file::modification_seconds(root_ / "missing"), -1);
  // The link itself exists, but following it finds nothing.
  fs::create_symlink(root_ / "missing", root_ / "broken");
  EXPECT_EQ(file::modification_seconds(root_ / "broken"), -1);
}

}  // namespace
}  // namespace jov
