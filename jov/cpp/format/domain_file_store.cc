// The writer and reader of domain files over the transducer store.
#include "format/domain_file_store.h"

#include <sqlite3.h>

#include <fst/vector-fst.h>

#include <cstring>

#include <nlohmann/json.hpp>

namespace jov {
namespace domain_file {

namespace store = tlex::serialization;

namespace {

// Takes its strings by reference and copies them into the message, so DomainFileError can call it
// before moving the same strings into its members.
std::string message_of(const std::string& file, const std::string& row,
                       const std::string& reason) {
  if (row.empty()) return file + ": " + reason;
  return file + ": row \"" + row + "\": " + reason;
}

// Runs `work`, turning what the store throws into DomainFileError for that file and row.
template <typename Work>
auto guarded(const std::string& file, const std::string& row, Work&& work) -> decltype(work()) {
  // `return work()` also fits a `work` that returns void, so the same wrapper serves the writes
  // and the reads that give a value.
  try {
    return work();
  } catch (const DomainFileError&) {
    // Passed on as it is: wrapping it again would put the file and row into what() twice.
    throw;
  } catch (const std::exception& e) {
    throw DomainFileError(file, row, e.what());
  }
}

// The mark as builds write it, {"rows":["<name>",...],"sdk_version":"<version>"}, with names
// and version of printable ASCII without quotes or escapes: read without building a JSON
// document, as a large domain's mark lists tens of thousands of rows. False for any other
// text, which the full JSON reading then judges.
bool read_plain_mark(const std::string& text, CompletionMark& mark) {
  // `mark` is written after the whole text has matched, so a false return leaves it untouched for
  // the JSON reading in completion_mark. The cursor `at` moves over the text once and is shared by
  // both lambdas.
  const char* at = text.data();
  const char* const end = at + text.size();
  const auto expect = [&](const char* word) {
    const std::size_t size = std::strlen(word);
    // The length is compared first, so memcmp stays inside the text. On a mismatch `at` does not
    // move, which lets the caller try another word at the same place.
    if (static_cast<std::size_t>(end - at) < size || std::memcmp(at, word, size) != 0) return false;
    at += size;
    return true;
  };
  // A quoted plain name, the opening quote already taken.
  const auto name = [&](std::string& out) {
    const char* const first = at;
    while (at != end && *at != '"') {
      // Bytes from 0x80 up are refused whether char is signed or not: as negative values they are
      // below 0x20, as unsigned ones above 0x7e.
      if (*at < 0x20 || *at > 0x7e || *at == '\\') return false;
      ++at;
    }
    if (at == end) return false;
    out.assign(first, at);
    ++at;
    return true;
  };
  std::vector<std::string> rows;
  if (!expect("{\"") || !expect(kMarkRowsKey) || !expect("\":[")) return false;
  // A list that closes at once is an empty one. Otherwise the cursor still stands on the first
  // name's opening quote.
  if (!expect("]")) {
    // For ["a","b"] the loop takes a quote and a name, sees the comma, takes the second name,
    // finds no comma and leaves "]" to the check below. A comma before "]" fails, since a quote
    // must follow it.
    do {
      if (!expect("\"")) return false;
      rows.emplace_back();
      if (!name(rows.back())) return false;
    } while (expect(","));
    if (!expect("]")) return false;
  }
  std::string version;
  // The version may be absent: {"rows":["a"]} is accepted and leaves it empty.
  if (expect(",\"")) {
    if (!expect(kMarkVersionKey) || !expect("\":\"") || !name(version)) return false;
  }
  // Text after the closing brace, even a line break, sends the mark to the JSON reading.
  if (!expect("}") || at != end) return false;
  mark.present = true;
  mark.rows = std::move(rows);
  mark.version = std::move(version);
  return true;
}

// Gives the error of the latest call on the connection, copied into a string. Call it before
// another statement runs on the connection and before the connection is released.
std::string sqlite_message(sqlite3* db) {
  return db != nullptr ? sqlite3_errmsg(db) : "no connection";
}

}  // namespace

// The base class is initialised before the members, so message_of reads `file` and `row` while
// they are still whole; the moves come after.
DomainFileError::DomainFileError(std::string file, std::string row, const std::string& reason)
    : tlex::serialization::FileFormatException(message_of(file, row, reason)),
      file_(std::move(file)),
      row_(std::move(row)),
      reason_(reason) {}

Writer::Writer(std::string path) : path_(std::move(path)) {
  // An SQLite built without threading support has no mutexes, so SQLITE_OPEN_FULLMUTEX below could
  // not serialise writes from several threads.
  if (sqlite3_threadsafe() == 0) {
    throw DomainFileError(path_, "", "the SQLite library is not thread-safe");
  }
  db_ = guarded(path_, "", [&] {
    return store::open_shared_db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                            SQLITE_OPEN_FULLMUTEX);
  });
  // A file that is no database opens without complaint; creating the table tells.
  if (!store::create_cbf_table(db_.get())) {
    // The message belongs to the connection, so it is copied out before the reset.
    const std::string reason = "cannot be opened as a database: " + sqlite_message(db_.get());
    db_.reset();
    throw DomainFileError(path_, "", reason);
  }
  // IMMEDIATE takes the write lock here, so a competing writer shows up now rather than at the
  // first put.
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string reason = "cannot begin a transaction: " + sqlite_message(db_.get());
    db_.reset();
    throw DomainFileError(path_, "", reason);
  }
  // Set once BEGIN has succeeded; require_open, commit and rollback go by this flag.
  open_ = true;
}

Writer::~Writer() { close(); }

// `row` serves the error message; for remove_like it is the pattern, and nothing is looked up.
void Writer::require_open(const std::string& row) const {
  // A write outside the transaction would be durable on its own.
  if (!open_) throw DomainFileError(path_, row, "the writer's transaction has ended");
}

void Writer::put(const std::string& row, const std::string& attributes, const void* data,
                 std::size_t size) {
  require_open(row);
  guarded(path_, row, [&] { store::store_binary_data(db_.get(), row, attributes, data, size); });
}

void Writer::put_network(const std::string& row, const fst::StdVectorFst& network,
                         const std::string& attributes) {
  require_open(row);
  guarded(path_, row, [&] { store::store_fsm(network, db_, row, attributes); });
}

void Writer::remove(const std::string& row) {
  require_open(row);
  // A failed delete is reported by the return value, so the reason is fetched from the connection.
  if (!store::delete_binary_data(db_.get(), row)) {
    throw DomainFileError(path_, row, "cannot be deleted: " + sqlite_message(db_.get()));
  }
}

void Writer::remove_like(const std::string& pattern) {
  require_open(pattern);
  if (!store::delete_binary_data_like(db_.get(), pattern)) {
    throw DomainFileError(path_, pattern, "cannot be deleted: " + sqlite_message(db_.get()));
  }
}

void Writer::commit() {
  if (!open_) throw DomainFileError(path_, "", "no transaction to commit");
  // Cleared before COMMIT runs, so on success and failure alike later writes are refused and the
  // destructor does not roll back again.
  open_ = false;
  if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Read before the ROLLBACK, which would replace the connection's error message with its own.
    const std::string reason = "cannot commit the rows: " + sqlite_message(db_.get());
    // A COMMIT that fails because the file is busy leaves the transaction open, so the rows must
    // be dropped explicitly.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw DomainFileError(path_, "", reason);
  }
}

void Writer::rollback() noexcept {
  if (!open_) return;
  open_ = false;
  sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// After a commit the rollback returns at once, and a second close finds nothing left to do.
void Writer::close() noexcept {
  rollback();
  db_.reset();
}

CopyLock::CopyLock(const std::string& path) {
  // Without SQLITE_OPEN_CREATE a missing file is not created. SQLite usually hands out a handle
  // even when opening fails, so that handle is closed too; closing a null one does nothing.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return;
  }
  const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  // Other failures, such as a file that is no database, pass without an error and without a lock;
  // the destructor still closes the handle.
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    // Closed by hand, because the destructor does not run for an object whose constructor throws.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DomainFileError(path, "", "cannot be saved while a write transaction is open on it");
  }
}

CopyLock::~CopyLock() {
  if (db_ == nullptr) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

ReadSnapshot::ReadSnapshot(const store::Database& db) {
  // Autocommit is off inside a transaction, and SQLite refuses a nested BEGIN. `db_` then stays
  // null, so the destructor leaves the outer transaction to its owner.
  if (!db || sqlite3_get_autocommit(db.get()) == 0) return;
  // Deferred: the first read takes the shared lock, which readers of other connections share.
  if (sqlite3_exec(db.get(), "BEGIN DEFERRED", nullptr, nullptr, nullptr) == SQLITE_OK) {
    // A plain pointer that does not keep the connection alive: the connection must outlive the
    // snapshot.
    db_ = db.get();
  }
}

ReadSnapshot::~ReadSnapshot() {
  // Autocommit is on again when the transaction has already ended, for instance when SQLite rolled
  // it back after an error; there is then nothing to commit.
  if (db_ == nullptr || sqlite3_get_autocommit(db_) != 0) return;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Reader::Reader(store::Database db, std::string path) : db_(std::move(db)), path_(std::move(path)) {
  if (path_.empty() && db_) {
    // An in-memory or temporary database has no file name, so the path can stay empty.
    const char* name = sqlite3_db_filename(db_.get(), "main");
    if (name != nullptr) path_ = name;
  }
}

Reader Reader::open_read_only(const std::string& path) {
  return Reader(guarded(path, "", [&] { return store::open_shared_db_read(path); }), path);
}

bool Reader::has_rows() const {
  return guarded(path_, "", [&] { return store::has_table(db_.get(), "FILES"); });
}

bool Reader::has(const std::string& row) const {
  return guarded(path_, row, [&] { return store::has_binary_data(db_.get(), row); });
}

std::string Reader::text(const std::string& row) const {
  const store::BinaryRow data =
      guarded(path_, row, [&] { return store::get_binary_data(db_.get(), row); });
  // Copied by range, so zero bytes in the data are kept. The attribute text is dropped.
  return std::string(data.second.begin(), data.second.end());
}

tlex::NetworkPtr Reader::network(const std::string& row) const {
  return guarded(path_, row, [&] { return store::get_fsm(db_, row); });
}

std::pair<std::string, tlex::NetworkPtr> Reader::network_with_attributes(
    const std::string& row) const {
  return guarded(path_, row, [&] { return store::get_fsm_attr(db_, row); });
}

std::pair<std::string, tlex::NetworkPtr> Reader::network_to_convert(const std::string& row) const {
  return guarded(path_, row, [&] { return store::get_fsm_attr_to_convert(db_, row); });
}

std::pair<std::string, std::shared_ptr<tlex::TLex>> Reader::lookup_network(
    const std::string& row) const {
  return guarded(path_, row, [&] { return store::get_tlex_attr(db_, row); });
}

std::vector<RowRecord> Reader::rows_like(const std::string& pattern) const {
  std::vector<RowRecord> rows;
  // The pattern takes the place of the row name in an error, since no single row is concerned.
  guarded(path_, pattern, [&] {
    store::foreach_rule(
        db_,
        [&](const store::RuleRow& row) {
          rows.push_back({row.first, row.second});
          return true;
        },
        pattern);
  });
  return rows;
}

std::vector<std::string> Reader::row_names() const {
  return guarded(path_, "%", [&] { return store::row_uris(db_); });
}

std::vector<RowRecord> Reader::rule_rows(const std::string& ns) const {
  return rows_like(rule_pattern(ns));
}

std::string rule_pattern(const std::string& ns) {
  if (ns.empty()) return std::string(kRulePrefix) + "%rule:%";
  return std::string(kRulePrefix) + ns + "_%rule:%";
}

namespace {

// The end of the character at `at`: a lead byte takes its continuation bytes along.
std::size_t next_character(const std::string& text, std::size_t at) {
  // `at` must be inside the text. For "é" (0xC3 0xA9) at 0 the result is 2; a stray continuation
  // byte counts as one character.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead >= 0xC0) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches the pattern from `p` against the name from `n`, recursing at a "%" that has more pattern
// after it. With "rule\_%", the name "rule_x" matches, while "ruleAx" fails because the escaped
// "_" is plain.
bool like_from(const std::string& pattern, std::size_t p, const std::string& name,
               std::size_t n) {
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '%') {
      while (p < pattern.size() && pattern[p] == '%') ++p;
      if (p == pattern.size()) return true;
      // Starting at `n` lets "%" stand for nothing. The end of the name need not be tried, as the
      // rest of the pattern begins with something that takes at least one character.
      for (std::size_t from = n; from < name.size(); from = next_character(name, from)) {
        if (like_from(pattern, p, name, from)) return true;
      }
      return false;
    }
    if (n == name.size()) return false;
    if (c == '_') {
      p = next_character(pattern, p);
      n = next_character(name, n);
      continue;
    }
    // A plain character, after its escape when it has one; a trailing escape matches nothing.
    if (c == '\\' && ++p == pattern.size()) return false;
    const std::size_t end = next_character(pattern, p);
    // Case is folded for single bytes; a longer character must match byte for byte. compare()
    // stops at the name's end, so a name cut short there is unequal.
    if (end - p == 1) {
      if (fold(pattern[p]) != fold(name[n])) return false;
      p = end;
      ++n;
      continue;
    }
    if (name.compare(n, end - p, pattern, p, end - p) != 0) return false;
    n += end - p;
    p = end;
  }
  return n == name.size();
}

}  // namespace

bool matches_like(const std::string& pattern, const std::string& name) {
  return like_from(pattern, 0, name, 0);
}

CompletionMark Reader::completion_mark() const {
  CompletionMark mark;
  const std::string data = text(kCompleteRow);
  if (data.empty()) return mark;
  if (read_plain_mark(data, mark)) return mark;
  mark.present = true;
  // With exceptions off, unreadable text gives a discarded value, which is no object and so is
  // refused by the next check.
  const nlohmann::json index = nlohmann::json::parse(data, nullptr, false);
  if (!index.is_object()) throw DomainFileError(path_, kCompleteRow, "is not JSON");
  // A mark without the key counts as one that lists no rows.
  const nlohmann::json listed = index.value(kMarkRowsKey, nlohmann::json::array());
  if (!listed.is_array()) throw DomainFileError(path_, kCompleteRow, "lists no rows");
  for (const nlohmann::json& entry : listed) {
    if (!entry.is_string()) {
      throw DomainFileError(path_, kCompleteRow, "lists a row that is no name");
    }
    mark.rows.push_back(entry.get<std::string>());
  }
  const auto version = index.find(kMarkVersionKey);
  // A missing version, or one that is no string, leaves the field empty without an error.
  if (version != index.end() && version->is_string()) mark.version = version->get<std::string>();
  return mark;
}

std::string completion_mark_text(const std::vector<std::string>& rows) {
  // The library keeps object keys sorted, so "rows" comes out before "sdk_version", the order
  // read_plain_mark expects. dump() throws when a name is not valid UTF-8.
  return nlohmann::json{{kMarkVersionKey, kFormatVersion}, {kMarkRowsKey, rows}}.dump();
}

}  // namespace domain_file
}  // namespace jov
