// Id sets: random inserts read back as a tree set of the same ids.
#include "runtime/document/id_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace jov {
namespace norvik {
namespace {

TEST(IdSet, HoldsWhatATreeSetHolds) {
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    IdSet ids;
    std::set<uint32_t> want;
    const uint32_t range = 1 + random() % 200;  // small ranges give many duplicates
    for (int step = 0; step < 300; ++step) {
      const uint32_t id = random() % range | (step % 3 == 0 ? 0x20000000u : 0u);
      EXPECT_EQ(ids.insert(id).second, want.insert(id).second) << id;
    }
    EXPECT_EQ(ids, want);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()),
              std::vector<uint32_t>(want.begin(), want.end()));
    for (uint32_t id = 0; id < range; ++id) EXPECT_EQ(ids.count(id), want.count(id));
    EXPECT_EQ(IdSet(want), ids);
  }
  IdSet assigned = {5, 1, 5, 3};
  EXPECT_EQ(assigned, (std::set<uint32_t>{1, 3, 5}));
  assigned.clear();
  EXPECT_TRUE(assigned.empty());
  EXPECT_EQ(sizeof(IdSet), sizeof(void*));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
