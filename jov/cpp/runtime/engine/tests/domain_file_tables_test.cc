// The domain tables read back from rows written through the domain file writer.
#include "runtime/engine/domain/file_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "format/compiler_tables.h"
#include "format/domain_file_store.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

namespace fs = std::filesystem;
namespace node = compiler::ast::node;

// A domain file holding the rows `fill` stores, opened for reading.
Database make_dom(const std::string& name,
                  const std::function<void(domain_file::Writer&)>& fill) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "domain_tables";
  fs::create_directories(folder);
  const fs::path path = folder / (name + ".dom");
  // The file name depends only on `name`, so a file left by an earlier run is removed first;
  // otherwise its rows could mix with those that `fill` stores.
  fs::remove(path);
  {
    // The writer has its own block so that it is committed and destroyed before the file is opened
    // for reading.
    domain_file::Writer writer(path.string());
    fill(writer);
    writer.commit();
  }
  return tlex::serialization::open_file(path);
}

// Listing one name twice leaves a single entry with the later id, while two names may share an id,
// which is what the tests of the reversed maps need.
compiler::Id2Info ids(std::initializer_list<std::pair<const char*, unsigned>> items) {
  compiler::Id2Info table;
  for (const auto& [name, id] : items) table[name].id = id;
  return table;
}

// Writes the text as it stands, with no serialization step, so a test can store a row that is not
// valid JSON.
void store_text(domain_file::Writer& writer, const std::string& uri, const std::string& text) {
  writer.put_text(uri, text);
}

TEST(DomainTables, IdMapsKeepTheFirstNameOfAnIdAndInternalNamesOnRequest) {
  const auto db = make_dom("ids", [](auto& writer) {
    // "First" means first by name, not by position: "b" is listed before "a", both with id 7, yet
    // 7 reads back as "a". Only the "$" name depends on the flag; the empty name of id 9 is kept
    // either way.
    writer.put_object(domain_file::kConceptMapRow, ids({{"b", 7}, {"a", 7}, {"$x", 3}, {"", 9}}));
    writer.put_object(domain_file::kCaptureMapRow, ids({{"$h", 1}, {"_u", 2}, {"", 3}, {"X", 4}}));
  });
  using Map = std::map<unsigned, std::string>;
  EXPECT_EQ(load_concept_groups_pairs(db, false), (Map{{7, "a"}, {9, ""}}));
  EXPECT_EQ(load_concept_groups_pairs(db, true), (Map{{3, "$x"}, {7, "a"}, {9, ""}}));
  EXPECT_EQ(load_capture_groups_pairs(db, false), (Map{{2, "_u"}, {3, ""}, {4, "X"}}));
  // The annotations follow the order of the ids 2, 3 and 4 and leave out "$h", as the capture map
  // does without internal names.
  EXPECT_EQ(get_dom_db_annotations(db), (std::vector<std::string>{"_u", "", "X"}));
  EXPECT_TRUE(get_dom_db_annotations(nullptr).empty());
  // When two ids carry one name the lower id is kept: "n" has 7 and 3 and maps to 3.
  EXPECT_EQ(reverse_map({{7, "n"}, {3, "n"}, {5, "m"}}),
            (std::map<std::string, unsigned>{{"m", 5}, {"n", 3}}));
}

TEST(DomainTables, MissingRowsGiveEmptyResultsAndBadJsonPassesThrough) {
  // Nothing is stored but the commit still runs, so this is a readable domain file without rows,
  // not a missing file.
  const auto empty = make_dom("empty", [](auto&) {});
  EXPECT_EQ(load_sdk_version(empty), "");
  EXPECT_TRUE(load_concept_groups_pairs(empty, true).empty());
  EXPECT_TRUE(get_dom_db_annotations(empty).empty());
  EXPECT_TRUE(load_concept_definitions(empty).empty());

  const auto bad = make_dom("bad", [](auto& writer) {
    store_text(writer, domain_file::kConceptMapRow, "{not json");
    // The version is the first word of the row: the leading blanks, the build text and the line
    // end are cut off.
    store_text(writer, domain_file::kVersionRow, "  3.1.4 built on a Tuesday\n");
  });
  EXPECT_EQ(load_sdk_version(bad), "3.1.4");
  EXPECT_ANY_THROW(load_concept_groups_pairs(bad, true));
}

TEST(DomainTables, ConceptDefinitionsAndTheirScopes) {
  compiler::AttributeCollectionMap table;
  // "scope" stands twice because both values must survive the round trip. The call turns into an
  // action, and the pairs are spread into the attributes, where "p" loses its quotes while the
  // direct attribute "k" keeps them.
  table["C"] = {{"scope", std::string("s1")},
                {"k", std::string("\"q\"")},
                {"call", node::AssignCaptureGroup("nvk::f", {{"a", "\"v\""}, {"b", "w"}})},
                {"pairs", compiler::KeyValueList{{"p", "\"w\""}, {"r", "x"}}},
                {"scope", std::string("s2")}};
  table["D"] = {{"calls", std::vector<node::AssignCaptureGroup>{
                              node::AssignCaptureGroup("nvk::g", {{"a", "b"}})}}};
  table["E"] = {{"scope", std::string("s1")}};
  const auto db = make_dom("definitions", [&](auto& writer) {
    writer.put_object(domain_file::kConceptDefinitionsRow, table);
  });
  // Not const, because the dispatch further down changes these definitions in place.
  ConceptDefinitions definitions = load_concept_definitions(db);
  ASSERT_EQ(definitions.size(), 3u);
  const ConceptDefinition& c = definitions["C"];
  EXPECT_EQ(convert_attributes(c.attributes),
            (std::vector<std::pair<std::string, std::string>>{
                {"k", "\"q\""}, {"p", "w"}, {"r", "x"}, {"scope", "s1"}, {"scope", "s2"}}));
  ASSERT_EQ(c.actions.size(), 1u);
  EXPECT_EQ(c.actions[0].first, "nvk::f");
  EXPECT_EQ(convert_attributes(c.actions[0].second),
            (std::vector<std::pair<std::string, std::string>>{{"a", "v"}, {"b", "w"}}));
  // The stored form of a list of calls reads back as one call per element.
  ASSERT_EQ(definitions["D"].actions.size(), 1u);
  EXPECT_EQ(definitions["D"].actions[0].first, "nvk::g");
  // A list of calls itself is not used.
  compiler::AttributeCollectionMap lists;
  // This table goes straight to the conversion without passing through a file, so the list keeps
  // its own type and yields neither attributes nor actions, unlike the same entry read back above.
  lists["L"] = table["D"];
  const ConceptDefinitions only_lists = convert_concept_definitions(lists);
  EXPECT_TRUE(only_lists.at("L").attributes.empty());
  EXPECT_TRUE(only_lists.at("L").actions.empty());

  // Dispatching moves the scopes out of the definitions: C has s1 and s2 and is listed under both,
  // and the checks below find no "scope" attribute left.
  const auto by_scope = dispatch_concept_definitions(definitions);
  EXPECT_EQ(by_scope, (std::map<std::string, std::set<std::string>>{{"s1", {"C", "E"}},
                                                                     {"s2", {"C"}}}));
  EXPECT_EQ(convert_attributes(definitions["C"].attributes),
            (std::vector<std::pair<std::string, std::string>>{
                {"k", "\"q\""}, {"p", "w"}, {"r", "x"}}));
  // E had nothing but its scope, so its entry stays in the table with no attributes.
  EXPECT_TRUE(definitions["E"].attributes.empty());
}

TEST(DomainTables, FunctionPlaceHolderStripsQuotes) {
  // Quotes go only as a pair around the value. The single quote character of "y" has no partner
  // and is kept, and the unquoted "z" is unchanged.
  const NvkFunctionPlaceHolder holder("::py::m::f", {{"x", "\"a b\""}, {"y", "\""}, {"z", "c"}});
  EXPECT_EQ(holder.name, "::py::m::f");
  EXPECT_EQ(convert_attributes(holder.attributes),
            (std::vector<std::pair<std::string, std::string>>{
                {"x", "a b"}, {"y", "\""}, {"z", "c"}}));
}

}  // namespace
}  // namespace core
}  // namespace norvik
}  // namespace jov
