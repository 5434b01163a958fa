// Tests of the transducer store: opening, schema, raw rows under exact names and patterns,
// transducer rows and object rows.
#include "core-tlex/transducer_store.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/tests/lookup_network_text.h"
#include "core-tlex/tests/network_language.h"
#include "core-tlex/tlex.h"
#include "core-tlex/tlex_exception.h"

namespace jov {
namespace tlex {
namespace serialization {
namespace {

namespace fs = std::filesystem;

// Built from iterators and not from a C string, so zero bytes inside a row are kept and
// comparisons cover its full length.
std::string text_of(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A fresh database file per test, with the FILES table.
class StoreTest : public ::testing::Test {
 protected:
  // The directory carries the test's name, so tests do not share a file, and removing it first
  // clears what an interrupted run left behind. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(NORVIK_TEST_TMP_DIR) / (std::string("store_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "store.db").string();
    db_ = open_file(path_);
    ASSERT_TRUE(create_cbf_table(db_.get()));
  }
  // The connection goes before its file is deleted. Tests that have already reset db_ pass through
  // here unharmed, since resetting an empty pointer does nothing.
  void TearDown() override {
    db_.reset();
    fs::remove_all(dir_);
  }

  // Hands over pointer and size, so data may hold zero bytes. A second put under the same name
  // replaces the row.
  void put(const std::string& uri, const std::string& data, const std::string& attributes = "") {
    store_binary_data(db_.get(), uri, attributes, data.data(), data.size());
  }
  std::vector<std::string> uris() {
    std::vector<std::string> out;
    // push_back returns nothing, so the comma expression supplies the true that foreach_rule
    // expects. The rows come ordered by name, which lets callers compare against a sorted list
    // whatever the order of insertion.
    foreach_rule(db_, [&](const RuleRow& row) { return out.push_back(row.first), true; }, "%");
    return out;
  }

  fs::path dir_;
  std::string path_;
  // The fixture's own connection, open from SetUp on. Tests that damage the file, hand it to a
  // writer or need a read-only connection reset it first.
  Database db_;
};

TEST_F(StoreTest, SchemaIsTheFixedStatement) {
  EXPECT_TRUE(create_cbf_table(db_.get()));  // again: changes nothing
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.get(), "SELECT sql FROM sqlite_master WHERE name = 'FILES'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The text is copied into a string before the statement is finalised, because the pointer SQLite
  // returns is no longer valid after that.
  const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  // SQLite keeps the column definitions as they were written, spaces included, so the runs of 12,
  // 5 and 11 spaces are part of what is compared.
  EXPECT_EQ(sql, "CREATE TABLE FILES(URI" + std::string(12, ' ') + "TEXT PRIMARY KEY,ATTRIBUTES" +
                     std::string(5, ' ') + "TEXT,DATA" + std::string(11, ' ') + "BLOB)");

  EXPECT_TRUE(has_table(db_.get(), "FILES"));
  EXPECT_TRUE(has_table(db_.get(), "files_idx"));  // any kind of schema entry
  // The name is compared with regard to case, although SQLite itself would accept "files" for this
  // table in a statement.
  EXPECT_FALSE(has_table(db_.get(), "files"));
  EXPECT_FALSE(has_table(nullptr, "FILES"));
}

TEST_F(StoreTest, StatementsReportFailure) {
  ::testing::internal::CaptureStdout();
  // sql_exec prints result rows to standard output, one "column = value" line per column and a
  // blank line after the row. Output is captured so that this format can be checked.
  EXPECT_TRUE(sql_exec(db_.get(), "SELECT 'x' AS a, NULL AS b;"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a = x\nb = NULL\n\n");
  EXPECT_FALSE(sql_exec(db_.get(), "SELEC nonsense;"));
  EXPECT_FALSE(sql_exec(nullptr, "SELECT 1;"));
  // A failed create without an index statement is false; with one, the index decides.
  EXPECT_FALSE(create_table(db_.get(), "T", "CREATE TABLE (;", ""));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(create_table(db_.get(), "T", "CREATE TABLE (;", "SELECT 1;"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1 = 1\n\n");
  // The opposite case: the table statement is well formed, but its index names a table that does
  // not exist, so the whole call reports false.
  EXPECT_FALSE(create_table(db_.get(), "T", "CREATE TABLE T(a);", "CREATE INDEX bad ON NOPE(a);"));
}

TEST_F(StoreTest, RawRowsRoundTrip) {
  // The explicit length of 8 is needed because the data begins with a zero byte; without it the
  // string would be empty. The apostrophe would break a statement that had the data pasted into
  // its text.
  const std::string bytes("\x00\xff\x01 it's", 8);
  put("bin", bytes, "k=v;x=1");
  put("empty", "");
  BinaryRow row = get_binary_data(db_.get(), "bin");
  EXPECT_EQ(row.first, "k=v;x=1");
  EXPECT_EQ(text_of(row.second), bytes);
  // An empty row exists as far as has_binary_data is concerned, while get_binary_data returns the
  // same empty pair for it as for an absent row. Callers who must tell the two apart need the
  // former.
  EXPECT_TRUE(has_binary_data(db_.get(), "empty"));
  EXPECT_TRUE(get_binary_data(db_.get(), "empty").second.empty());

  // Insert or replace: one row holding the second data.
  put("bin", "second", "a=b");
  EXPECT_EQ(uris(), (std::vector<std::string>{"bin", "empty"}));
  row = get_binary_data(db_.get(), "bin");
  EXPECT_EQ(row.first, "a=b");
  EXPECT_EQ(text_of(row.second), "second");

  // An absent name, a null connection and get_binary_test all yield a pair of empties and raise no
  // error.
  for (const BinaryRow& missing : {get_binary_data(db_.get(), "none"),
                                   get_binary_data(nullptr, "bin"), get_binary_test("bin")}) {
    EXPECT_TRUE(missing.first.empty());
    EXPECT_TRUE(missing.second.empty());
  }
  // Deleting nothing is a success, so the result does not say whether a row was there. A null
  // connection gives false.
  EXPECT_TRUE(delete_binary_data(db_.get(), "none"));
  EXPECT_FALSE(delete_binary_data(nullptr, "bin"));

  // Read in place: the same bytes as the copy, and no call where the copy is empty. A value
  // of several huge pages, a text and a number read as get_binary_data gives them; NULL as none.
  put("bin", bytes);
  std::string large(3 * 1024 * 1024 + 5, '\0');
  // i * 7 alone repeats every 256 bytes and would make all blocks of 4096 bytes alike. Adding i /
  // 4096 makes neighbours differ: byte 0 is 0 and byte 4096 is 1. Blocks read twice or in the
  // wrong order therefore show up.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  put("large", large);
  // Plain SQL is used because the values must enter the DATA column as a text, an integer and
  // NULL, and not as bytes.
  ASSERT_TRUE(sql_exec(db_.get(),
                       "INSERT INTO FILES VALUES ('text', '', 'a text'), ('number', '', 42), "
                       "('null', '', NULL);"));
  struct Case {
    sqlite3* db;
    const char* uri;
    std::string expected;  // empty: no call
  };
  for (const Case& c : {Case{db_.get(), "bin", bytes}, Case{db_.get(), "large", large},
                        Case{db_.get(), "text", "a text"}, Case{db_.get(), "number", "42"},
                        Case{db_.get(), "null", ""}, Case{db_.get(), "empty", ""},
                        Case{db_.get(), "none", ""}, Case{nullptr, "bin", ""}}) {
    std::string seen;
    int calls = 0;
    // The result says whether the function was called: true with one call for data, false with no
    // call for an empty, NULL or absent value and for a null connection.
    EXPECT_EQ(read_binary_data(c.db, c.uri,
                               [&](const char* data, std::size_t size) {
                                 seen.assign(data, size);
                                 ++calls;
                               }),
              !c.expected.empty())
        << c.uri;
    EXPECT_EQ(calls, c.expected.empty() ? 0 : 1) << c.uri;
    // Compared inside EXPECT_TRUE so that a failure does not print three megabytes of data.
    EXPECT_TRUE(seen == c.expected) << c.uri;
    if (c.db != nullptr) {
      EXPECT_TRUE(text_of(get_binary_data(c.db, c.uri).second) == c.expected) << c.uri;
    }
  }
}

// Reading statements are kept per connection between reads: each read still sees its own
// connection's file as it stands, whatever was read before, on which connection, or since closed.
TEST_F(StoreTest, RepeatedReadsSeeTheirConnectionsRows) {
  // Reads one row through all three readers and checks that they agree, then returns the text. An
  // absent row comes back as an empty string.
  const auto read = [](const Database& db, const std::string& uri) {
    std::string direct;
    read_binary_data(db.get(), uri, [&](const char* data, std::size_t size) {
      direct.assign(data, size);
    });
    const std::string copied = text_of(get_binary_data(db.get(), uri).second);
    EXPECT_EQ(direct, copied) << uri;
    // This equality holds because no row in this test is stored empty; for an empty row
    // has_binary_data would be true and the copy still empty.
    EXPECT_EQ(has_binary_data(db.get(), uri), !copied.empty()) << uri;
    return copied;
  };
  put("row", "first");
  put("other", "other");
  const std::string second_path = (dir_ / "second.db").string();
  Database second = open_file(second_path);
  ASSERT_TRUE(create_cbf_table(second.get()));
  store_binary_data(second.get(), "row", "", "second", 6);
  // The first round may have to prepare its statements; the later ones meet those kept from
  // before. Switching between two files with the same row name would expose a statement used on
  // the wrong connection.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(read(db_, "row"), "first");
    EXPECT_EQ(read(second, "row"), "second");
    EXPECT_EQ(read(db_, "missing"), "");
    EXPECT_EQ(read(db_, "other"), "other");
  }
  // A replaced row reads as replaced; a read in the middle of a pattern walk gets its own
  // statement.
  put("row", "replaced");
  std::vector<std::string> inside;
  // The function reads the row it is being shown while the walk's own statement is still in
  // progress. Sharing or resetting that statement would upset the walk, and the list would not
  // hold both values in name order.
  foreach_rule(db_, [&](const RuleRow& row) { return inside.push_back(read(db_, row.first)), true; },
               "%");
  EXPECT_EQ(inside, (std::vector<std::string>{"other", "replaced"}));
  // Connections closed and opened again, possibly at the same address, read their own file.
  for (int round = 0; round < 4; ++round) {
    // Closing before opening gives the new connection a chance to land at the old address. Even
    // rounds open the first file and expect "replaced", odd ones the second and expect "second",
    // so a statement remembered by address alone would give itself away.
    second.reset();
    second = open_file(round % 2 == 0 ? path_ : second_path);
    EXPECT_EQ(read(second, "row"), round % 2 == 0 ? "replaced" : "second") << round;
  }
  // Kept statements hold no lock, and a table dropped since reads as no rows.
  EXPECT_TRUE(sql_exec(db_.get(), "DROP TABLE FILES;"));
  EXPECT_EQ(read(db_, "row"), "");
  ASSERT_TRUE(create_cbf_table(db_.get()));
  put("row", "again");
  // The read of the dropped table must leave nothing behind that hides the new one: the same name
  // on the same connection finds the new row at once.
  EXPECT_EQ(read(db_, "row"), "again");
}

TEST(StoreErrors, WritesWithoutDatabaseOrTable) {
  try {
    store_binary_data(nullptr, "x", "", "", 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "database not loaded");
  }
  // A fresh in-memory database has no FILES table, because open_file does not create it; that
  // takes create_cbf_table. Writing then fails with SQLite's own message behind "prepare failed:
  // ".
  Database db = open_file(":memory:");
  try {
    store_binary_data(db.get(), "x", "", "", 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "prepare failed: no such table: FILES");
  }
  // Readers of a database without the table see no rows.
  EXPECT_FALSE(has_binary_data(db.get(), "x"));
  EXPECT_TRUE(get_binary_data(db.get(), "x").second.empty());
  EXPECT_EQ(get_fsm(db, "x"), nullptr);
}

// A database that cannot be read fails every reader with an error naming the file and the row
// (or pattern) instead of reading as a missing row.
TEST_F(StoreTest, UnreadableDatabasesThrowNamingFileAndUri) {
  // 200 rows of 300 bytes come to 60,000 bytes of data, which spreads the table over many pages
  // beyond the first, so the damage done below hits pages that the readers need.
  for (int i = 0; i < 200; ++i) put("row" + std::to_string(i), std::string(300, 'x'));
  // Closed so that the file on disk is complete and unlocked when each case copies it.
  db_.reset();
  struct Case {
    const char* name;
    // Spoils the file at `path`; may keep a connection open in `holder`.
    std::function<void(const std::string& path, Database& holder)> spoil;
  };
  const std::vector<Case> cases = {
      {"locked by a writer",
       [](const std::string& path, Database& holder) {
         // The connection is stored in holder, which lives to the end of the loop turn. A local
         // one would close on return, and the lock would be gone before the readers try.
         holder = open_file(path);
         ASSERT_TRUE(sql_exec(holder.get(), "BEGIN EXCLUSIVE;"));
         store_binary_data(holder.get(), "row0", "", "y", 1);
       }},
      {"damaged pages",
       [](const std::string& path, Database&) {
         // Page 1 (the schema) stays; the pages of the table and its indexes become noise.
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(4096);
         const std::string noise(64 * 1024, '\xA5');
         file.write(noise.data(), noise.size());
       }},
      {"another table shape",
       [](const std::string& path, Database&) {
         fs::remove(path);
         Database other = open_file(path);
         // FILES exists here but lacks the columns the readers ask for. A database with no such
         // table reads as having no rows; this one has to be reported as an error.
         ASSERT_TRUE(sql_exec(other.get(), "CREATE TABLE FILES(NAME TEXT PRIMARY KEY, BYTES BLOB);"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / (std::string(c.name) + ".db")).string();
    // Each case spoils a copy of its own, so the damage of one does not reach the next.
    fs::copy_file(path_, path);
    Database holder;
    c.spoil(path, holder);
    Database db = open_file(path);
    // Runs one reader and requires a FileFormatException whose message holds both the path and the
    // name asked for. ADD_FAILURE does not stop the test, so the remaining readers are still
    // tried.
    const auto expect_failure = [&](const std::function<void()>& read, const std::string& uri) {
      try {
        read();
        ADD_FAILURE() << "no error for " << uri;
      } catch (const FileFormatException& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(uri), std::string::npos) << message;
      }
    };
    // Each reader asks for a different name, so a message that carried the name of an earlier call
    // would be noticed.
    expect_failure([&] { get_binary_data(db.get(), "row7"); }, "row7");
    expect_failure([&] { read_binary_data(db.get(), "row6", [](const char*, std::size_t) {}); },
                   "row6");
    expect_failure([&] { has_binary_data(db.get(), "row8"); }, "row8");
    expect_failure([&] { get_fsm(db, "row9"); }, "row9");
    expect_failure([&] { get_binary_data_like(db.get(), "row1%"); }, "row1%");
    expect_failure([&] { foreach_rule(db, [](const RuleRow&) { return true; }, "row%"); },
                   "row%");
  }
}

// Exact names compare byte for byte; patterns are LIKE with "\" escaping, and names put into a
// pattern through escape_like match only themselves.
TEST_F(StoreTest, ExactNamesAndPatterns) {
  // The names are chosen to collide as patterns: unescaped, 2_x also matches 2ax because an
  // underscore stands for one character, and a%b also matches axb. 12_x ends in the whole of 2_x
  // and would be caught by a leading %.
  for (const char* uri : {"2_x.nvk_rule:a", "12_x.nvk_rule:a", "2ax.nvk_rule:b", "token_encoder",
                          "a%b", "axb", "it's"}) {
    put(uri, uri);
  }
  struct Case {
    const char* name;
    bool exact;
    bool like;
  };
  // LIKE ignores the case of ASCII letters, so Token_Encoder is found as a pattern but not as an
  // exact name. The wildcard counts in the pattern and not in the stored name, so tokenXencoder
  // does not find token_encoder. The doubled apostrophe stays two characters, which shows that
  // names are not parsed as SQL.
  const Case cases[] = {
      {"token_encoder", true, true}, {"Token_Encoder", false, true}, {"tokenXencoder", false, false},
      {"a%b", true, true},           {"it's", true, true},           {"it''s", false, false},
      {"%", false, true},            {"nothing", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_binary_data(db_.get(), c.name), c.exact) << c.name;
    EXPECT_EQ(has_binary_data_like(db_.get(), c.name), c.like) << c.name;
  }
  EXPECT_EQ(text_of(get_binary_data(db_.get(), "a%b").second), "a%b");
  EXPECT_EQ(text_of(get_binary_data_like(db_.get(), escape_like("a%b")).second), "a%b");
  // Without the escape this pattern would match both a%b and axb; with it the underscore stands
  // for itself, and no stored name is a_b.
  EXPECT_FALSE(has_binary_data_like(db_.get(), escape_like("a_b")));
  EXPECT_FALSE(has_binary_data_like(nullptr, "%"));

  // Deleting one source's rows leaves the look-alike names of other sources alone.
  EXPECT_TRUE(delete_binary_data(db_.get(), "2_x.nvk_rule:a"));
  // Only the source name is escaped, and the % signs added after it remain wildcards. The row
  // above is already deleted, so nothing matches here, yet the call succeeds; 12_x and 2ax both
  // have to survive it.
  EXPECT_TRUE(delete_binary_data_like(db_.get(), escape_like("2_x.nvk_") + "%rule:%"));
  EXPECT_EQ(uris(), (std::vector<std::string>{"12_x.nvk_rule:a", "2ax.nvk_rule:b", "a%b", "axb",
                                              "it's", "token_encoder"}));
  EXPECT_TRUE(delete_binary_data_like(db_.get(), "%rule:%"));
  EXPECT_TRUE(delete_binary_data_like(db_.get(), "no match"));
  EXPECT_EQ(uris(), (std::vector<std::string>{"a%b", "axb", "it's", "token_encoder"}));
}

TEST_F(StoreTest, PatternReadsAreOrderedByName) {
  // Stored with b before a, so that reading A first shows an order by name and not by insertion.
  put("rule:b", "B", "id=b");
  put("rule:a", "A", "id=a");
  put("other", "O");
  EXPECT_EQ(text_of(get_binary_data_like(db_.get(), "%rule:%").second), "A");

  std::vector<RuleRow> seen;
  // A false from the function does not end the walk: both rows are seen although the first call
  // already returned false. It shows up in the result of foreach_rule instead.
  EXPECT_FALSE(foreach_rule(
      db_, [&](const RuleRow& row) { return seen.push_back(row), false; }, "%rule:%"));
  EXPECT_EQ(seen, (std::vector<RuleRow>{{"rule:a", "id=a"}, {"rule:b", "id=b"}}));

  int calls = 0;
  // With no connection the result is false and the function is not called, so false alone does not
  // tell a refused row from an absent database.
  EXPECT_FALSE(foreach_rule(nullptr, [&](const RuleRow&) { return ++calls, true; }, "%"));
  EXPECT_EQ(calls, 0);
}

TEST_F(StoreTest, ForeachRuleFinalisesWhenTheFunctionThrows) {
  put("rule:a", "A");
  put("rule:b", "B");
  int calls = 0;
  // The exception passes through foreach_rule to the caller and ends the walk, so the function is
  // not called for the second row.
  EXPECT_THROW(foreach_rule(
                   db_, [&](const RuleRow&) -> bool { ++calls; throw std::runtime_error("x"); },
                   "rule:%"),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  // A statement left open would lock the table against dropping.
  EXPECT_TRUE(sql_exec(db_.get(), "DROP TABLE FILES;"));
}

TEST_F(StoreTest, OpeningChecksThePath) {
  const std::string missing = (dir_ / "missing.db").string();
  try {
    open_shared_db_read(missing);
    FAIL();
  } catch (const FileFormatException& e) {
    // rfind with position 0 can match only at the start, so this is a test for the beginning of
    // the message; SQLite's own reason follows the colon.
    EXPECT_EQ(std::string(e.what()).rfind("Can't open database " + missing + ":", 0), 0u)
        << e.what();
  }
  // The read-only opener must not leave an empty database behind, or the next attempt would open
  // it and find no tables.
  EXPECT_FALSE(fs::exists(missing));

  const std::string text = (dir_ / "text.db").string();
  // The unnamed stream closes at the end of the statement, so the text is on disk before the file
  // is opened as a database.
  std::ofstream(text) << "this is not a database, but long enough to have a header......\n";
  try {
    open_shared_db_read(text);
    FAIL();
  } catch (const FileFormatException& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
  const std::string nowhere = (dir_ / "no" / "such" / "dir.db").string();
  // Both openers can create a file but not the directories above it, so a path with absent parents
  // is an error.
  EXPECT_THROW(open_file(nowhere), FileFormatException);
  EXPECT_THROW(open_shared_db(nowhere), FileFormatException);

  // The shared opener creates a missing file; the filesystem-path form opens it again.
  const fs::path created = dir_ / "created.db";
  EXPECT_NE(open_shared_db(created.string()), nullptr);
  EXPECT_TRUE(fs::exists(created));
  EXPECT_NE(open_file(created), nullptr);
}

// The domain build's lexicon tasks share one open_file connection between threads.
TEST(StoreThreads, DefaultConnectionsAreSerialised) { EXPECT_EQ(sqlite3_threadsafe(), 1); }

TEST_F(StoreTest, ReadOnlyConnectionReadsAndRefusesWrites) {
  put("row", "old");
  // The writing connection is closed, so that the refusal below comes from the read-only
  // connection and not from a second user of the file.
  db_.reset();
  Database reader = open_shared_db_read(path_);
  EXPECT_EQ(text_of(get_binary_data(reader.get(), "row").second), "old");
  try {
    store_binary_data(reader.get(), "row", "", "new", 3);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("execution failed: ", 0), 0u) << e.what();
    // Which row and which file, as a full disk is reported too.
    EXPECT_NE(std::string(e.what()).find(" (writing row to " + fs::canonical(path_).string() + ")"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(text_of(get_binary_data(reader.get(), "row").second), "old");
}

// States, arcs and weights of a network as text, for comparing two networks.
std::string dump(const fst::StdVectorFst& network) {
  std::ostringstream out;
  out << "start " << network.Start() << '\n';
  // Arcs are written in their stored order under their state, so two networks with the same
  // language but other state numbers or arc order give different texts. That suits rows that must
  // come back exactly as stored.
  for (int s = 0; s < network.NumStates(); ++s) {
    out << s << " final " << network.Final(s) << '\n';
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, s); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      out << "  " << arc.ilabel << ':' << arc.olabel << '/' << arc.weight << " -> "
          << arc.nextstate << '\n';
    }
  }
  return out.str();
}

// Gives the entries as "key=text". No table and an empty table both give an empty list, so this
// comparison alone does not tell them apart.
std::vector<std::string> symbols(const fst::SymbolTable* table) {
  std::vector<std::string> out;
  if (table == nullptr) return out;
  for (const auto& entry : *table) out.push_back(std::to_string(entry.Label()) + "=" + entry.Symbol());
  return out;
}

TEST_F(StoreTest, NetworkRowsKeepStatesWeightsAndTables) {
  fst::StdVectorFst network;
  fst::SymbolTable in("lower");
  fst::SymbolTable out("upper");
  // AddSymbol numbers from 0, so eps is 0, a is 2 and b is 3 on the input side, and +N is 2 on the
  // output side. The arcs below use these ids.
  for (const char* s : {"eps", "EPS", "a", "b"}) in.AddSymbol(s);
  for (const char* s : {"eps", "EPS", "+N"}) out.AddSymbol(s);
  network.SetInputSymbols(&in);
  network.SetOutputSymbols(&out);
  for (int i = 0; i < 3; ++i) network.AddState();
  network.SetStart(0);
  // The weights 0.5, 1.25 and 0.75 are exact as binary fractions, so their printed forms can be
  // compared as text.
  network.AddArc(0, fst::StdArc(2, 2, 0.5, 1));
  network.AddArc(0, fst::StdArc(3, 0, 1.25, 2));
  network.AddArc(1, fst::StdArc(3, 2, 0, 2));
  network.SetFinal(2, 0.75);

  store_fsm(network, db_, "net", "kind=test");
  const auto [attributes, read] = get_fsm_attr(db_, "net");
  EXPECT_EQ(attributes, "kind=test");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(dump(*read), dump(network));
  EXPECT_EQ(symbols(read->InputSymbols()), symbols(&in));
  EXPECT_EQ(symbols(read->OutputSymbols()), symbols(&out));
  EXPECT_EQ(read->InputSymbols()->Name(), "lower");
  EXPECT_EQ(read->OutputSymbols()->Name(), "upper");

  // Networks read with the same small tables may share them; a change to one network's table
  // stays with that network, and later reads get the tables as stored.
  const NetworkPtr again = get_fsm(db_, "net");
  ASSERT_NE(again, nullptr);
  // Asking for the table as mutable must give this network a copy of its own if the table is
  // shared. The new symbol gets 4, the first id after 0 to 3, and neither the network read earlier
  // nor the one read later may see it.
  again->MutableInputSymbols()->AddSymbol("c");
  EXPECT_EQ(again->InputSymbols()->Find("c"), 4);
  EXPECT_EQ(symbols(read->InputSymbols()), symbols(&in));
  const NetworkPtr later = get_fsm(db_, "net");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(symbols(later->InputSymbols()), symbols(&in));
  EXPECT_EQ(symbols(later->OutputSymbols()), symbols(&out));
}

// Rule networks label arcs with the top bit set (any token, negation, properties).
TEST_F(StoreTest, NetworkRowsKeepTopBitLabels) {
  fst::StdVectorFst network;
  network.AddState();
  network.AddState();
  network.SetStart(0);
  // As signed 32-bit labels both values are negative. The store refuses -1, the library's
  // no-label, so a reader that refused everything below zero instead would lose such networks.
  const auto any_token = static_cast<fst::StdArc::Label>(0x90000000u);
  const auto negation = static_cast<fst::StdArc::Label>(0xA0000001u);
  network.AddArc(0, fst::StdArc(any_token, negation, 0, 1));
  network.SetFinal(1, 0);

  store_fsm(network, db_, "rule", "");
  const NetworkPtr read = get_fsm(db_, "rule");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(dump(*read), dump(network));
}

TEST_F(StoreTest, BuilderRowsHoldTheOptimisedNetwork) {
  auto builder = std::make_shared<Builder>();
  // Each line becomes a rule of its own between open_rule and close_rule, and applyUnion then
  // joins the rules into the one network that is stored.
  for (const char* line : {"walk:walk[+Verb]", "walks:walk[+Verb][+3sg]"}) {
    builder->open_rule();
    ASSERT_EQ(push_arcs_line(*builder, line), kLinePushed);
    builder->close_rule();
  }
  builder->applyUnion(0);
  // The pairs are joined in the order given, with "=" inside a pair and ";" between pairs, into
  // the text that get_fsm_attr returns.
  store_fsm(builder, db_, "lexicon", AttributePairs{{"input", "literal"}, {"n", "2"}});

  const auto [attributes, read] = get_fsm_attr(db_, "lexicon");
  EXPECT_EQ(attributes, "input=literal;n=2");
  ASSERT_NE(read, nullptr);
  // Compared by the word pairs accepted and not by dump, because optimising may change the number
  // and order of states while the language stays the same.
  EXPECT_EQ(testing::language_of(*read),
            (testing::Language{"walk:walk+Verb", "walks:walk+Verb+3sg"}));
  EXPECT_FALSE(testing::has_epsilon_arc(*read));
  EXPECT_EQ(symbols(read->InputSymbols()), symbols(builder->lower_table.get()));
  EXPECT_EQ(symbols(read->OutputSymbols()), symbols(builder->upper_table.get()));

  store_fsm(builder, db_, "plain", "");
  EXPECT_EQ(get_fsm_attr(db_, "plain").first, "");
  EXPECT_NE(get_fsm(db_, "plain"), nullptr);
}

TEST_F(StoreTest, UnreadableNetworkRowsReadAsNoNetwork) {
  put("empty", "");
  put("garbage", "not a network at all, just some bytes");
  // A network without states is a proper row: it reads as a network with zero states and not as
  // null, unlike the four names tried below. Half of its bytes serve as the truncated row.
  store_fsm(fst::StdVectorFst(), db_, "no_states", "");
  std::vector<char> whole = get_binary_data(db_.get(), "no_states").second;
  put("truncated", std::string(whole.begin(), whole.begin() + whole.size() / 2));

  for (const char* uri : {"missing", "empty", "garbage", "truncated"}) {
    EXPECT_EQ(get_fsm(db_, uri), nullptr) << uri;
  }
  // An absent row gives empty attributes and a null network, and no exception.
  EXPECT_EQ(get_fsm_attr(db_, "missing"), (std::pair<std::string, NetworkPtr>()));
  EXPECT_EQ(get_fsm(nullptr, "garbage"), nullptr);
  ASSERT_NE(get_fsm(db_, "no_states"), nullptr);
  EXPECT_EQ(get_fsm(db_, "no_states")->NumStates(), 0);
}

// Network bytes in the library's binary layout, written field by field so that a test can
// damage any one of them.
struct NetworkBytes {
  struct Arc {
    std::int32_t ilabel, olabel;
    float weight;
    std::int32_t nextstate;
  };
  struct State {
    float final;
    std::vector<Arc> arcs;
  };
  // Kept apart from the text itself so that a test can claim a length that does not fit the bytes
  // that follow.
  std::int32_t name_length = 6;  // of "vector"
  std::uint64_t properties = 0;
  std::int64_t start = 0;
  std::int64_t states = -2;       // -2: the true count
  std::int64_t symbols = -2;      // of the input table; -2: the true count
  std::vector<std::pair<std::string, std::int64_t>> lower = {{"eps", 0}, {"a", 1}};
  // State 0 is not final, as its weight is infinity, and has one arc 1:1 of weight 0 to state 1.
  // State 1 is final with weight 0 and has no arcs.
  std::vector<State> body = {{INFINITY, {{1, 1, 0, 1}}}, {0, {}}};

  // Puts the header first, then the input table, then each state followed by its arcs. Every value
  // is appended on its own in the machine's byte order, so no padding gets in between.
  std::string bytes() const {
    std::string out;
    auto put = [&out](const auto& value) {
      out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    auto text = [&](const std::string& t, std::int32_t length) {
      put(length);
      out += t;
    };
    // Fixed-width types are spelled out from here on because put writes as many bytes as its
    // argument's type has; a plain int or long would change the layout.
    put(std::int32_t{2125659606});
    text("vector", name_length);
    text("standard", 8);
    put(std::int32_t{2});
    put(std::int32_t{1});  // input symbols only
    put(properties);
    put(start);
    put(states == -2 ? static_cast<std::int64_t>(body.size()) : states);
    put(std::int64_t{1});
    put(std::int32_t{2125658996});
    text("lower", 5);
    put(static_cast<std::int64_t>(lower.size()));
    // The table's symbol count can be overridden while the entries written stay the true ones,
    // which makes the claim and the content disagree.
    put(symbols == -2 ? static_cast<std::int64_t>(lower.size()) : symbols);
    for (const auto& [symbol, key] : lower) {
      text(symbol, static_cast<std::int32_t>(symbol.size()));
      put(key);
    }
    for (const State& state : body) {
      put(state.final);
      put(static_cast<std::int64_t>(state.arcs.size()));
      for (const Arc& arc : state.arcs) {
        put(arc.ilabel);
        put(arc.olabel);
        put(arc.weight);
        put(arc.nextstate);
      }
    }
    return out;
  }
};

// Rows whose counts, states or tables are damaged read as no network, and never make the
// reader allocate what the bytes claim.
TEST_F(StoreTest, DamagedNetworkRowsReadAsNoNetwork) {
  // The undamaged bytes have to be readable first. Each case below departs from them, and without
  // this check a mistake in the layout itself would look like a correct refusal.
  put("sound", NetworkBytes().bytes());
  const NetworkPtr sound = get_fsm(db_, "sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->NumStates(), 2);
  EXPECT_EQ(sound->InputSymbols()->Find(1), "a");

  struct Case {
    const char* what;
    NetworkBytes bytes;
  };
  std::vector<Case> cases(8);
  cases[0] = {"start without states", {}};
  cases[0].bytes.body.clear();
  cases[1] = {"start beyond the states", {}};
  // With two states the valid numbers are 0 and 1, so 2 is the first value out of range.
  cases[1].bytes.start = 2;
  cases[2] = {"arc to a missing state", {}};
  cases[2].bytes.body[0].arcs[0].nextstate = 5;
  cases[3] = {"the library's no-label", {}};
  cases[3].bytes.body[0].arcs[0].ilabel = -1;
  cases[4] = {"state count beyond the bytes", {}};
  // 2^40 states could not fit in a row of this size, so the count has to be checked against the
  // bytes at hand before any memory is reserved for it.
  cases[4].bytes.states = std::int64_t{1} << 40;
  cases[5] = {"symbol count beyond the bytes", {}};
  cases[5].bytes.symbols = std::int64_t{1} << 40;
  cases[6] = {"negative text length", {}};
  cases[6].bytes.name_length = -1;
  cases[7] = {"two symbols share a key", {}};
  // eps and a both claim key 1, which leaves two texts for one label. The reverse, one text under
  // two keys, is accepted in the next test.
  cases[7].bytes.lower = {{"eps", 1}, {"x", 0}, {"a", 1}};
  Case no_start = {"states without a start state", {}};
  // No start state is refused when there are states; the next test shows that -1 is accepted for a
  // network with none.
  no_start.bytes.start = -1;
  cases.push_back(no_start);
  Case nan_weight = {"final weight not a number", {}};
  nan_weight.bytes.body[1].final = NAN;
  cases.push_back(nan_weight);

  for (const Case& c : cases) {
    put("damaged", c.bytes.bytes());
    EXPECT_EQ(get_fsm(db_, "damaged"), nullptr) << c.what;
    // The direct reader has to refuse the same rows, so a caller may switch between the two routes
    // without new cases to handle.
    EXPECT_EQ(get_tlex_attr(db_, "damaged").second, nullptr) << c.what;
  }
}

// The row read straight into a TLex takes and refuses what the library's read refuses, and
// gives what that network gives as a TLex, whatever the damage: cut at any byte, odd tables,
// weights, labels and header bits.
TEST_F(StoreTest, LookupNetworkRowsAreTheLibraryReadIndexed) {
  struct Case {
    const char* what;
    NetworkBytes bytes;
    bool read;  // whether the library's read (and so the direct one) takes it
  };
  std::vector<Case> cases(12);
  cases[0] = {"sound", {}, true};
  cases[1] = {"a text given twice (the first kept)", {}, true};
  cases[1].bytes.lower = {{"eps", 0}, {"a", 1}, {"a", 2}};
  cases[2] = {"a symbol of key -1 (left out)", {}, true};
  cases[2].bytes.lower = {{"eps", 0}, {"b", -1}, {"a", 1}};
  cases[3] = {"a key beyond the count", {}, true};
  cases[3].bytes.lower = {{"eps", 0}, {"a", 7}};
  cases[4] = {"labels outside the table and with the top bit", {}, true};
  // The default table has keys 0 and 1, so labels 9 and 3 have no text, and 0x80000005 is negative
  // as a signed value. A label needs no entry in the table for the row to be read.
  cases[4].bytes.body[0].arcs = {{9, 3, 0, 1}, {static_cast<std::int32_t>(0x80000005u), 1, 0, 0}};
  cases[5] = {"an arc weight of negative infinity", {}, false};
  cases[5].bytes.body[0].arcs[0].weight = -INFINITY;
  cases[6] = {"an arc weight not a number", {}, false};
  cases[6].bytes.body[0].arcs[0].weight = NAN;
  cases[7] = {"a final weight of negative infinity", {}, false};
  cases[7].bytes.body[1].final = -INFINITY;
  cases[8] = {"the output no-label", {}, false};
  cases[8].bytes.body[0].arcs[0].olabel = -1;
  cases[9] = {"the error property", {}, false};
  cases[9].bytes.properties = 0x4;
  cases[10] = {"a negative target", {}, false};
  cases[10].bytes.body[0].arcs[0].nextstate = -3;
  cases[11] = {"no states, no start", {}, true};
  cases[11].bytes.body.clear();
  cases[11].bytes.start = -1;
  Case wide_start = {"a start beyond 32 bits (not cut down)", {}, false};
  // Cut down to 32 bits, 2^40 becomes 0, which is a valid start here, so a reader that narrowed
  // the value before checking it would take the row.
  wide_start.bytes.start = std::int64_t{1} << 40;
  cases.push_back(wide_start);
    Case cycle = {"a weighted cycle", {}, true};
  // State 0 leads to state 1 and, by an epsilon arc, to itself; state 1, final with weight 2.5,
  // leads back to state 0.
  cycle.bytes.body = {{INFINITY, {{1, 1, 0.5f, 1}, {0, 0, 1, 0}}}, {2.5f, {{1, 0, 0, 0}}}};
  cases.push_back(cycle);

  // In memory: a few thousand rows are written, one at a time.
  const Database memory = open_file(":memory:");
  ASSERT_TRUE(create_cbf_table(memory.get()));
  // Stores the bytes, reads them by both routes and compares attributes, success and content. read
  // is 1 or 0 where the outcome is known and -1 where the two routes merely have to agree.
  const auto compare = [&](const std::string& what, const std::string& bytes, int read) {
    store_binary_data(memory.get(), "row", "attributes", bytes.data(), bytes.size());
    const auto library = get_fsm_attr_to_convert(memory, "row");
    const auto direct = get_tlex_attr(memory, "row");
    // The attributes must agree even when the network is refused, so a damaged row still yields
    // them alike on both routes.
    EXPECT_EQ(direct.first, library.first) << what;
    ASSERT_EQ(direct.second != nullptr, library.second != nullptr) << what;
    if (read >= 0) EXPECT_EQ(library.second != nullptr, read == 1) << what;
    if (library.second == nullptr) return;
    // The library's network is indexed through the ordinary TLex constructor, and both results are
    // written out as text, so a difference in any part that the text covers is visible.
    EXPECT_EQ(testing::lookup_network_text(*direct.second),
              testing::lookup_network_text(TLex(library.second, TLex::Keep::kIndexOnly)))
        << what;
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes.bytes();
    compare(c.what, bytes, c.read ? 1 : 0);
    // Every shorter prefix is tried, from no bytes to all but the last, so the data ends once
    // inside each field. Whether a given cut is still readable is left open by the -1.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      compare(std::string(c.what) + ", cut to " + std::to_string(size), bytes.substr(0, size), -1);
    }
  }

  // Both tables, as the store writes a network.
  fst::SymbolTable input("in");
  fst::SymbolTable output("out");
  for (const char* text : {"eps", "a", "b"}) input.AddSymbol(text);
  for (const char* text : {"eps", "X"}) output.AddSymbol(text);
  fst::StdVectorFst network;
  network.SetInputSymbols(&input);
  network.SetOutputSymbols(&output);
  for (int s = 0; s < 3; ++s) network.AddState();
  network.SetStart(0);
  network.AddArc(0, fst::StdArc(1, 1, 0, 1));
  network.AddArc(0, fst::StdArc(2, 0, 0, 2));
  network.AddArc(1, fst::StdArc(2, 1, 0, 2));
  network.SetFinal(2, 0);
  // Goes through store_fsm because NetworkBytes writes an input table only; this row also carries
  // an output table, whose bytes are then cut in the same way.
  store_fsm(network, db_, "stored", "");
  const std::vector<char> stored = get_binary_data(db_.get(), "stored").second;
  const std::string bytes(stored.begin(), stored.end());
  compare("stored", bytes, 1);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    compare("stored, cut to " + std::to_string(size), bytes.substr(0, size), -1);
  }
}

TEST_F(StoreTest, FailedNetworkWritesStoreNothing) {
  fst::StdVectorFst broken;
  // Sets the library's error flag on an otherwise empty network, which makes the write fail. The
  // exception has to come before any row is stored.
  broken.SetProperties(fst::kError, fst::kError);
  EXPECT_THROW(store_fsm(broken, db_, "broken", ""), std::runtime_error);
  EXPECT_THROW(store_fsm(std::shared_ptr<Builder>(), db_, "none", ""), std::runtime_error);
  EXPECT_THROW(store_fsm(std::make_shared<Builder>(), Database(), "nodb", ""), std::runtime_error);
  // None of the three failed calls may leave a row, not even one with empty data, which would
  // later pass for an existing name.
  EXPECT_TRUE(uris().empty());
}

// A stand-in for the compiler tables: writes and reads itself as text.
struct Words {
  std::vector<std::string> words;
  // Writes a space after each word, the last one included, so {"a", "b"} becomes the four bytes "a
  // b ", and no words at all become no bytes.
  void ostream(std::ostream& out) const {
    for (const std::string& w : words) out << w << ' ';
  }
  // Splits at white space and appends to what is already there, so a word containing a space would
  // not come back as one.
  void istream(std::istream& in) {
    for (std::string w; in >> w;) words.push_back(w);
  }
};

TEST_F(StoreTest, ObjectRows) {
  store_object(db_.get(), "words", Words{{"a", "b"}});
  EXPECT_EQ(get_binary_data(db_.get(), "words"), (BinaryRow{"", {'a', ' ', 'b', ' '}}));
  EXPECT_EQ(get_object<Words>(db_.get(), "words").words, (std::vector<std::string>{"a", "b"}));
  // A missing row and an empty one give a default object without reading.
  store_object(db_.get(), "nothing", Words{});
  EXPECT_TRUE(has_binary_data(db_.get(), "nothing"));
  EXPECT_TRUE(get_object<Words>(db_.get(), "nothing").words.empty());
  EXPECT_TRUE(get_object<Words>(db_.get(), "missing").words.empty());
  // Unlike reading, where an absent row gives a default object, storing without a connection is an
  // error, since the object would be lost unnoticed.
  EXPECT_THROW(store_object(nullptr, "x", Words{}), std::runtime_error);
}

// A writer's rows land together on commit, and not at all without it.
TEST_F(StoreTest, WriterStoresOneTransaction) {
  put("old", "kept");
  db_.reset();
  {
    // The writer leaves this block without commit, and its destructor has to undo both rows. The
    // block also ends before the file is opened again, so the check below sees the final state.
    StoreWriter writer(path_);
    writer.store("a", "k=v", "A", 1);
    writer.store_object("words", Words{{"x"}});
    // Another connection sees nothing of the build yet.
    Database reader = open_file(path_);
    EXPECT_EQ(text_of(get_binary_data(reader.get(), "old").second), "kept");
    // The row is absent for other connections while the old one stays readable, so a build in
    // progress does not disturb readers.
    EXPECT_FALSE(has_binary_data(reader.get(), "a"));
  }
  db_ = open_file(path_);
  EXPECT_EQ(uris(), std::vector<std::string>{"old"});  // rolled back

  std::vector<std::thread> threads;
  {
    StoreWriter writer(path_);
    // Four threads call store on one writer with no lock of their own, so the writer has to order
    // the calls itself. t is captured by value because the loop goes on changing it while threads
    // run.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < 25; ++i) {
          const std::string uri = "t" + std::to_string(t) + "_" + std::to_string(i);
          writer.store(uri, "", uri.data(), uri.size());
        }
      });
    }
    // Joined inside the block, since the threads hold a reference to writer, and before commit, so
    // that all their rows belong to the transaction.
    for (std::thread& thread : threads) thread.join();
    fst::StdVectorFst network;
    network.AddState();
    network.SetStart(0);
    network.SetFinal(0, 0);
    writer.store_fsm(network, "net", "");
    writer.commit();
    // Commit ends the writer's use: it gives up its connection, and a second commit is an error
    // and not a silent repetition.
    EXPECT_EQ(writer.database(), nullptr);
    EXPECT_THROW(writer.commit(), std::runtime_error);
  }
  // 4 threads times 25 rows are 100, and "net" and "old" make 102. The rows "a" and "words" of the
  // abandoned writer are not among them.
  EXPECT_EQ(uris().size(), 102u);
  EXPECT_EQ(text_of(get_binary_data(db_.get(), "t3_24").second), "t3_24");
  EXPECT_NE(get_fsm(db_, "net"), nullptr);

  // A file another connection is writing cannot be taken for a build.
  ASSERT_TRUE(sql_exec(db_.get(), "BEGIN IMMEDIATE;"));
  try {
    StoreWriter blocked(path_);
    FAIL();
  } catch (const FileFormatException& e) {
    EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
  }
  EXPECT_TRUE(sql_exec(db_.get(), "ROLLBACK;"));
}

}  // namespace
}  // namespace serialization
}  // namespace tlex
}  // namespace jov
