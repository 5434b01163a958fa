// The sorted-vector maps against std::multimap and std::map on generated insert sequences.
#include "util/flat_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace jov {
namespace {

// How a sequence of inserts is made: keys drawn from [0, key_range), increasing or not, and
// where the hint points.
enum class Hint { none, end, begin, random };
struct Pattern {
  const char* name;
  bool increasing;
  // Random keys are drawn below this bound. Increasing keys do not use it: they grow by 0 or 1
  // over 400 inserts, so they end near 200, and the bound then only sets which keys are looked up.
  int key_range;
  Hint hint;
};

// GoogleTest finds this overload through the namespace of Pattern and shows the name instead of
// the struct's raw bytes.
void PrintTo(const Pattern& p, std::ostream* os) { *os << p.name; }

// Copies the entries into pairs with a non-const key, so that two different map types yield the
// same type and compare directly, order included.
template <class Map>
std::vector<std::pair<int32_t, uint64_t>> entries(const Map& map) {
  return {map.begin(), map.end()};
}

// Inserts `count` entries into both maps following the pattern; the value numbers the insert,
// so the order of entries with equal keys shows.
template <class Flat, class Reference, class Insert>
void fill(const Pattern& p, int count, Flat& flat, Reference& reference, Insert insert) {
  // The fixed seed gives the same sequence in every run, so a failure can be repeated.
  std::mt19937 random(11);
  int32_t key = 0;
  for (int i = 0; i < count; ++i) {
    // Both ways produce duplicates: steps of 0 repeat the last key, and 400 draws from 60 keys
    // give each key between six and seven entries on average.
    key = p.increasing ? key + static_cast<int32_t>(random() % 2)
                       : static_cast<int32_t>(random() % p.key_range);
    const auto value = static_cast<uint64_t>(i);
    switch (p.hint) {
      case Hint::none:
        // With the last argument false the callback ignores the hints; they are passed so that one
        // callback signature serves all patterns.
        insert(flat, reference, key, value, flat.end(), reference.end(), false);
        break;
      case Hint::end:
        insert(flat, reference, key, value, flat.end(), reference.end(), true);
        break;
      case Hint::begin:
        insert(flat, reference, key, value, flat.begin(), reference.begin(), true);
        break;
      case Hint::random: {
        // The extra 1 makes end() a possible hint and keeps the divisor above zero while the map
        // is still empty.
        const auto at = static_cast<std::ptrdiff_t>(random() % (flat.size() + 1));
        // The same offset means the same place in both maps only because they have held equal
        // entries after each earlier insert. The hint is often wrong for the key, and the result
        // must still match.
        insert(flat, reference, key, value, std::next(flat.begin(), at),
               std::next(reference.begin(), at), true);
        break;
      }
    }
  }
}

// Every lookup of every key in and around the range agrees with the reference.
template <class Flat, class Reference>
void expect_same_lookups(const Flat& flat, const Reference& reference, int key_range) {
  // Iterators of two containers cannot be compared, so lookups are compared by their distance from
  // the start. A missing key gives the size of the map on both sides.
  auto position = [](const auto& map, auto it) { return std::distance(map.begin(), it); };
  // Starts below the smallest possible key and runs past the range, so that lookups ending at
  // either edge are covered.
  for (int32_t key = -1; key <= key_range + 1; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(position(flat, flat.lower_bound(key)),
              position(reference, reference.lower_bound(key)));
    EXPECT_EQ(position(flat, flat.upper_bound(key)),
              position(reference, reference.upper_bound(key)));
    const auto range = flat.equal_range(key);
    const auto expected = reference.equal_range(key);
    EXPECT_EQ(position(flat, range.first), position(reference, expected.first));
    EXPECT_EQ(position(flat, range.second), position(reference, expected.second));
    EXPECT_EQ(position(flat, flat.find(key)), position(reference, reference.find(key)));
    EXPECT_EQ(flat.count(key), reference.count(key));
  }
}

class FlatMapTest : public ::testing::TestWithParam<Pattern> {};

TEST_P(FlatMapTest, MultimapKeepsOrderOfStdMultimap) {
  const Pattern& p = GetParam();
  flat_multimap<int32_t, uint64_t> flat;
  std::multimap<int32_t, uint64_t> reference;
  fill(p, 400, flat, reference,
       [](auto& f, auto& r, int32_t key, uint64_t value, auto f_hint, auto r_hint, bool hinted) {
         if (hinted) {
           // Among equal keys a hinted insert goes as near to the hint as the order allows, so the
           // hint decides where a duplicate lands. Comparing the position after each insert
           // catches a difference at once.
           const auto at = f.emplace_hint(f_hint, key, value);
           const auto expected = r.emplace_hint(r_hint, key, value);
           EXPECT_EQ(std::distance(f.begin(), at), std::distance(r.begin(), expected));
         } else {
           // Without a hint a new entry goes after those already there with the same key.
           const auto at = f.insert({key, value});
           const auto expected = r.insert({key, value});
           EXPECT_EQ(std::distance(f.begin(), at), std::distance(r.begin(), expected));
         }
       });
  EXPECT_EQ(entries(flat), entries(reference));
  EXPECT_EQ(flat.size(), reference.size());
  expect_same_lookups(flat, reference, p.key_range);
}

TEST_P(FlatMapTest, MapKeepsFirstEntryOfEachKeyAsStdMap) {
  const Pattern& p = GetParam();
  flat_map<int32_t, uint64_t> flat;
  std::map<int32_t, uint64_t> reference;
  fill(p, 400, flat, reference,
       [](auto& f, auto& r, int32_t key, uint64_t value, auto f_hint, auto r_hint, bool hinted) {
         if (hinted) {
           // The hinted form returns only a position, also for a key already present; that the
           // first value was kept shows in the comparison of entries below.
           const auto at = f.emplace_hint(f_hint, key, value);
           const auto expected = r.emplace_hint(r_hint, key, value);
           EXPECT_EQ(std::distance(f.begin(), at), std::distance(r.begin(), expected));
         } else {
           // For a key already present the position is that of the existing entry and the flag is
           // false.
           const auto [at, inserted] = f.emplace(key, value);
           const auto [expected, expected_inserted] = r.emplace(key, value);
           EXPECT_EQ(inserted, expected_inserted);
           EXPECT_EQ(std::distance(f.begin(), at), std::distance(r.begin(), expected));
         }
       });
  EXPECT_EQ(entries(flat), entries(reference));
  expect_same_lookups(flat, reference, p.key_range);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FlatMapTest,
    ::testing::Values(Pattern{"IncreasingAppends", true, 200, Hint::none},
                      Pattern{"IncreasingWithEndHint", true, 200, Hint::end},
                      Pattern{"ShuffledWithoutHint", false, 60, Hint::none},
                      Pattern{"ShuffledWithEndHint", false, 60, Hint::end},
                      Pattern{"ShuffledWithBeginHint", false, 60, Hint::begin},
                      Pattern{"ShuffledWithRandomHint", false, 60, Hint::random}),
    [](const ::testing::TestParamInfo<Pattern>& info) { return info.param.name; });

TEST(FlatMap, ClearEmptiesAndMapsCompareByEntries) {
  flat_multimap<int32_t, uint64_t> a;
  flat_multimap<int32_t, uint64_t> b;
  a.emplace(3, 1u);
  a.emplace(3, 2u);
  b.emplace(3, 1u);
  // Here b lacks the second entry for key 3; keys alone would not tell the maps apart, as both
  // hold just the key 3.
  EXPECT_NE(a, b);
  b.emplace(3, 2u);
  EXPECT_EQ(a, b);
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.find(3), a.end());
  // For a missing key the range is empty, its two ends being equal.
  EXPECT_EQ(a.equal_range(3).first, a.equal_range(3).second);
}

}  // namespace
}  // namespace jov
