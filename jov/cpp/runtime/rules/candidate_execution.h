// The candidate executor: runs the matchers of a sentence's candidate rules, turns matches into
// capture items, drops the overlaps the rule language forbids and inserts the rest as nested
// concepts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/start_tokens.h"

namespace jov {
namespace norvik {

class Annotation;
class AnnotationCollection;
class Blackboard;
class Concept;
class IAddConcept;
class RuleDomainInterface;

namespace matcher {
class MatcherInterface;
}  // namespace matcher

namespace profiler {
class ProfilerInterface;
}  // namespace profiler

namespace optimisation {

// One capture of one match, covering [begin, end).
struct Item {
  std::uint32_t id;  // low 24 bits of the capture-begin label
  const Annotation* begin;
  const Annotation* end;
  std::string attributes;  // may be empty
  bool shortest;           // attributes hold match="shortest"
};

using Items = std::vector<Item>;
using Results = std::vector<Items>;

}  // namespace optimisation

// Counts the rule-trigger lines written by all threads; only grows.
extern std::atomic<int> global_debug_rule_counter;

// What one executor works with and the steps of a dispatch. Not thread-safe: one per analysing
// thread and matching call; the domain is shared read-only.
class ExecuteCandidatesBase {
 public:
  // What cmp_annotations decided about the pair.
  enum class Verdict {
    kNextB,      // go on with the b it set
    kRemovedA,   // A was removed: the next A stands at A's index
    kEndA,       // A's comparisons end: the next A is at A's index + 1
  };

  void dispatch_match_type(const RuleCandidateCollection& candidates,
                           const AnnotationCollection& sentence);
  void dispatch_match_type(const PriorityGroupRuleCandidateCollection& candidates,
                           const AnnotationCollection& sentence);
  // Every candidate over the whole sentence.
  void dispatch_plain(const std::list<RuleInterface*>& candidates,
                      const AnnotationCollection& sentence);
  // Position by position; the first rule of the group with matches at a position wins.
  void dispatch_priority_group(const std::list<RuleInterface*>& candidates,
                               const AnnotationCollection& sentence);

  // Appends the items of the matcher's match `index` when it yields any.
  // std::out_of_range from the matcher's string table passes through.
  void collect_convert_results(optimisation::Results& results,
                               matcher::MatcherInterface& matcher, std::size_t index);
  // Removes, in place, the matches that overlap another of the same start.
  void optimized_results(optimisation::Results& results);
  // Decides between matches a and b (same start, same number of items); may erase one of them
  // and set `b_index` to the next b to compare.
  Verdict cmp_annotations(optimisation::Results& results, const optimisation::Items& a,
                          std::size_t a_index, const optimisation::Items& b,
                          std::size_t& b_index);
  // Inserts the captures of every match through the adder, each under its enclosing capture.
  void insert_optimized_results(optimisation::Results& results, RuleInterface* rule);
  // The rule-trigger line, when rule_trigger is set.
  void debug_info(RuleInterface* rule, const AnnotationCollection& sentence);

  Blackboard* blackboard = nullptr;
  std::shared_ptr<const RuleDomainInterface> domain;
  IAddConcept* adder = nullptr;
  bool rule_trigger = false;
  bool rule_info = false;
  profiler::ProfilerInterface* profiler = nullptr;  // null when profiling is off
  std::vector<Concept*> parents;                    // concepts inserted for the current match
  matcher::StartTokens start_tokens;  // the tokens of the sentence a plain dispatch runs on

 private:
  // The match list of a matcher's matches, reduced.
  optimisation::Results reduced_results(matcher::MatcherInterface& matcher);
  // Empties a match list that has been inserted and keeps it, and its lists, for the next
  // rule's matches: most candidates match, and fresh lists would cost allocations each.
  void recycle(optimisation::Results& results);
  // The concept name of a capture id (the empty name when the domain has none), kept by id
  // for the next matches: most of a document's matches capture a few ids.
  const std::string* name_of(const std::map<unsigned, std::string>& names, std::uint32_t id);
  // A matcher for `rule`: `slot`'s when it is not in use and can serve the rule, else the
  // rule's new one, which `slot` then keeps (unless it is null). Null when the rule has none.
  std::shared_ptr<matcher::MatcherInterface> reused_matcher(
      std::shared_ptr<matcher::MatcherInterface>& slot, RuleInterface* rule);

  // Matchers kept from rule to rule, so that a candidate costs no matcher of its own: one
  // for plain dispatches, one per place of a priority group.
  std::shared_ptr<matcher::MatcherInterface> plain_matcher_;
  std::vector<std::shared_ptr<matcher::MatcherInterface>> group_matchers_;
  // What recycle kept; taken from the back, so a nested dispatch takes its own.
  std::vector<optimisation::Results> spare_results_;
  std::vector<optimisation::Items> spare_items_;
  // name_of's answers, by id, for the names map at names_of_ of names_domain_ (null: not
  // looked up yet).
  std::shared_ptr<const RuleDomainInterface> names_domain_;
  const std::map<unsigned, std::string>* names_of_ = nullptr;
  std::vector<const std::string*> names_by_id_;
};

// The executor the matching driver calls per pass.
class ExecuteCandidates : public IExecuteCandidates {
 public:
  explicit ExecuteCandidates(ExecuteCandidatesBase state) : base(std::move(state)) {}
  // Kind 0 plain dispatch, kind 1 priority-group dispatch, any other kind nothing.
  void operator()(RuleCandidateCollectionBase& candidates,
                  const AnnotationCollection& annotations) override;

  ExecuteCandidatesBase base;
};

}  // namespace norvik
}  // namespace jov
