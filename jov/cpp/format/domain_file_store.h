// The one writer and the one reader of domain files and their caches: a writer owns its
// connection and one transaction; a reader hands out typed records. Both report every SQLite
// failure as DomainFileError, naming the file and the row.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/tlex_exception.h"
#include "core-tlex/transducer_store.h"
#include "format/domain_file.h"

namespace jov {
namespace domain_file {

// A failure reading or writing a domain file. what() is "<file>: <reason>" or, for a row,
// "<file>: row \"<row>\": <reason>". A store format error, so readers that refuse a file the
// store cannot read refuse it the same way.
class DomainFileError : public tlex::serialization::FileFormatException {
 public:
  DomainFileError(std::string file, std::string row, const std::string& reason);
  const std::string& file() const { return file_; }
  // Empty when the failure concerns the file as a whole.
  const std::string& row() const { return row_; }
  // What went wrong, without the file and the row.
  const std::string& reason() const { return reason_; }

 private:
  std::string file_;
  std::string row_;
  std::string reason_;
};

// Writes rows into one database file within one transaction, begun (with the write lock taken)
// when made and ended by commit(); destroyed without commit, it rolls the rows back, so a
// failed build leaves the file as it was. Owns its connection, opened serialised so several
// threads may write through one writer (each write is one locked step); commit, rollback and
// destruction belong to one thread.
class Writer {
 public:
  // Opens `path`, creating it when missing, ensures the table of rows and begins the
  // transaction. Throws DomainFileError naming the file when it cannot be opened, is no
  // database or is locked by another writer.
  explicit Writer(std::string path);
  // Rolls back what was not committed. Never throws.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  const std::string& path() const { return path_; }
  // The connection, for readers inside the transaction; null once closed.
  const tlex::serialization::Database& database() const { return db_; }
  bool in_transaction() const { return open_; }

  // Inserts or replaces one row; the bytes are not kept. Every write throws DomainFileError
  // naming the file and the row when it fails or the transaction has ended.
  void put(const std::string& row, const std::string& attributes, const void* data,
           std::size_t size);
  void put_text(const std::string& row, const std::string& text,
                const std::string& attributes = std::string()) {
    put(row, attributes, text.data(), text.size());
  }
  // A transducer row as it stands (with its symbol tables).
  void put_network(const std::string& row, const fst::StdVectorFst& network,
                   const std::string& attributes);
  // An object row: the text the object's ostream member writes.
  template <typename T>
  void put_object(const std::string& row, const T& object,
                  const std::string& attributes = std::string()) {
    std::ostringstream out;
    object.ostream(out);
    put_text(row, out.str(), attributes);
  }
  // Deletes the row of that exact name (nothing when there is none).
  void remove(const std::string& row);
  // Deletes every row whose name matches the LIKE pattern (escape "\").
  void remove_like(const std::string& pattern);

  // Makes the rows durable. Throws DomainFileError naming the file when the commit fails (the
  // rows are then rolled back); a commit without an open transaction throws too.
  void commit();
  // Drops the rows written since the transaction began; nothing without one. Never throws.
  void rollback() noexcept;
  // Ends the transaction (rolled back when still open) and closes the connection.
  void close() noexcept;

 private:
  void require_open(const std::string& row) const;

  std::string path_;
  tlex::serialization::Database db_;
  bool open_ = false;
};

// Holds the write lock of an existing database file while it is copied, so no write can be
// half done in the copy; the lock goes with the holder. Files that are no database (or are
// missing) are not locked: the copy itself reports them. Throws DomainFileError naming the file
// when another connection is writing it.
class CopyLock {
 public:
  explicit CopyLock(const std::string& path);
  ~CopyLock();
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// The completion mark of a domain file.
struct CompletionMark {
  // False when the file carries no mark (an older build, or one that did not finish).
  bool present = false;
  std::string version;
  // Every row the build wrote, except the mark and kBusyRow.
  std::vector<std::string> rows;
};

// Holds one read transaction on a connection while a file is read row by row: every row comes
// from one state of the file, and SQLite takes its lock (and checks the file and its journal)
// once rather than for each of a large domain's thousands of rows. Nothing when the connection
// is null or already in a transaction. Ends it when destroyed; never throws.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(const tlex::serialization::Database& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  sqlite3* db_ = nullptr;  // while the transaction is open
};

// A row's name with its attribute text.
struct RowRecord {
  std::string row;
  std::string attributes;
};

// Reads the rows of an open domain file (or cache). Thread-compatible: one thread at a time
// per connection. Every SQLite failure throws DomainFileError naming the file and the row.
class Reader {
 public:
  // `path` names the file in errors; empty, the connection's own file name is taken.
  explicit Reader(tlex::serialization::Database db, std::string path = std::string());
  // Opens an existing file read-only (nothing is created); DomainFileError when the file is
  // missing or no database.
  static Reader open_read_only(const std::string& path);

  const std::string& path() const { return path_; }
  const tlex::serialization::Database& database() const { return db_; }

  // True when the file has the table of rows (a domain file or cache at all).
  bool has_rows() const;
  bool has(const std::string& row) const;
  // The row's data as text; empty when the row is missing.
  std::string text(const std::string& row) const;
  // The row's transducer; null when the row is missing or its data is no transducer.
  tlex::NetworkPtr network(const std::string& row) const;
  // (attribute text, transducer) of the row, as network().
  std::pair<std::string, tlex::NetworkPtr> network_with_attributes(const std::string& row) const;
  // As network_with_attributes, for a transducer read once into an arc index or a list of arcs
  // and let go of (store::get_fsm_attr_to_convert): no library algorithm may run on it.
  std::pair<std::string, tlex::NetworkPtr> network_to_convert(const std::string& row) const;
  // (attribute text, the row's network as a lookup-only TLex), read straight into the TLex
  // (tlex::serialization::get_tlex_attr): the same checks and the same result as
  // network_to_convert's network made into a TLex, null where that network is null.
  std::pair<std::string, std::shared_ptr<tlex::TLex>> lookup_network(const std::string& row) const;
  // A default T read with its istream member from the row's data, when it has any.
  template <typename T>
  T object(const std::string& row) const {
    T result;
    const std::string data = text(row);
    if (!data.empty()) {
      std::istringstream in(data);
      result.istream(in);
    }
    return result;
  }
  // Every row's name in ascending order.
  std::vector<std::string> row_names() const;
  // The rows matching a LIKE pattern (escape "\"), in ascending name order.
  std::vector<RowRecord> rows_like(const std::string& pattern) const;
  // The rule rows of a namespace: "rule_<ns>_%rule:%"; with an empty namespace the rows of
  // every namespace, "rule_%rule:%".
  std::vector<RowRecord> rule_rows(const std::string& ns) const;
  // The completion mark; throws DomainFileError naming kCompleteRow when it is not JSON or its
  // list of rows is not a list of names.
  CompletionMark completion_mark() const;
  // The format version of kVersionRow; empty when missing.
  std::string version() const { return text(kVersionRow); }

 private:
  tlex::serialization::Database db_;
  std::string path_;
};

// The LIKE pattern of a namespace's rule rows: "rule_<ns>_%rule:%"; with an empty namespace
// the rows of every namespace, "rule_%rule:%".
std::string rule_pattern(const std::string& ns);
// Whether `name` matches the LIKE pattern as the store's readers match it: "%" any run, "_" any
// one character (UTF-8), "\" makes the next character plain, ASCII letters without regard to
// case. For filtering rows read once, rather than reading the file again per pattern.
bool matches_like(const std::string& pattern, const std::string& name);

// The JSON text of a completion mark listing `rows`.
std::string completion_mark_text(const std::vector<std::string>& rows);

}  // namespace domain_file
}  // namespace jov
