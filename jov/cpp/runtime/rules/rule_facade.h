// Rule facades: one compiled rule of a domain with its attributes, its preselection over the
// sentence's encoded ids (a walk of the rule's bitset transducer) and its matcher; the rule
// collections of a namespace run with their cluster ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core-tlex/tlex.h"

struct sqlite3;

namespace jov {
namespace norvik {

class Sentence;

namespace matcher {
// The matcher interface of the rule matchers; declared here, defined with the matchers.
class MatcherInterface;
}  // namespace matcher

using RulePairs = std::vector<std::pair<std::string, std::string>>;

// One rule. Immutable after construction: shared by any number of analysis threads.
class RuleInterface {
 public:
  virtual const std::string& id() const = 0;
  // The value of the first attribute with `key`; "" when none has it.
  virtual const std::string& attribute(const std::string& key) const = 0;
  // Whether some accepting path of the bitset transducer uses only ids the sentence holds.
  virtual bool is_candidate(const Sentence* sentence) const = 0;
  // A new matcher for the rule, which reads the facade: the facade must outlive it.
  virtual std::shared_ptr<matcher::MatcherInterface> get_matcher() = 0;
  virtual ~RuleInterface() = default;
  virtual std::shared_ptr<tlex::TLex> bitset_fsm() const = 0;
};

// The common part of both facades.
class RuleBaseFacade : public RuleInterface {
 public:
  // Reads the bitset row of `uri` (get_fsm_bitset); the row readers' errors pass through.
  RuleBaseFacade(unsigned long type, const std::shared_ptr<sqlite3>& db, const std::string& uri,
                 const RulePairs& attributes);

  const std::string& id() const override { return uri; }
  const std::string& attribute(const std::string& key) const override;
  bool is_candidate(const Sentence* sentence) const override;
  std::shared_ptr<tlex::TLex> bitset_fsm() const override { return bitset_tlex; }

  unsigned long rule_type;  // 1 transducer facade, 2 forward facade
  std::string uri;
  RulePairs attributes;
  std::pair<std::string, std::shared_ptr<fst::StdVectorFst>> bitset;  // attribute text, network
  std::shared_ptr<tlex::TLex> bitset_tlex;
};

namespace matcher {
namespace tlex {

// The facade of a rule matched by walking its transducer.
class RuleFacade : public RuleBaseFacade {
 public:
  RuleFacade(const std::shared_ptr<sqlite3>& db, const std::string& uri,
             const RulePairs& attributes);

  std::shared_ptr<MatcherInterface> get_matcher() override;
  bool has_top_level_id() const { return top_level_ids.has_value(); }
  bool contains_top_level_id(const unsigned& id) const;

  std::shared_ptr<jov::tlex::TLex> rule_tlex;
  std::optional<std::vector<unsigned>> top_level_ids;  // the ids a match can start with
};

// The top-level ids a bitset attribute text names ({"tlb": [...]}); none for text that is not
// JSON, an empty or any-token list, or values that are not numbers.
std::optional<std::vector<unsigned>> read_top_level_ids(const std::string& attribute_text);

}  // namespace tlex

namespace forward {

// One arc of a chain rule: for a label from 0x1000000 up its kind (top byte in place) and its
// identifier (low 24 bits); for a string-table label the whole label as kind and identifier 0.
struct State {
  std::uint32_t kind;
  std::uint32_t identifier;
  int ilabel;
  int olabel;
  float weight;
  int nextstate;
};

// The arcs of a rule in traversal order (start state first, then by state id): `matched`
// without attribute and capture arcs, `all` with every arc.
struct ForwardData {
  std::vector<State> matched;
  std::vector<State> all;
};

ForwardData collect_states(const std::shared_ptr<fst::StdVectorFst>& network);

// The facade of a rule compiled as one chain ("rt" 2).
class RuleFacade : public RuleBaseFacade {
 public:
  RuleFacade(const std::shared_ptr<sqlite3>& db, const std::string& uri,
             const RulePairs& attributes);

  std::shared_ptr<MatcherInterface> get_matcher() override;
  bool has_top_level_id() const;
  // For the any-token label every id without the concept mark 0x20000000, else that label.
  bool contains_top_level_id(const unsigned& id) const;

  std::shared_ptr<jov::tlex::TLex> rule_tlex;
  ForwardData forward_data;
  std::uint32_t top_level_label = 0;
};

}  // namespace forward
}  // namespace matcher

// A transducer facade, or a forward facade for "rt" 2 unless optimization_level is 0.
std::shared_ptr<RuleInterface> make_rule(const std::shared_ptr<sqlite3>& db,
                                         const std::string& uri,
                                         const std::string& attribute_text);
// The row "bitset_" + uri without its first five characters (std::out_of_range for a shorter
// uri): its attribute text and transducer.
std::pair<std::string, std::shared_ptr<fst::StdVectorFst>> get_fsm_bitset(
    const std::shared_ptr<sqlite3>& db, const std::string& uri);

// NORVIK_OPTIMIZATION_LEVEL, read once at start-up (default 1; 0 disables the forward facade).
extern const int optimization_level;

extern const std::unordered_map<std::string, unsigned> cluster_name_2_id;
// The table's id of a namespace name; 255 for a name not in it.
unsigned get_cluster_id(const std::string& name);

enum RuleCollectionBaseId : unsigned { kPlainCollection = 0, kPriorityGroupCollection = 1 };

// The rules of one namespace run, in load order.
class RuleCollectionBase {
 public:
  RuleCollectionBase(const std::string& collection_name, const std::string& collection_group,
                     RuleCollectionBaseId collection_kind);

  std::vector<std::shared_ptr<RuleInterface>> rules;
  std::uint32_t cluster_id;
  std::string name;
  std::string group;
  RuleCollectionBaseId kind;
  bool last_of_namespace = false;
};

class RuleCollection : public RuleCollectionBase {
 public:
  RuleCollection(const std::string& name, const std::string& group)
      : RuleCollectionBase(name, group, kPlainCollection) {}
};

class PriorityGroupRuleCollection : public RuleCollectionBase {
 public:
  PriorityGroupRuleCollection(const std::string& name, const std::string& group)
      : RuleCollectionBase(name, group, kPriorityGroupCollection) {}
};

}  // namespace norvik
}  // namespace jov
