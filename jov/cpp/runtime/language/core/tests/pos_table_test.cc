// The part-of-speech table: tag ids, category ids and the reverse lookup.
#include "runtime/language/core/pos_table.h"

#include <gtest/gtest.h>

#include <set>

namespace jov {
namespace language {
namespace pos_table {
namespace {

// Checks the part-of-speech table from tag to id and back. An id holds its category bit in the
// upper 16 bits and a tag number in the lower 16, so Adj-Sup, 0x0001000E, is number 0x0E in
// category 0x00010000. Zero stands for an unknown tag or category and is no valid id.
TEST(PosTable, TagIds) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"Adj", 0x00010001},       {"Adj-Sup", 0x0001000E},   {"Conj-wie", 0x0008000B},
      {"Det", 0x0010000C},       {"Det-Std", 0x00100018},   {"Nn", 0x00200001},
      {"Cmpd-Part", 0x20000001}, {"Emoji", 0x20000002},     {"Markup", 0x20000007},
      {"V-Pres-have", 0x10000029}, {"V-Past-Sg", 0x10000018}, {"Prop", 0x04000001},
      {"Punct-Header", 0x08000008}, {"Prep-van", 0x01000017}, {"Pron-Std", 0x02000015},
      {"nn", 0},                 {"Others", 0},             {"", 0},
      {"Adj ", 0},               {"Punct-comma", 0},
  };
  for (const auto& [tag, expected] : cases) {
    EXPECT_EQ(id(tag), expected) << tag;
    EXPECT_EQ(has(tag), expected != 0) << tag;
    // Unknown tags share the id 0, so only known ones can be turned back into their text.
    if (expected != 0) {
      EXPECT_EQ(str(expected), tag);
    }
  }
  EXPECT_FALSE(has(nullptr));
}

TEST(PosTable, CategoriesAndReverseLookup) {
  EXPECT_EQ(get_root_pos_id("Nn"), 0x00200000u);
  EXPECT_EQ(get_root_pos_id("Punct"), 0x08000000u);
  EXPECT_EQ(get_root_pos_id("Others"), 0x20000000u);
  EXPECT_EQ(get_root_pos_id("Nn-Sg"), 0u);
  EXPECT_EQ(get_root_pos_id("punct"), 0u);
  EXPECT_EQ(main_pos_category().size(), 14u);
  // A category bit without a tag number is not a tag, so the reverse lookup finds nothing.
  EXPECT_EQ(str(0x00010000), "");
  EXPECT_EQ(str(0), "");

  // 190 distinct tags with distinct ids, each carrying exactly one category bit.
  std::set<uint32_t> ids;
  std::set<uint32_t> bits;
  for (const auto& [category, bit] : main_pos_category()) bits.insert(bit);
  for (const auto& [tag, pos_id] : data()) {
    ids.insert(pos_id);
    // The whole upper half must equal one category value; an id mixing two categories would match
    // none.
    EXPECT_EQ(bits.count(pos_id & 0xFFFF0000u), 1u) << tag;
    EXPECT_NE(pos_id & 0xFFFFu, 0u) << tag;
  }
  EXPECT_EQ(data().size(), 190u);
  // The set drops duplicates, so a full count proves that no two tags share an id.
  EXPECT_EQ(ids.size(), 190u);
}

}  // namespace
}  // namespace pos_table
}  // namespace language
}  // namespace jov
