// The domain database on real SQLite files: what opening leaves in the domain file and its
// cache, clearing for full builds, the "_BUSY_" marker, failures, and writes from several
// threads through the one connection.
#include "compiler/build/domain_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compiler/build/tests/build_test_folder.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "format/domain_cache.h"
#include "util/exception.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Each test works on paths under its own `root_`, with the cache path derived from the domain
// path, so no two tests share a file. `blackboard_` is a fixture member and therefore outlives
// every `DomainDatabase` that a test body builds on it.
class DomainDatabaseTest : public testing::BuildFolder {
 protected:
  std::string dom() const { return (root_ / "domain.dom").string(); }
  std::string inc() const { return cache_database_name(dom()); }
  Blackboard blackboard_;
};

TEST_F(DomainDatabaseTest, AFirstBuildCreatesBothFiles) {
  {
    DomainDatabase database(blackboard_, dom(), -1, false);
    EXPECT_EQ(database.path, dom());
    EXPECT_EQ(database.timestamp, -1);
    // `rows()` gets only the path, so the marker must already be in the file while the object is
    // open.
    EXPECT_EQ(rows(dom()), (Rows{"_BUSY_", "sdk_version"}));
    EXPECT_EQ(row_text(dom(), "sdk_version"), "3.1.0");
    EXPECT_EQ(row_text(dom(), "_BUSY_"), "{}");
    EXPECT_EQ(rows(inc()), Rows{});
  }
  // Leaving the scope without `commit()` takes the marker away but adds no `kCompleteRow`; only
  // the committed case below has that row.
  EXPECT_EQ(rows(dom()), (Rows{"sdk_version"}));
  EXPECT_EQ(rows(inc()), Rows{});
}

TEST_F(DomainDatabaseTest, ACommitLeavesNoMarkerAndEndsTheWrites) {
  DomainDatabase database(blackboard_, dom(), -1, false);
  database.domain().put_text("rule_1", "x");
  database.cache().put_text("uniq_id_2_filename_map", "{}");
  // `rule_1` is still absent here: rows put through `domain()` reach the file only with
  // `commit()`.
  EXPECT_EQ(rows(dom()), (Rows{"_BUSY_", "sdk_version"}));
  database.commit();
  // A work copy saved now, with the database still open, is a finished domain file.
  EXPECT_EQ(rows(dom()), (Rows{kCompleteRow, "rule_1", "sdk_version"}));
  EXPECT_EQ(rows(inc()), (Rows{"uniq_id_2_filename_map"}));
  EXPECT_THROW(database.domain().put_text("rule_2", "x"), domain_file::DomainFileError);
}

TEST_F(DomainDatabaseTest, AnIncrementalOpenKeepsEveryRow) {
  make_database(dom(), {"rule_1", "sdk_version"});
  make_database(inc(), {"uniq_id_2_filename_map"});
  {
    DomainDatabase database(blackboard_, dom(), 1700000000, false);
    EXPECT_EQ(rows(dom()), (Rows{"_BUSY_", "rule_1", "sdk_version"}));
    // The row existed before opening, so its text is checked too: opening has to write the current
    // version over it.
    EXPECT_EQ(row_text(dom(), "sdk_version"), "3.1.0");
  }
  EXPECT_EQ(rows(dom()), (Rows{"rule_1", "sdk_version"}));
  EXPECT_EQ(rows(inc()), (Rows{"uniq_id_2_filename_map"}));
}

TEST_F(DomainDatabaseTest, AStaleCacheIsDeletedAndAFullOpenStartsEmpty) {
  // Only the cache exists at this point. Its rows describe a domain file that is gone, so they
  // must go even though the last argument is false.
  make_database(inc(), {"uniq_lexicon_hasha.nvk"});
  { DomainDatabase database(blackboard_, dom(), -1, false); }
  EXPECT_EQ(rows(inc()), Rows{});

  make_database(dom(), {"rule_1"});
  // Now both files exist, and it is the last argument that empties them: with the same -1 but
  // false, `rule_1` survives in ABadCacheLeavesTheDomainFileWithoutMarker.
  make_database(inc(), {"uniq_id_2_filename_map"});
  { DomainDatabase database(blackboard_, dom(), -1, true); }
  EXPECT_EQ(rows(dom()), (Rows{"sdk_version"}));
  EXPECT_EQ(rows(inc()), Rows{});
}

TEST_F(DomainDatabaseTest, FilesThatCannotBeOpenedAreFatal) {
  // SQLite creates a missing file but not missing folders, so this open fails.
  const std::string nowhere = (root_ / "no" / "such" / "domain.dom").string();
  try {
    DomainDatabase database(blackboard_, nowhere, -1, false);
    FAIL() << "opened";
  } catch (const FatalException& e) {
    EXPECT_EQ(std::string(e.what()), "Can not create database: " + nowhere);
  }

  // SQLite notices a bad header only when it first reads the file, so this failure comes later
  // than the one above but must give the same message.
  write("domain.dom", "this is no database, only some text that is long enough to tell");
  try {
    DomainDatabase database(blackboard_, dom(), -1, false);
    FAIL() << "opened";
  } catch (const FatalException& e) {
    EXPECT_EQ(std::string(e.what()), "Can not create database: " + dom());
  }
}

TEST_F(DomainDatabaseTest, ABadCacheLeavesTheDomainFileWithoutMarker) {
  make_database(dom(), {"rule_1"});
  write("domain.dom_inc", "this is no database, only some text that is long enough to tell");
  // A constructor that throws gets no destructor call for its object, so the marker has to be
  // removed on the failure path itself.
  EXPECT_THROW(DomainDatabase(blackboard_, dom(), -1, false), FatalException);
  // `sdk_version` shows that the domain file had already been opened and written when the cache
  // failed.
  EXPECT_EQ(rows(dom()), (Rows{"rule_1", "sdk_version"}));
  // Nothing holds the file open: it can be replaced.
  fs::remove(dom());
  make_database(dom(), {"rule_2"});
  EXPECT_EQ(rows(dom()), (Rows{"rule_2"}));
}

TEST_F(DomainDatabaseTest, LexiconTablesAlwaysVersionTheDomainFile) {
  DomainDatabase database(blackboard_, dom(), -1, false);
  tlex::serialization::delete_binary_data(database.db.get(), "sdk_version");
  // The cache connection is passed in, yet the version row must return to the domain file and the
  // cache must stay empty.
  database.create_lexicon_tables(database.db_inc);
  EXPECT_EQ(rows(dom()), (Rows{"_BUSY_", "sdk_version"}));
  EXPECT_EQ(rows(inc()), Rows{});
}

TEST(DomainDatabaseNames, LexiconTableName) {
  EXPECT_EQ(make_lexicon_table_name("stem"), "entities_stem");
  // An empty name is not rejected; the result is the bare prefix.
  EXPECT_EQ(make_lexicon_table_name(""), "entities_");
}

TEST_F(DomainDatabaseTest, ThreadsWriteThroughTheSharedConnection) {
  constexpr int kThreads = 4;
  constexpr int kRows = 10;
  {
    DomainDatabase database(blackboard_, dom(), -1, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop changes it while threads run; `database` can be
      // a reference because all threads are joined before it is destroyed.
      threads.emplace_back([&database, t] {
        for (int i = 0; i < kRows; ++i) {
          // Names run from `entities_0_0` to `entities_3_9`, all different, so no write replaces
          // another and the final count is 4 * 10 + 2 = 42.
          const std::string uri = make_lexicon_table_name(std::to_string(t) + "_" +
                                                          std::to_string(i));
          tlex::serialization::store_binary_data(database.db.get(), uri, "", uri.data(),
                                                 uri.size());
        }
      });
    }
    // Joining comes first because `commit()` ends the writes; a thread still storing rows could
    // otherwise miss it.
    for (std::thread& thread : threads) thread.join();
    database.commit();
  }
  // The rows, "sdk_version" and the completion mark.
  EXPECT_EQ(rows(dom()).size(), static_cast<std::size_t>(kThreads * kRows + 2));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
