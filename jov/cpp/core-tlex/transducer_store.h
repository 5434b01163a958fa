// The transducer store: SQLite databases with one table FILES of named rows (attribute text and
// bytes) holding transducers, JSON objects and raw data. Plain functions over a connection.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fst/fst-decl.h>

#include "util/export.h"

struct sqlite3;

namespace jov {
namespace tlex {

class Builder;
class TLex;
using NetworkPtr = std::shared_ptr<fst::StdVectorFst>;

namespace serialization {

// An open connection; the last holder closes it (close_file).
using Database = std::shared_ptr<sqlite3>;
// (attribute text, bytes) of one row; both empty when no row was found.
using BinaryRow = std::pair<std::string, std::vector<char>>;
using AttributePairs = std::vector<std::pair<std::string, std::string>>;
// (uri, attribute text) of a row handed to foreach_rule's function.
using RuleRow = std::pair<std::string, std::string>;

// The schema statements of FILES and its index.
extern NORVIK_EXPORT const char* const cbf_create_statement;
extern NORVIK_EXPORT const char* const cbf_index_statement;

// Opening. Every open initialises SQLite first; failures throw FileFormatException
// ("Cannot initialize fileformat engine.", or "Can't open database <path>:<reason>\n").

NORVIK_EXPORT bool jov_sqlite3_initialize();
// Read-write, the file created when missing, SQLite's default threading mode (serialised in
// the Debian build, so one connection may be shared between threads).
NORVIK_EXPORT Database open_file(const char* path);
NORVIK_EXPORT Database open_file(const std::string& path);
NORVIK_EXPORT Database open_file(const std::filesystem::path& path);
// Explicit flags; the default is read-write, create, no mutex, shared cache, WAL (0xA8006).
// Such a connection serves one thread at a time.
NORVIK_EXPORT Database open_shared_db(const char* path, int flags);
NORVIK_EXPORT Database open_shared_db(const char* path);
NORVIK_EXPORT Database open_shared_db(const std::string& path);
NORVIK_EXPORT Database open_shared_db(const std::string& path, int flags);
// An existing database, read-only; a missing file or a file that is not a database throws
// (nothing is created). One thread at a time.
NORVIK_EXPORT Database open_shared_db_read(const char* path);
NORVIK_EXPORT Database open_shared_db_read(const std::string& path);
// Closes a non-null connection; the deleter of every handle above.
NORVIK_EXPORT void close_file(sqlite3* db);

// Schema and free statements. None of these throws; SQL failures show in the result.

// Runs `create`, then `index` when not empty (whatever `create` did); the success of the last
// statement run. `table` is not used.
NORVIK_EXPORT bool create_table(sqlite3* db, const std::string& table, const std::string& create,
                                const std::string& index);
// FILES and files_idx; changes nothing when they exist.
NORVIK_EXPORT bool create_cbf_table(sqlite3* db);
// Runs statements that come from the program itself, never from outside text (nothing is
// bound); result rows are printed by `callback`. False on error or for a null connection.
NORVIK_EXPORT bool sql_exec(sqlite3* db, const std::string& statement);
// True when the schema has an entry (of any kind) of that name.
NORVIK_EXPORT bool has_table(sqlite3* db, const std::string& name);
// Row call-back of sql_exec: "<column> = <value or NULL>\n" per column, then an empty line.
int callback(void* unused, int columns, char** values, char** names);

// Raw rows under exact names: the row whose URI equals `uri` byte for byte. A null connection
// and a database without the table FILES read as no row. Any other SQLite failure (a locked or
// damaged file, a FILES table of another shape) throws FileFormatException naming the file and
// the URI or pattern; so do the pattern readers and foreach_rule below.

NORVIK_EXPORT bool has_binary_data(sqlite3* db, const std::string& uri);
NORVIK_EXPORT BinaryRow get_binary_data(sqlite3* db, const std::string& uri);
// Calls `use` with the DATA of the row (pointer and size), read once into memory of its own
// (on huge pages when large; the bytes live only during the call); false, and no call, when
// there is no such row or its DATA is empty. Fails as get_binary_data does.
NORVIK_EXPORT bool read_binary_data(sqlite3* db, const std::string& uri,
                                    const std::function<void(const char*, std::size_t)>& use);
// True when the statement ran (also when nothing matched); false for a null connection or a
// failed statement.
NORVIK_EXPORT bool delete_binary_data(sqlite3* db, const std::string& uri);

// Raw rows under patterns: SQL LIKE with "\" as escape character ("%" any run, "_" any one
// character, ASCII letters without regard to case). Names embedded in a pattern go through
// escape_like.

NORVIK_EXPORT std::string escape_like(const std::string& name);
NORVIK_EXPORT bool has_binary_data_like(sqlite3* db, const std::string& pattern);
// The first matching row in ascending URI order.
NORVIK_EXPORT BinaryRow get_binary_data_like(sqlite3* db, const std::string& pattern);
NORVIK_EXPORT bool delete_binary_data_like(sqlite3* db, const std::string& pattern);
// Calls `fn` with (uri, attributes) for every row matching the pattern, in ascending URI order;
// its result is ignored, rows with a NULL URI are skipped, an exception of `fn` ends the walk
// and passes on. Nothing happens for a null connection. Always returns false.
NORVIK_EXPORT bool foreach_rule(const Database& db, const std::function<bool(const RuleRow&)>& fn,
                                const std::string& pattern);
// Every row's URI in ascending order (rows with a NULL URI left out), read from the URI index
// alone; none for a null connection.
std::vector<std::string> row_uris(const Database& db);

// Inserts the row or replaces the row of the same URI (an exact name) in one statement, so a
// failure leaves the previous row as it was. The bytes are not copied. Throws
// std::runtime_error "database not loaded", "prepare failed: ", "bind failed: " or
// "execution failed: " followed by SQLite's message.
NORVIK_EXPORT void store_binary_data(sqlite3* db, const std::string& uri,
                                     const std::string& attributes, const void* data,
                                     std::size_t size);

// Writes the rows of one build into one database file within one transaction, which it begins
// when made and ends on commit; a writer destroyed without commit rolls the rows back, so a
// failed build leaves the file as it was. Owns its connection (open_file, so several threads
// may store through one writer: each store is one locked step). Failures throw as
// store_binary_data; opening and the transaction throw FileFormatException naming the file.
class NORVIK_EXPORT StoreWriter {
 public:
  // Opens `path` (created when missing), creates FILES when missing and takes the write lock.
  explicit StoreWriter(const std::string& path);
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // The connection, for readers inside the transaction; null after commit.
  const Database& database() const { return db_; }
  // Inserts or replaces one row (store_binary_data). Thread-safe.
  void store(const std::string& uri, const std::string& attributes, const void* data,
             std::size_t size);
  // A transducer row (store_fsm). Thread-safe.
  void store_fsm(const fst::StdVectorFst& network, const std::string& uri,
                 const std::string& attributes);
  // An object row (store_object). Thread-safe.
  template <typename T>
  void store_object(const std::string& uri, const T& object) {
    std::ostringstream out;
    object.ostream(out);
    const std::string text = out.str();
    store(uri, std::string(), text.data(), text.size());
  }
  // Makes the rows durable and closes the connection. Throws FileFormatException naming the
  // file when the commit fails (the rows are then rolled back). A second commit throws.
  void commit();

 private:
  std::string path_;
  Database db_;
  std::mutex mutex_;
};

// An empty row; touches no database.
NORVIK_EXPORT BinaryRow get_binary_test(const std::string& uri);

// Transducer rows: the network in the library's binary format with both symbol tables.

// Writes `network` as it stands. Throws std::runtime_error for a network that carries the
// library's error property or cannot be written, and as store_binary_data.
void store_fsm(const fst::StdVectorFst& network, const Database& db, const std::string& uri,
               const std::string& attributes);
// The builder's stream write (it builds and optimises first). A failed write throws and stores
// nothing.
void store_fsm(const std::shared_ptr<Builder>& builder, const Database& db,
               const std::string& uri, const std::string& attributes);
// The pairs written as attribute text ("k=v" joined by ";").
void store_fsm(const std::shared_ptr<Builder>& builder, const Database& db,
               const std::string& uri, const AttributePairs& attributes);
// The network of the row named `uri` with its symbol tables; null when the row is missing, its
// data is empty or cannot be read as a network.
NetworkPtr get_fsm(const Database& db, const std::string& uri);
// (attribute text, network) of the row, as get_fsm.
std::pair<std::string, NetworkPtr> get_fsm_attr(const Database& db, const std::string& uri);
// As get_fsm_attr, checked the same way, for a network read once into another form (an arc
// index, a list of arcs) and then let go of: walking states and arcs needs none of the
// properties the library's algorithms rely on, so they are not worked out again from the states
// and arcs, and its label tables stay its own. Never run the library's algorithms on it.
std::pair<std::string, NetworkPtr> get_fsm_attr_to_convert(const Database& db,
                                                           const std::string& uri);
// (attribute text, the row's network as TLex(network, TLex::Keep::kIndexOnly) of
// get_fsm_attr_to_convert's network), read straight from the row's bytes into the TLex when
// they are in the plain layout, with the same checks: null exactly where that network is null.
std::pair<std::string, std::shared_ptr<TLex>> get_tlex_attr(const Database& db,
                                                            const std::string& uri);

// Object rows: the text the object writes with its ostream member, under an exact name.

template <typename T>
void store_object(sqlite3* db, const std::string& uri, const T& object,
                  const std::string& attributes = std::string()) {
  std::ostringstream out;
  object.ostream(out);
  const std::string text = out.str();
  store_binary_data(db, uri, attributes, text.data(), text.size());
}

// A default T, read from the row's data with its istream member when the row has data. What
// istream throws passes on.
template <typename T>
T get_object(sqlite3* db, const std::string& uri) {
  T object;
  const BinaryRow row = get_binary_data(db, uri);
  if (!row.second.empty()) {
    std::istringstream in(std::string(row.second.begin(), row.second.end()));
    object.istream(in);
  }
  return object;
}

}  // namespace serialization
}  // namespace tlex
}  // namespace jov
