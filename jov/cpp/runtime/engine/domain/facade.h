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

#include "runtime/document/concept_insertion.h"
#include "runtime/document/domain_interface.h"
#include "runtime/document/output_filter.h"
#include "runtime/language/core/lexicon_facade.h"
#include "runtime/language/core/lexicon_map.h"
#include "runtime/rules/rule_domain.h"

struct sqlite3;

namespace jov {
namespace norvik {

namespace idstrm {
class EncoderTables;
}  // namespace idstrm

// Created and shared by the engine; read-only after loading except for the access time, so
// documents on several threads read it without a lock.
class DomainFacade : public DomainInterface, public RuleDomainInterface {
 public:
  // Empty tables, both times -1, flags 0.
  explicit DomainFacade(const std::string& name);

  const std::string& name() const override { return name_; }
  const std::string& get_sqlite_filename() const override { return sqlite_filename; }
  const std::map<std::string, unsigned>& get_concept_ids() const override { return concept_ids; }
  const std::set<std::string>& get_no_crlf_entries() const override { return no_crlf_entries; }
  const LexiconMap& get_lexicons() const override { return lexicons; }
  const RuleCollections& get_rule_collections() const override { return rule_collections; }
  const std::map<unsigned, std::string>& get_concept_names() const override {
    return concept_names;
  }
  const std::map<std::string, std::set<std::string>>& get_concepts_by_scope() const override {
    return concepts_by_scope;
  }
  const fst::StdFst* get_encoder_network() const override;
  std::shared_ptr<const idstrm::EncoderTables> get_encoder_tables() const override {
    return token_encoder_tables;
  }
  unsigned get_flags() const override { return flags; }
  // Records the current time (seconds since the epoch) as the last access.
  void touch();
  void touch(long seconds) { last_access_.store(seconds); }
  long last_access() const { return last_access_.load(); }
  // Stores the last-write time of the .dom file in build_time; -1 when nothing is there.
  void update_build_time();

  std::map<unsigned, std::string> concept_names;              // concept id -> name
  std::map<std::string, unsigned> concept_ids;                // name -> concept id
  ConceptDefinitions concept_definitions;
  std::map<std::string, std::set<std::string>> concepts_by_scope;
  std::unique_ptr<EncoderFacade> token_encoder;
  // The encoder walk's tables of token_encoder's network, made with it at load (null when
  // there is no network): every document's encoding reads them.
  std::shared_ptr<const idstrm::EncoderTables> token_encoder_tables;
  RuleCollections rule_collections;  // in load order, with the name of the pass that made each
  std::mutex mutex;
  std::atomic<long> build_time{-1};  // last-write time of the .dom file; -1 when unknown
  std::string sqlite_filename;       // path of the .dom file
  std::shared_ptr<nlohmann::json> dom_info;
  std::shared_ptr<OutputFilter> output_filter;  // may be empty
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
