// The memento store: recording order and the values in force at a position; the initial-word
// record of the morphology pass.
#include "runtime/document/memento.h"

#include "runtime/document/annotation.h"

#include <gtest/gtest.h>

#include <memory>

#include <sstream>
#include <string>
#include <vector>

namespace jov {
namespace norvik {
namespace {

// Drives the memento store and the first-token functions through small tables of cases and
// compares the outcome with literal text. The store cases replay their adds in order into an empty
// store, print the entry list, then ask which values hold at given locations. The word cases send
// each word through the same three calls, sharing one AddMorphdataMemento, so the state left by
// one word decides how the next is treated. The order of the adds and of the three calls therefore
// matters.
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

// Flattens one key's entries in stored order, so a single string comparison covers order,
// duplicates and values together. The at() call throws when the key was never added, so a case
// must name a recorded key.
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
    // At a shared location every value recorded there answers true, but beyond it only the last
    // entry counts. With (5,y)(5,x), both hold at 5 and only x holds at 10.
    for (const Has& h : c.queries) {
      EXPECT_EQ(store.has(h.key, h.value, h.location), h.expected)
          << c.expected_entries << ": " << h.key << " " << h.value << " " << h.location;
    }
  }
}

TEST(MementoStore, PrintsKeysThenEntries) {
  MementoStore store;
  // Keys and locations are added out of order, so the expected text shows the printing order and
  // not the order of insertion.
  store.add("b", "2", 7);
  store.add("a", "1", 3);
  store.add("a", "0", 1);
  std::ostringstream os;
  print_memento_info(store, os);
  EXPECT_EQ(os.str(), "key:a\nlocation:1 value:0\nlocation:3 value:1\nkey:b\nlocation:7 value:2\n");
}

// The words of a sentence that get "init-token", in order; the words ( " , : are punctuation.
std::string initial_words(const std::vector<const char*>& words) {
  std::vector<std::unique_ptr<Token>> tokens;
  // One memento serves the whole list, since a mark depends on the words before it. In Note :
  // Hello the colon arms the start again, so Hello is marked as well.
  AddMorphdataMemento memento;
  std::string out;
  for (const char* word : words) {
    tokens.push_back(std::make_unique<Token>(0, 1, word));
    Token* t = tokens.back().get();
    const std::string w = word;
    // Punctuation is recognised by its reading, not its spelling, so these four words need a Punct
    // reading before the checks run.
    if (w == "(" || w == "\"" || w == "," || w == ":") t->add("Punct", w, 1);
    first_token_check_and_set_memento_flag(memento, t);
    fix_sentence_with_invalid_start_token(memento, t);
    first_token_check_and_set_property(memento, t);
    if (t->properties.count("init-token") != 0) out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

TEST(AddMorphdataMemento, InitialWords) {
  // A new memento already stands at a sentence start, which is why the first word of a list can be
  // marked with nothing before it.
  const AddMorphdataMemento fresh;
  EXPECT_TRUE(fresh.sentence_start);
  EXPECT_FALSE(fresh.initial_token);
  struct Case {
    std::vector<const char*> words;
    const char* initial;
  };
  const Case cases[] = {
      {{"Note", ":", "Hello"}, "Note Hello"},
      {{"(", "Hello"}, "Hello"},
      {{"(", "\"", "Hello", "world"}, "Hello"},
      {{"A", "b", "c"}, "A"},
      {{"a", ":", "(", "b", ":", "c", "d"}, "a b c"},
      {{":", "x"}, "x"},
      {{",", ":"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(initial_words(c.words), c.initial);
}

TEST(AddMorphdataMemento, Transitions) {
  Token word(0, 4, "Word");
  Token colon(4, 5, ":");  // without readings a colon is no punctuation: it is a word too
  AddMorphdataMemento m;
  // The first call raises initial_token because sentence_start is set. The last call uses that
  // flag to mark the token and then clears both.
  first_token_check_and_set_memento_flag(m, &colon);
  EXPECT_TRUE(m.initial_token);
  fix_sentence_with_invalid_start_token(m, &colon);
  EXPECT_TRUE(m.sentence_start);
  first_token_check_and_set_property(m, &colon);
  EXPECT_FALSE(m.sentence_start);
  EXPECT_FALSE(m.initial_token);
  EXPECT_EQ(colon.properties.count("init-token"), 1u);
  // Not armed: nothing happens.
  first_token_check_and_set_memento_flag(m, &word);
  first_token_check_and_set_property(m, &word);
  EXPECT_TRUE(word.properties.empty());
  EXPECT_FALSE(m.initial_token);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
