// The transducer store's connections, schema and raw rows over SQLite's C interface. Every
// value reaches SQL as a bound parameter; no statement text is built from a name or pattern.
#include "core-tlex/transducer_store.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core-tlex/large_table.h"
#include "core-tlex/tlex_exception.h"
#include "util/output.h"

namespace jov {
namespace tlex {
namespace serialization {

const char* const cbf_create_statement =
    "CREATE TABLE IF NOT EXISTS FILES(URI            TEXT PRIMARY KEY,ATTRIBUTES     TEXT,"
    "DATA           BLOB);";
const char* const cbf_index_statement = "CREATE UNIQUE INDEX IF NOT EXISTS files_idx ON FILES(URI);";

namespace {

constexpr int kDefaultSharedFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_SHAREDCACHE |
                                    SQLITE_OPEN_WAL;
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_SHAREDCACHE;
// Marks sqlite3_open (default flags and threading mode) in open_with.
constexpr int kDefaultOpen = -1;

// The reading statements of the connections opened here, kept between reads: a domain load
// reads tens of thousands of rows, and preparing each read cost more than the read. A statement
// in use is taken out, so threads sharing a serialised connection never share one; close_file
// finalises the kept ones before the connection closes. Connections opened elsewhere are not
// registered and keep nothing.
class StatementCache {
 public:
  static StatementCache& instance() {
    // Never destroyed: connections may close during static destruction.
    static auto* cache = new StatementCache;
    return *cache;
  }
  void add(sqlite3* db) {
    const std::lock_guard<std::mutex> guard(lock_);
    kept_[db];
  }
  // A kept statement of that text, or null.
  sqlite3_stmt* take(sqlite3* db, const char* sql) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = kept_.find(db);
    if (found == kept_.end()) return nullptr;
    std::vector<sqlite3_stmt*>& statements = found->second;
    for (auto it = statements.begin(); it != statements.end(); ++it) {
      if (std::strcmp(sqlite3_sql(*it), sql) != 0) continue;
      sqlite3_stmt* stmt = *it;
      statements.erase(it);
      return stmt;
    }
    return nullptr;
  }
  bool registered(sqlite3* db) {
    const std::lock_guard<std::mutex> guard(lock_);
    return kept_.count(db) != 0;
  }
  // Keeps a reset statement; false (the caller finalises it) when its connection is not
  // registered or keeps enough already.
  bool give_back(sqlite3* db, sqlite3_stmt* stmt) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = kept_.find(db);
    if (found == kept_.end() || found->second.size() >= kMaxKept) return false;
    found->second.push_back(stmt);
    return true;
  }
  // The statements of a closing connection, no longer registered.
  std::vector<sqlite3_stmt*> remove(sqlite3* db) {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<sqlite3_stmt*> statements;
    const auto found = kept_.find(db);
    if (found == kept_.end()) return statements;
    statements = std::move(found->second);
    kept_.erase(found);
    return statements;
  }

 private:
  static constexpr std::size_t kMaxKept = 16;
  std::mutex lock_;
  std::unordered_map<sqlite3*, std::vector<sqlite3_stmt*>> kept_;
};

// Owns a prepared statement for the length of one operation; a reading statement (kReuse) of
// a registered connection comes from and goes back to its StatementCache.
class Statement {
 public:
  enum Mode { kOnce, kReuse };
  Statement(sqlite3* db, const char* sql, Mode mode = kOnce) : db_(db) {
    if (mode == kReuse && db != nullptr) {
      stmt_ = StatementCache::instance().take(db, sql);
      if (stmt_ != nullptr) {
        reuse_ = true;
        return;
      }
      reuse_ = StatementCache::instance().registered(db);
    }
    if (sqlite3_prepare_v3(db, sql, -1, reuse_ ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() {
    if (stmt_ == nullptr) return;
    if (reuse_) {
      // Reset ends the read; the bound texts belong to the caller and go too.
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      if (StatementCache::instance().give_back(db_, stmt_)) return;
    }
    sqlite3_finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // The text must outlive the statement: SQLite is told not to copy it.
  bool bind_text(int index, const std::string& text) {
    return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC,
                               SQLITE_UTF8) == SQLITE_OK;
  }
  std::string column_text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3* db_ = nullptr;
  bool reuse_ = false;
 private:
  sqlite3_stmt* stmt_ = nullptr;
};

[[noreturn]] void throw_open_error(const std::string& path, sqlite3* db) {
  std::string message = "Can't open database " + path + ":" +
                        (db != nullptr ? sqlite3_errmsg(db) : "out of memory") + "\n";
  sqlite3_close(db);
  throw FileFormatException(message);
}

Database open_with(const char* path, int flags, bool check_readable) {
  if (!jov_sqlite3_initialize()) throw FileFormatException("Cannot initialize fileformat engine.");
  sqlite3* db = nullptr;
  const int rc = flags == kDefaultOpen ? sqlite3_open(path, &db)
                                       : sqlite3_open_v2(path, &db, flags, nullptr);
  if (rc != SQLITE_OK) throw_open_error(path, db);
  // SQLite reads the file lazily; a reader learns here, not at its first query, that the file
  // is no database.
  if (check_readable &&
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    throw_open_error(path, db);
  }
  StatementCache::instance().add(db);
  return Database(db, close_file);
}

// The file of a connection as the messages name it.
std::string file_of(sqlite3* db) {
  const char* name = sqlite3_db_filename(db, "main");
  return name != nullptr && *name != '\0' ? name : ":memory:";
}

[[noreturn]] void throw_read_error(sqlite3* db, const std::string& uri) {
  throw FileFormatException("Cannot read the row " + uri + " of the database " + file_of(db) +
                            ": " + sqlite3_errmsg(db));
}

// A statement over FILES that reads: false when the database has no such table (a file nobody
// has written to yet holds no rows), true when prepared; any other failure throws.
bool prepare_read(Statement& stmt, sqlite3* db, const std::string& uri) {
  if (stmt) return true;
  if (std::string(sqlite3_errmsg(db)) == "no such table: FILES") return false;
  throw_read_error(db, uri);
}

// One step of a reading statement: true for a row, false when there is none; a failure (a
// locked or damaged file) throws rather than reading as no row.
bool step_row(sqlite3_stmt* stmt, sqlite3* db, const std::string& uri) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A kept statement outlives the table it was made for: dropped since, it reads as missing.
  if (std::string(sqlite3_errmsg(db)) == "no such table: FILES") return false;
  throw_read_error(db, uri);
}

bool exists(sqlite3* db, const char* sql, const std::string& value) {
  if (db == nullptr) return false;
  Statement stmt(db, sql, Statement::kReuse);
  if (!prepare_read(stmt, db, value)) return false;
  if (!stmt.bind_text(1, value)) throw_read_error(db, value);
  return step_row(stmt.get(), db, value);
}

BinaryRow read_row(sqlite3* db, const char* sql, const std::string& value) {
  BinaryRow row;
  if (db == nullptr) return row;
  Statement stmt(db, sql, Statement::kReuse);
  if (!prepare_read(stmt, db, value)) return row;
  if (!stmt.bind_text(1, value)) throw_read_error(db, value);
  if (!step_row(stmt.get(), db, value)) return row;
  row.first = stmt.column_text(0);
  // Blob first, then its size: the order SQLite asks for.
  if (const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 1))) {
    row.second.assign(blob, blob + sqlite3_column_bytes(stmt.get(), 1));
  }
  return row;
}

bool run_delete(sqlite3* db, const char* sql, const std::string& value) {
  if (db == nullptr) return false;
  Statement stmt(db, sql);
  return stmt && stmt.bind_text(1, value) && sqlite3_step(stmt.get()) == SQLITE_DONE;
}

}  // namespace

bool jov_sqlite3_initialize() { return sqlite3_initialize() == SQLITE_OK; }

Database open_file(const char* path) { return open_with(path, kDefaultOpen, false); }
Database open_file(const std::string& path) { return open_file(path.c_str()); }
Database open_file(const std::filesystem::path& path) { return open_file(path.c_str()); }

Database open_shared_db(const char* path, int flags) { return open_with(path, flags, false); }
Database open_shared_db(const char* path) { return open_shared_db(path, kDefaultSharedFlags); }
Database open_shared_db(const std::string& path) { return open_shared_db(path.c_str()); }
Database open_shared_db(const std::string& path, int flags) {
  return open_shared_db(path.c_str(), flags);
}

Database open_shared_db_read(const char* path) { return open_with(path, kReadFlags, true); }
Database open_shared_db_read(const std::string& path) { return open_shared_db_read(path.c_str()); }

void close_file(sqlite3* db) {
  if (db == nullptr) return;
  for (sqlite3_stmt* stmt : StatementCache::instance().remove(db)) sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
}

int callback(void*, int columns, char** values, char** names) {
  for (int i = 0; i < columns; ++i) {
    output::out() << names[i] << " = " << (values[i] != nullptr ? values[i] : "NULL") << "\n";
  }
  output::out() << "\n";
  return 0;
}

bool sql_exec(sqlite3* db, const std::string& statement) {
  if (db == nullptr) return false;
  char* error = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), callback, nullptr, &error);
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

bool create_table(sqlite3* db, const std::string&, const std::string& create,
                  const std::string& index) {
  const bool created = sql_exec(db, create);
  if (index.empty()) return created;
  return sql_exec(db, index);
}

bool create_cbf_table(sqlite3* db) {
  return create_table(db, "FILES", cbf_create_statement, cbf_index_statement);
}

bool has_table(sqlite3* db, const std::string& name) {
  if (db == nullptr) return false;
  Statement stmt(db, "SELECT 1 FROM sqlite_master WHERE name = ?1;");
  return stmt && stmt.bind_text(1, name) && sqlite3_step(stmt.get()) == SQLITE_ROW;
}

std::string escape_like(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool has_binary_data(sqlite3* db, const std::string& uri) {
  return exists(db, "SELECT 1 FROM FILES WHERE URI = ?1;", uri);
}

BinaryRow get_binary_data(sqlite3* db, const std::string& uri) {
  return read_row(db, "SELECT ATTRIBUTES, DATA FROM FILES WHERE URI = ?1;", uri);
}

namespace {

// A blob or text DATA read through SQLite's blob handle into a table of our own, on huge pages
// when large: SQLite's own copy of a large value is fresh heap, a page fault per 4 KiB.
bool read_blob_copy(sqlite3* db, const std::string& uri, sqlite3_int64 row,
                    const std::function<void(const char*, std::size_t)>& use) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db, "main", "FILES", "DATA", row, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    throw_read_error(db, uri);
  }
  const auto size = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
  if (size == 0) {
    sqlite3_blob_close(blob);
    return false;
  }
  struct Table {
    std::size_t size;
    char* bytes = static_cast<char*>(allocate_large_table(size));
    ~Table() { free_large_table(bytes, size); }
  } table{size};
  const int rc = sqlite3_blob_read(blob, table.bytes, static_cast<int>(size), 0);
  sqlite3_blob_close(blob);
  if (rc != SQLITE_OK) throw_read_error(db, uri);
  use(table.bytes, size);
  return true;
}

}  // namespace

bool read_binary_data(sqlite3* db, const std::string& uri,
                      const std::function<void(const char*, std::size_t)>& use) {
  if (db == nullptr) return false;
  Statement row(db, "SELECT rowid, typeof(DATA) FROM FILES WHERE URI = ?1;", Statement::kReuse);
  if (!prepare_read(row, db, uri)) return false;
  if (!row.bind_text(1, uri)) throw_read_error(db, uri);
  if (!step_row(row.get(), db, uri)) return false;
  const std::string type = row.column_text(1);
  if (type == "blob" || type == "text") {
    return read_blob_copy(db, uri, sqlite3_column_int64(row.get(), 0), use);
  }
  // A number reads as its text, as sqlite3_column_blob gives it; NULL as no data.
  Statement stmt(db, "SELECT DATA FROM FILES WHERE URI = ?1;");
  if (!prepare_read(stmt, db, uri)) return false;
  if (!stmt.bind_text(1, uri)) throw_read_error(db, uri);
  if (!step_row(stmt.get(), db, uri)) return false;
  // Blob first, then its size: the order SQLite asks for.
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0));
  if (data == nullptr || size == 0) return false;
  use(data, size);
  return true;
}

bool delete_binary_data(sqlite3* db, const std::string& uri) {
  return run_delete(db, "DELETE FROM FILES WHERE URI = ?1;", uri);
}

bool has_binary_data_like(sqlite3* db, const std::string& pattern) {
  return exists(db, "SELECT 1 FROM FILES WHERE URI LIKE ?1 ESCAPE '\\';", pattern);
}

BinaryRow get_binary_data_like(sqlite3* db, const std::string& pattern) {
  return read_row(
      db, "SELECT ATTRIBUTES, DATA FROM FILES WHERE URI LIKE ?1 ESCAPE '\\' ORDER BY URI LIMIT 1;",
      pattern);
}

bool delete_binary_data_like(sqlite3* db, const std::string& pattern) {
  return run_delete(db, "DELETE FROM FILES WHERE URI LIKE ?1 ESCAPE '\\';", pattern);
}

void store_binary_data(sqlite3* db, const std::string& uri, const std::string& attributes,
                       const void* data, std::size_t size) {
  if (db == nullptr) throw std::runtime_error("database not loaded");
  // Outside a StoreWriter's transaction one statement is one transaction of its own.
  Statement stmt(db, "INSERT OR REPLACE INTO FILES ( URI,ATTRIBUTES,DATA) VALUES( ?1, ?2 , ?3 )");
  if (!stmt) throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db));
  // A zero-length blob still binds as a blob, not as NULL.
  static const char empty = 0;
  if (!stmt.bind_text(1, uri) || !stmt.bind_text(2, attributes) ||
      sqlite3_bind_blob64(stmt.get(), 3, size != 0 ? data : &empty, size, SQLITE_STATIC) !=
          SQLITE_OK) {
    throw std::runtime_error(std::string("bind failed: ") + sqlite3_errmsg(db));
  }
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
    // A full disk or a read-only file: say which file, and which row.
    const char* file = sqlite3_db_filename(db, "main");
    throw std::runtime_error(std::string("execution failed: ") + sqlite3_errmsg(db) +
                             " (writing " + uri + " to " +
                             (file != nullptr && *file != '\0' ? file : "memory") + ")");
  }
}

bool foreach_rule(const Database& db, const std::function<bool(const RuleRow&)>& fn,
                  const std::string& pattern) {
  if (!db) return false;
  Statement stmt(db.get(),
                 "SELECT URI, ATTRIBUTES FROM FILES WHERE URI LIKE ?1 ESCAPE '\\' ORDER BY URI;");
  if (!prepare_read(stmt, db.get(), pattern)) return false;
  if (!stmt.bind_text(1, pattern)) throw_read_error(db.get(), pattern);
  while (step_row(stmt.get(), db.get(), pattern)) {
    if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) continue;
    fn(RuleRow(stmt.column_text(0), stmt.column_text(1)));
  }
  return false;
}

std::vector<std::string> row_uris(const Database& db) {
  std::vector<std::string> uris;
  if (!db) return uris;
  // The index holds every URI: the rows themselves (and their data) are not read.
  Statement stmt(db.get(), "SELECT URI FROM FILES WHERE URI IS NOT NULL ORDER BY URI;");
  if (!prepare_read(stmt, db.get(), "%")) return uris;
  while (step_row(stmt.get(), db.get(), "%")) uris.push_back(stmt.column_text(0));
  return uris;
}

StoreWriter::StoreWriter(const std::string& path) : path_(path), db_(open_file(path)) {
  char* error = nullptr;
  // IMMEDIATE takes the write lock now: a build learns before its work that it cannot write.
  const int rc = sqlite3_exec(db_.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, &error);
  const std::string reason = error != nullptr ? error : "";
  sqlite3_free(error);
  if (rc != SQLITE_OK) {
    throw FileFormatException("Cannot write the database " + path + ": " + reason);
  }
  if (!create_cbf_table(db_.get())) {
    throw FileFormatException("Cannot create the table FILES in the database " + path + ": " +
                              sqlite3_errmsg(db_.get()));
  }
}

StoreWriter::~StoreWriter() {
  if (db_) sqlite3_exec(db_.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

void StoreWriter::store(const std::string& uri, const std::string& attributes, const void* data,
                        std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  store_binary_data(db_.get(), uri, attributes, data, size);
}

void StoreWriter::commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) throw std::runtime_error("database not loaded");
  char* error = nullptr;
  const int rc = sqlite3_exec(db_.get(), "COMMIT;", nullptr, nullptr, &error);
  const std::string reason = error != nullptr ? error : "";
  sqlite3_free(error);
  if (rc != SQLITE_OK) {
    sqlite3_exec(db_.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
    db_.reset();
    throw FileFormatException("Cannot commit to the database " + path_ + ": " + reason);
  }
  db_.reset();
}

BinaryRow get_binary_test(const std::string&) { return BinaryRow(); }

}  // namespace serialization
}  // namespace tlex
}  // namespace jov
