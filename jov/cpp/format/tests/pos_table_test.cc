// The part-of-speech table: tag ids, category ids and the reverse lookup.
#include "format/pos_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <utility>

namespace jov {
namespace language {
namespace pos_table {
namespace {

// Every tag with its id, written out from the published tag table (category bit OR index).
const std::pair<const char*, uint32_t> kGolden[] = {
      {"Adj", 0x00010001}, {"Adj-Attr", 0x00010002}, {"Adj-Comp", 0x00010003},
      {"Adj-Def-Pl", 0x00010004}, {"Adj-Def-Sg", 0x00010005}, {"Adj-Indef-Pl", 0x00010006},
      {"Adj-Indef-Sg", 0x00010007}, {"Adj-Gen", 0x00010008}, {"Adj-Ord", 0x00010009},
      {"Adj-Pred", 0x0001000A}, {"Adj-Pl", 0x0001000B}, {"Adj-Sg", 0x0001000C},
      {"Adj-Std", 0x0001000D}, {"Adj-Sup", 0x0001000E}, {"Adv", 0x00020001},
      {"Adv-Comp", 0x00020002}, {"Adv-Deg", 0x00020003}, {"Adv-Int", 0x00020004},
      {"Adv-Int-Rel", 0x00020005}, {"Adv-Neg", 0x00020006}, {"Adv-Part", 0x00020007},
      {"Adv-Pron", 0x00020008}, {"Adv-Rel", 0x00020009}, {"Adv-Std", 0x0002000A},
      {"Adv-Sup", 0x0002000B}, {"Aux", 0x00040001}, {"Aux-Fin-be", 0x00040002},
      {"Aux-Fin-have", 0x00040003}, {"Aux-Fin", 0x00040004}, {"Aux-Inf", 0x00040005},
      {"Aux-Inf-be", 0x00040006}, {"Aux-Inf-have", 0x00040007}, {"Aux-Inf-SForm", 0x00040008},
      {"Aux-Impv", 0x00040009}, {"Aux-PaPart", 0x0004000A}, {"Aux-PrPart", 0x0004000B},
      {"Aux-Pres-SForm", 0x0004000C}, {"Aux-Std", 0x0004000D}, {"Conj", 0x00080001},
      {"Conj-Adv", 0x00080002}, {"Conj-Coord", 0x00080003}, {"Conj-Comp", 0x00080004},
      {"Conj-Inf", 0x00080005}, {"Conj-Sub", 0x00080006}, {"Conj-als", 0x00080007},
      {"Conj-che", 0x00080008}, {"Conj-Pre", 0x00080009}, {"Conj-Que", 0x0008000A},
      {"Conj-wie", 0x0008000B}, {"Det", 0x0010000C}, {"Det-Def", 0x0010000D},
      {"Det-Dem", 0x0010000E}, {"Det-Dem-Pl", 0x0010000F}, {"Det-Indef", 0x00100010},
      {"Det-Int", 0x00100011}, {"Det-Int-Rel", 0x00100012}, {"Det-Pl", 0x00100013},
      {"Det-Pre", 0x00100014}, {"Det-Poss", 0x00100015}, {"Det-Rel", 0x00100016},
      {"Det-Sg", 0x00100017}, {"Det-Std", 0x00100018}, {"Nn", 0x00200001},
      {"Nn-Def-Pl", 0x00200002}, {"Nn-Def-Sg", 0x00200003}, {"Nn-Gen", 0x00200004},
      {"Nn-Indef-Pl", 0x00200005}, {"Nn-Indef-Sg", 0x00200006}, {"Nn-Indef-SP", 0x00200007},
      {"Nn-Inf", 0x00200008}, {"Nn-Pl", 0x00200009}, {"Nn-Sg", 0x0020000A}, {"Nn-Std", 0x0020000B},
      {"Nn-Sym", 0x0020000C}, {"Num", 0x00400001}, {"Num-Std", 0x00400002},
      {"Num-Writ", 0x00400003}, {"Part", 0x00800001}, {"Part-Inf", 0x00800002},
      {"Part-Neg", 0x00800003}, {"Part-Prefix", 0x00800004}, {"Part-Poss", 0x00800005},
      {"Part-Verb", 0x00800006}, {"Part-Std", 0x00800007}, {"Prep", 0x01000001},
      {"Prep-Det", 0x01000002}, {"Prep-Det-a", 0x01000003}, {"Prep-Det-da", 0x01000004},
      {"Prep-Det-de", 0x01000005}, {"Prep-Det-di", 0x01000006}, {"Prep-Det-Def", 0x01000007},
      {"Prep-Det-Dem", 0x01000008}, {"Prep-Det-Pl", 0x01000009}, {"Prep-Det-Sg", 0x0100000A},
      {"Prep-Pre", 0x0100000B}, {"Prep-Std", 0x0100000C}, {"Prep-a", 0x0100000D},
      {"Prep-at", 0x0100000E}, {"Prep-de", 0x0100000F}, {"Prep-di", 0x01000010},
      {"Prep-da", 0x01000011}, {"Prep-en", 0x01000012}, {"Prep-from", 0x01000013},
      {"Prep-of", 0x01000014}, {"Prep-than", 0x01000015}, {"Prep-to", 0x01000016},
      {"Prep-van", 0x01000017}, {"Pron", 0x02000001}, {"Pron-chi", 0x02000002},
      {"Pron-en", 0x02000003}, {"Pron-Clitic", 0x02000004}, {"Pron-Dem", 0x02000005},
      {"Pron-Indef", 0x02000006}, {"Pron-Int", 0x02000007}, {"Pron-Int-Rel", 0x02000008},
      {"Pron-Loc", 0x02000009}, {"Pron-Pers", 0x0200000A}, {"Pron-Pl", 0x0200000B},
      {"Pron-Poss", 0x0200000C}, {"Pron-Prep", 0x0200000D}, {"Pron-Prep-Dem", 0x0200000E},
      {"Pron-Prep-Pers", 0x0200000F}, {"Pron-Recip", 0x02000010}, {"Pron-Recip-Gen", 0x02000011},
      {"Pron-Refl", 0x02000012}, {"Pron-Rel", 0x02000013}, {"Pron-se", 0x02000014},
      {"Pron-Std", 0x02000015}, {"Prop", 0x04000001}, {"Prop-Abbr", 0x04000002},
      {"Prop-Adj", 0x04000003}, {"Prop-Gen", 0x04000004}, {"Prop-Std", 0x04000005},
      {"Prop-Sg", 0x04000006}, {"Punct", 0x08000001}, {"Punct-Comma", 0x08000002},
      {"Punct-Close", 0x08000003}, {"Punct-Line", 0x08000004}, {"Punct-Open", 0x08000005},
      {"Punct-Quote", 0x08000006}, {"Punct-Sent", 0x08000007}, {"Punct-Header", 0x08000008},
      {"V", 0x10000001}, {"V-Cond", 0x10000002}, {"V-Impr", 0x10000003}, {"V-Impv", 0x10000004},
      {"V-Impv-SForm", 0x10000005}, {"V-Inf", 0x10000006}, {"V-Inf-Pron", 0x10000007},
      {"V-Inf-SForm", 0x10000008}, {"V-Inf-be", 0x10000009}, {"V-Izu", 0x1000000A},
      {"V-Fin", 0x1000000B}, {"V-Fin-have", 0x1000000C}, {"V-Fut", 0x1000000D},
      {"V-PaPart", 0x1000000E}, {"V-PaPart-Pl", 0x1000000F}, {"V-PaPart-Sg", 0x10000010},
      {"V-PaPart-SForm", 0x10000011}, {"V-PaPart-be", 0x10000012}, {"V-PaPart-have", 0x10000013},
      {"V-PaPast", 0x10000014}, {"V-Past", 0x10000015}, {"V-Past-Pl", 0x10000016},
      {"V-Past-Pl-be", 0x10000017}, {"V-Past-Sg", 0x10000018}, {"V-Past-Sg-be", 0x10000019},
      {"V-Past-SForm", 0x1000001A}, {"V-Past-have", 0x1000001B}, {"V-PastPart", 0x1000001C},
      {"V-PrPart", 0x1000001D}, {"V-PrPart-be", 0x1000001E}, {"V-PrPart-have", 0x1000001F},
      {"V-Pres", 0x10000020}, {"V-Pres-3", 0x10000021}, {"V-Pres-3-Sg", 0x10000022},
      {"V-Pres-3-Sg-have", 0x10000023}, {"V-Pres-Pl", 0x10000024}, {"V-Pres-Pl-be", 0x10000025},
      {"V-Pres-Sg", 0x10000026}, {"V-Pres-Sg-be", 0x10000027}, {"V-Pres-SForm", 0x10000028},
      {"V-Pres-have", 0x10000029}, {"Cmpd-Part", 0x20000001}, {"Emoji", 0x20000002},
      {"Guess", 0x20000003}, {"Interj", 0x20000004}, {"Url", 0x20000005}, {"Unicode", 0x20000006},
      {"Markup", 0x20000007}
};

// Holds the table to the golden list in both directions, so adding, dropping or renumbering a tag
// means changing kGolden and the counts of 190 with it.
TEST(PosTable, GoldenTable) {
  // The literal count catches a row lost from the golden list itself, which the size comparison
  // below would miss if the table had lost the same row.
  EXPECT_EQ(std::size(kGolden), 190u);
  // With equal sizes and each golden tag found by the loop, the table has no room for an extra
  // tag.
  EXPECT_EQ(data().size(), std::size(kGolden));
  for (const auto& [tag, expected] : kGolden) {
    EXPECT_EQ(id(tag), expected) << tag;
    EXPECT_TRUE(has(tag)) << tag;
    // The way back from id to tag also fails when two tags share an id, since one id can give back
    // just one text. The hex manipulator affects the failure message alone, so that the id reads
    // as it does in the list.
    EXPECT_EQ(str(expected), tag) << std::hex << expected;
  }
}

TEST(PosTable, CategoryMasks) {
  // Every tag of a category, and only those, lies under the category's mask.
  for (const auto& [tag, pos_id] : kGolden) {
    // Counting the matches instead of stopping at the first one also catches two categories that
    // were given the same bit.
    int categories = 0;
    for (const auto& [category, bit] : main_pos_category()) {
      // The upper 16 bits are compared as a whole, not tested for overlap. "Nn-Sg" is 0x0020000A,
      // which masks to 0x00200000 and equals the bit of Nn alone; an id with two category bits set
      // would equal none and leave the count at 0.
      if ((pos_id & 0xFFFF0000u) == bit) ++categories;
    }
    EXPECT_EQ(categories, 1) << tag;
  }
  // The categories take consecutive single bits, from bit 16 for Adj to bit 29 for Others, which
  // makes 14. Being single bits, they can be ORed into a mask that covers several categories.
  const std::pair<const char*, uint32_t> bits[] = {
      {"Adj", 0x00010000},  {"Adv", 0x00020000},  {"Aux", 0x00040000},   {"Conj", 0x00080000},
      {"Det", 0x00100000},  {"Nn", 0x00200000},   {"Num", 0x00400000},   {"Part", 0x00800000},
      {"Prep", 0x01000000}, {"Pron", 0x02000000}, {"Prop", 0x04000000},  {"Punct", 0x08000000},
      {"V", 0x10000000},    {"Others", 0x20000000},
  };
  // Together with the lookups below, equal sizes rule out a category that is not listed here.
  EXPECT_EQ(main_pos_category().size(), std::size(bits));
  for (const auto& [category, bit] : bits) {
    EXPECT_EQ(get_root_pos_id(category), bit) << category;
    EXPECT_EQ(str(bit), "") << category;  // a category id is never a tag id
  }
  // The index is masked away before comparing: 0x0020000A becomes 0x00200000.
  EXPECT_EQ(id("Nn-Sg") & 0xFFFF0000u, get_root_pos_id("Nn"));
  EXPECT_EQ(id("Det-Pl") & 0xFFFF0000u, get_root_pos_id("Det"));
  // The category cannot be read off the tag's text: Markup, like Emoji or Url, has no "Others"
  // prefix and is tied to its category by the id alone.
  EXPECT_EQ(id("Markup") & 0xFFFF0000u, get_root_pos_id("Others"));
}

TEST(PosTable, TagIds) {
  // An expected 0 marks a text that is no tag. Matching is exact: "nn" and "Punct-comma" fail on
  // case, "Adj " on its trailing space, and "Others" because it names a category without being a
  // tag itself. Det starts at index 0x0C, following on from Conj-wie at 0x0B, where the other
  // categories start at 1, so an index is not a tag's position within its category.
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
    // Zero can stand for a miss because real ids carry a category bit, so has and id must agree on
    // each text.
    EXPECT_EQ(has(tag), expected != 0) << tag;
    // Misses have no way back: str(0) is the empty string, which would not equal a text such as
    // "nn".
    if (expected != 0) {
      EXPECT_EQ(str(expected), tag);
    }
  }
  // A null tag is an accepted input of has and counts as absent.
  EXPECT_FALSE(has(nullptr));
}

TEST(PosTable, CategoriesAndReverseLookup) {
  EXPECT_EQ(get_root_pos_id("Nn"), 0x00200000u);
  EXPECT_EQ(get_root_pos_id("Punct"), 0x08000000u);
  EXPECT_EQ(get_root_pos_id("Others"), 0x20000000u);
  // A full tag is not cut down to its category: "Nn-Sg" gives 0 here although "Nn" gives
  // 0x00200000. Callers that hold a tag get its category by masking its id.
  EXPECT_EQ(get_root_pos_id("Nn-Sg"), 0u);
  EXPECT_EQ(get_root_pos_id("punct"), 0u);
  EXPECT_EQ(main_pos_category().size(), 14u);
  // A category bit with index 0 belongs to no tag, so the reverse lookup answers with the empty
  // string, as it does for 0.
  EXPECT_EQ(str(0x00010000), "");
  EXPECT_EQ(str(0), "");

  // 190 distinct tags with distinct ids, each carrying exactly one category bit.
  std::set<uint32_t> ids;
  std::set<uint32_t> bits;
  for (const auto& [category, bit] : main_pos_category()) bits.insert(bit);
  // This loop walks the table itself and not the golden list, so its checks also reach a row that
  // the list does not have.
  for (const auto& [tag, pos_id] : data()) {
    ids.insert(pos_id);
    // The set is searched for the whole upper half. An id with two bits, say 0x00030001, masks to
    // 0x00030000, which is not in the set, and so the count is 0.
    EXPECT_EQ(bits.count(pos_id & 0xFFFF0000u), 1u) << tag;
    // An index of 0 would make the tag's id equal to its category's id, and the two could no
    // longer be told apart.
    EXPECT_NE(pos_id & 0xFFFFu, 0u) << tag;
  }
  EXPECT_EQ(data().size(), 190u);
  // The set drops repeated ids, so 190 rows leave 190 ids only when no two rows share one.
  EXPECT_EQ(ids.size(), 190u);
}

}  // namespace
}  // namespace pos_table
}  // namespace language
}  // namespace jov
