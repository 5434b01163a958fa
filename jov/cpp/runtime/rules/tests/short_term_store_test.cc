// The short-term instance store on documents of made-up names, and the abbreviation test.
#include "runtime/rules/short_term_store.h"

#include <gtest/gtest.h>

#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace instances {
namespace {

using testing::RuleDocument;

// A document of one sentence with the store of its options (call options are empty, so the
// analyzer's give "instances").
struct PersonDocument {
  explicit PersonDocument(const std::string& text, const char* analyzer_options = "{}")
      : doc({text}, analyzer_options) {
    // The blackboard owns the store, and the raw pointer taken from it is valid only while doc
    // lives. Creation can yield null when the options select no types, so a test that changes the
    // options must check the pointer before using it.
    doc.doc.bb.short_term_store = short_term::create_store(doc.doc.bb);
    store = static_cast<short_term::Store*>(doc.doc.bb.short_term_store.get());
  }
  // A person over tokens [from, to]; the given part is token `from` when with_given, the family
  // part the rest (each word a FamilyName).
  Concept* person(size_t from, size_t to, bool with_given, const std::string& attributes = "") {
    Concept* p = doc.insert("Person", attributes, from, to);
    // Traced for person(0, 1, true): PersonGiv covers token 0, family_from becomes 1 and PersonFam
    // covers token 1. With with_given set, to must therefore be greater than from, or the family
    // range would begin after its end.
    size_t family_from = from;
    if (with_given) {
      doc.insert("PersonGiv", "", from, from, p);
      ++family_from;
    }
    // The nesting matters: both name parts hang under the Person, and each FamilyName hangs under
    // the PersonFam rather than directly under the Person.
    Concept* family = doc.insert("PersonFam", "", family_from, to, p);
    for (size_t i = family_from; i <= to; ++i) doc.insert("FamilyName", "", i, i, family);
    return p;
  }
  // Concepts have to be inserted before this call. Tests that need the store's state between two
  // mentions call check_concept on one concept instead.
  void run() { apply(&doc.doc.bb); }

  RuleDocument doc;
  short_term::Store* store = nullptr;
};

TEST(ShortTermStore, TypesFromTheOption) {
  struct Case {
    const char* options;
    std::set<std::string> types;
  };
  // Person brings GivenName with it even when the option doesn't list it, while a list without
  // Person, such as City,Company, is taken as given.
  const Case cases[] = {
      {"{}", {"GivenName", "Person"}},
      {R"({"instances": "City,Person"})", {"City", "GivenName", "Person"}},
      {R"({"instances": "City,Company"})", {"City", "Company"}},
  };
  for (const Case& c : cases) {
    PersonDocument d("w", c.options);
    ASSERT_NE(d.store, nullptr) << c.options;
    EXPECT_EQ(d.store->types, c.types) << c.options;
  }
  PersonDocument none("w", R"({"instances": ""})");
  EXPECT_EQ(none.store, nullptr);
}

TEST(ShortTermStore, FullNameThenFamilyThenAbbreviation) {
  PersonDocument d("Mary Smith met Smith and M. Smith");
  Concept* full = d.person(0, 1, true, "@gender=\"female\";");
  Concept* family = d.person(3, 3, false);
  // "M." is a single token, so the abbreviated mention covers tokens 5 and 6.
  Concept* abbreviated = d.person(5, 6, true);
  d.run();
  ASSERT_TRUE(full->instance_id.has_value());
  EXPECT_EQ(family->instance_id, full->instance_id);
  EXPECT_EQ(abbreviated->instance_id, full->instance_id);
  // The lookup goes through the last mention on purpose: the instance must still answer "Mary",
  // not the "M." of the mention used to reach it.
  const auto instance = d.store->get_instance(d.doc.doc.bb, abbreviated);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->attributes.get_attribute("given"), "Mary");
  EXPECT_EQ(instance->attributes.get_attribute("family"), "Smith");
  EXPECT_EQ(instance->attributes.get_attribute("canonical"), "Mary Smith");
  // One attribute set: what the first mention knew shows on the later ones.
  EXPECT_EQ(abbreviated->attributes.get_attribute("gender"), "female");
  // This compares pointers, so both mentions must lead to the same instance object and not to
  // equal copies.
  EXPECT_EQ(d.store->get_instance(d.doc.doc.bb, family), instance);
  // The genitive key, with the english suffix of the test language.
  const std::string& suffix = d.doc.doc.bb.language_genitive;
  // With an empty suffix the key would be plain "smith", and finding it would prove nothing about
  // genitives.
  if (!suffix.empty()) {
    EXPECT_EQ(d.store->index.count("smith" + suffix), 1u);
  }
  // Three mentions resolved to this instance, yet its id stands in the list once.
  EXPECT_EQ(d.store->index.at("mary smith"), std::vector<int64_t>{*full->instance_id});
}

TEST(ShortTermStore, GenitiveKey) {
  PersonDocument d("Mary Smith");
  // The suffix is set after the store was created but before run(), so the keys have to be built
  // from the value the blackboard holds when concepts are checked.
  d.doc.doc.bb.language_genitive = "'s";
  Concept* p = d.person(0, 1, true);
  d.run();
  EXPECT_EQ(d.store->index.at("smith's"), std::vector<int64_t>{*p->instance_id});
  EXPECT_EQ(d.store->index.at("mary's"), std::vector<int64_t>{*p->instance_id});
}

TEST(ShortTermStore, EarlierFamilyNameWaitsAndKeepsItsGender) {
  PersonDocument d("Smith met Mary Smith");
  Concept* bare = d.person(0, 0, false, "@gender=male;role=host;");
  // The full name is not in the document yet, so the store has nothing to resolve this mention to
  // and must park it under its lowercased family name.
  d.store->check_concept(d.doc.doc.bb, bare);
  EXPECT_EQ(d.store->pending.count("smith"), 1u);
  Concept* full = d.person(2, 3, true);
  d.run();
  ASSERT_TRUE(full->instance_id.has_value());
  EXPECT_EQ(bare->instance_id, full->instance_id);
  EXPECT_TRUE(d.store->pending.empty());
  // A guessed mention's gender stays its own; its other attributes join the instance.
  EXPECT_FALSE(full->attributes.has_attribute("gender"));
  EXPECT_EQ(bare->attributes.get_attribute("gender"), "male");
  EXPECT_EQ(full->attributes.get_attribute("role"), "host");
  EXPECT_EQ(bare->attributes.get_attribute("given"), "Mary");
}

TEST(ShortTermStore, GivenNameOnlyPersonResolvedAtClose) {
  PersonDocument d("Mary met Mary Smith");
  // Built by hand because person() adds a PersonFam in every case, and this mention must have a
  // given name only.
  Concept* alone = d.doc.insert("Person", "", 0, 0);
  d.doc.insert("PersonGiv", "", 0, 0, alone);
  Concept* full = d.person(2, 3, true);
  d.run();
  ASSERT_TRUE(full->instance_id.has_value());
  EXPECT_EQ(alone->instance_id, full->instance_id);
  EXPECT_TRUE(d.store->missing_persons.empty());
  // Unresolved ones stay waiting.
  PersonDocument lone("Mary");
  Concept* p = lone.doc.insert("Person", "", 0, 0);
  lone.doc.insert("PersonGiv", "", 0, 0, p);
  lone.run();
  EXPECT_FALSE(p->instance_id.has_value());
  EXPECT_EQ(lone.store->missing_persons.size(), 1u);
}

TEST(ShortTermStore, DifferentGivenNamesMakeTwoInstances) {
  PersonDocument d("Mary Smith met John Smith");
  Concept* mary = d.person(0, 1, true);
  Concept* john = d.person(3, 4, true);
  d.run();
  ASSERT_TRUE(mary->instance_id && john->instance_id);
  EXPECT_NE(*mary->instance_id, *john->instance_id);
  // Ids are handed out from 1 in sentence order: Mary Smith gets 1 and John Smith 2, and the
  // shared family key lists both.
  EXPECT_EQ(d.store->index.at("smith"), (std::vector<int64_t>{1, 2}));
}

TEST(ShortTermStore, OtherTypesShareByNormalisedText) {
  PersonDocument d("Oslo and OSLO and Bergen", R"({"instances": "City"})");
  Concept* first = d.doc.insert("City", "", 0, 0);
  Concept* second = d.doc.insert("City", "", 2, 2);
  Concept* other = d.doc.insert("City", "@canonical=Bergen by;", 4, 4);
  // Shares token 4 with a City but must get no instance, since the option here names City alone.
  Concept* person = d.person(4, 4, false);
  d.run();
  ASSERT_TRUE(first->instance_id.has_value());
  EXPECT_EQ(second->instance_id, first->instance_id);
  EXPECT_NE(other->instance_id, first->instance_id);
  EXPECT_FALSE(person->instance_id.has_value());
  // "Oslo" and "OSLO" meet under one normalised key, and the instance keeps the spelling of the
  // first mention.
  EXPECT_EQ(d.store->get_instance(d.doc.doc.bb, second)->attributes.get_attribute("text"), "Oslo");
  EXPECT_EQ(second->attributes.get_attribute("text"), "Oslo");
  // The canonical text is indexed as it stands, and its normal form too.
  EXPECT_EQ(d.store->index.count("Bergen by"), 1u);
  EXPECT_EQ(d.store->index.count("bergen by"), 1u);
}

TEST(ShortTermStore, ConceptsWithLongTermIdentifierAreSkipped) {
  PersonDocument d("Mary Smith");
  Concept* p = d.person(0, 1, true);
  // The key must be set before check_concept, which leaves a concept that has one without an
  // instance id.
  p->instance_key = "known";
  d.store->check_concept(d.doc.doc.bb, p);
  EXPECT_FALSE(p->instance_id.has_value());
  EXPECT_EQ(d.store->get_instance(d.doc.doc.bb, p), nullptr);
}

TEST(AbbreviationName, Cases) {
  struct Case {
    const char* name;
    const char* abbreviation;
    bool expected;
  };
  // In a dotted abbreviation each part must begin the word at its place: Ma, An and S fit Mary,
  // Ann and Smith, while Jx does not fit John. Without dots, MAS is accepted as one letter per
  // word. Parts beyond the last word do no harm, so J.K.L. fits John, but a word written out after
  // an initial, as in "M. Smith", does not count.
  const Case cases[] = {
      {"Mary Ann Smith", "M.A.S.", true},
      {"Mary Ann Smith", "MAS", true},
      {"Mary Ann Smith", "Ma.An.S.", true},
      {"Mary Smith", "M. Smith", false},
      {"John", "J", true},
      {"John Smith", "J.S.", true},
      {"John", "K", false},
      {"J", "John", false},
      {"John", "", false},
      {"", "", true},
      {"John Fitzgerald Kennedy", "Jo.Fitz.K.", true},
      {"John", "J.K.L.", true},
      {"John Smith", "Jx.S.", false},
  };
  for (const Case& c : cases) {
    // The order of arguments matters: the full name comes first, and J against John fails where
    // John against J holds.
    EXPECT_EQ(compare_abbreviation_name(c.name, c.abbreviation), c.expected)
        << c.name << " / " << c.abbreviation;
  }
}

}  // namespace
}  // namespace instances
}  // namespace norvik
}  // namespace jov
