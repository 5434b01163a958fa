// A loaded domain: the facade that holds its file, its information record, its concept tables
// and its access times.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/document/domain_interface.h"
#include "runtime/language/core/lexicon_map.h"

struct sqlite3;

namespace jov {
namespace norvik {

// Created and shared by the engine; read-only after loading except for the access time, so
// documents on several threads read it without a lock.
class DomainFacade : public DomainInterface {
 public:
  // Empty tables, both times -1, flags 0.
  explicit DomainFacade(const std::string& name);

  const std::string& name() const override { return name_; }
  const std::string& get_sqlite_filename() const override { return sqlite_filename; }
  const std::map<std::string, unsigned>& get_concept_ids() const override { return concept_ids; }
  const std::set<std::string>& get_no_crlf_entries() const override { return no_crlf_entries; }
  const LexiconMap& get_lexicons() const override { return lexicons; }
  // Records the current time (seconds since the epoch) as the last access.
  void touch();
  long last_access() const { return last_access_.load(); }

  std::map<unsigned, std::string> concept_names;              // concept id -> name
  std::map<std::string, unsigned> concept_ids;                // name -> concept id
  std::map<std::string, std::set<std::string>> concepts_by_scope;
  std::mutex mutex;
  std::atomic<long> build_time{-1};  // last-write time of the .dom file; -1 when unknown
  std::string sqlite_filename;       // path of the .dom file
  std::shared_ptr<nlohmann::json> dom_info;
  std::set<std::string> no_crlf_entries;
  LexiconMap lexicons;  // filled by load_lexicons
  std::vector<std::shared_ptr<void>> resources;
  unsigned flags = 0;  // bit 0 instances enabled, bit 1 anaphora enabled

 private:
  std::string name_;
  std::atomic<long> last_access_{-1};
};

// The domain file's lexicon rows into domain.lexicons; rows that cannot be used are logged and
// left out (see the LexiconMap form).
void load_lexicons(DomainFacade& domain, std::shared_ptr<sqlite3> db);
// The row "lexicon_info" into domain.dom_info (made when null and the row exists) under "dom", "lexicons"; throws
// jov::Exception "Invalid json lexicon info recorded" for a row that is not JSON.
void load_lexicon_info(DomainFacade& domain, std::shared_ptr<sqlite3> db);

}  // namespace norvik
}  // namespace jov
