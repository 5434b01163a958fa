// The pass that turns parsed statements into the rows of the domain database: the identifier
// tables of tokens, concepts and captures, the token encoder, the rule and pre-filter rows and
// the concept definitions of "on" statements.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "compiler/frontend/source_passes.h"
#include "compiler/frontend/syntax_tree.h"
#include "format/compiler_tables.h"
#include "format/domain_file.h"

namespace jov {
namespace tlex {
class Builder;
}
namespace compiler {

class Blackboard;
class DomainDatabase;

// The cached entries of one lexicon table, by entry text (equal texts in order of arrival),
// and the attribute pairs of the last lexicon statement that filled it.
struct EntryCache {
  std::multimap<std::string, EntryInfo> entries;
  ast::node::PairList attributes;
};

// Counts the rules made inside priority groups, for the whole process.
extern std::atomic<std::int32_t> rule_sequence_counter;

// What a rule's identifier text is made of.
struct RuleMakeID {
  std::string file_key;
  std::string group_id;
  const std::vector<std::string>& namespaces;
  std::int32_t line = 0;

  // The text up to the rule's own identity text; inside a group it takes a counter value.
  std::string prefix() const;
};

namespace collect_concept_and_captures {
struct Collector {
  std::set<std::uint32_t> captures;
  std::set<std::uint32_t> concepts;
};
std::ostream& stream_it(std::ostream& out, const std::set<std::uint32_t>& ids);
std::ostream& stream_it(std::ostream& out, const Collector& collector);
}  // namespace collect_concept_and_captures

class ResultStore : public DomainBuilderInterface {
 public:
  // Reads the previous build's tables back; a stored table of the wrong shape throws
  // std::runtime_error naming the row and the domain file.
  explicit ResultStore(Blackboard& blackboard);

  void open(const std::string& filename) override;
  void collect(const ast::node::Root& root) override;
  void close(const std::string& filename) override;
  void finalize() override;
  ~ResultStore() override;

  void add_rule(ast::node::Rule& rule);
  std::uint64_t add_token(const ast::node::RuleToken& token);
  std::uint64_t add_concept(const ast::node::RuleConcept& concept_ref);
  std::uint64_t add_capture(const ast::node::RuleCapture& capture);
  std::uint64_t add_capture(const std::string& name);
  std::uint64_t get_id(const ast::node::RuleToken& token) const;
  std::uint64_t get_id(const ast::node::RuleConcept& concept_ref) const;
  std::uint64_t get_id(const ast::node::RuleCapture& capture) const;
  void add_concept_definition(const ast::node::AnnotationDefinition& definition);
  // Checks a lexicon statement and, when its input type is rebuilt, caches its entries. The
  // statement's attribute values are unquoted in place.
  void add_lexicon(ast::node::Lexicon& lexicon);
  void add_entity_to_cache(const std::string& table, const std::string& text,
                           const ast::node::AssignCaptureGroup& target,
                           const std::string& second, std::int32_t line);
  void store_entity(const std::string& table, const std::string& text,
                    const ast::node::AssignCaptureGroup& target, const std::string& second,
                    std::int32_t line);

  // The lexicon rows "entities_<group>" and "lexicon_info" from the entity cache.
  void build_lexicons();
  bool build_lexicons_st(nlohmann::json& info);
  bool build_lexicons_mt(nlohmann::json& info);
  // Binds the calling thread's grammar context to `blackboard`, then builds one group.
  unsigned long build_lexicon(Blackboard& blackboard, const std::string& group);
  // The number of entries prepared; 0 when the group has none cached.
  unsigned long build_lexicon_no_exceptions(const std::string& group);

  void push_namespace(const std::string& name) { namespaces_.push_back(name); }
  void pop_namespace() {
    if (!namespaces_.empty()) namespaces_.pop_back();
  }
  void set_group_id();
  void clear_group_id() { group_id_.clear(); }
  // Deletes the rule and pre-filter rows of the current source: those under its key and those
  // under any other key the file map gives for its path (which leave the map).
  void drop_old_rules();

  const std::string& filename() const;
  std::int64_t timestamp() const;

  // Read access for tests and for the passes above.
  const Id2Info& token_table() const { return tokens_; }
  const Id2Info& concept_table() const { return concepts_; }
  const Id2Info& capture_table() const { return captures_; }
  const AttributeCollectionMap& concept_definitions() const { return definitions_; }
  const StringStringMap& file_map() const { return file_map_; }
  const std::vector<std::string>& namespaces() const { return namespaces_; }
  const std::string& group_id() const { return group_id_; }
  const std::string& file_key() const { return file_key_; }
  const std::set<std::string>& lexicon_update_set() const { return lexicon_update_; }
  const std::map<std::string, EntryCache>& entity_cache() const { return entity_cache_; }
  std::uint32_t lexicon_threads() const { return lexicon_threads_; }
  const std::shared_ptr<DomainDatabase>& database() const { return database_; }

 private:
  // The next identifier of `table`; fails the build before it reaches the label's kind bits.
  static std::uint64_t insert(Id2Info& table, const std::string& key, const char* name);
  // The index of a source not opened yet in this build.
  std::uint32_t source_index(const std::string& filename) const;

  Blackboard& blackboard_;
  std::shared_ptr<DomainDatabase> database_;
  std::string group_id_;
  std::shared_ptr<tlex::Builder> token_encoder_;
  std::map<std::string, EntryCache> entity_cache_;
  Id2Info tokens_;
  Id2Info concepts_;
  Id2Info rules_;
  Id2Info captures_;
  std::string file_key_;
  std::string current_source_;
  std::string debug_id_;
  std::vector<std::string> namespaces_;
  std::map<std::string, std::uint32_t> file_index_;
  StringStringMap file_map_;
  AttributeCollectionMap definitions_;
  std::set<std::string> lexicon_update_;
  std::uint32_t lexicon_threads_ = 4;
  bool encoder_holds_network_ = false;
  // Token paths added to the encoder since its last union, and those united before.
  static constexpr std::size_t kFirstPathBatch = 64;
  std::size_t pending_paths_ = 0;
  std::size_t united_paths_ = 0;
};

// The build sequence's default "Build" pass.
std::shared_ptr<DomainBuilderInterface> make_result_store(Blackboard& blackboard);

// The index of a file map key written by `open` for `path` (lower-case hexadecimal, "_", the
// path's file name); nullopt for a debug id or any other key.
std::optional<std::uint32_t> stored_key_index(const std::string& key, const std::string& path);
// The last three components of a path.
std::string get_debug_id(const std::string& path);
// The identifier arc that ends a token path.
void push_id(const std::shared_ptr<tlex::Builder>& builder, std::uint64_t id);
// Adds the path of one token to the encoder, built, as a rule of its own; the encoder's
// applyUnion(0) unites it with the paths before.
void push_token_path(const std::shared_ptr<tlex::Builder>& builder,
                     const ast::node::RuleToken& token, std::uint64_t id);
// The path of one token as a rule of its own, not united.
void push_token_rule(const std::shared_ptr<tlex::Builder>& builder,
                     const ast::node::RuleToken& token, std::uint64_t id);
void add_concept_definition_to_capture_groups(ResultStore& store,
                                              const AttributeCollectionMap& definitions);

// Markers of the token encoder paths (domain_file::marker).
inline constexpr unsigned short NVK_TOKEN_ID = domain_file::marker::kTokenId;
inline constexpr unsigned short NVK_LITERAL = domain_file::marker::kLiteral;
inline constexpr unsigned short NVK_STEM = domain_file::marker::kStem;
inline constexpr unsigned short NVK_POS = domain_file::marker::kPos;
inline constexpr unsigned short NVK_PROPERTY = domain_file::marker::kProperty;
inline constexpr unsigned short NVK_COMPONENT = domain_file::marker::kComponent;
inline constexpr unsigned short NVK_COMPONENT_HEAD = domain_file::marker::kComponentHead;
inline constexpr unsigned short NVK_SECTION_END = domain_file::marker::kSectionEnd;
inline constexpr unsigned short NVK_POS_ID = domain_file::marker::kPosId;
inline constexpr unsigned short NVK_LENGTH = domain_file::marker::kLength;

// Registers every capture, token and concept of the rule, then writes their identifiers.
void collect_ids(ResultStore& store, ast::node::Rule& rule);
void assign_ids(ResultStore& store, ast::node::Rule& rule);

namespace ast {
// Records every statement of a source in the store, rules through their preparation chain.
void apply(const node::Root& root, ResultStore& store);
}  // namespace ast

}  // namespace compiler
}  // namespace jov
