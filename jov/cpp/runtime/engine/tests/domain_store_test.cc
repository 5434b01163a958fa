// Placing domains in a collection and the staleness of cached domains.
#include "runtime/engine/domain/store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/engine/domain/facade.h"
#include "util/file.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;

// The collection key and the file name are the same string in these tests, so a dependency written
// as "B" fits both.
std::shared_ptr<DomainFacade> file_facade(const std::string& file) {
  auto domain = std::make_shared<DomainFacade>(file);
  domain->sqlite_filename = file;
  return domain;
}

// Keeps the order of the collection, which is what the placement checks are about.
std::vector<std::string> names(const DomainCollection& domains) {
  std::vector<std::string> result;
  for (const auto& pair : domains) result.push_back(pair.first);
  return result;
}

// The placements the dependency walk makes, each with the transitive dependencies it gathers.
TEST(DomainStoreTest, AddDomainOrdersDependenciesFirst) {
  DomainCollection chain;  // T on A and C, A on B, B on C
  add_domain(chain, "T", file_facade("T"), {});
  add_domain(chain, "C", file_facade("C"), {});
  // A has to land after C but before T. B, added later, must then fit between its dependency C and
  // its user A.
  add_domain(chain, "A", file_facade("A"), {"B", "C"});
  add_domain(chain, "B", file_facade("B"), {"C"});
  EXPECT_EQ(names(chain), (std::vector<std::string>{"C", "B", "A", "T"}));

  DomainCollection unrelated;  // T on A and B
  add_domain(unrelated, "T", file_facade("T"), {});
  add_domain(unrelated, "B", file_facade("B"), {});
  // Without dependencies the newest domain goes to the front, so adding T, B, A gives A, B, T.
  add_domain(unrelated, "A", file_facade("A"), {});
  EXPECT_EQ(names(unrelated), (std::vector<std::string>{"A", "B", "T"}));

  // The requested domain's own file never pulls a pair after it.
  DomainCollection last;
  add_domain(last, "T", file_facade("T"), {});
  // X names T as a dependency, yet it is still placed before T, because the requested domain stays
  // last.
  add_domain(last, "X", file_facade("X"), {"T"});
  EXPECT_EQ(names(last), (std::vector<std::string>{"X", "T"}));

  EXPECT_TRUE(is_already_loaded("A", unrelated));
  EXPECT_FALSE(is_already_loaded("C", unrelated));
  EXPECT_FALSE(is_already_loaded("A", DomainCollection{}));
}

// Shifts are relative to the current stamp and add up: -100 followed by 200 leaves a file 100
// seconds ahead of where it began.
void shift_mtime(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(seconds));
}

TEST(DomainStoreTest, Staleness) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "domain_store" / "rules";
  fs::remove_all(folder.parent_path());
  fs::create_directories(folder / "sub");
  const fs::path dom = folder.parent_path() / "rules.dom";
  std::ofstream(dom) << "x";
  std::ofstream(folder / "a.nvk") << "x";
  std::ofstream(folder / "sub" / "b.nvk") << "x";
  std::ofstream(folder / "notes.txt") << "x";
  // The sources start out older than the domain file, so that none of them makes the domain stale
  // yet.
  for (const char* old : {"a.nvk", "sub/b.nvk", "notes.txt"}) shift_mtime(folder / old, -100);
  auto cached = file_facade(dom.string());
  const std::string name = folder.string();

  EXPECT_TRUE(domains_need_to_be_recompiled(*cached, name));  // no build time
  cached->build_time = jov::file::modification_seconds(dom);
  EXPECT_FALSE(domains_need_to_be_recompiled(*cached, name));
  EXPECT_FALSE(domains_need_to_be_recompiled(*cached, dom.string()));

  // Both files are now newer than the build time, but sources in sub-folders and files that are
  // not .nvk do not count.
  shift_mtime(folder / "sub" / "b.nvk", 200);
  shift_mtime(folder / "notes.txt", 200);
  EXPECT_FALSE(domains_need_to_be_recompiled(*cached, name));
  shift_mtime(folder / "a.nvk", 200);
  EXPECT_TRUE(domains_need_to_be_recompiled(*cached, name));
  EXPECT_FALSE(domains_need_to_be_recompiled(*cached, dom.string()));  // not a folder

  // For a domain file it is the file's own stamp that is compared with the build time, here 5
  // seconds behind.
  shift_mtime(dom, 5);
  EXPECT_TRUE(domains_need_to_be_recompiled(*cached, dom.string()));
  // Bringing the build time level again leaves the removed file as the only reason for the last
  // result.
  cached->build_time = jov::file::modification_seconds(dom);
  fs::remove(dom);
  EXPECT_TRUE(domains_need_to_be_recompiled(*cached, dom.string()));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
