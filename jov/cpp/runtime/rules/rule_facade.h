// Rule facades: one compiled rule of a domain with its attributes, its preselection over the
// sentence's encoded ids (a walk of the rule's bitset transducer) and its matcher; the rule
// collections of a namespace run with their cluster ids.
#pragma once

#include <algorithm>
#include <cstddef>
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

class Annotation;
class Sentence;

namespace matcher {
// The matcher interface of the rule matchers; declared here, defined with the matchers.
class MatcherInterface;
}  // namespace matcher

using RulePairs = std::vector<std::pair<std::string, std::string>>;

struct BitsetArcs;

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
  // The bitset transducer's arcs that is_candidate walks; null when the rule has none (it is
  // then asked on every sentence).
  virtual const BitsetArcs* bitset_walk() const = 0;
  // A hint: asks the memory for what a match of the rule reads first beyond the rule object
  // itself (which prefetch_rule_object asks for), so that a run over many rules, whose
  // objects lie apart, does not wait for each in turn. Changes nothing.
  virtual void prefetch() const {}
};

class IdSet;

// A bitset transducer's arcs laid out flat for the preselection walk: state s has the arcs
// first[s] .. first[s + 1] - 1, in arc order. Made once with the facade, from the transducer's
// arc index (its states numbered in record order).
struct BitsetArc {
  std::uint32_t label;
  int next;
};
struct BitsetArcs {
  explicit BitsetArcs(const tlex::TLex& network);
  // Whether some path from the start state to a final state uses only labels in `ids`; `cut`
  // tells a walk ended by the driver's round limit (the answer is then false).
  bool accepts(const IdSet& ids, bool& cut) const;

  int start = -1;
  std::vector<std::uint32_t> first;
  std::vector<BitsetArc> arcs;
  std::vector<bool> final;
  // Set when the states from the start up to the first final one form a single path (one
  // arc each, none entered twice), as a rule of plain words gives: the walk then accepts
  // exactly when the ids hold every label of `path`, which is tested without walking.
  bool single_path = false;
  std::vector<std::uint32_t> path;
};

// The common part of both facades.
class RuleBaseFacade : public RuleInterface {
 public:
  // Reads the bitset row of `uri` ("bitset_" + uri, straight into its walk's arcs); the row
  // readers' errors pass through, std::invalid_argument for a row that cannot be read.
  RuleBaseFacade(unsigned long type, const std::shared_ptr<sqlite3>& db, const std::string& uri,
                 const RulePairs& attributes);

  const std::string& id() const override { return uri; }
  const std::string& attribute(const std::string& key) const override;
  bool is_candidate(const Sentence* sentence) const override;
  const BitsetArcs* bitset_walk() const override { return &bitset_arcs; }

  unsigned long rule_type;  // 1 transducer facade, 2 forward facade
  std::string uri;
  RulePairs attributes;
  // The attribute text; the network is never kept (null).
  std::pair<std::string, std::shared_ptr<fst::StdVectorFst>> bitset;
  // What is_candidate walks: the bitset transducer itself is not kept.
  BitsetArcs bitset_arcs;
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
  // Inline: asked for every id of every token a walk may start at.
  bool contains_top_level_id(const unsigned& id) const {
    return top_level_ids && std::find(top_level_ids->begin(), top_level_ids->end(), id) !=
                                top_level_ids->end();
  }

  std::shared_ptr<jov::tlex::TLex> rule_tlex;
  const jov::tlex::ArcIndex* rule_index;  // rule_tlex's, what the matcher walks
  std::optional<std::vector<unsigned>> top_level_ids;  // the ids a match can start with
  // The top-level ids sorted, each once, when none of them can be met by a concept: the
  // matcher then starts only at the tokens carrying one of them. Empty otherwise.
  std::vector<std::uint32_t> start_keys;
  // Read from the transducer: the ids of the token arcs a walk from the start state takes
  // first, sorted, when only capture-begin arcs lead to them and no other kind of arc leaves
  // those states; unset otherwise.
  std::optional<std::vector<std::uint32_t>> first_token_ids;
  // False when a walk at `at` that needs its first token there cannot leave the start (it is
  // no token, or carries none of first_token_ids).
  bool may_start_at(const Annotation* at) const;
  // Set when the transducer is one path of a capture begin, token, any-token and property
  // arcs, then a capture end into a final state, as a rule of plain words gives: its labels
  // in path order, which the matcher then tests one after the other instead of walking.
  // Empty otherwise.
  std::vector<std::uint32_t> chain;
  // Set when the chain's first token label is its only start key: a token listed under that
  // key is then tested by the chain's first step alone.
  bool chain_starts_at_key = false;

  // The chain, the start keys and the network's head.
  void prefetch() const override {
    __builtin_prefetch(chain.data());
    __builtin_prefetch(start_keys.data());
    __builtin_prefetch(rule_index);
  }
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

  // What the matcher reads of the rule's transducer, which is let go of once collected.
  jov::tlex::SymbolTable input_labels;
  std::vector<bool> final_states;  // one per state
  ForwardData forward_data;
  std::uint32_t top_level_label = 0;
  // {top_level_label} when only a token can meet it: the matcher then starts only at the
  // tokens carrying it. Empty otherwise.
  std::vector<std::uint32_t> start_keys;
  // The id the first token record after the leading capture-begin records tests, when the
  // chain has such a record; unset otherwise.
  std::optional<std::uint32_t> first_token_id;
  // As the transducer facade's: false when an attempt that needs its first token at `at`
  // cannot get past the first token record.
  bool may_start_at(const Annotation* at) const;

  // The chain's records and the start keys.
  void prefetch() const override {
    __builtin_prefetch(forward_data.matched.data());
    __builtin_prefetch(forward_data.all.data());
    __builtin_prefetch(start_keys.data());
  }
};

}  // namespace forward
}  // namespace matcher

// Asks the memory for the fields of a rule object (of the facades' size); a hint.
inline void prefetch_rule_object(const RuleInterface* rule) {
  constexpr std::size_t kLine = 64;
  constexpr std::size_t kSize =
      std::max(sizeof(matcher::tlex::RuleFacade), sizeof(matcher::forward::RuleFacade));
  const char* at = reinterpret_cast<const char*>(rule);
  for (std::size_t offset = 0; offset < kSize; offset += kLine) __builtin_prefetch(at + offset);
}

// A transducer facade, or a forward facade for "rt" 2 unless optimization_level is 0.
std::shared_ptr<RuleInterface> make_rule(const std::shared_ptr<sqlite3>& db,
                                         const std::string& uri,
                                         const std::string& attribute_text);
// The row "bitset_" + uri without its first five characters (std::out_of_range for a shorter
// uri): its attribute text and transducer, read to be laid out once and let go of
// (domain_file::Reader::network_to_convert).
std::pair<std::string, std::shared_ptr<fst::StdVectorFst>> get_fsm_bitset(
    const std::shared_ptr<sqlite3>& db, const std::string& uri);

// NORVIK_OPTIMIZATION_LEVEL, read once at start-up (default 1; 0 disables the forward facade).
extern const int optimization_level;

extern const std::unordered_map<std::string, unsigned> cluster_name_2_id;
// The table's id of a namespace name; 255 for a name not in it.
unsigned get_cluster_id(const std::string& name);

enum RuleCollectionBaseId : unsigned { kPlainCollection = 0, kPriorityGroupCollection = 1 };

// A collection's rules by labels a sentence must hold for the rule to be a candidate: one
// label that every accepting path of the rule's bitset transducer takes, or, when the paths
// share none, each label leaving its start state. Rules whose start state is final, and rules
// without a bitset transducer, are asked on every sentence; rules without a start state accept
// none and are left out. A rule filed under a required label that requires another one too is
// only gathered while the sentence holds both: most rules of many words are filed under a
// label the sentence has and lack another. Positions are those of the collection's rule list,
// ascending in every list.
struct RuleStartIndex {
  // No second label. A bitset's arcs have kinds, so none is 0; one that were would only be
  // gathered more often, never less.
  static constexpr std::uint32_t kNoLabel = 0;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_label;
  // The rules by the second label they require, with per rule the label it is filed under and
  // that second one (kNoLabel for a rule without a second): a sentence that gains a second
  // label gathers the rules whose first label it holds.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_second;
  std::vector<std::uint32_t> first_label;
  std::vector<std::uint32_t> second_label;
  // Per rule (empty when none is): set when the preselection accepts exactly the sentences
  // holding its first and second labels (a bitset of one path over those labels alone), so
  // that a rule the index gathered needs no walk.
  std::vector<bool> gathered_accepts;
  std::vector<std::uint32_t> always;
  std::size_t rule_count = 0;  // the size of the rule list it was made for
  // Per rule the labels of its bitset, sorted: rule n's are labels[label_first[n]] up to
  // labels[label_first[n + 1]]; none known for a rule without a bitset.
  std::vector<std::uint32_t> label_first;
  std::vector<std::uint32_t> labels;
  std::vector<bool> labels_known;

  // Whether the preselection of rule `position` can answer otherwise once a sentence's ids
  // grew by `added` (ascending): some label of its bitset is among them, or its labels are
  // unknown. Asked again on unchanged labels, a rule gives the answer it gave.
  bool may_change(std::uint32_t position, const std::vector<std::uint32_t>& added) const;

  bool accepts_gathered(std::uint32_t position) const {
    return position < gathered_accepts.size() && gathered_accepts[position];
  }

  // by_label as gather reads it, for every id of every sentence: the rules filed under each
  // label, with their second labels, in one array, and the labels in an open-addressed table
  // (a power of two long, at most half full; a slot of count 0 is free). Made with the rest.
  struct Filed {
    std::uint32_t position;
    std::uint32_t second;
  };
  struct LabelSlot {
    std::uint32_t label = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  std::vector<Filed> filed;
  std::vector<LabelSlot> label_slots;
  // The slot of `label`; null when no rule is filed under it.
  const LabelSlot* filed_under(std::uint32_t label) const {
    if (label_slots.empty()) return nullptr;
    const std::size_t mask = label_slots.size() - 1;
    for (std::size_t at = slot_of(label) & mask;; at = (at + 1) & mask) {
      const LabelSlot& slot = label_slots[at];
      if (slot.count == 0) return nullptr;
      if (slot.label == label) return &slot;
    }
  }
  static std::size_t slot_of(std::uint32_t label) {
    const std::uint32_t mixed = label * 0x9E3779B1u;
    return mixed ^ (mixed >> 15);
  }
  // Lays by_label and second_label out in filed and label_slots.
  void lay_out();

  // Whether rule `position` gathered from by_label may be a candidate for `ids` (ascending):
  // its second label, if it has one, is among them.
  template <class Ids>
  bool holds_second(std::uint32_t position, const Ids& ids) const {
    const std::uint32_t second =
        position < second_label.size() ? second_label[position] : kNoLabel;
    return second == kNoLabel || std::binary_search(ids.begin(), ids.end(), second);
  }

  // The positions a sentence with `ids` (ascending) can accept, in load order, without
  // `taken` (ascending), appended to `out` (emptied first).
  template <class Ids>
  void gather(const Ids& ids, const std::vector<std::uint32_t>& taken,
              std::vector<std::uint32_t>& out) const;
};

RuleStartIndex make_rule_start_index(const std::vector<std::shared_ptr<RuleInterface>>& rules);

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
  // Made by index_rules once the rule list is complete (the domain load does); shared by
  // copies, read-only afterwards.
  std::shared_ptr<const RuleStartIndex> start_index;

  void index_rules();
  // start_index when it was made for the present rule list, else null.
  const RuleStartIndex* current_index() const;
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

template <class Ids>
void RuleStartIndex::gather(const Ids& ids, const std::vector<std::uint32_t>& taken,
                            std::vector<std::uint32_t>& out) const {
  out.assign(always.begin(), always.end());
  if (!label_slots.empty()) {
    for (const std::uint32_t id : ids) {
      const LabelSlot* slot = filed_under(id);
      if (slot == nullptr) continue;
      const Filed* rule = filed.data() + slot->first;
      for (const Filed* last = rule + slot->count; rule != last; ++rule) {
        if (rule->second == kNoLabel ||
            std::binary_search(ids.begin(), ids.end(), rule->second)) {
          out.push_back(rule->position);
        }
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (taken.empty()) return;
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](std::uint32_t position) {
                             return std::binary_search(taken.begin(), taken.end(), position);
                           }),
            out.end());
}

}  // namespace norvik
}  // namespace jov
