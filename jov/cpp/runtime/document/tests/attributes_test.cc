// Attribute lists, concept stores with own and shared sets, their text and JSON forms, value
// texts and formatted-value resolution.
#include "runtime/document/attributes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace jov {
namespace norvik {
namespace {

// The stream form of anything the attribute printers write.
template <class T>
std::string text(const T& printed) {
  std::ostringstream os;
  os << printed;
  return os.str();
}

// Prefixes each pair with the set it comes from, l for own and s for shared, which the plain text
// form does not show.
std::string verbose(const ConceptAttributes& attributes) { return text(print_verbose(attributes)); }

// With the default filter no key is held back; a filter that returns false for a key leaves that
// key out.
std::string json(const ConceptAttributes& attributes,
                 const KeyFilter& filter = ConceptAttributes::CAFT_None) {
  std::ostringstream os;
  to_json(os, attributes, filter);
  return os.str();
}

// A formatted value reads as its second text once that is filled, so F with R gives R; until then
// it reads as the format itself.
TEST(AttributeValue, TextOfEveryKind) {
  AttributeFormatValue format("F", "");
  struct Case {
    boost::any value;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("plain"), "plain"},
      {format, "F"},
      {AttributeFormatValue("F", "R"), "R"},
      {AttributeFormatInvalidValue(), ""},
      {boost::any(), ""},
      {42, ""},  // no conversion is tried
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.value), c.expected);
    EXPECT_EQ(raw_string(c.value), c.expected);
  }
}

TEST(Attributes, AddKeepsKeyOrderAndRejectsDuplicates) {
  Attributes a;
  // The result counts the pairs really inserted, so a repeated pair gives 0.
  EXPECT_EQ(a.add("k", "v"), 1u);
  EXPECT_EQ(a.add("k", "v"), 0u);
  // Only key and value together make a duplicate; the same key with another value is a second
  // pair.
  EXPECT_EQ(a.add("k", "w"), 1u);
  EXPECT_EQ(text(a), "k=v;k=w;");

  Attributes keys;
  // Each value is 1 followed by its key, so the second a repeats the pair a=1a and is dropped. The
  // empty key is legal and sorts first.
  for (const char* key : {"ab", "a", "b", "", "a"}) keys.add(key, std::string("1") + key);
  EXPECT_EQ(text(keys), "=1;a=1a;ab=1ab;b=1b;");

  // Values compare on their raw text, whatever holds them.
  Attributes mixed;
  EXPECT_EQ(mixed.add(AttributePair("f", AttributeFormatValue("{x}", ""))), 1u);
  // The formatted value is unresolved, so its raw text is {x} and the plain string counts as the
  // same pair.
  EXPECT_EQ(mixed.add("f", "{x}"), 0u);

  Attributes other;
  other.add("a", "1a");
  other.add("z", "9");
  // Of the two pairs only z=9 is new, as a=1a is already held.
  EXPECT_EQ(keys.add(other), 1u);
  // Adding a list to itself must end and insert nothing, although source and target are one
  // object.
  EXPECT_EQ(keys.add(keys), 0u);
  EXPECT_EQ(text(keys), "=1;a=1a;ab=1ab;b=1b;z=9;");
}

TEST(Attributes, LookupTellsMissingFromEmpty) {
  Attributes a;
  a.add("empty", "");
  a.add("k", "first");
  a.add("k", "second");
  EXPECT_EQ(a.get_attribute("k"), "first");
  EXPECT_EQ(a.get_attribute("missing"), "");
  // A missing key and an empty value both read as empty text; the address of notfound is what
  // tells them apart.
  EXPECT_EQ(&a.get_attribute("missing"), &notfound);
  EXPECT_TRUE(a.has_attribute("empty"));
  EXPECT_FALSE(a.has_attribute("missing"));
  ASSERT_NE(a.find_attribute("empty"), nullptr);
  EXPECT_EQ(*a.find_attribute("empty"), "");
  // Both calls lead to the stored value itself, not to a copy.
  EXPECT_EQ(a.find_attribute("k"), &a.get_attribute("k"));
  EXPECT_EQ(a.find_attribute("missing"), nullptr);
  EXPECT_EQ(get_value(a, "k"), "first");
  // The free function answers an absent key with empty_string, so a test by address has to name
  // the object that belongs to the function called.
  EXPECT_EQ(&get_value(a, "b"), &empty_string);
  EXPECT_TRUE(has(a, "empty"));
  EXPECT_FALSE(has(a, "b"));
}

// A pattern between slashes is a regular expression; without them, as in xa, it is compared as
// literal text. Removal by key alone takes all values of that key.
TEST(Attributes, Removal) {
  struct Case {
    const char* key;
    const char* pattern;  // null: remove_attributes
    const char* expected;
  };
  const Case cases[] = {
      {"k", nullptr, "a=1;z=2;"},
      {"k", "xa", "a=1;k=xb;k=ya;z=2;"},
      {"k", "/x.*/", "a=1;k=ya;z=2;"},
      {"k", "/.a/", "a=1;k=xb;z=2;"},
      {"k", "/x/", "a=1;k=xa;k=xb;k=ya;z=2;"},  // the whole value must match
      {"a", "/[0-9]/", "k=xa;k=xb;k=ya;z=2;"},  // bracket sets are rewritten
      {"none", "/.*/", "a=1;k=xa;k=xb;k=ya;z=2;"},
  };
  for (const Case& c : cases) {
    Attributes a;
    // Every case starts from k=xa, k=xb, k=ya, a=1 and z=2, so the expected texts show exactly
    // what was removed.
    for (const char* v : {"xa", "xb", "ya"}) a.add("k", v);
    a.add("a", "1");
    a.add("z", "2");
    if (c.pattern == nullptr) {
      a.remove_attributes(c.key);
    } else {
      a.remove_attribute(c.key, c.pattern);
    }
    EXPECT_EQ(text(a), c.expected) << c.key << " " << (c.pattern ? c.pattern : "-");
  }
  Attributes a;
  a.add("k", "v");
  // An unclosed group is an error rather than a pattern that matches nothing, and the erase below
  // needs the pair to be still there afterwards.
  EXPECT_ANY_THROW(a.remove_attribute("k", "/v(/"));
  auto next = a.erase(a.begin());
  EXPECT_EQ(next, a.end());
}

TEST(ConceptAttributes, StoreRouting) {
  ConceptAttributes store;
  // Without a shared set every add lands in the own pairs.
  store.add("a", "1", prefer_shared);
  store.shared = std::make_shared<Attributes>();
  // A key starting with an underscore is internal and stays in the own pairs even when shared is
  // preferred.
  store.add("_rule", "r", prefer_shared);
  store.add("b", "2", prefer_shared);
  store.add("c", "3", own_only);
  EXPECT_EQ(text(store.own), "_rule=r;a=1;c=3;");
  EXPECT_EQ(text(*store.shared), "b=2;");
  // Own pairs come first and shared ones after them, so the whole text is not in key order: c
  // stands before b.
  EXPECT_EQ(text(store), "_rule=r;a=1;c=3;b=2;");
  EXPECT_EQ(verbose(store), "l:_rule:r;l:a:1;l:c:3;s:b:2;");

  Attributes more;
  more.add("b", "2");
  more.add("d", "4");
  more.add("_x", "y");
  // b=2 is already shared; d=4 goes to the shared set and _x=y to the own pairs, which makes two.
  EXPECT_EQ(store.add(more, prefer_shared), 2u);
  EXPECT_EQ(text(*store.shared), "b=2;d=4;");
  // The own pairs are now _rule, _x, a and c. The two internal ones are routed back to where they
  // already are, while a=1 and c=3 are new to the shared set, hence 2.
  EXPECT_EQ(store.add(store.own, prefer_shared), 2u);  // a set added to its own store
}

TEST(ConceptAttributes, LookupPrefersOwn) {
  ConceptAttributes store;
  store.own.add("k", "own");
  // Without a shared set the answer is empty_value, a different case from the one checked further
  // down.
  EXPECT_EQ(&store.get_attribute("missing"), &empty_value);
  store.shared = std::make_shared<Attributes>();
  store.shared->add("k", "shared");
  store.shared->add("s", "shared-only");
  EXPECT_EQ(store.get_attribute("k"), "own");
  EXPECT_EQ(store.get_attribute("s"), "shared-only");
  EXPECT_TRUE(store.has_attribute("s"));
  // With a shared set, an absent key is the shared set's answer.
  EXPECT_EQ(&store.get_attribute("missing"), &notfound);
  EXPECT_FALSE(store.has_attribute("missing"));
  // The same choice, found in one search.
  EXPECT_EQ(store.find_attribute("k"), &store.get_attribute("k"));
  EXPECT_EQ(store.find_attribute("s"), &store.get_attribute("s"));
  EXPECT_EQ(store.find_attribute("missing"), nullptr);

  store.own.add("k", "own-2");
  store.shared->add("k", "own-2");
  // The value is removed from both sets; k=own and k=shared stay because their values differ.
  store.remove_attribute("k", "own-2");
  EXPECT_EQ(text(store), "k=own;k=shared;s=shared-only;");
}

TEST(ConceptAttributes, ShareFromSource) {
  // Unlike a plain ConceptAttributes, this type starts with an empty shared set, so sharing can
  // begin at once.
  SharedAttributes store;
  ASSERT_TRUE(store.shared);
  EXPECT_TRUE(store.shared->empty());
  Attributes source;
  source.add("_rule", "r");
  source.add("gender", "f");
  source.add("gender", "m");
  source.add("name", "x");
  // Pairs are moved, not copied: the source keeps only its internal pair, and both gender values
  // travel.
  store.share_from_this(source);
  EXPECT_EQ(text(source), "_rule=r;");
  EXPECT_EQ(text(*store.shared), "gender=f;gender=m;name=x;");
}

TEST(ConceptAttributes, SharingMakesOneCommonSet) {
  ConceptAttributes a;
  ConceptAttributes b;
  a.own.add("a_key", "1");
  b.own.add("_rule", "r");
  b.own.add("city", "Paris");
  b.own.add("skip", "me");
  b.shared = std::make_shared<Attributes>();
  b.shared->add("old", "o");
  b.shared->add("skip", "shared");
  // Holds the set that b is about to leave, so that its use count can be read after the sharing.
  auto old_set = b.shared;

  // The filter acts on both of b's sets, with different results: skip=me stays in b's own pairs,
  // while skip=shared is left out of the common set and is then in neither store. The own pairs of
  // a are not shared.
  a.share_from_this(b, [](const std::string& key) { return key != "skip"; });
  ASSERT_EQ(a.shared, b.shared);
  EXPECT_EQ(text(*a.shared), "city=Paris;old=o;");
  EXPECT_EQ(text(b.own), "_rule=r;skip=me;");
  EXPECT_EQ(text(a.own), "a_key=1;");
  EXPECT_EQ(old_set.use_count(), 1);  // b dropped its previous set

  // A non-internal key added to either is seen by both.
  b.add("new", "n", prefer_shared);
  EXPECT_EQ(a.get_attribute("new"), "n");
  a.add("_mine", "m", prefer_shared);
  EXPECT_FALSE(b.has_attribute("_mine"));

  // Sharing again with a store that already uses the set only moves what b still owns.
  a.share_from_this(b, ConceptAttributes::CAFT_None);
  EXPECT_EQ(text(*a.shared), "city=Paris;new=n;old=o;skip=me;");
  EXPECT_EQ(text(b.own), "_rule=r;");
}

TEST(ConceptAttributes, ShareUniqKeepsFirstValueOfEachKey) {
  ConceptAttributes a;
  a.shared = std::make_shared<Attributes>();
  a.shared->add("k", "a-value");
  ConceptAttributes b;
  b.own.add("k", "b-value");
  b.own.add("m", "1");
  b.own.add("m", "2");
  b.own.add("_internal", "i");
  // A key already in the shared set wins, so b-value is lost. For m the first value goes in and
  // makes the second one a repeat of the key, so m=2 is lost too.
  a.share_from_this_uniq(b);
  EXPECT_EQ(text(*a.shared), "k=a-value;m=1;");
  EXPECT_EQ(text(b.own), "_internal=i;");  // every key considered leaves b's own pairs
  EXPECT_EQ(a.shared, b.shared);
}

TEST(ConceptAttributes, Json) {
  auto make = [](std::initializer_list<std::pair<const char*, const char*>> own,
                 std::initializer_list<std::pair<const char*, const char*>> shared) {
    ConceptAttributes store;
    for (const auto& [k, v] : own) store.own.add(k, v);
    // An empty list leaves the shared pointer null, so those cases also cover writing a store that
    // has no shared set.
    if (shared.size() != 0) {
      store.shared = std::make_shared<Attributes>();
      for (const auto& [k, v] : shared) store.shared->add(k, v);
    }
    return store;
  };
  const auto no_internal = [](const std::string& key) { return key.empty() || key[0] != '_'; };
  struct Case {
    ConceptAttributes store;
    bool filtered;
    const char* expected;
  };
  // Even a single value is written as an array. A key outside ASCII is written as it is, while the
  // control byte 1 is escaped.
  const Case cases[] = {
      {make({}, {}), false, "{}"},
      {make({{"a", "x"}, {"a", "y"}, {"b", "z"}}, {}), false, R"({"a":["x","y"],"b":["z"]})"},
      {make({{"_rule", "r"}}, {}), true, "{}"},
      {make({{"_rule", "r"}, {"b", "1"}}, {}), true, R"({"b":["1"]})"},
      // The last own key opens the array the first shared values join.
      {make({{"a", "1"}}, {{"a", "2"}}), false, R"({"a":["1","2"]})"},
      // A key met again after another key opens a second member.
      {make({{"a", "1"}, {"b", "2"}}, {{"a", "3"}}), false, R"({"a":["1"],"b":["2"],"a":["3"]})"},
      {make({{"q\"k", "line\nbreak\\"}}, {}), false, R"({"q\"k":["line\nbreak\\"]})"},
      {make({{"é", "\x01"}}, {}), false, "{\"é\":[\"\\u0001\"]}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json(c.store, c.filtered ? KeyFilter(no_internal) : ConceptAttributes::CAFT_None),
              c.expected);
  }
}

TEST(ResolveAttributes, DropsWhatStaysUnresolved) {
  // Pairs are appended straight to the underlying list, past the ordering of add, so they are
  // written here in key order. Only f is unresolved; g already carries its result.
  auto make = [] {
    Attributes a;
    a.values().emplace_back("a", std::string("plain-a"));
    a.values().emplace_back("f", AttributeFormatValue("{capture.x}", ""));
    a.values().emplace_back("g", AttributeFormatValue("{rule.y}", "done"));
    a.values().emplace_back("z", std::string("plain-z"));
    return a;
  };
  // One counter serves both resolvers and is not reset, so the second check for 1 shows that the
  // call without plugins added nothing.
  int calls = 0;
  const FormatResolver nothing = [&calls](const std::string&) {
    ++calls;
    return std::string();
  };
  const FormatResolver upper = [&calls](const std::string& format) {
    ++calls;
    return format == "{capture.x}" ? std::string("X") : std::string();
  };

  Attributes a = make();
  // An empty answer means unresolved, so f is dropped while g keeps done.
  resolve_attributes(a, true, nothing);
  EXPECT_EQ(text(a), "a=plain-a;g=done;z=plain-z;");
  EXPECT_EQ(calls, 1);  // a resolved value is not asked again

  Attributes b = make();
  // This resolver could answer f with X, but with plugins off the pair is dropped unasked.
  resolve_attributes(b, false, upper);
  EXPECT_EQ(text(b), "a=plain-a;g=done;z=plain-z;");
  EXPECT_EQ(calls, 1);  // without plugins nothing is asked

  Attributes c = make();
  resolve_attributes(c, true, upper);
  EXPECT_EQ(text(c), "a=plain-a;f=X;g=done;z=plain-z;");

  Attributes d = make();
  // A resolver's exception reaches the caller; it is not treated as an unresolved value.
  EXPECT_THROW(resolve_attributes(d, true,
                                  [](const std::string&) -> std::string {
                                    throw std::runtime_error("plugin failed");
                                  }),
               std::runtime_error);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
