// Opening and preparing the domain file and its cache database for one build run.
#include "compiler/build/domain_database.h"

#include <sqlite3.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core-tlex/tlex_exception.h"
#include "format/compiler_tables.h"
#include "format/domain_cache.h"
#include "util/exception.h"
#include "util/logger.h"

namespace fst {
const std::string EMPTY_STRING;
}  // namespace fst

namespace jov {
namespace compiler {

namespace fs = std::filesystem;
namespace store = tlex::serialization;

namespace {

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  wlog::log(wlog::kCompilerComponent, level, std::forward<Compose>(compose));
}

[[noreturn]] void cannot_create(const std::string& path, const char* reason = "") {
  std::ostringstream message;
  message << "Can not create database: " << path << reason;
  throw FatalException(message);
}

}  // namespace

store::Database open_result_db(const std::string& path) {
  // The lexicon tasks write through one connection from several threads.
  if (sqlite3_threadsafe() == 0) cannot_create(path, " (the SQLite library is not thread-safe)");
  store::Database db;
  try {
    db = store::open_shared_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_FULLMUTEX);
  } catch (const store::FileFormatException&) {
    cannot_create(path);
  }
  // A file that is no database opens without complaint; creating the table tells.
  if (!store::create_cbf_table(db.get())) cannot_create(path);
  return db;
}

void create_cbf_tables(const store::Database& connection) {
  store::create_cbf_table(connection.get());
}

std::string make_lexicon_table_name(const std::string& group) {
  return std::string(ds_tbl_entities) + "_" + group;
}

DomainDatabase::DomainDatabase(Blackboard& /*blackboard*/, std::string domain_path,
                               std::int64_t domain_timestamp, bool full)
    : path(std::move(domain_path)), timestamp(domain_timestamp) {
  log(wlog::kTrace, [&](std::ostream& out) { out << "domain_timestamp :" << timestamp; });
  if (!store::jov_sqlite3_initialize()) {
    log(wlog::kError, [](std::ostream& out) { out << "Failed to initialize library"; });
  }
  log(wlog::kTrace, [&](std::ostream& out) { out << "DB :" << path; });
  const std::string cache = cache_database_name(path);
  log(wlog::kTrace, [&](std::ostream& out) { out << "DBINC :" << cache; });

  // A cache without its domain file belongs to some earlier domain.
  if (!fs::exists(path) && fs::exists(cache)) fs::remove(cache);
  if (full) {
    if (fs::exists(path)) fs::remove(path);
    if (fs::exists(cache)) fs::remove(cache);
  }
  db = open_result_db(path);
  create_lexicon_tables(db);
  db_inc = open_result_db(cache);
  create_lexicon_tables(db_inc);
  store::store_object(db.get(), kBusyRow, Id2Info());
  // The marker stays outside: it is there while the database is open, committed or not.
  if (!store::sql_exec(db.get(), "BEGIN") || !store::sql_exec(db_inc.get(), "BEGIN")) {
    store::sql_exec(db.get(), "ROLLBACK");
    store::delete_binary_data(db.get(), kBusyRow);
    cannot_create(path, " (no transaction)");
  }
  in_transaction_ = true;
}

void DomainDatabase::commit() {
  if (!in_transaction_) return;
  // Last row of the transaction, so it becomes durable with the others or not at all. It
  // lists every row, so a loader can tell a row that went missing afterwards.
  nlohmann::json rows = nlohmann::json::array();
  store::foreach_rule(
      db,
      [&](const store::RuleRow& row) {
        if (row.first != kBusyRow && row.first != kCompleteRow) rows.push_back(row.first);
        return true;
      },
      "%");
  const std::string mark =
      nlohmann::json{{"sdk_version", kDomainSdkVersion}, {"rows", std::move(rows)}}.dump();
  store::store_binary_data(db.get(), kCompleteRow, "", mark.data(), mark.size());
  in_transaction_ = false;
  const bool domain = store::sql_exec(db.get(), "COMMIT");
  if (!domain) store::sql_exec(db.get(), "ROLLBACK");
  const bool cache = domain && store::sql_exec(db_inc.get(), "COMMIT");
  if (!cache) store::sql_exec(db_inc.get(), "ROLLBACK");
  if (!domain) throw std::runtime_error("Could not commit the rows of " + path);
  if (!cache) throw std::runtime_error("Could not commit the rows of " + cache_database_name(path));
}

DomainDatabase::~DomainDatabase() {
  if (in_transaction_) {
    // A build that did not finish leaves the files as they were.
    if (db_inc) store::sql_exec(db_inc.get(), "ROLLBACK");
    if (db) store::sql_exec(db.get(), "ROLLBACK");
  }
  try {
    if (db) store::delete_binary_data(db.get(), kBusyRow);
  } catch (const std::exception& e) {
    try {
      log(wlog::kError, [&](std::ostream& out) {
        out << "Could not remove " << kBusyRow << " from " << path << ": " << e.what();
      });
    } catch (...) {
    }
  }
  db_inc.reset();
  db.reset();
  path.clear();
}

void DomainDatabase::create_lexicon_tables(const store::Database& connection) {
  create_cbf_tables(connection);
  const std::string version = kDomainSdkVersion;
  store::store_binary_data(db.get(), "sdk_version", "", version.data(), version.size());
}

}  // namespace compiler
}  // namespace jov
