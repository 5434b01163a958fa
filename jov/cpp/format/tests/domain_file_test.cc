// Tests of the domain file's writer and reader: one transaction per writer, failures naming the
// file and the row, typed records read back, the completion mark, and the label helpers.
#include "format/domain_file_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fst/vector-fst.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/compiler_tables.h"

namespace jov {
namespace domain_file {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named after the process and the test, so parallel runs
// do not share a domain file.
class DomainFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("domain-file-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same process id would otherwise bring old rows
    // into the test.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string dom() const { return (root_ / "d.dom").string(); }
  // Opens a new connection on every call, so it sees what other connections have committed and not
  // what a live writer still holds.
  std::vector<std::string> rows() const { return Reader::open_read_only(dom()).row_names(); }

  fs::path root_;
};

TEST_F(DomainFileTest, RowsBecomeVisibleOnlyOnCommit) {
  {
    // The block bounds the writer's life. It has one transaction for its lifetime, so a second
    // commit and any later write must throw.
    Writer writer(dom());
    writer.put_text(kVersionRow, kFormatVersion);
    writer.put_text("a", "x", "k=v");
    // Another connection sees nothing yet.
    EXPECT_EQ(rows(), std::vector<std::string>{});
    writer.commit();
    EXPECT_THROW(writer.commit(), DomainFileError);
    // Nothing more is written once the one transaction is over.
    EXPECT_THROW(writer.put_text("late", "x"), DomainFileError);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", kVersionRow}));
  {
    Writer writer(dom());
    writer.put_text("b", "y");
    // Removing a committed row shows that the rollback undoes deletions as well as the new row
    // "b".
    writer.remove("a");
    // Destroyed without commit: rolled back.
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", kVersionRow}));
  const Reader reader = Reader::open_read_only(dom());
  EXPECT_EQ(reader.text("a"), "x");
  EXPECT_EQ(reader.version(), kFormatVersion);
  ASSERT_EQ(reader.rows_like("a").size(), 1u);
  EXPECT_EQ(reader.rows_like("a")[0].attributes, "k=v");
}

// A snapshot reads one state of the file whatever another connection writes meanwhile, leaves a
// transaction it did not begin alone, and lets writers in again once it is gone.
TEST_F(DomainFileTest, ReadSnapshotsHoldOneStateAndEnd) {
  // Commits through a connection separate from the one the snapshot uses.
  const auto write = [&](const char* text) {
    Writer writer(dom());
    writer.put_text("row", text);
    writer.commit();
  };
  write("old");
  const tlex::serialization::Database db = tlex::serialization::open_file(dom());
  // Shares the connection with the snapshot, which is why its reads fall inside the snapshot's
  // transaction.
  const Reader reader(db, dom());
  {
    const ReadSnapshot snapshot(db);
    EXPECT_EQ(reader.text("row"), "old");
    // Either outcome is accepted, since it depends on how the file is locked. What counts is that
    // the reader still gets "old" afterwards.
    try {
      write("new");  // may be refused while the snapshot holds the file
    } catch (const DomainFileError&) {
    }
    EXPECT_EQ(reader.text("row"), "old");
    { const ReadSnapshot inner(db); }
    // SQLite reports 0 here while a transaction is open. The inner snapshot found one already
    // running and must not end it.
    EXPECT_EQ(sqlite3_get_autocommit(db.get()), 0) << "the inner snapshot ended the outer one";
  }
  EXPECT_NE(sqlite3_get_autocommit(db.get()), 0);
  // Not wrapped in a try block: if the snapshot still held the file, the refused write would fail
  // the test.
  write("newer");
  EXPECT_EQ(reader.text("row"), "newer");
  // A null connection is allowed and must neither crash nor throw.
  const ReadSnapshot none(nullptr);
}

TEST_F(DomainFileTest, FailuresNameTheFileAndTheRow) {
  // A second writer cannot take the write lock the first holds.
  Writer first(dom());
  try {
    Writer second(dom());
    FAIL() << "a second writer began";
  } catch (const DomainFileError& e) {
    EXPECT_EQ(e.file(), dom());
    // The failure comes before any row is involved, so the row is empty and the message names only
    // the file.
    EXPECT_EQ(e.row(), "");
    EXPECT_EQ(std::string(e.what()).rfind(dom() + ": cannot begin a transaction", 0), 0u)
        << e.what();
  }
  // Ends the transaction and releases the lock, which also lets the last writer of this test
  // begin.
  first.close();
  try {
    first.put_text("r", "x");
    FAIL() << "a closed writer wrote";
  } catch (const DomainFileError& e) {
    EXPECT_EQ(e.row(), "r");
    EXPECT_EQ(std::string(e.what()), dom() + ": row \"r\": the writer's transaction has ended");
  }

  const std::string text = (root_ / "text.dom").string();
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the writer opens the file.
  std::ofstream(text) << "this is no database, only some text that is long enough to tell";
  EXPECT_THROW(Writer{text}, DomainFileError);
  EXPECT_THROW(Reader::open_read_only((root_ / "missing.dom").string()), DomainFileError);
  // Opening for reading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(root_ / "missing.dom"));
  // A network with the library's error property is refused naming the row.
  Writer writer(dom());
  fst::StdVectorFst broken;
  // Sets the library's error bit directly, which spares building a network that is really broken.
  broken.SetProperties(fst::kError, fst::kError);
  try {
    writer.put_network(rule_row("x"), broken, "");
    FAIL() << "a broken network was stored";
  } catch (const DomainFileError& e) {
    EXPECT_EQ(e.row(), "rule_x");
  }
}

TEST_F(DomainFileTest, TypedRecordsReadBack) {
  {
    Writer writer(dom());
    // The smallest useful network: two states and one arc that carries a token label on both
    // sides.
    fst::StdVectorFst chain;
    chain.AddState();
    chain.AddState();
    chain.SetStart(0);
    chain.SetFinal(1, 0);
    // Arc labels are signed ints, while the label constants are unsigned.
    const auto token = static_cast<int>(label::kToken | 3);
    chain.AddArc(0, fst::StdArc(token, token, 0, 1));
    writer.put_network(rule_row("grammar_$MCF:a__l1_rule:r"), chain, "rt=2");
    writer.put_network(bitset_row("grammar_$MCF:a__l1_rule:r"), chain, "{}");
    // A second grammar, so that the filter by grammar name below has something to leave out.
    writer.put_network(rule_row("other_$MCF:a__l1_rule:s"), chain, "rt=1");
    compiler::Id2Info ids;
    ids["T"].id = 7;
    writer.put_object(kConceptMapRow, ids);
    writer.put_text(kCompleteRow, completion_mark_text({kConceptMapRow}));
    writer.commit();
  }
  const Reader reader = Reader::open_read_only(dom());
  EXPECT_TRUE(reader.has_rows());
  // Finds one row: the other grammar is filtered out, and the bitset row of the same rule does not
  // count as a rule row. The empty name below selects the rules of both grammars.
  const std::vector<RowRecord> grammar = reader.rule_rows("grammar");
  ASSERT_EQ(grammar.size(), 1u);
  EXPECT_EQ(grammar[0].attributes, "rt=2");
  EXPECT_EQ(reader.rule_rows("").size(), 2u);
  const auto [attributes, network] =
      reader.network_with_attributes(bitset_row_of(grammar[0].row));
  EXPECT_EQ(attributes, "{}");
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->NumStates(), 2);
  // The row exists but holds JSON; asking for it as a network gives null and does not throw.
  EXPECT_EQ(reader.network(kConceptMapRow), nullptr);
  EXPECT_EQ(reader.object<compiler::Id2Info>(kConceptMapRow).at("T").id, 7u);
  const CompletionMark mark = reader.completion_mark();
  EXPECT_TRUE(mark.present);
  EXPECT_EQ(mark.version, kFormatVersion);
  EXPECT_EQ(mark.rows, std::vector<std::string>{kConceptMapRow});
}

TEST_F(DomainFileTest, BadCompletionMarksNameTheMark) {
  // One text for each stage of the check: parsing, the type of "rows", and the type of its
  // elements.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"not json", "is not JSON"},
      {"{\"rows\":{}}", "lists no rows"},
      {"{\"rows\":[1]}", "lists a row that is no name"},
  };
  for (const auto& c : cases) {
    {
      // Each round overwrites the mark in the same file, and the commit must come before the
      // reader opens it.
      Writer writer(dom());
      writer.put_text(kCompleteRow, c.text);
      writer.commit();
    }
    try {
      Reader::open_read_only(dom()).completion_mark();
      ADD_FAILURE() << c.text;
    } catch (const DomainFileError& e) {
      EXPECT_EQ(e.row(), kCompleteRow) << c.text;
      EXPECT_EQ(e.reason(), c.reason) << c.text;
    }
  }
  {
    Writer writer(dom());
    writer.remove(kCompleteRow);
    writer.commit();
  }
  // No mark at all is a normal answer, told by `present`, and not an error like a damaged mark.
  EXPECT_FALSE(Reader::open_read_only(dom()).completion_mark().present);
}

// Marks as builds write them and in any other JSON form read the same; text that is not a
// mark is refused the same way, however close to the written form it comes.
TEST_F(DomainFileTest, CompletionMarksReadInEveryForm) {
  // Member order, spacing, extra members and a missing or non-text version do not matter; such a
  // version reads as empty. Trailing text, a missing brace, a trailing comma, invalid UTF-8 and a
  // raw control character in a string are refused as not JSON.
  const struct {
    std::string text;
    std::vector<std::string> rows;
    std::string version;
    const char* reason;  // null when the mark reads
  } cases[] = {
      {completion_mark_text({"a", "rule_x_rule:b c"}), {"a", "rule_x_rule:b c"}, kFormatVersion,
       nullptr},
      {completion_mark_text({}), {}, kFormatVersion, nullptr},
      {R"({"rows":["a\"b","\u00e9","\u00c3\u00a9"],"sdk_version":"v"})", {"a\"b", "\u00e9", "\u00c3\u00a9"}, "v", nullptr},
      {"{\"rows\":[\"\xc3\xa9\"],\"sdk_version\":\"v\"}", {"\xc3\xa9"}, "v", nullptr},
      {R"({ "rows" : [ "a" ] })", {"a"}, "", nullptr},
      {R"({"rows":["a"]})", {"a"}, "", nullptr},
      {R"({"rows":["a"],"sdk_version":"v","more":1})", {"a"}, "v", nullptr},
      {R"({"sdk_version":"v","rows":["a"]})", {"a"}, "v", nullptr},
      {R"({"rows":["a"],"sdk_version":7})", {"a"}, "", nullptr},
      {R"({"rows":["a"],"sdk_version":"v"}x)", {}, "", "is not JSON"},
      {R"({"rows":["a"],"sdk_version":"v")", {}, "", "is not JSON"},
      {R"({"rows":["a",]})", {}, "", "is not JSON"},
      {R"({"rows":["a)", {}, "", "is not JSON"},
      {"{\"rows\":[\"a\xff\"]}", {}, "", "is not JSON"},
      {"{\"rows\":[\"a\tb\"]}", {}, "", "is not JSON"},
      {R"({"rows":["a",2]})", {}, "", "lists a row that is no name"},
      {R"({"rows":"a"})", {}, "", "lists no rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    {
      Writer writer(dom());
      writer.put_text(kCompleteRow, c.text);
      writer.commit();
    }
    try {
      const CompletionMark mark = Reader::open_read_only(dom()).completion_mark();
      // Reached only when the mark was read, so a case that expects a refusal fails here if
      // nothing was thrown.
      EXPECT_EQ(c.reason, nullptr);
      EXPECT_TRUE(mark.present);
      EXPECT_EQ(mark.rows, c.rows);
      EXPECT_EQ(mark.version, c.version);
    } catch (const DomainFileError& e) {
      // Must stop the test when the mark should have been readable, because the comparison below
      // needs a reason to compare with.
      ASSERT_NE(c.reason, nullptr) << e.what();
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

// Rows read once and filtered by pattern are the rows the file gives for that pattern.
TEST(DomainFilePatterns, MatchLikeTheStore) {
  // Serves only to evaluate LIKE; SQLite itself supplies the expected answers, so none are written
  // by hand.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const auto store_matches = [&](const std::string& pattern, const std::string& name) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT ?2 LIKE ?1 ESCAPE '\\';", -1, &stmt, nullptr),
              SQLITE_OK);
    // SQLITE_STATIC makes SQLite use the bytes without copying them. Pattern and name outlive the
    // statement, which is finalised before the function returns.
    sqlite3_bind_text(stmt, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const bool matched = sqlite3_column_int(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    return matched;
  };
  // Covers repeated wildcards, escaped "%", "_" and backslash, a lone escape at the end, and
  // characters of more than one byte. The rule pattern for "a_b" checks whether the underscore of
  // a grammar name acts as a wildcard.
  const std::vector<std::string> patterns = {
      rule_pattern(""), rule_pattern("grammar"), rule_pattern("entities"), rule_pattern("a_b"),
      "%", "", "a", "A_c", "a%", "%c", "a%%c", "%_%", "_", "__", "a\\%c", "a\\_c", "a\\\\c",
      "a\\", "\\a", "%\\%", "\xc3\xa9_", "_\xc3\xa9", "\xc3\x89%", "%rule:%"};
  // Names that differ only in case are included because LIKE ignores the case of ASCII letters.
  // Others miss one part of a rule row's name, such as the "_" before "rule:".
  const std::vector<std::string> names = {
      "", "a", "A", "abc", "aXc", "a%c", "a_c", "a\\c", "ac", "AbC", "c", "%", "\\a",
      "\xc3\xa9z", "z\xc3\xa9", "\xc3\xa9", "\xc3\x89z",
      "rule_grammar_$MCF:a__l1_rule:r", "rule_GRAMMAR_$MCF:a__l1_rule:r",
      "rule_grammar_rule:", "rule_entities_x_rule:s", "rule_aXb_x_rule:t", "rule__rule:",
      "rule_grammarrule:", "bitset_grammar_x_rule:r", "rule_grammar_x_RULE:r"};
  for (const std::string& pattern : patterns) {
    // Compares every pair, so a new pattern or name is checked against all the others without
    // further work.
    for (const std::string& name : names) {
      EXPECT_EQ(matches_like(pattern, name), store_matches(pattern, name))
          << "pattern \"" << pattern << "\", name \"" << name << "\"";
    }
  }
  sqlite3_close(db);
}

// A label joins a kind in its upper bits with an id in the lower ones. 0xFFFFFF fills the id
// completely and must not spill into the kind; 123 has no kind bits and is a plain label.
TEST(DomainFileLabels, KindsAndIds) {
  const struct {
    std::uint32_t value;
    std::uint32_t kind;
    std::uint32_t id;
  } cases[] = {
      {label::kToken | 5, label::kToken, 5},
      {label::kCaptureEnd | 0xFFFFFF, label::kCaptureEnd, 0xFFFFFF},
      {label::kNegationMatch, label::kNegationMatch, 0},
      {123, label::kPlain, 123},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label::kind_of(c.value), c.kind) << c.value;
    EXPECT_EQ(label::id_of(c.value), c.id) << c.value;
  }
  // Kinds share bits: a capture end contains the bits of a concept begin, a capture begin does
  // not. A bit test therefore does not replace a comparison with kind_of.
  EXPECT_TRUE(label::has_bits(label::kCaptureEnd | 1, label::kConceptBegin));
  EXPECT_FALSE(label::has_bits(label::kCaptureBegin | 1, label::kConceptBegin));
  EXPECT_EQ(bitset_row_of(rule_row("x")), bitset_row("x"));
  // The name is shorter than the prefix to be replaced, which gives an exception and not a made-up
  // row name.
  EXPECT_THROW(bitset_row_of("rul"), std::out_of_range);
}

}  // namespace
}  // namespace domain_file
}  // namespace jov
