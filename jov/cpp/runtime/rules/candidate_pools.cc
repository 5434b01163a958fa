// Candidate pools and the label predicates.
#include "runtime/rules/candidate_pools.h"

#include <algorithm>
#include <iterator>

#include "format/domain_file.h"
#include "runtime/document/annotation.h"
#include "util/environment.h"

namespace jov {
namespace norvik {

// Keeps, per sentence, the list of rules still to be tried and hands out those that accept the
// sentence, pass after pass. An indexed pool starts with use_index, which gathers rules through
// the start index; get_candidates then moves accepted rules into the returned pool, and recycle
// takes their list nodes back for later gatherings. The passes share taken_, refused_ and
// asked_ids_, kept in ascending order so that they can be walked beside gathered_ or searched by
// halving. When a pass begins its walk, gathered_[n] is the position of the n-th entry of
// candidates.
RuleCandidateCollectionBase RuleCandidateCollectionBase::get_candidates(const Sentence*) {
  return RuleCandidateCollectionBase(kPlainCollection);
}

// Matches by id, not by pointer, and one entry of `other` removes one rule: ids 4, 4, 7 less a
// single 4 leave 4, 7. A null `other` changes nothing.
void RuleCandidateCollectionBase::remove(std::shared_ptr<RuleCandidateCollectionBase> other) {
  if (!other) return;
  for (RuleInterface* rule : other->candidates) {
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
      if ((*it)->id() == rule->id()) {
        candidates.erase(it);
        break;
      }
    }
  }
}

void RuleCandidateCollectionBase::use_index(
    const std::vector<std::shared_ptr<RuleInterface>>& rules, const RuleStartIndex& index,
    const Sentence* sentence) {
  rules_ = &rules;
  index_ = &index;
  // Positions left from an earlier sentence would keep their rules out of this one.
  taken_.clear();
  refused_.clear();
  asked_ids_.clear();
  added_ids_.clear();
  gather(sentence);
  fresh_ = true;
}

void RuleCandidateCollectionBase::gather(const Sentence* sentence) {
  index_->gather(sentence->encoded_bits, taken_, gathered_);
  gathered_for_ = sentence;
  gathered_ids_ = sentence->encoded_bits.size();
  // The old nodes must move to spare_ before the loop, so that append can fill them again.
  spare_.splice(spare_.end(), candidates);
  for (const std::uint32_t position : gathered_) append((*rules_)[position].get());
}

void RuleCandidateCollectionBase::gather_added(const Sentence* sentence) {
  // The rules the added ids point at, ascending, each once.
  added_positions_.clear();
  const IdSet& ids = sentence->encoded_bits;
  for (const std::uint32_t id : added_ids_) {
    const auto found = index_->by_label.find(id);
    if (found != index_->by_label.end()) {
      for (const std::uint32_t position : found->second) {
        // A new first label is not enough: a rule that needs a second label starts once the
        // sentence holds both.
        if (index_->holds_second(position, ids)) added_positions_.push_back(position);
      }
    }
    // Rules whose second label came: those whose first one the sentence holds.
    const auto second = index_->by_second.find(id);
    if (second == index_->by_second.end()) continue;
    for (const std::uint32_t position : second->second) {
      if (ids.count(index_->first_label[position]) != 0) added_positions_.push_back(position);
    }
  }
  // A rule reached through several new ids, or through both its labels, was pushed more than once;
  // unique drops neighbours alone, hence the sort.
  std::sort(added_positions_.begin(), added_positions_.end());
  added_positions_.erase(std::unique(added_positions_.begin(), added_positions_.end()),
                         added_positions_.end());
  // `candidates` holds the gathered rules not taken, in order: the new ones go in between.
  merged_.clear();
  // Example: gathered_ 2, 5, 9 with 5 taken leaves candidates 2, 9. Added positions 4 and 9 then
  // give 2, 4, 9 in both lists: 4 goes in before 9, and the second 9 is skipped.
  auto it = candidates.begin();
  auto added = added_positions_.begin();
  auto taken = taken_.begin();  // both ascending: one pass over each
  for (const std::uint32_t position : gathered_) {
    while (taken != taken_.end() && *taken < position) ++taken;
    // A taken position has no node in candidates, so `it` stays where it is and the position drops
    // out of merged_.
    if (taken != taken_.end() && *taken == position) continue;
    for (; added != added_positions_.end() && *added <= position; ++added) {
      // The search covers all of taken_ because the `taken` cursor may already have passed this
      // smaller position.
      if (*added == position || std::binary_search(taken_.begin(), taken_.end(), *added)) continue;
      insert_before(it, (*rules_)[*added].get());
      merged_.push_back(*added);
    }
    merged_.push_back(position);
    ++it;
  }
  // What remains lies beyond the last untaken gathered position, and `it` is now the end of the
  // list.
  for (; added != added_positions_.end(); ++added) {
    if (std::binary_search(taken_.begin(), taken_.end(), *added)) continue;
    insert_before(it, (*rules_)[*added].get());
    merged_.push_back(*added);
  }
  gathered_.swap(merged_);
  gathered_for_ = sentence;
  gathered_ids_ = sentence->encoded_bits.size();
}

void RuleCandidateCollectionBase::insert_before(std::list<RuleInterface*>::iterator at,
                                                RuleInterface* rule) {
  if (spare_.empty()) {
    candidates.insert(at, rule);
    return;
  }
  // Relinking a spare node leaves `at` valid and on the same rule, which the merge in gather_added
  // relies on.
  spare_.front() = rule;
  candidates.splice(at, spare_, spare_.begin());
}

void RuleCandidateCollectionBase::append(RuleInterface* rule) {
  if (spare_.empty()) {
    candidates.push_back(rule);
    return;
  }
  spare_.front() = rule;
  candidates.splice(candidates.end(), spare_, spare_.begin());
}

void RuleCandidateCollectionBase::recycle(RuleCandidateCollectionBase& used) {
  spare_.splice(spare_.end(), used.candidates);
}

RuleCandidateCollectionBase RuleCandidateCollection::get_candidates(const Sentence* sentence) {
  RuleCandidateCollectionBase accepted(kPlainCollection);
  if (indexed()) {
    // Ids are only added while a sentence is matched, so the same count means the same ids:
    // the rules left were all refused on them, and the preselection would refuse them again.
    const bool same_ids =
        gathered_for_ == sentence && gathered_ids_ == sentence->encoded_bits.size();
    // fresh_ exempts the first pass after use_index, whose rules are gathered but have not been
    // asked yet.
    if (same_ids && !fresh_) return accepted;
    // Otherwise gather again, in load order: new ids may start more rules.
    const IdSet& ids = sentence->encoded_bits;
    added_ids_.clear();
    std::set_difference(ids.begin(), ids.end(), asked_ids_.begin(), asked_ids_.end(),
                        std::back_inserter(added_ids_));
    // Grown ids (the ones asked before all still there) only add the rules they point at.
    if (!same_ids && !fresh_ && gathered_for_ == sentence &&
        asked_ids_.size() + added_ids_.size() == ids.size()) {
      gather_added(sentence);
    } else if (!same_ids) {
      gather(sentence);
    }
    fresh_ = false;
    std::size_t n = 0;
    std::size_t r = 0;  // the place of `position` in refused_: both ascend
    for (auto it = candidates.begin(); it != candidates.end(); ++n) {
      const std::uint32_t position = gathered_[n];
      while (r < refused_.size() && refused_[r] < position) ++r;
      const auto refused = refused_.begin() + static_cast<std::ptrdiff_t>(r);
      const bool was_refused = refused != refused_.end() && *refused == position;
      if (was_refused && !index_->may_change(position, added_ids_)) {
        ++it;
      } else if (index_->accepts_gathered(position) || (*it)->is_candidate(sentence)) {
        if (was_refused) refused_.erase(refused);
        if (taken_.empty() || taken_.back() < position) {
          taken_.push_back(position);
        } else {
          // A later pass can accept a position below earlier ones: 7 after 5 and 9 must give 5, 7,
          // 9.
          taken_.insert(std::upper_bound(taken_.begin(), taken_.end(), position), position);
        }
        // Taken before the splice, since afterwards `it` belongs to the accepted list and stepping
        // it would leave this pool.
        auto next = std::next(it);
        accepted.candidates.splice(accepted.candidates.end(), candidates, it);
        it = next;
      } else {
        // Inserting at the cursor keeps refused_ ascending; the next, larger position steps over
        // the new entry.
        if (!was_refused) refused_.insert(refused, position);
        ++it;
      }
    }
    asked_ids_.assign(ids.begin(), ids.end());
    return accepted;
  }
  // Without an index each pass asks all remaining rules, and the refused ones keep their place and
  // order.
  for (auto it = candidates.begin(); it != candidates.end();) {
    if ((*it)->is_candidate(sentence)) {
      auto next = std::next(it);
      accepted.candidates.splice(accepted.candidates.end(), candidates, it);
      it = next;
    } else {
      ++it;
    }
  }
  return accepted;
}

RuleCandidateCollectionBase PriorityGroupRuleCandidateCollection::get_candidates(
    const Sentence* sentence) {
  RuleCandidateCollectionBase accepted(kPriorityGroupCollection);
  // An indexed pool gathered its rules when it was set up; emptied below, later passes get none.
  for (auto it = candidates.begin(); it != candidates.end();) {
    auto next = std::next(it);
    if ((*it)->is_candidate(sentence)) {
      accepted.candidates.splice(accepted.candidates.end(), candidates, it);
    } else {
      // A refused rule is dropped for good here, unlike in the plain pool; just its node is kept.
      spare_.splice(spare_.end(), candidates, it);
    }
    it = next;
  }
  return accepted;
}

RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& like) {
  return RuleCandidateCollectionBase(like.kind == kPriorityGroupCollection
                                         ? kPriorityGroupCollection
                                         : kPlainCollection);
}

// Unlike make_new_collection, this builds the derived pools, so get_candidates on the result
// really selects rules.
std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& like) {
  switch (like.kind) {
    case kPriorityGroupCollection:
      return std::make_shared<PriorityGroupRuleCandidateCollection>();
    case kPlainCollection:
      return std::make_shared<RuleCandidateCollection>();
  }
  return nullptr;
}

namespace matcher {

int get_norvik_max_results() { return jov::system::get_environment_int("NORVIK_MAX_RESULTS", 100); }
// Any value other than 0 switches it on, negative ones included.
bool debug_norvik_max_results() {
  return jov::system::get_environment_int("NORVIK_DEBUG_MAX_RESULTS", 0) != 0;
}

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
