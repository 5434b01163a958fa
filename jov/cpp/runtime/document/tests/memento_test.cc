// The memento store: recording order and the values in force at a position.
#include "runtime/document/memento.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace jov {
namespace norvik {
namespace {

struct Add {
  const char* key;
  const char* value;
  unsigned location;
};

struct Has {
  const char* key;
  const char* value;
  unsigned location;
  bool expected;
};

std::string entries(const MementoStore& store, const std::string& key) {
  std::string out;
  for (const MementoData& e : store.mementos.at(key).entries) {
    out += "(" + std::to_string(e.location) + "," + e.value + ")";
  }
  return out;
}

TEST(MementoStore, ValueInForceAtLocation) {
  struct Case {
    std::vector<Add> adds;
    const char* key;
    const char* expected_entries;
    std::vector<Has> queries;
  };
  const Case cases[] = {
      {{{"speaker", "A", 10}, {"speaker", "B", 30}},
       "speaker",
       "(10,A)(30,B)",
       {{"speaker", "A", 20, true},
        {"speaker", "A", 40, false},
        {"speaker", "B", 40, true},
        {"speaker", "B", 20, false},
        {"speaker", "A", 10, true},
        {"speaker", "A", 5, false},
        {"speaker", "B", 30, true},
        {"other", "A", 20, false}}},
      {{{"k", "x", 5}, {"k", "x", 5}}, "k", "(5,x)", {{"k", "x", 5, true}}},
      // A new value at a location goes in front of the entries there.
      {{{"k", "x", 5}, {"k", "y", 5}},
       "k",
       "(5,y)(5,x)",
       {{"k", "x", 5, true}, {"k", "y", 5, true}, {"k", "x", 10, true}, {"k", "y", 10, false}}},
      // Only the first entry at a location is compared when adding.
      {{{"k", "x", 5}, {"k", "y", 5}, {"k", "x", 5}}, "k", "(5,x)(5,y)(5,x)",
       {{"k", "y", 5, true}}},
      // Locations compare unsigned.
      {{{"k", "low", 1}, {"k", "high", 0x80000000u}},
       "k",
       "(1,low)(2147483648,high)",
       {{"k", "low", 0x7fffffffu, true}, {"k", "high", 0xffffffffu, true},
        {"k", "low", 0xffffffffu, false}}},
  };
  for (const Case& c : cases) {
    MementoStore store;
    for (const Add& a : c.adds) store.add(a.key, a.value, a.location);
    EXPECT_EQ(entries(store, c.key), c.expected_entries);
    for (const Has& h : c.queries) {
      EXPECT_EQ(store.has(h.key, h.value, h.location), h.expected)
          << c.expected_entries << ": " << h.key << " " << h.value << " " << h.location;
    }
  }
}

TEST(MementoStore, PrintsKeysThenEntries) {
  MementoStore store;
  store.add("b", "2", 7);
  store.add("a", "1", 3);
  store.add("a", "0", 1);
  std::ostringstream os;
  print_memento_info(store, os);
  EXPECT_EQ(os.str(), "key:a\nlocation:1 value:0\nlocation:3 value:1\nkey:b\nlocation:7 value:2\n");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
