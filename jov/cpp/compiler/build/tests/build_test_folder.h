// A fresh folder per test, with the temporary folder (TMPDIR) pointing into it, and readers
// for the rows of the database files a test made.
#pragma once

#include <utime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core-tlex/transducer_store.h"

namespace jov {
namespace compiler {
namespace testing {

class BuildFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::path(NORVIK_TEST_TMP_DIR) /
            (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "tmp");
    root_ = std::filesystem::canonical(root_);
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    set_tmpdir(root_ / "tmp");
  }
  void TearDown() override {
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Long before any source of a test was written.
  static constexpr std::int64_t kOldTime = 1000000000;

  // Sets the access and modification times of `path` to `seconds` since the epoch.
  static void set_time(const std::filesystem::path& path, std::int64_t seconds) {
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  }
  static void set_tmpdir(const std::filesystem::path& folder) {
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  // The names in the temporary folder, sorted.
  std::vector<std::string> tmp_files() const { return names_in(tmp()); }
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The URIs of a database file's rows in ascending order.
  static std::vector<std::string> rows(const std::filesystem::path& path) {
    const tlex::serialization::Database db =
        tlex::serialization::open_shared_db_read(path.string());
    std::vector<std::string> uris;
    tlex::serialization::foreach_rule(
        db,
        [&](const tlex::serialization::RuleRow& row) {
          uris.push_back(row.first);
          return true;
        },
        "%");
    return uris;
  }
  // The data of one row as text.
  static std::string row_text(const std::filesystem::path& path, const std::string& uri) {
    const tlex::serialization::Database db =
        tlex::serialization::open_shared_db_read(path.string());
    const tlex::serialization::BinaryRow row = tlex::serialization::get_binary_data(db.get(), uri);
    return std::string(row.second.begin(), row.second.end());
  }
  // A database file holding the given rows, each with its URI as data.
  static void make_database(const std::filesystem::path& path,
                            const std::vector<std::string>& uris) {
    const tlex::serialization::Database db = tlex::serialization::open_file(path);
    tlex::serialization::create_cbf_table(db.get());
    for (const std::string& uri : uris) {
      tlex::serialization::store_binary_data(db.get(), uri, "", uri.data(), uri.size());
    }
  }

  std::filesystem::path root_;

 private:
  std::optional<std::string> saved_tmpdir_;
};

}  // namespace testing
}  // namespace compiler
}  // namespace jov
