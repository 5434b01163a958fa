// File guards, unique names and temporary sources, in a temporary folder of each test's own.
#include "compiler/build/work_copies.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/build/tests/build_test_folder.h"
#include "util/base64.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Checks the shape of the names and that 50 of them in a row do not repeat.
TEST(GenerateUniqName, VersionFourLayout) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string name = generate_uniq_name("mdc-", ".dom");
    // Prefix of 4, identifier of 36 and suffix of 4 characters, so the suffix starts at position
    // 40.
    ASSERT_EQ(name.size(), 4u + 36u + 4u);
    EXPECT_EQ(name.substr(0, 4), "mdc-");
    EXPECT_EQ(name.substr(40), ".dom");
    const std::string uuid = name.substr(4, 36);
    for (std::size_t at = 0; at < uuid.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(uuid[at], '-') << uuid;
      } else {
        // The cast is needed because the character functions are undefined for negative char
        // values.
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[at])) &&
                    !std::isupper(static_cast<unsigned char>(uuid[at])))
            << uuid;
      }
    }
    // Position 14 holds the version digit of a UUID, position 19 the variant, which is limited to
    // 8, 9, a or b.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(generate_uniq_name("", "").size(), 36u);
}

class WorkCopies : public testing::BuildFolder {
 protected:
  fs::path dom() const { return root_ / "domain.dom"; }
  // The cache sits beside the domain file, with "_inc" added to the full name.
  fs::path inc() const { return root_ / "domain.dom_inc"; }
};

TEST_F(WorkCopies, TempGuardWorksOnCopiesAndSavesThemBack) {
  make_database(dom(), {"rule_old"});
  {
    TempFileGuard guard(dom());
    EXPECT_EQ(guard.dom(), dom());
    const fs::path work = guard.copy_to_work_on();
    EXPECT_EQ(work.parent_path(), tmp());
    EXPECT_EQ(work.filename().string().substr(0, 4), "mdc-");
    // The cache copy has a path even if there was no cache to copy, so a build can create it
    // there.
    EXPECT_EQ(guard.copy_inc_to_work_on().string(), work.string() + "_inc");
    // No cache beside the domain file: only the domain file is copied.
    EXPECT_EQ(tmp_files(), (Names{work.filename().string()}));
    EXPECT_EQ(rows(work), (Names{"rule_old"}));

    make_database(work, {"rule_new"});
    make_database(guard.copy_inc_to_work_on(), {"uniq_id_2_filename_map"});
    EXPECT_EQ(rows(dom()), (Names{"rule_old"}));
    guard.save();
    // The work copy started with rule_old and gained rule_new, so the saved file holds both.
    EXPECT_EQ(rows(dom()), (Names{"rule_new", "rule_old"}));
    // The original had no cache; saving brought in the one created on the work path.
    EXPECT_EQ(rows(inc()), (Names{"uniq_id_2_filename_map"}));
    // Nothing is left beside the pair.
    EXPECT_EQ(names_in(root_), (Names{"domain.dom", "domain.dom_inc", "tmp"}));
  }
  // The guard removes its copies at the end of the block.
  EXPECT_EQ(tmp_files(), Names{});
}

TEST_F(WorkCopies, TempGuardWithoutSaveLeavesThePairAsItWas) {
  make_database(dom(), {"rule_old"});
  make_database(inc(), {"uniq_old"});
  {
    TempFileGuard guard(dom());
    // This time both files exist, so both were copied on construction.
    EXPECT_EQ(tmp_files().size(), 2u);
    EXPECT_EQ(rows(guard.copy_inc_to_work_on()), (Names{"uniq_old"}));
    make_database(guard.copy_to_work_on(), {"rule_new"});
  }
  EXPECT_EQ(rows(dom()), (Names{"rule_old"}));
  EXPECT_EQ(rows(inc()), (Names{"uniq_old"}));
  EXPECT_EQ(tmp_files(), Names{});
}

TEST_F(WorkCopies, AFailedCopyInConstructionLeavesNothingBehind) {
  // There is no domain file yet, so the very first copy fails.
  EXPECT_THROW(TempFileGuard guard(dom()), fs::filesystem_error);
  EXPECT_EQ(tmp_files(), Names{});

  // The domain file copies, the cache (a folder here) does not.
  make_database(dom(), {"rule_old"});
  // The failure now comes after the domain file was copied. A constructor that throws gets no
  // destructor call, so it has to remove that first copy itself.
  fs::create_directories(inc());
  EXPECT_THROW(TempFileGuard guard(dom()), fs::filesystem_error);
  EXPECT_EQ(tmp_files(), Names{});
}

TEST_F(WorkCopies, AFailedSaveLeavesTheOldPairUntouched) {
  make_database(dom(), {"rule_old"});
  make_database(inc(), {"uniq_old"});
  TempFileGuard guard(dom());
  make_database(guard.copy_to_work_on(), {"rule_new"});
  // One of the two work copies is missing at the time of saving. The intact domain copy must not
  // be put in place alone, as the pair would then no longer belong together.
  fs::remove(guard.copy_inc_to_work_on());
  EXPECT_THROW(guard.save(), fs::filesystem_error);
  EXPECT_EQ(rows(dom()), (Names{"rule_old"}));
  EXPECT_EQ(rows(inc()), (Names{"uniq_old"}));
  EXPECT_EQ(names_in(root_), (Names{"domain.dom", "domain.dom_inc", "tmp"}));
}

TEST_F(WorkCopies, SaveRefusesWhileAWriteIsOpen) {
  make_database(dom(), {"rule_old"});
  TempFileGuard guard(dom());
  make_database(guard.copy_inc_to_work_on(), {"uniq_new"});
  const tlex::serialization::Database writer =
      tlex::serialization::open_file(guard.copy_to_work_on());
  // BEGIN IMMEDIATE takes the write lock at once, so the work copy has an open transaction when
  // save is called.
  ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  tlex::serialization::store_binary_data(writer.get(), "rule_half", "", "x", 1);
  EXPECT_THROW(guard.save(), std::runtime_error);
  EXPECT_EQ(rows(dom()), (Names{"rule_old"}));
  // The cache copy was ready, yet it was not moved in without its domain file.
  EXPECT_FALSE(fs::exists(inc()));

  ASSERT_EQ(sqlite3_exec(writer.get(), "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  // The refused attempt did not use up the guard: after the commit the same object saves both
  // files.
  guard.save();
  EXPECT_EQ(rows(dom()), (Names{"rule_half", "rule_old"}));
  EXPECT_EQ(rows(inc()), (Names{"uniq_new"}));
}

TEST_F(WorkCopies, OriginalGuardWorksInPlace) {
  make_database(dom(), {"rule_old"});
  OriginalFileGuard guard(dom());
  EXPECT_EQ(guard.copy_to_work_on(), guard.dom());
  EXPECT_EQ(guard.copy_inc_to_work_on(), inc());
  guard.save();
  EXPECT_EQ(tmp_files(), Names{});
  // The cache path is only reported. Without a write to it no such file appears, and save has
  // nothing to move.
  EXPECT_EQ(names_in(root_), (Names{"domain.dom", "tmp"}));
}

TEST_F(WorkCopies, TemporarySourcesLiveAsLongAsTheirStore) {
  fs::path first;
  fs::path second;
  {
    NvkCachFiles files;
    first = files.add_base64(string::base64::encode("rule:{<'a'>}=X1;"));
    EXPECT_EQ(first.parent_path(), tmp());
    EXPECT_EQ(first.filename().string().substr(0, 8), "tmp-nvk-");
    EXPECT_EQ(first.extension(), ".nvk");
    // The decoded text gets a final newline, so an empty source becomes a file with just that
    // newline.
    EXPECT_EQ(read(first), "rule:{<'a'>}=X1;\n");
    second = files.add_nvk("");
    EXPECT_EQ(read(second), "\n");
    EXPECT_NE(first, second);
    EXPECT_EQ(files.files().size(), 2u);
    // Someone else removed it first: skipped at the end.
    fs::remove(second);

    // Broken base64 must fail before a file is made: the count below is still that of the first
    // source.
    EXPECT_ANY_THROW(files.add_base64("not*base64"));
    EXPECT_EQ(tmp_files().size(), 1u);
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(tmp_files(), Names{});
}

TEST_F(WorkCopies, AnUnwritableTemporarySourceIsAnError) {
  NvkCachFiles files;
  // A folder in which no file can be created, not even by root.
  set_tmpdir("/proc");
  // The error has to name the path it could not write, and the failed file must not be listed
  // among those to remove later.
  try {
    files.add_nvk("rule:{<'a'>}=X1;");
    FAIL() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/proc/tmp-nvk-"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(files.files().empty());

  // A temporary folder that does not exist fails differently, with a filesystem error.
  set_tmpdir(root_ / "missing");
  EXPECT_THROW(files.add_nvk("x"), fs::filesystem_error);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
