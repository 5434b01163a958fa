// Lexicon change detection: the hash sums of lexicon statements, and the pass over real
// SQLite cache files: what it lists as changed and which rows it writes.
#include "compiler/build/lexicon_change_detector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/build/domain_database.h"
#include "compiler/build/tests/build_test_folder.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "core-tlex/transducer_store.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace store = tlex::serialization;
using ast::node::Lexicon;
using ast::node::PairList;
using ast::node::Root;
using Groups = std::vector<std::string>;

// Builds one statement from short texts. The first colon splits an entry: "pear:green" gives the
// text "pear" and the second text "green", while "apple" leaves colon_text as it was constructed.
// The attributes belong to the statement, the target attributes to the capture group it assigns.
Lexicon lexicon(const std::vector<std::string>& entries, const std::string& target,
                const PairList& attributes = {}, const PairList& target_attributes = {}) {
  Lexicon made;
  made.attributes = attributes;
  made.annotation = ast::node::AssignCaptureGroup(target, target_attributes);
  for (const std::string& text : entries) {
    ast::node::LexiconEntry entry;
    const std::size_t colon = text.find(':');
    // Without a colon the length is npos, so substr takes the whole text and plain entries need no
    // branch of their own.
    entry.text = text.substr(0, colon);
    if (colon != std::string::npos) entry.colon_text = text.substr(colon + 1);
    made.entries.push_back(entry);
  }
  return made;
}

Root root_of(const std::vector<ast::node::Statement>& statements) {
  Root root;
  root.statements = statements;
  return root;
}

// The sums of one source, computed without a cache.
HashInfoType sums(const Root& root) {
  // This blackboard has no database, so the result depends on the source alone. The sums are
  // copied out between collect and close, while the file is still the open one.
  Blackboard blackboard;
  LexiconChangeDetector detector(blackboard);
  detector.open("/s/a.nvk");
  detector.collect(root);
  const HashInfoType found = detector.current();
  detector.close("/s/a.nvk");
  return found;
}

std::string text(const HashInfoType& hashes) {
  std::ostringstream out;
  out << hashes;
  return out.str();
}

// Both lexicons of the base have no "input" attribute and so fall into one group, which makes the
// base a single sum. Each case changes one thing and is compared with that sum. Moving
// "pear:green" from one statement to the other keeps it, because the entries of a target add up
// regardless of the statement that holds them.
TEST(LexiconHashSums, WhatChangesASumAndWhatDoesNot) {
  const Root base =
      root_of({lexicon({"apple", "pear:green"}, "Fruit"), lexicon({"plum"}, "Fruit")});
  struct Case {
    const char* name;
    Root other;
    bool same;
  };
  const std::vector<Case> cases = {
      {"entries reordered",
       root_of({lexicon({"pear:green", "apple"}, "Fruit"), lexicon({"plum"}, "Fruit")}), true},
      {"entry moved to the other lexicon of the target",
       root_of({lexicon({"apple"}, "Fruit"), lexicon({"plum", "pear:green"}, "Fruit")}), true},
      {"statements reordered",
       root_of({lexicon({"plum"}, "Fruit"), lexicon({"apple", "pear:green"}, "Fruit")}), true},
      {"rules and definitions beside them",
       root_of({ast::node::Rule{}, lexicon({"apple", "pear:green"}, "Fruit"),
                ast::node::AnnotationDefinition{}, lexicon({"plum"}, "Fruit")}),
       true},
      {"target URI",
       root_of({lexicon({"apple", "pear:green"}, "Food"), lexicon({"plum"}, "Fruit")}), false},
      {"target attribute",
       root_of({lexicon({"apple", "pear:green"}, "Fruit", {}, {{"k", "v"}}),
                lexicon({"plum"}, "Fruit")}),
       false},
      {"second text",
       root_of({lexicon({"apple", "pear:red"}, "Fruit"), lexicon({"plum"}, "Fruit")}), false},
      {"entry added",
       root_of({lexicon({"apple", "pear:green", "kiwi"}, "Fruit"), lexicon({"plum"}, "Fruit")}),
       false},
      {"entry removed", root_of({lexicon({"apple"}, "Fruit"), lexicon({"plum"}, "Fruit")}), false},
  };
  const HashInfoType expected = sums(base);
  // Guards the comparisons below: were the base empty, the cases expected to be equal could pass
  // without a lexicon having been hashed.
  ASSERT_EQ(expected.size(), 1u);
  for (const Case& c : cases) {
    const HashInfoType found = sums(c.other);
    EXPECT_EQ(found == expected, c.same) << c.name << ": " << text(found);
  }
}

// The group of a statement is the value of its first "input" attribute without surrounding quotes,
// or "literal" when it has none. In the last statement "stem" comes before "head" and wins, and
// the unrelated "x" is passed over.
TEST(LexiconHashSums, GroupsOfStatements) {
  const Lexicon plain = lexicon({"walk"}, "Move");
  const Lexicon quoted = lexicon({"walk"}, "Move", {{"input", "\"stem\""}});
  const Lexicon bare = lexicon({"walk"}, "Move", {{"input", "stem"}});
  const Lexicon other =
      lexicon({"run"}, "Move", {{"x", "1"}, {"input", "stem"}, {"input", "head"}});
  EXPECT_EQ(lexicon_group(plain), "literal");
  EXPECT_EQ(lexicon_group(quoted), "stem");
  EXPECT_EQ(lexicon_group(other), "stem");
  // The quotes are gone before hashing, so "stem" written with or without them must give one sum.
  // Otherwise a mere change of notation would count as a changed lexicon.
  EXPECT_EQ(lexicon_hasher(quoted), lexicon_hasher(bare));
  // The group enters the sum, the statement's other attributes do not.
  EXPECT_NE(lexicon_hasher(plain), lexicon_hasher(bare));
  // The same entry and target with just input=stem hash alike, so neither "x" nor the second
  // "input" had any part in the sum.
  EXPECT_EQ(lexicon_hasher(lexicon({"run"}, "Move", {{"input", "stem"}})), lexicon_hasher(other));

  // Two statements of a group add up, nested ones included; each group has its own member.
  ast::node::Namespace space;
  // The statement sits two levels deep, in a priority group inside a namespace. The expected sums
  // are made from the bare statements, so the nesting and the name "n" must add nothing to them.
  space.name = "n";
  ast::node::PriorityGroup chain;
  chain.statements.push_back(other);
  space.statements.push_back(chain);
  const HashInfoType found = sums(root_of({plain, bare, space}));
  HashInfoType expected;
  expected["literal"] = lexicon_hasher(plain);
  expected["stem"] = lexicon_hasher(bare) + lexicon_hasher(other);
  EXPECT_EQ(found, expected) << text(found);
  // A source without lexicons gives an empty map, not a group with the sum zero.
  EXPECT_TRUE(sums(root_of({ast::node::Rule{}})).empty());
}

// Runs the detector against a real cache database in a folder of the test's own. The tests plant
// rows with stored(), run whole passes with run() and read the outcome back with row().
class LexiconChangeDetectorTest : public testing::BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    get_ctx().set_blackboard(&blackboard_);
    blackboard_.database = std::make_shared<DomainDatabase>(blackboard_, dom().string(), 0, false);
  }
  void TearDown() override {
    // The database goes before the base class cleans up, and the context lets go of the blackboard
    // before that member dies with the fixture.
    blackboard_.database.reset();
    get_ctx().set_blackboard(nullptr);
    BuildFolder::TearDown();
  }
  fs::path dom() const { return root_ / "d.dom"; }
  // A borrowed handle: the database on the blackboard owns it, so it must not be kept beyond
  // TearDown.
  sqlite3* cache() const { return blackboard_.database->db_inc.get(); }
  // Writes the row behind the detector's back, under the URI it will look up, so a test can plant
  // sums no source would give, or text that is no sum at all.
  void stored(const std::string& file, const std::string& data) {
    const std::string uri = lexicon_hash_uri(file);
    store::store_binary_data(cache(), uri, "", data.data(), data.size());
  }
  // A missing row reads as empty text, which keeps "never written" apart from a stored "{}".
  std::string row(const std::string& file) const {
    const store::BinaryRow found = store::get_binary_data(cache(), lexicon_hash_uri(file));
    return std::string(found.second.begin(), found.second.end());
  }
  // One pass over (file, root) pairs, finalised.
  Groups run(const std::vector<std::pair<std::string, Root>>& sources, bool finalize = true) {
    // Each pass has a new detector, so whatever a later pass knows of an earlier one must have
    // come through the cache rows.
    LexiconChangeDetector detector(blackboard_);
    for (const auto& [file, root] : sources) {
      detector.open(file);
      detector.collect(root);
      detector.close(file);
    }
    if (finalize) detector.finalize();
    return detector.changed_groups();
  }

  Blackboard blackboard_;
};

TEST_F(LexiconChangeDetectorTest, ChangedGroupsAndTheRowsWritten) {
  const Root fruit = root_of({lexicon({"apple"}, "Fruit")});
  const Root more = root_of({lexicon({"apple", "kiwi"}, "Fruit")});
  const Root moves = root_of({lexicon({"walk"}, "Move", {{"input", "stem"}}), lexicon({"x"}, "X")});
  const Root rules_only = root_of({ast::node::Rule{}});

  // Nothing stored and nothing there: nothing listed or written.
  EXPECT_EQ(run({{"/s/r.nvk", rules_only}}), Groups{});
  EXPECT_EQ(row("/s/r.nvk"), "");

  // New rows are written only by finalize.
  EXPECT_EQ(run({{"/s/a.nvk", fruit}, {"/s/b.nvk", moves}}, false),
            (Groups{"literal", "literal", "stem"}));
  EXPECT_EQ(row("/s/a.nvk"), "");
  // The pass before stored nothing, so the same groups are listed again. The list runs over the
  // files and keeps duplicates: "literal" from a.nvk, then "literal" and "stem" from b.nvk.
  EXPECT_EQ(run({{"/s/a.nvk", fruit}, {"/s/b.nvk", moves}}),
            (Groups{"literal", "literal", "stem"}));
  const std::string a = row("/s/a.nvk");
  // A row is a JSON object from group name to sum, here with the one group of a.nvk.
  EXPECT_EQ(nlohmann::json::parse(a),
            (nlohmann::json{{"literal", lexicon_hasher(lexicon({"apple"}, "Fruit"))}}));

  // Unchanged: nothing listed, the row is not rewritten.
  EXPECT_EQ(run({{"/s/a.nvk", fruit}}), Groups{});
  EXPECT_EQ(row("/s/a.nvk"), a);

  // A changed sum is listed twice; a group that went once, with "{}" stored.
  EXPECT_EQ(run({{"/s/a.nvk", more}}), (Groups{"literal", "literal"}));
  EXPECT_NE(row("/s/a.nvk"), a);
  // The planted row knows two groups and the source has none, so both count as gone and are listed
  // once each. The row stays, holding an empty object.
  stored("/s/c.nvk", "{\"literal\":1,\"stem\":2}");
  EXPECT_EQ(run({{"/s/c.nvk", rules_only}}), (Groups{"literal", "stem"}));
  EXPECT_EQ(row("/s/c.nvk"), "{}");
}

TEST_F(LexiconChangeDetectorTest, StoredRowsThatAreNotJsonOrOfTheWrongShape) {
  const Root fruit = root_of({lexicon({"apple"}, "Fruit")});
  stored("/s/a.nvk", "not json");
  // Text that does not parse ends the pass with the parser's own exception, unlike the shapes
  // below, which parse but are no map of sums.
  EXPECT_THROW(run({{"/s/a.nvk", fruit}}), nlohmann::json::parse_error);

  // Read as nothing stored: every group of the file counts as changed and the row is rewritten.
  for (const char* shape : {"[1,2]", "{\"literal\":\"x\"}", "17"}) {
    stored("/s/a.nvk", shape);
    // "literal" is listed once here, not twice as for a changed sum: the stored value is discarded
    // rather than compared, even where the group name itself matches.
    EXPECT_EQ(run({{"/s/a.nvk", fruit}}), Groups{"literal"}) << shape;
    EXPECT_EQ(nlohmann::json::parse(row("/s/a.nvk")).size(), 1u) << shape;
  }
}

// With no database on the blackboard the whole sequence from open to finalize still runs. There is
// nothing to compare with, so both groups are listed, and they share one pending row because rows
// are kept per file.
TEST(LexiconChangeDetectorWithoutCache, EveryGroupCountsAsChanged) {
  Blackboard blackboard;
  LexiconChangeDetector detector(blackboard);
  detector.open("/s/a.nvk");
  detector.collect(
      root_of({lexicon({"apple"}, "Fruit"), lexicon({"walk"}, "M", {{"input", "stem"}})}));
  detector.close("/s/a.nvk");
  detector.finalize();
  EXPECT_EQ(detector.changed_groups(), (Groups{"literal", "stem"}));
  EXPECT_EQ(detector.pending_rows().size(), 1u);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
