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

void create_cbf_tables(const store::Database& connection) {
  if (store::create_cbf_table(connection.get())) return;
  const char* name = connection ? sqlite3_db_filename(connection.get(), "main") : nullptr;
  throw domain_file::DomainFileError(name != nullptr ? name : "", "",
                                     "cannot make the table of rows");
}

std::string make_lexicon_table_name(const std::string& group) {
  return domain_file::entities_row(group);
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
  // The version and the marker stay outside the build's transaction: the marker is there
  // while the database is open and uncommitted, and a failed build keeps the version.
  try {
    {
      domain_file::Writer version(path);
      version.put_text(domain_file::kVersionRow, kDomainSdkVersion);
      version.commit();
    }
    cache_ = std::make_unique<domain_file::Writer>(cache);
    mark_busy(true);
  } catch (const domain_file::DomainFileError& e) {
    cannot_create(e.file());
  }
  try {
    domain_ = std::make_unique<domain_file::Writer>(path);
  } catch (const domain_file::DomainFileError&) {
    cache_.reset();
    try {
      mark_busy(false);
    } catch (const domain_file::DomainFileError&) {
    }
    cannot_create(path, " (no transaction)");
  }
  db = domain_->database();
  db_inc = cache_->database();
  in_transaction_ = true;
}

void DomainDatabase::mark_busy(bool busy) {
  domain_file::Writer marker(path);
  if (busy) {
    marker.put_object(kBusyRow, Id2Info());
  } else {
    marker.remove(kBusyRow);
  }
  marker.commit();
  busy_ = busy;
}

void DomainDatabase::commit() {
  if (!in_transaction_) return;
  // Last row of the transaction, so it becomes durable with the others or not at all. It
  // lists every row, so a loader can tell a row that went missing afterwards.
  std::vector<std::string> rows;
  for (std::string& row : domain_file::Reader(db, path).row_names()) {
    if (row != kBusyRow && row != domain_file::kCompleteRow) rows.push_back(std::move(row));
  }
  domain_->put_text(domain_file::kCompleteRow, domain_file::completion_mark_text(rows));
  in_transaction_ = false;
  try {
    domain_->commit();
  } catch (...) {
    cache_->rollback();
    throw;
  }
  cache_->commit();
  // The work copy is saved while the build still holds the file: the marker goes now.
  mark_busy(false);
}

DomainDatabase::~DomainDatabase() {
  // A build that did not finish leaves the files as they were.
  if (cache_) cache_->close();
  if (domain_) domain_->close();
  if (busy_) {
    try {
      mark_busy(false);
    } catch (const std::exception& e) {
      try {
        log(wlog::kError, [&](std::ostream& out) {
          out << "Could not remove " << kBusyRow << " from " << path << ": " << e.what();
        });
      } catch (...) {
      }
    }
  }
  db_inc.reset();
  db.reset();
  cache_.reset();
  domain_.reset();
  path.clear();
}

void DomainDatabase::create_lexicon_tables(const store::Database& connection) {
  create_cbf_tables(connection);
  domain_->put_text(domain_file::kVersionRow, kDomainSdkVersion);
}

}  // namespace compiler
}  // namespace jov
