// The domain file and its cache database as one build run holds them open: opening, clearing
// for a full build, the "_BUSY_" marker, and the names of the rows the lexicon builds share.
#pragma once

#include <cstdint>
#include <string>

#include <memory>

#include "core-tlex/transducer_store.h"
#include "format/domain_file_store.h"

namespace fst {
// The empty text the lexicon rows use.
extern const std::string EMPTY_STRING;
}  // namespace fst

namespace jov {
namespace compiler {

class Blackboard;

// Names of the lexicon rows and their columns.
inline constexpr const char* ds_tbl_entities = "entities";
inline constexpr const char* ds_data = "DATA";
inline constexpr const char* ds_uri = "Uri";
inline constexpr const char* ds_literal = "Literal";
inline constexpr const char* ds_canonical = "Canonical";

// The version every domain file carries under its version row.
inline constexpr const char* kDomainSdkVersion = domain_file::kFormatVersion;
// The row present in a domain file while a DomainDatabase has it open and has not committed.
inline constexpr const char* kBusyRow = domain_file::kBusyRow;

// The open domain file (`db`) and cache database (`db_inc`, at path + "_inc") of one build run,
// each written by a domain_file::Writer in one transaction. Both connections are serialised,
// so the lexicon tasks may write through `domain()` from several threads at once; everything
// else belongs to the build's thread.
class DomainDatabase {
 public:
  // Opens both files, creating them (and their FILES table) when missing; with `full`, or for
  // a cache whose domain file is missing, deletes them first. Writes "sdk_version" and "_BUSY_"
  // into the domain file. Throws jov::FatalException "Can not create database: <path>" when a
  // file cannot be opened or is no database, std::filesystem::filesystem_error when a file
  // cannot be deleted, and the store's runtime error when a row cannot be written. Nothing
  // stays open on failure. `timestamp` is only logged.
  DomainDatabase(Blackboard& blackboard, std::string path, std::int64_t timestamp, bool full);
  // Rolls back what was not committed, removes "_BUSY_" from the domain file, then closes the
  // cache and the domain file. The files stay on disk. Never throws.
  ~DomainDatabase();

  DomainDatabase(const DomainDatabase&) = delete;
  DomainDatabase& operator=(const DomainDatabase&) = delete;

  // Makes every row written through either connection since opening durable, in one
  // transaction per file (one per row would be many times slower), then removes "_BUSY_": a
  // finished domain file does not carry it. Nothing when no transaction is open. Throws
  // domain_file::DomainFileError naming the file when a commit fails; the rows of that file
  // are then rolled back.
  void commit();

  // The writers of the domain file and of the cache; valid while the database is open.
  domain_file::Writer& domain() { return *domain_; }
  domain_file::Writer& cache() { return *cache_; }

  // Ensures the FILES table in `connection`, then writes "sdk_version" into `db` whichever
  // connection was given. Throws domain_file::DomainFileError when the row cannot be written.
  void create_lexicon_tables(const tlex::serialization::Database& connection);

  std::string path;
  std::int64_t timestamp;
  tlex::serialization::Database db;
  tlex::serialization::Database db_inc;

 private:
  // Writes (or with an empty text removes) "_BUSY_" outside the build's transaction.
  void mark_busy(bool busy);

  std::unique_ptr<domain_file::Writer> domain_;
  std::unique_ptr<domain_file::Writer> cache_;
  bool in_transaction_ = false;
  bool busy_ = false;
};

// Ensures the FILES table. Throws domain_file::DomainFileError naming the file when it cannot.
void create_cbf_tables(const tlex::serialization::Database& connection);

// "entities_" followed by the group name: the row of a lexicon group's transducer.
std::string make_lexicon_table_name(const std::string& group);

}  // namespace compiler
}  // namespace jov
