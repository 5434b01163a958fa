// Large tables: huge-page alignment, freed huge tables serving the next of their size or cut for
// smaller ones, and containers growing through them.
#include "core-tlex/large_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/sanitizers.h"

namespace jov {
namespace tlex {
namespace {

bool huge_aligned(const void* table) {
  return reinterpret_cast<std::uintptr_t>(table) % kHugePageBytes == 0;
}

TEST(LargeTable, FreedHugeTableServesTheNextOfItsRoundedSize) {
  const std::size_t three_mb = std::size_t{3} << 20;
  void* first = allocate_large_table(three_mb);
  ASSERT_TRUE(huge_aligned(first));
  std::memset(first, 1, three_mb);
  free_large_table(first, three_mb);
  // The same rounded size (4 MB) takes the kept table, whole.
  const std::size_t near_four_mb = (std::size_t{4} << 20) - 100;
  void* again = allocate_large_table(near_four_mb);
  EXPECT_EQ(again, first);
  std::memset(again, 2, near_four_mb);
  free_large_table(again, near_four_mb);
}

#if !defined(NORVIK_ADDRESS_SANITIZER)
// Which tables the kept ones serve, in a process of its own: other tests keep tables too. Returns
// what went wrong, or nothing.
std::string kept_tables_are_split() {
  const std::size_t mb = std::size_t{1} << 20;
  char* big = static_cast<char*>(allocate_large_table(10 * mb));
  std::memset(big, 1, 10 * mb);
  free_large_table(big, 10 * mb);
  // A smaller table takes the front of the kept one, the next the rest.
  char* front = static_cast<char*>(allocate_large_table(4 * mb - 1));
  if (front != big) return "the 4 MB table is not the front of the kept 10 MB one";
  char* rest = static_cast<char*>(allocate_large_table(6 * mb));
  if (rest != big + 4 * mb) return "the 6 MB table is not the rest of the kept one";
  // Nothing is left kept: a new table is none of the pieces.
  char* other = static_cast<char*>(allocate_large_table(2 * mb));
  if (other + 2 * mb > big && other < big + 10 * mb) return "a new table overlaps the pieces";
  std::memset(front, 2, 4 * mb - 1);
  std::memset(rest, 3, 6 * mb);
  std::memset(other, 4, 2 * mb);
  if (front[4 * mb - 2] != 2 || rest[0] != 3 || rest[6 * mb - 1] != 3) {
    return "the pieces overlap";
  }
  // Pieces freed are kept alone; one of them serves a table of its size before a larger one.
  free_large_table(rest, 6 * mb);
  free_large_table(front, 4 * mb - 1);
  free_large_table(other, 2 * mb);
  if (allocate_large_table(4 * mb) != front) return "the kept 4 MB piece does not serve 4 MB";
  if (allocate_large_table(3 * mb) != rest) return "a 4 MB table is not cut from the 6 MB piece";
  return "";
}

TEST(LargeTableDeathTest, KeptTablesAreSplitForSmallerOnes) {
  // Run anew in a child, so that nothing is kept before the scenario.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string fault = kept_tables_are_split();
        std::fputs(fault.c_str(), stderr);
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}
#endif

TEST(LargeTable, SmallTablesComeFromTheAllocator) {
  void* small = allocate_large_table(1000, 4096);
  ASSERT_NE(small, nullptr);
  std::memset(small, 3, 1000);
  free_large_table(small, 1000, 4096);
}

// A vector that grows through small tables, then through huge ones that are freed and kept as it
// grows, keeps every item.
TEST(LargeTable, GrowingVectorKeepsItsItems) {
  for (int round = 0; round < 2; ++round) {
    std::vector<uint32_t, LargeTableAllocator<uint32_t, kGrowingHugeFrom>> items;
    constexpr uint32_t kItems = 3 << 20;  // 12 MB at the end
    for (uint32_t i = 0; i < kItems; ++i) items.push_back(i * 7 + round);
    for (uint32_t i = 0; i < kItems; i += 997) ASSERT_EQ(items[i], i * 7 + round) << i;
    EXPECT_TRUE(huge_aligned(items.data()));
  }
}

}  // namespace
}  // namespace tlex
}  // namespace jov
