// A loaded domain held in public fields, for the rule layer's tests: seen as the document and
// the rule layer see the engine's domain facade, with its fields named as the facade names them.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "runtime/document/domain_interface.h"
#include "runtime/language/core/lexicon_map.h"
#include "runtime/rules/rule_domain.h"

namespace jov {
namespace norvik {
namespace testing {

class TestDomain : public DomainInterface, public RuleDomainInterface {
 public:
  explicit TestDomain(std::string name = "test") : name_(std::move(name)) {}

  const std::string& name() const override { return name_; }
  const std::string& get_sqlite_filename() const override { return sqlite_filename; }
  const std::set<std::string>& get_no_crlf_entries() const override { return no_crlf_entries; }
  const LexiconMap& get_lexicons() const override { return lexicons; }
  const RuleCollections& get_rule_collections() const override { return rule_collections; }
  const std::map<std::string, unsigned>& get_concept_ids() const override { return concept_ids; }
  const std::map<unsigned, std::string>& get_concept_names() const override {
    return concept_names;
  }
  const std::map<std::string, std::set<std::string>>& get_concepts_by_scope() const override {
    return concepts_by_scope;
  }
  const fst::StdFst* get_encoder_network() const override { return nullptr; }
  std::shared_ptr<const idstrm::EncoderTables> get_encoder_tables() const override {
    return nullptr;
  }
  unsigned get_flags() const override { return flags; }

  RuleCollections rule_collections;
  std::map<std::string, unsigned> concept_ids;
  std::map<unsigned, std::string> concept_names;
  std::map<std::string, std::set<std::string>> concepts_by_scope;
  unsigned flags = 0;
  std::string sqlite_filename;
  std::set<std::string> no_crlf_entries;
  LexiconMap lexicons;

 private:
  std::string name_;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
