// Large tables: huge-page alignment, freed huge tables serving the next of their size, and
// containers growing through them.
#include "core-tlex/large_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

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
  // Another size rounds to other huge pages: the kept table is not given for it.
  void* other = allocate_large_table(kHugePageBytes);
  EXPECT_NE(other, first);
  EXPECT_TRUE(huge_aligned(other));
  // The same rounded size (4 MB) takes the kept table, whole.
  const std::size_t near_four_mb = (std::size_t{4} << 20) - 100;
  void* again = allocate_large_table(near_four_mb);
  EXPECT_EQ(again, first);
  std::memset(again, 2, near_four_mb);
  free_large_table(again, near_four_mb);
  free_large_table(other, kHugePageBytes);
}

TEST(LargeTable, SmallTablesComeFromTheAllocator) {
  void* small = allocate_large_table(1000, 4096);
  ASSERT_NE(small, nullptr);
  std::memset(small, 3, 1000);
  free_large_table(small, 1000, 4096);
}

// A vector that grows through small tables, then through huge ones that are freed and kept as
// it grows, keeps every item.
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
