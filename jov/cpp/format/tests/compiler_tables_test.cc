// Tests of the compiler tables' JSON texts, their readers, and their rows in a transducer store.
#include "format/compiler_tables.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core-tlex/transducer_store.h"

namespace jov {
namespace compiler {
namespace {

using ast::node::AssignCaptureGroup;
using nlohmann::json;

// The exact text the table's own writer produces, so the tests compare bytes and not parsed JSON.
template <typename Table>
std::string write(const Table& table) {
  std::ostringstream out;
  table.ostream(out);
  return out.str();
}

// Reads `text` into `table`; returns what the reader printed on standard output.
template <typename Table>
std::string read(const std::string& text, Table& table) {
  // The readers report a wrong shape on standard output and return normally, so the capture is the
  // way to see the message. A reader that throws would leave the capture open; texts that are not
  // JSON are therefore passed to istream directly in their own test.
  std::istringstream in(text);
  ::testing::internal::CaptureStdout();
  table.istream(in);
  return ::testing::internal::GetCapturedStdout();
}

// One value of each kind an attribute can hold, with filled and empty forms side by side, because
// the writer treats some empty lists differently. "empty" is a concept without attributes.
AttributeCollectionMap sample_definitions() {
  AttributeCollectionMap map;
  map["person"] = {
      {"text", std::string("a \"b\"")},
      {"group", AssignCaptureGroup("f", {{"k", "v"}})},
      {"bare", AssignCaptureGroup("g", {})},
      {"groups", std::vector<AssignCaptureGroup>{AssignCaptureGroup("x", {}),
                                                 AssignCaptureGroup("y", {{"a", "1"}})}},
      {"none", std::vector<AssignCaptureGroup>{}},
      {"pairs", KeyValueList{{"a", "b"}}},
      {"no_pairs", KeyValueList{}},
  };
  map["empty"] = {};
  return map;
}

// Pins the written bytes. An empty Id2Info gives "{}", whereas the other two maps give "null" when
// empty.
TEST(CompilerTables, WrittenJson) {
  Id2Info ids;
  EXPECT_EQ(write(ids), "{}");
  ids["token"] = IdInfo{2};
  ids["Zeta"] = IdInfo{1};
  // The largest 64-bit value must come out digit for digit, which a detour through a double would
  // not allow.
  ids["\xC3\xA9"] = IdInfo{18446744073709551615u};
  // Members in byte order: upper case first, UTF-8 kept as it is.
  EXPECT_EQ(write(ids), "{\"Zeta\":1,\"token\":2,\"\xC3\xA9\":18446744073709551615}");

  StringStringMap files;
  EXPECT_EQ(write(files), "null");
  files["b"] = "line\n\"q\"\\";
  files["a"] = "/x/a.nvk";
  EXPECT_EQ(write(files), "{\"a\":\"/x/a.nvk\",\"b\":\"line\\n\\\"q\\\"\\\\\"}");

  EXPECT_EQ(write(AttributeCollectionMap()), "null");
  // Concepts come in key order, the attributes of one concept in list order. An empty group list
  // leaves out "array" and a group without attributes leaves out "attributes", but an empty
  // KeyValueList keeps "array":[].
  EXPECT_EQ(write(sample_definitions()),
            "{\"empty\":null,\"person\":["
            "[\"text\",\"a \\\"b\\\"\"],"
            "[\"group\",{\"attributes\":[[\"k\",\"v\"]],\"function\":\"f\",\"type\":"
            "\"AssignCaptureGroup\"}],"
            "[\"bare\",{\"function\":\"g\",\"type\":\"AssignCaptureGroup\"}],"
            "[\"groups\",{\"array\":[{\"function\":\"x\",\"type\":\"AssignCaptureGroup\"},"
            "{\"attributes\":[[\"a\",\"1\"]],\"function\":\"y\",\"type\":\"AssignCaptureGroup\"}],"
            "\"type\":\"vector<AssignCaptureGroup>\"}],"
            "[\"none\",{\"type\":\"vector<AssignCaptureGroup>\"}],"
            "[\"pairs\",{\"array\":[[\"a\",\"b\"]],\"type\":\"AttributeCollection\"}],"
            "[\"no_pairs\",{\"array\":[],\"type\":\"AttributeCollection\"}]]}");

  StringStringMap invalid;
  // The byte 0xFF cannot occur in UTF-8, so the JSON library refuses to write it.
  invalid["k"] = "\xFF";
  EXPECT_THROW(write(invalid), json::type_error);
}

// Writing and reading is not an exact round trip: lists of groups change their form on the way.
TEST(CompilerTables, DefinitionsReadBack) {
  AttributeCollectionMap read_back;
  EXPECT_EQ(read(write(sample_definitions()), read_back), "");
  // Differs from sample_definitions in two places: "groups" becomes two pairs with the same name,
  // and "none" disappears. The name of an attribute is therefore not unique within a concept.
  AttributeCollectionMap expected;
  expected["person"] = {
      {"text", std::string("a \"b\"")},
      {"group", AssignCaptureGroup("f", {{"k", "v"}})},
      {"bare", AssignCaptureGroup("g", {})},
      // A list of groups comes back as one pair per group; an empty one as nothing.
      {"groups", AssignCaptureGroup("x", {})},
      {"groups", AssignCaptureGroup("y", {{"a", "1"}})},
      {"pairs", KeyValueList{{"a", "b"}}},
      {"no_pairs", KeyValueList{}},
  };
  expected["empty"] = {};
  EXPECT_EQ(read_back, expected);
}

// Each reader replaces the whole table, or keeps it whole when the JSON has the wrong shape.
TEST(CompilerTables, Id2InfoReader) {
  struct Case {
    const char* text;
    std::map<std::string, std::uint64_t> ids;  // empty: the sentinel content is kept
  };
  // Fractions are cut off, so 1.9 gives 1, and -1.5 becomes -1 and wraps to 18446744073709551615
  // just as -1 does. One text value or one number out of range such as 1e30 rejects the whole
  // object, "a" included. Text after the first JSON value is ignored.
  const Case cases[] = {
      {"{\"a\":1,\"b\":2} trailing text", {{"a", 1}, {"b", 2}}},
      {"{\"a\":1.9,\"b\":-1.5,\"c\":-1}",
       {{"a", 1}, {"b", 18446744073709551615u}, {"c", 18446744073709551615u}}},
      {"{\"a\":1,\"b\":\"2\"}", {}},
      {"{\"a\":1e30}", {}},
      {"null", {}},
      {"[1,2]", {}},
  };
  for (const Case& c : cases) {
    Id2Info table;
    // Tells the two outcomes apart: it is gone after a successful read and still there after a
    // refused one.
    table["sentinel"] = IdInfo{7};
    // This reader prints nothing even when it refuses the JSON, unlike the other tables' readers.
    EXPECT_EQ(read(c.text, table), "") << c.text;
    std::map<std::string, std::uint64_t> got;
    // Unwraps the ids into a plain map that can be compared with the expected one.
    for (const auto& [key, id] : table) got[key] = id.id;
    if (c.ids.empty()) {
      EXPECT_EQ(got, (std::map<std::string, std::uint64_t>{{"sentinel", 7}})) << c.text;
    } else {
      EXPECT_EQ(got, c.ids) << c.text;
    }
  }
}

TEST(CompilerTables, StringStringMapReader) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> map;
    bool shape_error;
  };
  // An array is read like an object whose keys are the positions "0", "1" and so on, and null
  // empties the table without a message. A number, alone or as a member, is a wrong shape and
  // keeps the old content.
  const Case cases[] = {
      {"{\"a\":\"x\"}", {{"a", "x"}}, false},
      {"null", {}, false},
      {"[\"x\",\"y\"]", {{"0", "x"}, {"1", "y"}}, false},
      {"\"solo\"", {{"", "solo"}}, false},
      {"{\"a\":\"x\",\"b\":1}", {{"sentinel", "s"}}, true},
      {"5", {{"sentinel", "s"}}, true},
  };
  for (const Case& c : cases) {
    StringStringMap table;
    table["sentinel"] = "s";
    const std::string printed = read(c.text, table);
    const std::map<std::string, std::string> got(table.begin(), table.end());
    EXPECT_EQ(got, c.map) << c.text;
    if (c.shape_error) {
      // Finding the prefix at position 0 is a starts-with test; the rest of the message is the
      // library's wording and is left open.
      EXPECT_EQ(printed.rfind("Invalid json stream StringStringMap[json.exception.type_error", 0),
                0u)
          << printed;
      EXPECT_EQ(printed.back(), '\n');
    } else {
      EXPECT_EQ(printed, "") << c.text;
    }
  }
}

// Separates values that are skipped quietly from shapes that reject the whole input.
TEST(CompilerTables, DefinitionsReader) {
  struct Case {
    const char* text;
    AttributeList person;  // what "person" holds afterwards
    bool shape_error;
  };
  // An array as value gives one pair per element under the same name, so "n" appears twice in the
  // second case. A known type with a missing or non-text "function" is an error, whereas an
  // unknown type is only skipped.
  const Case cases[] = {
      // Numbers, booleans, unknown types and nameless values add nothing; the rest still reads.
      {"{\"person\":[[\"n\",5],[\"b\",true],[\"o\",{\"type\":\"Other\"}],[\"t\",{}],[\"m\",\"x\"],"
       "[\"lone\"]]}",
       {{"m", std::string("x")}},
       false},
      {"{\"person\":[[\"n\",[\"a\",{\"type\":\"AttributeCollection\"}]]]}",
       {{"n", std::string("a")}, {"n", KeyValueList{}}},
       false},
      {"{\"person\":[[\"g\",{\"type\":\"AssignCaptureGroup\",\"function\":\"f\"}]]}",
       {{"g", AssignCaptureGroup("f", {})}},
       false},
      {"{\"person\":\"x\"}", {{"old", std::string("v")}}, true},
      {"{\"person\":[[1,\"x\"]]}", {{"old", std::string("v")}}, true},
      {"{\"person\":[[]]}", {{"old", std::string("v")}}, true},
      {"{\"person\":[[\"g\",{\"type\":\"AssignCaptureGroup\",\"function\":3}]]}",
       {{"old", std::string("v")}},
       true},
      {"{\"person\":[[\"g\",{\"type\":\"AssignCaptureGroup\"}]]}", {{"old", std::string("v")}}, true},
  };
  for (const Case& c : cases) {
    AttributeCollectionMap table;
    table["person"] = {{"old", std::string("v")}};
    const std::string printed = read(c.text, table);
    // Checked before the lookup below, because operator[] would add a missing "person" and hide
    // its absence.
    ASSERT_EQ(table.size(), 1u) << c.text;
    EXPECT_EQ(table["person"], c.person) << c.text;
    EXPECT_EQ(printed.rfind("Invalid json stream AttributeCollectionMap", 0) == 0, c.shape_error)
        << c.text << ": " << printed;
  }
  // Null is a valid empty table here: the old concept is dropped, not kept.
  AttributeCollectionMap table;
  table["person"] = {};
  read("null", table);
  EXPECT_TRUE(table.empty());
}

TEST(CompilerTables, IDCollectionReader) {
  IDCollection ids;
  EXPECT_EQ(write(ids), "[]");
  // The ids above 0x7FFFFFFF show that they are written unsigned.
  ids.assign({1, 0x80000000u, 4294967295u});
  EXPECT_EQ(write(ids), "[1,2147483648,4294967295]");

  struct Case {
    const char* text;
    std::vector<std::uint32_t> ids;  // {7} with the text kept: the sentinel content is kept
    bool shape_error;
  };
  // Numbers are cut to 32 bits: 1.9 gives 1, -1 gives 4294967295, and 4294967297, which is 2^32 +
  // 1, gives 1. Null is a wrong shape for this table, although the map readers accept it or pass
  // over it silently.
  const Case cases[] = {
      {"[3,1,2] trailing", {3, 1, 2}, false},
      {"[]", {}, false},
      {"[1.9,-1,4294967297]", {1, 4294967295u, 1}, false},
      {"null", {7}, true},
      {"{\"a\":1}", {7}, true},
      {"[1,true]", {7}, true},
      {"[\"1\"]", {7}, true},
      {"[[1]]", {7}, true},
      {"[1e30]", {7}, true},
  };
  for (const Case& c : cases) {
    IDCollection table;
    // Both the list and its text get a content of their own, because a successful read replaces
    // the list and clears the text, while a refused one must leave both.
    table.push_back(7);
    table.text = "kept";
    const std::string printed = read(c.text, table);
    // Compares only the list part; the text is checked separately.
    EXPECT_EQ(std::vector<std::uint32_t>(table), c.ids) << c.text;
    EXPECT_EQ(table.text, c.shape_error ? "kept" : "") << c.text;
    if (c.shape_error) {
      EXPECT_EQ(printed.rfind("Invalid json stream IDCollection[json.exception.type_error", 0), 0u)
          << printed;
      EXPECT_EQ(printed.back(), '\n');
    } else {
      EXPECT_EQ(printed, "") << c.text;
    }
  }
}

// The JSON form is an array by position: function name and attributes, then a text, then a flag.
// Changing the order would break stored entries.
TEST(CompilerTables, EntryInfoJson) {
  EntryInfo entry{"new york", AssignCaptureGroup("city", {{"k", "\"v\""}}), "out", true, 7};
  json j;
  to_json(j, entry);
  EXPECT_EQ(j.dump(), "[[\"city\",[[\"k\",\"\\\"v\\\"\"]]],\"out\",true]");
  // Unlike a group in the definitions table, an entry without attributes still writes the empty
  // list, since the reader requires that position: [["p"],"o",true] is refused.
  entry.target.attributes().clear();
  to_json(j, entry);
  EXPECT_EQ(j.dump(), "[[\"city\",[]],\"out\",true]");

  // The entry text and the line are not part of the form and stay as they were.
  EntryInfo read_back{"kept", AssignCaptureGroup(), "", false, 9};
  // The fourth element shows that extra positions are ignored; fewer than three are an error.
  from_json(json::parse("[[\"place\",[[\"a\",\"1\"]]],\"second\",false,\"ignored\"]"),
            read_back);
  EXPECT_EQ(read_back,
            (EntryInfo{"kept", AssignCaptureGroup("place", {{"a", "1"}}), "second", false, 9}));

  // Every wrong shape throws the library's error and leaves the whole entry unchanged.
  const char* const wrong[] = {
      "{}",
      "null",
      "[]",
      "[[\"p\",[]],\"o\"]",
      "[[\"p\",[]],\"o\",1]",
      "[[\"p\",[]],5,true]",
      "[[\"p\"],\"o\",true]",
      "[\"p\",\"o\",true]",
      "[[\"p\",[[\"k\"]]],\"o\",true]",
  };
  for (const char* text : wrong) {
    // Starts from a filled entry, so that a reader assigning the target before it finds a bad flag
    // would be noticed.
    EntryInfo untouched = read_back;
    EXPECT_THROW(from_json(json::parse(text), untouched), json::exception) << text;
    EXPECT_EQ(untouched, read_back) << text;
  }
}

// Text that does not parse is a harder failure than a wrong shape: the parse error reaches the
// caller and nothing is printed.
TEST(CompilerTables, TextThatIsNotJsonThrows) {
  Id2Info ids;
  ids["kept"] = IdInfo{1};
  StringStringMap files;
  AttributeCollectionMap definitions;
  IDCollection list;
  list.push_back(3);
  list.text = "kept";
  std::istringstream a("{\"x\":"), b("{\"x\""), c("not json"), d("[1,");
  EXPECT_THROW(ids.istream(a), json::parse_error);
  EXPECT_THROW(files.istream(b), json::parse_error);
  EXPECT_THROW(definitions.istream(c), json::parse_error);
  EXPECT_THROW(list.istream(d), json::parse_error);
  // The parse fails before the tables are touched, so the old content survives the exception.
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.text, "kept");
}

// The display text keeps only a plain string; a group shows as its type name and both kinds of
// list as "<T>".
TEST(CompilerTables, AttributeValueText) {
  const std::pair<AttributeValue, std::string> cases[] = {
      {std::string("x"), "x"},
      {AssignCaptureGroup("f", {}), "jov::compiler::ast::node::AssignCaptureGroup"},
      {std::vector<AssignCaptureGroup>{}, "<T>"},
      {KeyValueList{}, "<T>"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(to_variant_string(value), text);
    EXPECT_EQ(std::visit(attribute_to_string(), value), text);
    // The JSON form of a value is that display text, so a group or a list cannot be restored from
    // it. Reading accepts a JSON string and makes it the string alternative, whatever the value
    // held before.
    json j;
    to_json(j, value);
    EXPECT_EQ(j, json(text));
  }
  AttributeValue value = KeyValueList{};
  from_json(json("t"), value);
  EXPECT_EQ(value, AttributeValue(std::string("t")));
  EXPECT_THROW(from_json(json(1), value), json::type_error);
}

// Sends the tables through real store rows, where the written text is the row's data.
TEST(CompilerTables, ObjectRows) {
  using namespace jov::tlex::serialization;
  // A ":memory:" database belongs to this one connection and vanishes with it, so nothing has to
  // be cleaned up.
  Database db = open_file(":memory:");
  ASSERT_TRUE(create_cbf_table(db.get()));

  Id2Info ids;
  ids["t"] = IdInfo{1};
  StringStringMap files;
  files["1"] = "/a.nvk";
  store_object(db.get(), "uniq_token_map", ids, "");
  store_object(db.get(), "uniq_id_2_filename_map", files, "");
  store_object(db.get(), "uniq_concept_definitions", sample_definitions(), "");
  // An empty table is still a row, holding the two bytes "{}" checked below, and so differs from a
  // row that is missing.
  store_object(db.get(), "_BUSY_", Id2Info(), "");

  EXPECT_EQ(get_object<Id2Info>(db.get(), "uniq_token_map"), ids);
  EXPECT_EQ(get_object<StringStringMap>(db.get(), "uniq_id_2_filename_map"), files);
  EXPECT_EQ(get_object<AttributeCollectionMap>(db.get(), "uniq_concept_definitions").size(), 2u);
  EXPECT_EQ(get_binary_data(db.get(), "_BUSY_"), (BinaryRow{"", {'{', '}'}}));
  // A missing row gives a default object and no error, so a caller cannot tell it from an empty
  // table by the result alone.
  EXPECT_TRUE(get_object<Id2Info>(db.get(), "missing").empty());
  EXPECT_TRUE(get_object<AttributeCollectionMap>(db.get(), "missing").empty());

  // The value is read like a stream word: leading blanks are skipped and reading stops at the next
  // blank, which leaves "3.1.0".
  const std::string version = "  3.1.0 trailing";
  store_binary_data(db.get(), "sdk_version", "", version.data(), version.size());
  EXPECT_EQ(get_object<StreamObjectInfo<std::string>>(db.get(), "sdk_version").value, "3.1.0");
  EXPECT_EQ(get_object<StreamObjectInfo<std::string>>(db.get(), "missing").value, "");

  // A row that exists but holds cut-off JSON throws, in contrast to the missing row above.
  const std::string broken = "{\"t\":";
  store_binary_data(db.get(), "broken", "", broken.data(), broken.size());
  EXPECT_THROW(get_object<Id2Info>(db.get(), "broken"), json::parse_error);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
