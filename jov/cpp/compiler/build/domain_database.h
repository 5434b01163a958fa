// The domain file and its cache database as one build run holds them open: opening, clearing
// for a full build, the "_BUSY_" marker, and the names of the rows the lexicon builds share.
#pragma once

#include <cstdint>
#include <string>

#include "core-tlex/transducer_store.h"
#include "norvik_version.h"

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

// The version every domain file carries under "sdk_version".
inline constexpr const char* kDomainSdkVersion = NORVIK_VERSION;
// The row present in a domain file while a DomainDatabase has it open.
inline constexpr const char* kBusyRow = "_BUSY_";

// The open domain file (`db`) and cache database (`db_inc`, at path + "_inc") of one build run.
// Both connections are serialised, so the lexicon tasks may write through `db` from several
// threads at once; everything else belongs to the build's thread.
class DomainDatabase {
 public:
  // Opens both files, creating them (and their FILES table) when missing; with `full`, or for
  // a cache whose domain file is missing, deletes them first. Writes "sdk_version" and "_BUSY_"
  // into the domain file. Throws jov::FatalException "Can not create database: <path>" when a
  // file cannot be opened or is no database, std::filesystem::filesystem_error when a file
  // cannot be deleted, and the store's runtime error when a row cannot be written. Nothing
  // stays open on failure. `timestamp` is only logged.
  DomainDatabase(Blackboard& blackboard, std::string path, std::int64_t timestamp, bool full);
  // Rolls back what was not committed, removes "_BUSY_" from the domain file, then closes the cache and the domain file. The
  // files stay on disk. Never throws.
  ~DomainDatabase();

  DomainDatabase(const DomainDatabase&) = delete;
  DomainDatabase& operator=(const DomainDatabase&) = delete;

  // Makes every row written through either connection since opening durable, in one
  // transaction per file (one per row would be many times slower). Nothing when no transaction
  // is open. Throws std::runtime_error naming the file when a commit fails; the rows of that
  // file are then rolled back.
  void commit();

  // Ensures the FILES table in `connection`, then writes "sdk_version" into `db` whichever
  // connection was given. Throws the store's runtime error when the row cannot be written.
  void create_lexicon_tables(const tlex::serialization::Database& connection);

  std::string path;
  std::int64_t timestamp;
  tlex::serialization::Database db;
  tlex::serialization::Database db_inc;

 private:
  bool in_transaction_ = false;
};

// Opens (creating when missing) a serialised connection to a database file with its FILES
// table. Throws jov::FatalException "Can not create database: <path>" when the file cannot be
// opened or is no database, or when the SQLite library was built without thread safety.
tlex::serialization::Database open_result_db(const std::string& path);

// Ensures the FILES table; reports nothing.
void create_cbf_tables(const tlex::serialization::Database& connection);

// "entities_" followed by the group name: the row of a lexicon group's transducer.
std::string make_lexicon_table_name(const std::string& group);

}  // namespace compiler
}  // namespace jov
