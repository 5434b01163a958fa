// Pools of candidate rules per sentence and collection, the executor interface, the predicates
// on rule-transducer labels and the match-count limits.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "format/domain_file.h"
#include "runtime/rules/rule_facade.h"

namespace jov {
namespace norvik {

class AnnotationCollection;

// The rules of a pool in order; the rule collection owns them. Thread-compatible.
class RuleCandidateCollectionBase {
 public:
  explicit RuleCandidateCollectionBase(RuleCollectionBaseId pool_kind = kPlainCollection)
      : kind(pool_kind) {}
  virtual ~RuleCandidateCollectionBase() = default;
  RuleCandidateCollectionBase(const RuleCandidateCollectionBase&) = default;
  RuleCandidateCollectionBase& operator=(const RuleCandidateCollectionBase&) = default;
  RuleCandidateCollectionBase(RuleCandidateCollectionBase&&) = default;
  RuleCandidateCollectionBase& operator=(RuleCandidateCollectionBase&&) = default;

  // The base pool offers nothing: an empty plain collection.
  virtual RuleCandidateCollectionBase get_candidates(const Sentence* sentence);
  // For each rule of `other` in order, removes the first rule of this pool with its id.
  void remove(std::shared_ptr<RuleCandidateCollectionBase> other);

  // Makes the pool find its rules through a collection's start index: `candidates` then holds
  // the rules of `rules` that the sentence's ids can start and that have not run yet, and each
  // pass gathers them afresh, so that only rules a sentence's labels point at are ever touched.
  // Both must outlive the pool.
  void use_index(const std::vector<std::shared_ptr<RuleInterface>>& rules,
                 const RuleStartIndex& index, const Sentence* sentence);

  // Takes back the list nodes of a pool that `get_candidates` returned and that has run, so
  // that later gatherings reuse them instead of allocating; `used` is left empty.
  void recycle(RuleCandidateCollectionBase& used);

  std::list<RuleInterface*> candidates;
  RuleCollectionBaseId kind;

 protected:
  // Moves `rule` to the end of `candidates` in a spare node when there is one.
  void append(RuleInterface* rule);

  bool indexed() const { return index_ != nullptr; }
  // Gathers the rules the sentence's ids can start that have not been taken, into
  // `candidates` (in load order) and `gathered_` (their positions).
  void gather(const Sentence* sentence);
  // As gather, after the sentence's ids grew by added_ids_ alone since the last gathering:
  // only the rules those ids point at are looked up.
  void gather_added(const Sentence* sentence);
  void insert_before(std::list<RuleInterface*>::iterator at, RuleInterface* rule);

  const std::vector<std::shared_ptr<RuleInterface>>* rules_ = nullptr;
  const RuleStartIndex* index_ = nullptr;
  std::vector<std::uint32_t> gathered_;
  std::vector<std::uint32_t> taken_;  // positions that ran on this sentence, ascending
  // Positions the preselection refused on this sentence (ascending), with the ids it was last
  // asked on and those the sentence gained since: a refused rule none of whose labels came
  // with them would be refused again.
  std::vector<std::uint32_t> refused_;
  std::vector<std::uint32_t> asked_ids_;
  std::vector<std::uint32_t> added_ids_;
  std::vector<std::uint32_t> added_positions_;  // gather_added's scratch
  std::vector<std::uint32_t> merged_;
  // What the last gathering saw; fresh_ while no pass has used it yet.
  std::list<RuleInterface*> spare_;  // nodes to reuse
  const Sentence* gathered_for_ = nullptr;
  std::size_t gathered_ids_ = 0;
  bool fresh_ = false;
};

// A plain pool: accepted rules move out, the others wait for the next pass.
class RuleCandidateCollection : public RuleCandidateCollectionBase {
 public:
  RuleCandidateCollection() : RuleCandidateCollectionBase(kPlainCollection) {}
  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
};

// A priority-group pool: one pass per sentence; the pool is emptied.
class PriorityGroupRuleCandidateCollection : public RuleCandidateCollectionBase {
 public:
  PriorityGroupRuleCandidateCollection()
      : RuleCandidateCollectionBase(kPriorityGroupCollection) {}
  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
};

// An empty base collection of kind 1 for kind 1, else of kind 0.
RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& like);
// A new empty pool of the same kind; empty for a kind that is neither 0 nor 1.
std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& like);

// Runs the candidates of one pass over a sentence's annotations.
class IExecuteCandidates {
 public:
  virtual void operator()(RuleCandidateCollectionBase& candidates,
                          const AnnotationCollection& annotations) = 0;
  virtual ~IExecuteCandidates() = default;
};

namespace matcher {

constexpr std::uint32_t invalid_id = 0xFFFFFFFFu;

// Bit tests, not kind comparisons; all false for invalid_id. Inline: the matchers ask them
// for every item of every match.
inline bool is_concept_begin(const std::uint32_t& label) {
  return label != invalid_id &&
         domain_file::label::has_bits(label, domain_file::label::kConceptBegin);
}
inline bool is_capture_group(const std::uint32_t& label) {
  return label != invalid_id &&
         (domain_file::label::has_bits(label, domain_file::label::kCaptureBegin) ||
          domain_file::label::kind_of(label) == domain_file::label::kPlain);
}
inline bool is_capture_group_begin(const std::uint32_t& label) {
  return domain_file::label::kind_of(label) == domain_file::label::kCaptureBegin;
}
inline bool is_capture_group_end(const std::uint32_t& label) {
  return domain_file::label::kind_of(label) == domain_file::label::kCaptureEnd;
}
inline bool is_submatcher(const std::uint32_t& label) {
  return label != invalid_id &&
         domain_file::label::has_bits(label, domain_file::label::kSubmatch);
}

// NORVIK_MAX_RESULTS (default 100) and NORVIK_DEBUG_MAX_RESULTS (default 0), read at each call.
int get_norvik_max_results();
bool debug_norvik_max_results();

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
