// The result store over real SQLite files: identifier texts, the rows a folder of sources
// gives, the tables carried into an incremental build, strict reading of stored tables, the
// "on" statements and the token encoder paths.
#include "compiler/build/result_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <fst/fstlib.h>
#include <nlohmann/json.hpp>

#include "compiler/build/build_sequence.h"
#include "compiler/build/compile_driver.h"
#include "compiler/build/domain_database.h"
#include "compiler/build/tests/build_test_folder.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "core-tlex/builder.h"
#include "util/exception.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Leaves the database closed in SetUp, since each test decides through open_database whether it
// starts a full build or continues on the stored tables. Tests that read the file by path first
// commit and release the database.
class ResultStoreTest : public testing::BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    get_ctx().set_blackboard(&blackboard_);
  }
  void TearDown() override {
    // The database is released while its folder and the context's blackboard still exist. The
    // context is then cleared so that it does not point to a member that is about to die.
    blackboard_.database.reset();
    get_ctx().set_blackboard(nullptr);
    BuildFolder::TearDown();
  }
  fs::path dom() const { return root_ / "direct.dom"; }
  void open_database(bool full) {
    // The old database has to go first: make_shared would otherwise open the same file while the
    // previous object still held it.
    blackboard_.database.reset();
    blackboard_.database = std::make_shared<DomainDatabase>(blackboard_, dom().string(), 0, full);
  }
  // The smallest rule the store accepts here: one literal token captured as "X". The line matters,
  // because it becomes part of the row names the tests look for.
  static ast::node::Rule rule_at(int line, const std::string& literal) {
    ast::node::Rule rule;
    rule.line = line;
    rule.capture.annotation.uri() = "X";
    ast::node::RuleToken token;
    token.literal = literal;
    rule.capture.items.push_back(token);
    return rule;
  }
  // Keeps the two rows written per rule and drops the tables beside them. It reads the file by
  // path, so changes that are not yet committed would be missed.
  std::vector<std::string> rule_rows() const {
    std::vector<std::string> found;
    for (const std::string& uri : rows(dom())) {
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      if (uri.rfind("rule_", 0) == 0 || uri.rfind("bitset_", 0) == 0) found.push_back(uri);
    }
    return found;
  }

  Blackboard blackboard_;
  // The builds here run the result store alone.
  static BuildServices store_only() {
    return BuildServices{nullptr, PassFactories{&make_result_store, {}, {}}};
  }
};

TEST_F(ResultStoreTest, RuleIdentifierTexts) {
  const std::vector<std::string> space{"a", "b"};
  const std::vector<std::string> none;
  // The line is padded to three digits but not cut: 5 becomes 005, while 1000 keeps its four
  // digits.
  EXPECT_EQ((RuleMakeID{"3_a.nvk_", "", none, 5}.prefix()), "$MCF:3_a.nvk__l005_");
  EXPECT_EQ((RuleMakeID{"3_a.nvk_", "", none, 1000}.prefix()), "$MCF:3_a.nvk__l1000_");
  // The namespaces come first, each followed by an underscore, so "a" and "b" give "a_b_" ahead of
  // the file key.
  EXPECT_EQ((RuleMakeID{"0_x.nvk_", "", space, 42}.prefix()), "a_b_$MCF:0_x.nvk__l042_");
  // The counter is global to the process and other tests may have moved it, so the test reads its
  // value instead of expecting a fixed number. A prefix with a second field uses the current value
  // and moves the counter on by one.
  const std::int32_t before = rule_sequence_counter.load();
  EXPECT_EQ((RuleMakeID{"0_x.nvk_", "U", none, 7}.prefix()),
            "$MCF:0_x.nvk__l007_$GRUUID:U-" + std::to_string(before) + "_");
  EXPECT_EQ(rule_sequence_counter.load(), before + 1);
}

TEST_F(ResultStoreTest, RowsOfOneSourceAndDroppingThemAgain) {
  open_database(true);
  {
    ResultStore store(blackboard_);
    store.open("/w/dom/rules/a.nvk");
    ast::node::Root root;
    root.statements.push_back(rule_at(5, "x"));
    ast::node::Namespace space;
    space.name = "person";
    space.statements.push_back(rule_at(12, "y"));
    root.statements.push_back(space);
    store.collect(root);
    // The key is the index of the source, its file name and a closing underscore. The file map
    // below holds it without that last underscore.
    EXPECT_EQ(store.file_key(), "0_a.nvk_");
    store.close("/w/dom/rules/a.nvk");
    store.open("/w/dom/rules/b.nvk");
    ast::node::Root other;
    other.statements.push_back(rule_at(1, "x"));
    store.collect(other);
    store.close("/w/dom/rules/b.nvk");
    store.finalize();
    // Three rules but two tokens: the "x" of b.nvk is the one already seen in a.nvk.
    EXPECT_EQ(store.token_table().size(), 2u);
    EXPECT_EQ(store.file_map().at("0_a.nvk"), "/w/dom/rules/a.nvk");
    // The map also has an entry under the shortened path, the last two folders and the file name.
    EXPECT_EQ(store.file_map().at("dom/rules/a.nvk"), "/w/dom/rules/a.nvk");
    EXPECT_EQ(store.file_map().at("1_b.nvk"), "/w/dom/rules/b.nvk");
  }
  // The rows are read through a connection of their own, so they must be committed and the writer
  // released first.
  blackboard_.database->commit();
  blackboard_.database.reset();
  const std::vector<std::string> all = rule_rows();
  // Three rules with two rows each, one "rule_" and one "bitset_".
  ASSERT_EQ(all.size(), 6u);
  const auto has_prefix = [&](const std::string& prefix) {
    for (const std::string& uri : all) {
      if (uri.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_prefix("rule_$MCF:0_a.nvk__l005_rule:"));
  // The rule inside the namespace carries "person_" before its file key. The rules outside have
  // nothing there.
  EXPECT_TRUE(has_prefix("bitset_person_$MCF:0_a.nvk__l012_rule:"));
  EXPECT_TRUE(has_prefix("rule_$MCF:1_b.nvk__l001_rule:"));

  const json tokens = json::parse(row_text(dom(), "uniq_token_map"));
  EXPECT_EQ(tokens.size(), 2u);
  EXPECT_FALSE(row_text(dom(), "token_encoder").empty());
  const json concepts = json::parse(row_text(dom(), "uniq_concept_map"));
  // All three rules assign X, yet it has one entry, and numbering starts at 1. Concepts and
  // captures are numbered in tables of their own, so X is 1 in both.
  EXPECT_EQ(concepts, (json{{"X", 1}}));
  EXPECT_EQ(json::parse(row_text(dom(), "uniq_capture_map")), (json{{"X", 1}}));

  // A second store on the same file: the identifiers carry over, a known source keeps its key
  // and a new one gets an index no stored key has.
  open_database(false);
  {
    ResultStore store(blackboard_);
    // Both tokens are there before a source is opened, so the constructor itself loads the stored
    // tables.
    EXPECT_EQ(store.token_table().size(), 2u);
    store.open("/w/dom/rules/b.nvk");
    // b.nvk is opened first this time and still gets index 1: the stored map decides, not the
    // order of opening.
    EXPECT_EQ(store.file_key(), "1_b.nvk_");
    store.close("/w/dom/rules/b.nvk");
    store.open("/w/dom/rules/other.nvk");
    // The indexes 0 and 1 belong to stored keys, so the new source gets 2, even though a.nvk is
    // not opened in this build.
    EXPECT_EQ(store.file_key(), "2_other.nvk_");
    store.close("/w/dom/rules/other.nvk");
    store.open("/w/dom/rules/b.nvk");
    // Opening a source again after another one must lead back to its key and not use up a new
    // index.
    EXPECT_EQ(store.file_key(), "1_b.nvk_");
  }
}

// Rules on one line that differ only in a repetition mark are different rules: each keeps its
// rows (the same identity would skip all but the first).
TEST_F(ResultStoreTest, RulesDifferingOnlyInRepetitionKeepTheirOwnRows) {
  open_database(true);
  {
    ResultStore store(blackboard_);
    store.open("/w/dom/rules/a.nvk");
    ast::node::Root root;
    for (const char* closure : {"", "?", "*", "2,3"}) {
      ast::node::Rule rule = rule_at(5, "in");
      // get returns a reference into the variant, so the mark is set on the token inside the rule,
      // not on a copy.
      boost::get<ast::node::RuleToken>(rule.capture.items.front()).closure = closure;
      root.statements.push_back(rule);
    }
    store.collect(root);
    store.close("/w/dom/rules/a.nvk");
    store.finalize();
    EXPECT_EQ(store.token_table().size(), 1u);  // one token pattern, whatever its repetition
  }
  blackboard_.database->commit();
  blackboard_.database.reset();
  const std::vector<std::string> all = rule_rows();
  // Four rules with two rows each. The repetition is written behind the token text: none gives
  // "linl", "?" gives "linl?", and the range "2,3" appears in brackets as "linl[2,3]". Without
  // that part all four would share the name ending in "{linl}".
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{
                "bitset_$MCF:0_a.nvk__l005_rule:X{linl}", "bitset_$MCF:0_a.nvk__l005_rule:X{linl?}",
                "bitset_$MCF:0_a.nvk__l005_rule:X{linl*}",
                "bitset_$MCF:0_a.nvk__l005_rule:X{linl[2,3]}", "rule_$MCF:0_a.nvk__l005_rule:X{linl}",
                "rule_$MCF:0_a.nvk__l005_rule:X{linl?}", "rule_$MCF:0_a.nvk__l005_rule:X{linl*}",
                "rule_$MCF:0_a.nvk__l005_rule:X{linl[2,3]}"}));
}

// A key gives an index only if it is made of lowercase hexadecimal digits, an underscore and
// exactly the file name of its path. Other keys in the map, such as the shortened paths, must not
// be mistaken for indexed ones.
TEST(StoredKeyIndex, KeysOfTheFileMap) {
  struct Case {
    const char* key;
    const char* path;
    std::optional<std::uint32_t> index;
  };
  // Worked values: "1a" is 1*16+10 = 26, and "ffffffff" is the largest index that fits in 32 bits,
  // so "100000000" is refused rather than wrapped to 0. A wrong name, an uppercase digit, no
  // digits at all or a trailing underscore give no index. A path ending in a slash has an empty
  // file name, which "0_" matches.
  const Case cases[] = {
      {"0_a.nvk", "/w/a.nvk", 0},        {"1a_a.nvk", "/w/a.nvk", 26},
      {"ffffffff_a.nvk", "/w/a.nvk", 0xffffffffu},
      {"0_", "/w/", 0},                  {"1_b.nvk", "/w/a.nvk", std::nullopt},
      {"w/a.nvk", "/w/a.nvk", std::nullopt}, {"1A_a.nvk", "/w/a.nvk", std::nullopt},
      {"_a.nvk", "/w/a.nvk", std::nullopt},  {"100000000_a.nvk", "/w/a.nvk", std::nullopt},
      {"1_a.nvk_", "/w/a.nvk", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(stored_key_index(c.key, c.path), c.index) << c.key;
}

// Keys stay across builds: a recompiled source drops its own rows and no other source's, and
// rows a source got under other keys in older builds go with those keys.
TEST_F(ResultStoreTest, KeysStayAcrossBuildsAndOldKeysAreDropped) {
  const auto build = [&](bool full, const std::vector<std::string>& sources) {
    open_database(full);
    ResultStore store(blackboard_);
    for (const std::string& path : sources) {
      store.open(path);
      ast::node::Root root;
      root.statements.push_back(rule_at(3, "x"));
      store.collect(root);
      store.close(path);
    }
    store.finalize();
    blackboard_.database->commit();
    const StringStringMap map = store.file_map();
    blackboard_.database.reset();
    return map;
  };
  const auto rules = [&] {
    std::vector<std::string> found;
    for (const std::string& uri : rule_rows()) {
      // Cuts the name before "_rule:", leaving prefix, key and line, as in
      // "rule_$MCF:0_a.nvk__l003". The "rule_" at the front does not match, having no underscore
      // before it.
      if (uri.rfind("rule_", 0) == 0) found.push_back(uri.substr(0, uri.find("_rule:")));
    }
    return found;
  };
  using Rows = std::vector<std::string>;
  // Two of the sources share the name b.nvk in different folders. Only the index separates their
  // rows, so it has to stay with the full path.
  build(true, {"/w/a/a.nvk", "/w/a/b.nvk", "/w/c/b.nvk"});
  const Rows first{"rule_$MCF:0_a.nvk__l003", "rule_$MCF:1_b.nvk__l003", "rule_$MCF:2_b.nvk__l003"};
  EXPECT_EQ(rules(), first);
  // Only the third source is built. Counting from zero again would call it 0_b.nvk and leave its
  // rows under 2_b.nvk behind; the unchanged list shows that it kept index 2 and replaced its own
  // row.
  build(false, {"/w/c/b.nvk"});
  EXPECT_EQ(rules(), first);
  // The new d.nvk comes first in the build but takes index 3, the first one free after the stored
  // 0 to 2. The known b.nvk stays at 1.
  build(false, {"/w/d/d.nvk", "/w/a/b.nvk"});
  EXPECT_EQ(rules(), (Rows{"rule_$MCF:0_a.nvk__l003", "rule_$MCF:1_b.nvk__l003",
                           "rule_$MCF:2_b.nvk__l003", "rule_$MCF:3_d.nvk__l003"}));

  // As an older build left it: /w/a/b.nvk also under 5_b, /w/c/b.nvk under 0_b.
  {
    open_database(false);
    const auto& db = blackboard_.database->db;
    // The file map lives in the cache database, while the rule rows planted below go into the
    // domain database. Both are changed, so that the map and the rows tell the same story.
    StringStringMap map = tlex::serialization::get_object<StringStringMap>(
        blackboard_.database->db_inc.get(), "uniq_id_2_filename_map");
    map["5_b.nvk"] = "/w/a/b.nvk";
    map["0_b.nvk"] = "/w/c/b.nvk";
    tlex::serialization::store_object(blackboard_.database->db_inc.get(),
                                      "uniq_id_2_filename_map", map);
    for (const char* uri :
         {"rule_$MCF:5_b.nvk__l009_rule:old", "rule_$MCF:0_b.nvk__l009_rule:old"}) {
      // Only the name of the row matters here, so four bytes of that name serve as its data.
      tlex::serialization::store_binary_data(db.get(), uri, "", uri, 4);
    }
    blackboard_.database->commit();
    blackboard_.database.reset();
  }
  const StringStringMap map = build(false, {"/w/a/b.nvk"});
  EXPECT_EQ(rules(), (Rows{"rule_$MCF:0_a.nvk__l003", "rule_$MCF:0_b.nvk__l009",
                           "rule_$MCF:1_b.nvk__l003", "rule_$MCF:2_b.nvk__l003",
                           "rule_$MCF:3_d.nvk__l003"}));
  EXPECT_EQ(map.count("5_b.nvk"), 0u);
  EXPECT_EQ(map.at("1_b.nvk"), "/w/a/b.nvk");
  EXPECT_EQ(map.at("0_b.nvk"), "/w/c/b.nvk");
}

TEST_F(ResultStoreTest, AttributeTextsOfARuleAndItsPrefilter) {
  open_database(true);
  {
    ResultStore store(blackboard_);
    store.open("/w/dom/rules/people.nvk");
    ast::node::Rule rule = rule_at(12, "a");
    ast::node::RuleConcept reference;
    reference.uri = "Person";
    rule.capture.items.push_back(reference);
    ast::node::Root root;
    root.statements.push_back(rule);
    root.statements.push_back(rule);  // the same text on the same line is skipped
    store.collect(root);
    store.finalize();
  }
  blackboard_.database->commit();
  blackboard_.database.reset();
  const std::vector<std::string> all = rule_rows();
  // The rule was added twice but leaves a single pair of rows.
  ASSERT_EQ(all.size(), 2u);
  const auto db = tlex::serialization::open_shared_db_read(dom().string());
  // The rows are expected in name order, with "bitset_" before "rule_". The assertion below stops
  // the test if the two were swapped.
  const auto bitset = tlex::serialization::get_fsm_attr(db, all[0]);
  const auto rule = tlex::serialization::get_fsm_attr(db, all[1]);
  ASSERT_EQ(all[0].rfind("bitset_", 0), 0u);
  // X is capture 1 and concept 1, Person concept 2.
  EXPECT_EQ(rule.first.rfind("captures=1;groups=2;;debug_info=dom/rules/people.nvk:12;rt=", 0), 0u)
      << rule.first;
  EXPECT_EQ(bitset.first.rfind("{\"tlb\":[", 0), 0u) << bitset.first;
  // The number appears in decimal within the JSON, so the search is for 268435457.
  EXPECT_NE(bitset.first.find(std::to_string(0x10000001)), std::string::npos) << bitset.first;
}

// A stored table is read strictly: an array where a map is needed must end the build, because
// going on with an empty table would number everything from 1 again and clash with the rows
// already stored.
TEST_F(ResultStoreTest, StoredTablesOfTheWrongShapeFailTheBuild) {
  for (const char* uri : {"uniq_token_map", "uniq_concept_map", "uniq_capture_map",
                          "uniq_concept_definitions"}) {
    SCOPED_TRACE(uri);
    open_database(true);
    const std::string bad = "[1,2]";
    tlex::serialization::store_binary_data(blackboard_.database->db.get(), uri, "", bad.data(),
                                           bad.size());
    try {
      // The constructor reads the tables, so the error is expected here, before a source is
      // opened.
      ResultStore store(blackboard_);
      // ADD_FAILURE records the failure without leaving the test, so the remaining tables are
      // still tried.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      // The message has to name both the row and the domain file, so that the reader can find the
      // damaged table.
      const std::string what = error.what();
      EXPECT_NE(what.find(uri), std::string::npos) << what;
      EXPECT_NE(what.find(dom().string()), std::string::npos) << what;
    }
  }
}

TEST_F(ResultStoreTest, ConceptDefinitionsMergeAndRefuseTwoScopes) {
  open_database(true);
  ResultStore store(blackboard_);
  ast::node::AnnotationDefinition first;
  // One statement may define several concepts. The list is split at the commas, the blank before
  // "Place" is dropped and the trailing comma adds no empty name, hence the two definitions
  // counted below.
  first.uri = "Person, Place,";
  first.attributes = {{"scope", std::string("sent")}, {"color", std::string("red")}};
  store.add_concept_definition(first);
  ast::node::AnnotationDefinition second;
  second.uri = "Person";
  second.attributes = {{"scope", std::string("sent")}, {"color", std::string("blue")},
                       {"group", ast::node::AssignCaptureGroup("nvk::plugin", {})},
                       {"other", std::string("Named")}};
  store.add_concept_definition(second);
  ASSERT_EQ(store.concept_definitions().size(), 2u);
  // Two attributes from the first statement and four from the second make six, less the repeated
  // scope=sent. The two colors differ and are both kept, which gives five. Place took part only in
  // the first statement and keeps two.
  EXPECT_EQ(store.concept_definitions().at("Person").size(), 5u);
  EXPECT_EQ(store.concept_definitions().at("Place").size(), 2u);

  ast::node::AnnotationDefinition conflict;
  conflict.uri = "Place";
  // Place already has the scope "sent". Other attributes may hold several values, as color does
  // above, but a second, different scope is refused.
  conflict.attributes = {{"scope", std::string("para")}};
  try {
    store.add_concept_definition(conflict);
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    // The text is compared as a whole, including the two blanks after "The".
    EXPECT_STREQ(error.what(),
                 "The  'on Place {scope= ...} statement has multiple different scope "
                 "definitions.");
  }
  // The value "Named" enters both the capture and the concept table, while the group "nvk::plugin"
  // must not become a capture.
  add_concept_definition_to_capture_groups(store, store.concept_definitions());
  EXPECT_EQ(store.capture_table().count("nvk::plugin"), 0u);
  EXPECT_EQ(store.capture_table().count("Named"), 1u);
  EXPECT_EQ(store.concept_table().count("Named"), 1u);
}

TEST_F(ResultStoreTest, IdentifiersAreSharedAndAnyTokensAddNoPath) {
  open_database(true);
  ResultStore store(blackboard_);
  // The rule holds the literal "a", then a negated group with the same literal and a token without
  // any condition. This shows that identifiers are shared across nesting and negation.
  ast::node::Rule rule = rule_at(3, "a");
  ast::node::RuleGroup group;
  group.negated = true;
  ast::node::RuleToken same;
  same.literal = "a";
  group.members.push_back(same);
  group.members.push_back(ast::node::RuleToken{});
  rule.capture.items.push_back(group);
  // The order matters: collect_ids gathers what the rule uses into the tables of the store, and
  // assign_ids then writes the numbers found there into the nodes.
  collect_ids(store, rule);
  assign_ids(store, rule);
  // These are references into the rule, so the check after the second assign_ids sees what that
  // call left in the node.
  const auto& first = boost::get<ast::node::RuleToken>(rule.capture.items[0]);
  const auto& inner = boost::get<ast::node::RuleGroup>(rule.capture.items[1]);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(boost::get<ast::node::RuleToken>(inner.members[0]).id, 1u);
  // The token without a condition still has an identifier of its own, the next one after "a".
  EXPECT_EQ(boost::get<ast::node::RuleToken>(inner.members[1]).id, 2u);
  // Captures are numbered apart from tokens, so X is 1 although a token has 1 as well.
  EXPECT_EQ(rule.capture.id, 1u);
  // Assigning again must change nothing, as the numbers are looked up and not handed out anew.
  assign_ids(store, rule);
  EXPECT_EQ(first.id, 1u);
}

TEST_F(ResultStoreTest, TokenPathLabels) {
  auto builder = std::make_shared<tlex::Builder>();
  ast::node::RuleToken token;
  // Given out of order on purpose: the path must list the properties sorted, so that equal sets
  // lead to equal paths whatever order the source used.
  token.properties = {"zz", "aa"};
  token.length = ast::node::RuleToken::Length{2, boost::optional<std::int16_t>(5)};
  push_token_path(builder, token, 17);
  const fst::StdVectorFst* network = builder->build(true);
  std::vector<std::string> labels;
  // One token without alternatives is a plain chain, so following the first arc of each state
  // visits the whole path. It ends at the state that has no arcs.
  for (int state = network->Start(); state != fst::kNoStateId;) {
    fst::ArcIterator<fst::StdVectorFst> arcs(*network, state);
    if (arcs.Done()) break;
    labels.push_back(network->InputSymbols()->Find(arcs.Value().ilabel));
    state = arcs.Value().nextstate;
  }
  // The length is a single label that packs the marker, the minimum 2 and the maximum 5. With two
  // properties and the identifier that makes the four labels expected.
  const unsigned short length[] = {NVK_LENGTH, 2, 5};
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0], string::from_uint(length, length + 3));
  EXPECT_EQ(labels[1], string::from_uint(NVK_PROPERTY) + "aa");
  EXPECT_EQ(labels[2], string::from_uint(NVK_PROPERTY) + "zz");
  // The identifier closes the path as decimal text behind its marker, so whoever reaches the end
  // of a path knows which token it was.
  EXPECT_EQ(labels[3], string::from_uint(NVK_TOKEN_ID) + "17");
}

// A network as text: both tables, the start, every state's final weight and arcs.
std::string dump(const fst::StdVectorFst& network) {
  std::ostringstream out;
  for (const fst::SymbolTable* table : {network.InputSymbols(), network.OutputSymbols()}) {
    // A network may come without a symbol table, which is then left out of the text.
    if (table == nullptr) continue;
    for (const auto& entry : *table) out << entry.Label() << '=' << entry.Symbol() << ' ';
    out << '\n';
  }
  out << "start " << network.Start() << '\n';
  for (int state = 0; state < network.NumStates(); ++state) {
    out << state << ' ' << network.Final(state) << ':';
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      out << ' ' << arcs.Value().ilabel << '/' << arcs.Value().olabel << "->"
          << arcs.Value().nextstate;
    }
    out << '\n';
  }
  return out.str();
}

TEST_F(ResultStoreTest, TheEncoderUnitedInBatchesIsThePathsUnitedOneByOne) {
  // Plain literals and patterns (paths that are no chain), enough of them for several
  // batches, and a count that leaves some waiting for the last union.
  for (const int count : {1, 2, 63, 64, 65, 301}) {
    std::vector<std::string> literals;
    for (int i = 0; i < count; ++i) {
      // Spreads the words so that they do not arrive sorted: i = 1 gives 919 and the literal
      // "w9191", i = 3 gives 757 and the pattern "w757(a|bc)". 7919 shares no factor with 1000, so
      // the numbers do not repeat within 301 steps and the patterns stay distinct as well.
      const std::string word = "w" + std::to_string(i * 7919 % 1000);
      literals.push_back(i % 5 == 3 ? word + "(a|bc)" : word + std::to_string(i));
    }
    open_database(true);
    {
      ResultStore store(blackboard_);
      store.open("/w/dom/rules/a.nvk");
      ast::node::Root root;
      for (int i = 0; i < count; ++i) root.statements.push_back(rule_at(i + 1, literals[i]));
      store.collect(root);
      store.close("/w/dom/rules/a.nvk");
      store.finalize();
      // All literals must differ. Only then do the identifiers run from 1 to the count in source
      // order, which the reference below takes for granted with i + 1.
      ASSERT_EQ(store.token_table().size(), static_cast<std::size_t>(count));
    }
    blackboard_.database->commit();
    blackboard_.database.reset();

    auto reference = std::make_shared<tlex::Builder>();
    for (int i = 0; i < count; ++i) {
      ast::node::RuleToken token;
      token.literal = literals[i];
      push_token_path(reference, token, static_cast<std::uint64_t>(i + 1));
      // The reference unites after each path, the plain way that the batched unions of the store
      // have to reproduce exactly.
      reference->applyUnion(0);
    }
    const std::string expected = dump(*reference->build(true));
    const auto db = tlex::serialization::open_shared_db_read(dom().string());
    const auto stored = tlex::serialization::get_fsm(db, "token_encoder");
    ASSERT_NE(stored, nullptr) << count;
    EXPECT_EQ(dump(*stored), expected) << count << " tokens";
    // The next count begins without a domain file from this one.
    fs::remove(dom());
  }
}

// Goes through the whole driver, from a JSON text of options to a JSON result, with the result
// store as the only pass.
TEST_F(ResultStoreTest, BuildDomainOnAFolderWritesTheRows) {
  fs::create_directories(root_ / "rules");
  write("rules/a.nvk", "rule:{<'a'>}=X1;");
  const json options = {{"domains", (root_ / "rules").string()}};
  const json result = json::parse(build_domain(options.dump(), store_only()));
  ASSERT_TRUE(result.value("return", false)) << result.dump();
  std::vector<std::string> found;
  // The name of the domain file is chosen by the build, so the test looks for the extension and
  // insists on exactly one.
  for (const auto& entry : fs::directory_iterator(root_ / "rules")) {
    if (entry.path().extension() == ".dom") found.push_back(entry.path().string());
  }
  ASSERT_EQ(found.size(), 1u);
  bool rule = false;
  bool token_map = false;
  for (const std::string& uri : rows(found[0])) {
    if (uri.rfind("rule_$MCF:0_a.nvk__l001_rule:", 0) == 0) rule = true;
    if (uri == "uniq_token_map") token_map = true;
  }
  EXPECT_TRUE(rule);
  EXPECT_TRUE(token_map);
}


// The id labels of every path of an acyclic encoder, sorted.
std::vector<std::string> encoder_ids(const fs::path& dom) {
  const auto db = tlex::serialization::open_shared_db_read(dom.string());
  const auto network = tlex::serialization::get_fsm(db, "token_encoder");
  std::vector<std::string> ids;
  // No stored encoder gives an empty list, which a test sees as missing identifiers rather than as
  // a crash.
  if (!network) return ids;
  const std::string id_marker = string::from_uint(NVK_TOKEN_ID);
  // Depth first, carrying the last identifier met on the way. A label starting with the marker
  // replaces it by the digits behind the marker, and each final state reports what was carried
  // there. A cycle would make this recursion endless, hence the demand for an acyclic network.
  std::function<void(int, std::string)> walk = [&](int state, std::string id) {
    if (network->Final(state) != fst::TropicalWeight::Zero()) ids.push_back(id);
    for (fst::ArcIterator<fst::StdVectorFst> arcs(*network, state); !arcs.Done(); arcs.Next()) {
      const std::string label = network->InputSymbols()->Find(arcs.Value().ilabel);
      walk(arcs.Value().nextstate,
           label.rfind(id_marker, 0) == 0 ? label.substr(id_marker.size()) : id);
    }
  };
  walk(network->Start(), std::string());
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(ResultStoreTest, AnIncrementalBuildKeepsEveryIdentifierAndExtendsTheEncoder) {
  fs::create_directories(root_ / "rules");
  write("rules/a.nvk", "rule:{<'a'> <'b'>}=X1;");
  const json options = {{"domains", (root_ / "rules").string()}};
  ASSERT_TRUE(json::parse(build_domain(options.dump(), store_only())).value("return", false));
  fs::path dom;
  for (const auto& entry : fs::directory_iterator(root_ / "rules")) {
    if (entry.path().extension() == ".dom") dom = entry.path();
  }
  ASSERT_FALSE(dom.empty());
  const json first = json::parse(row_text(dom, "uniq_token_map"));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(encoder_ids(dom), (std::vector<std::string>{"1", "2"}));

  // A newer source with one new token and one known.
  write("rules/b.nvk", "rule:{<'c'> <'a'>}=X2;");
  // The time is set five seconds past the domain file, because both files are written within
  // moments and equal or coarse time stamps could hide that the source is newer.
  fs::last_write_time(root_ / "rules/b.nvk",
                      fs::last_write_time(dom) + std::chrono::seconds(5));
  ASSERT_TRUE(json::parse(build_domain(options.dump(), store_only())).value("return", false));
  const json second = json::parse(row_text(dom, "uniq_token_map"));
  ASSERT_EQ(second.size(), 3u);
  // The stored identifiers must survive unchanged, since rows of a.nvk, which is not recompiled,
  // refer to them.
  for (const auto& [key, id] : first.items()) EXPECT_EQ(second.at(key), id) << key;
  // Only "c" gets a new path. "a" occurs in both sources but is already in the encoder, so there
  // are three identifiers and no second "1".
  EXPECT_EQ(encoder_ids(dom), (std::vector<std::string>{"1", "2", "3"}));
  const json concepts = json::parse(row_text(dom, "uniq_concept_map"));
  EXPECT_EQ(concepts.at("X1"), 1);
  EXPECT_EQ(concepts.at("X2"), 2);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
