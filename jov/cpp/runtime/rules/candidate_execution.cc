// Candidate execution: matching, overlap reduction and insertion of captures.
#include "runtime/rules/candidate_execution.h"

#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "format/domain_file.h"
#include "runtime/document/annotation.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/rules/matcher_interface.h"
#include "runtime/rules/rule_domain.h"
#include "runtime/rules/rule_functions.h"
#include "util/output.h"

namespace jov {
namespace norvik {

// Runs the candidate rules of a sentence and turns their captures into concepts. A plain
// collection runs each rule over the whole sentence in turn; a priority group tries its rules at
// one position after another, and the first to match there shuts out the rest. Both ways convert
// the matches to item lists, thin out those that compete, insert concepts, run the delayed
// functions and then hand the lists back for reuse. Matchers, spare lists and the name table are
// members kept between runs without a lock, so one executor must not be used by two threads at
// once.
std::atomic<int> global_debug_rule_counter{0};

namespace {

using optimisation::Item;
using optimisation::Items;
using optimisation::Results;

// A label carries a capture id in its low bits. The end label of a capture is that id with
// kCaptureEnd set, and labels below kFirstNonSymbol are input symbols.
constexpr std::uint32_t kLowBits = domain_file::label::kIdMask;
constexpr std::uint32_t kCaptureEnd = domain_file::label::kCaptureEnd;
constexpr std::uint32_t kFirstNonSymbol = domain_file::label::kIdLimit;

// Needs at least one item; collect_convert_results drops empty lists for this reason.
int32_t start_of(const Items& match) { return match.front().begin->begin; }

// `inner` lies inside `outer` (a different span).
bool inside(const Item& inner, const Item& outer) {
  // Equal spans pass this test too, so cmp_annotations has to ask same_span first.
  return inner.begin->begin >= outer.begin->begin && inner.end->begin <= outer.end->begin;
}

// Compares offsets and not pointers, so different annotations at the same offset count as the same
// boundary.
bool same_span(const Item& x, const Item& y) {
  return x.begin->begin == y.begin->begin && x.end->begin == y.end->begin;
}

matcher::Position first_position(const AnnotationCollection& sentence) {
  return matcher::make_position(sentence.begin(), sentence.end());
}

matcher::Position end_position(const AnnotationCollection& sentence) {
  return matcher::make_position(sentence.end(), sentence.end());
}

void profile_start(profiler::ProfilerInterface* profiler, const std::string& rule) {
  if (profiler != nullptr) profiler->start(rule);
}

void profile_stop(profiler::ProfilerInterface* profiler, const std::string& rule) {
  if (profiler != nullptr) profiler->stop(rule);
}

}  // namespace

void ExecuteCandidates::operator()(RuleCandidateCollectionBase& candidates,
                                   const AnnotationCollection& annotations) {
  switch (candidates.kind) {
    case kPlainCollection:
      base.dispatch_plain(candidates.candidates, annotations);
      break;
    case kPriorityGroupCollection:
      base.dispatch_priority_group(candidates.candidates, annotations);
      break;
  }
}

void ExecuteCandidatesBase::dispatch_match_type(const RuleCandidateCollection& candidates,
                                                const AnnotationCollection& sentence) {
  dispatch_plain(candidates.candidates, sentence);
}

void ExecuteCandidatesBase::dispatch_match_type(
    const PriorityGroupRuleCandidateCollection& candidates, const AnnotationCollection& sentence) {
  dispatch_priority_group(candidates.candidates, sentence);
}

std::shared_ptr<matcher::MatcherInterface> ExecuteCandidatesBase::reused_matcher(
    std::shared_ptr<matcher::MatcherInterface>& slot, RuleInterface* rule) {
  // A matcher held elsewhere too (a dispatch under way) is left to its holder.
  if (slot && slot.use_count() == 1 && slot->rebind(rule)) return slot;
  // Reached when the slot is empty, its matcher is in use, or that matcher cannot be bound to this
  // rule. A matcher in use stays alive through its holder when the slot is overwritten. When the
  // rule gives no matcher, the slot keeps what it had and the caller skips the rule.
  std::shared_ptr<matcher::MatcherInterface> made = rule->get_matcher();
  if (made) slot = made;
  return made;
}

// The caller should give the list back through recycle once done, or its room is lost for later
// matches.
Results ExecuteCandidatesBase::reduced_results(matcher::MatcherInterface& matcher) {
  Results results;
  if (!spare_results_.empty()) {
    results = std::move(spare_results_.back());
    spare_results_.pop_back();
  }
  const std::size_t count = matcher.matches().size();
  results.reserve(count);
  for (std::size_t i = 0; i < count; ++i) collect_convert_results(results, matcher, i);
  optimized_results(results);
  return results;
}

void ExecuteCandidatesBase::recycle(Results& results) {
  for (Items& items : results) {
    // Clearing a vector keeps its capacity, which is what makes the spare lists worth keeping.
    items.clear();
    spare_items_.push_back(std::move(items));
  }
  results.clear();
  spare_results_.push_back(std::move(results));
}

void ExecuteCandidatesBase::dispatch_plain(const std::list<RuleInterface*>& candidates,
                                           const AnnotationCollection& sentence) {
  if (candidates.empty()) return;
  // Insertions during the pass add concepts only, so one list of the tokens serves every rule.
  start_tokens.assign(sentence.begin(), sentence.end());
  // The rules in an array while their list is at hand. The list's nodes and the rule objects
  // lie apart in memory, and a match first waits for its rule's object: the objects a few
  // rules ahead and the first reads of the next one are asked for while a rule runs.
  constexpr std::size_t kAhead = 4;
  std::vector<RuleInterface*> rules(candidates.begin(), candidates.end());
  for (std::size_t n = 0; n < kAhead && n < rules.size(); ++n) prefetch_rule_object(rules[n]);
  for (std::size_t n = 0; n < rules.size(); ++n) {
    RuleInterface* rule = rules[n];
    // With kAhead at 4, the loop above asks for rules 0 to 3 and round 0 asks for rule 4, so each
    // object is requested once.
    if (n + kAhead < rules.size()) prefetch_rule_object(rules[n + kAhead]);
    if (n + 1 < rules.size()) rules[n + 1]->prefetch();
    profile_start(profiler, rule->id());
    // One slot serves the whole pass. The local pointer is dropped at the end of each round, which
    // brings the use count back to 1 and lets the next rule take the same matcher.
    std::shared_ptr<matcher::MatcherInterface> matcher = reused_matcher(plain_matcher_, rule);
    if (matcher) {
      matcher->match_starts(first_position(sentence), end_position(sentence), start_tokens);
      if (!matcher->matches().empty()) {
        Results results = reduced_results(*matcher);
        insert_optimized_results(results, rule);
        // Runs once this rule's concepts are in and before the next rule is matched, so the order
        // of the candidates matters.
        apply_delayed_functions(*blackboard);
        recycle(results);
      }
    }
    profile_stop(profiler, rule->id());
  }
}

void ExecuteCandidatesBase::dispatch_priority_group(const std::list<RuleInterface*>& candidates,
                                                    const AnnotationCollection& sentence) {
  if (candidates.empty()) return;
  std::vector<std::pair<RuleInterface*, std::shared_ptr<matcher::MatcherInterface>>> group;
  // The matchers of a group are all held at the same time, so each place needs a slot of its own.
  // The list of slots only grows.
  if (group_matchers_.size() < candidates.size()) group_matchers_.resize(candidates.size());
  std::size_t place = 0;
  for (RuleInterface* rule : candidates) {
    debug_info(rule, sentence);
    group.emplace_back(rule, reused_matcher(group_matchers_[place++], rule));
  }
  const matcher::Position end = end_position(sentence);
  matcher::Position position = first_position(sentence);
  // Each round tries the rules in list order at one annotation, then moves on either to where the
  // match ended or by one step.
  while (position != end) {
    const Annotation* resume = nullptr;
    for (auto& [rule, matcher] : group) {
      if (!matcher) continue;
      // A rule whose first step cannot be taken here is not tried (profiling counts each try).
      if (profiler == nullptr && !matcher->may_start_at(*position)) continue;
      // Matches left from an earlier position would otherwise be taken for matches found here.
      matcher->clear();
      profile_start(profiler, rule->id());
      matcher->match_location(position, end, true);
      const bool matched = !matcher->matches().empty();
      if (matched) {
        Results results = reduced_results(*matcher);
        insert_optimized_results(results, rule);
        apply_delayed_functions(*blackboard);
        matcher->clear();
        // Has to be read before recycle empties the lists. The first capture of the first
        // remaining match decides where the search goes on.
        if (!results.empty()) resume = results.front().front().end;
        recycle(results);
      }
      profile_stop(profiler, rule->id());
      // Any match ends the round, even one that gave no item, so lower rules are not tried at this
      // position.
      if (matched) break;
    }
    // A rule whose matches gave no item, or a resume point that would not move, continues
    // at the next annotation.
    if (resume != nullptr && resume != position.base().get()) {
      position = matcher::make_position(AnnotationIterator(const_cast<Annotation*>(resume)),
                                        sentence.end());
    } else {
      ++position;
    }
  }
}

void ExecuteCandidatesBase::debug_info(RuleInterface* rule, const AnnotationCollection&) {
  if (!rule_trigger) return;
  // The counter is atomic and shared by all executors, so the printed numbers run on across
  // sentences and threads.
  const int count = ++global_debug_rule_counter;
  std::ostream& out = output::out();
  out << std::string(54, '=') << "\nMATCH RULE:(" << count << "):" << rule->id() << '\n';
  out.flush();
}

void ExecuteCandidatesBase::collect_convert_results(Results& results,
                                                    matcher::MatcherInterface& matcher,
                                                    std::size_t index) {
  const matcher::MatchItems& pairs = matcher.matches().at(index);
  // Filled in its place at the back of the list, in a kept list's room: a match costs no
  // moves of its item list.
  Items& items = results.emplace_back();
  if (!spare_items_.empty()) {
    items.swap(spare_items_.back());
    spare_items_.pop_back();
  }
  try {
    // A capture takes a begin and an end label; kept lists mostly have the room already.
    if (items.capacity() < pairs.size() / 2) items.reserve(pairs.size() / 2);
    // Items come out in the order of their begin labels, so an enclosing capture precedes those
    // inside it. For begin 3, begin 5, end 5, symbol, end 3, the result is item 3 and then item 5,
    // the latter with the symbol's text as its attributes. insert_optimized_results depends on
    // this order to find parents.
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      const std::uint32_t label = std::get<1>(pairs[j]);
      if (!matcher::is_capture_group_begin(label)) continue;
      const std::uint32_t end_label = kCaptureEnd | (label & kLowBits);
      std::size_t k = j + 1;
      while (k < pairs.size() && std::get<1>(pairs[k]) != end_label) ++k;
      // A begin label with no matching end label after it yields no item.
      if (k == pairs.size()) continue;
      const Annotation* begin = std::get<0>(pairs[j]);
      const Annotation* end = std::get<0>(pairs[k]);
      // Empty and backward spans are dropped, so the items that remain cover at least one
      // position.
      if (end == nullptr || begin == nullptr || begin->begin >= end->begin) continue;
      Item& item = items.emplace_back(Item{label & kLowBits, begin, end, std::string(), false});
      // Attributes are taken only from a symbol directly after the end label; otherwise the item
      // keeps an empty text.
      if (k + 1 < pairs.size() && std::get<1>(pairs[k + 1]) < kFirstNonSymbol) {
        item.attributes = matcher.input_symbol(static_cast<int>(std::get<1>(pairs[k + 1])));
        item.shortest = item.attributes.find("match=\"shortest\"") != std::string::npos;
      }
    }
  } catch (...) {
    results.pop_back();  // the list is as it was
    throw;
  }
  // A match without a usable capture leaves no list behind, since later steps read the first item
  // unasked.
  if (items.empty()) {
    spare_items_.push_back(std::move(items));
    results.pop_back();
  }
}

void ExecuteCandidatesBase::optimized_results(Results& results) {
  std::size_t a = 0;
  while (a < results.size()) {
    bool next_a = true;
    std::size_t b = a + 1;
    while (b < results.size()) {
      // Only matches starting at the same offset compete with each other.
      if (start_of(results[a]) != start_of(results[b])) {
        ++b;
        continue;
      }
      // The match with more captures wins, whatever their spans.
      if (results[a].size() != results[b].size()) {
        if (results[a].size() < results[b].size()) {
          results.erase(results.begin() + static_cast<std::ptrdiff_t>(a));
          // The following match has moved into place a, so the index must not advance.
          next_a = false;
        } else {
          results.erase(results.begin() + static_cast<std::ptrdiff_t>(b));
        }
        break;
      }
      const Verdict verdict = cmp_annotations(results, results[a], a, results[b], b);
      if (verdict == Verdict::kRemovedA) {
        next_a = false;
        break;
      }
      if (verdict == Verdict::kEndA) break;
    }
    if (next_a) ++a;
  }
}

ExecuteCandidatesBase::Verdict ExecuteCandidatesBase::cmp_annotations(Results& results,
                                                                      const Items& a,
                                                                      std::size_t a_index,
                                                                      const Items& b,
                                                                      std::size_t& b_index) {
  // Both a and b refer to elements of results, so neither may be read after an erase; each branch
  // that erases returns straight away.
  auto erase = [&results](std::size_t index) {
    results.erase(results.begin() + static_cast<std::ptrdiff_t>(index));
  };
  // The caller has made sure that both lists have the same size. Captures are compared pair by
  // pair, and the first pair with one span inside the other decides.
  for (std::size_t n = 0; n < a.size(); ++n) {
    const Item& x = a[n];
    const Item& y = b[n];
    if (x.id != y.id) return Verdict::kEndA;
    if (same_span(x, y)) {
      if (n + 1 < a.size()) continue;
      // All spans agree, so one match is redundant. The first stays only if its last capture stops
      // at an end annotation and the second's does not; otherwise the second stays.
      if (x.end->kind == Annotation::kEndAnnotation && y.end->kind != Annotation::kEndAnnotation) {
        erase(b_index);  // the match that moves into b_index is compared next
        return Verdict::kNextB;
      }
      erase(a_index);
      return Verdict::kRemovedA;
    }
    if (inside(y, x)) {
      // The longer capture normally wins: with a at 0 to 20 and b at 0 to 12, b goes. If a's
      // capture asks for the shortest match, a goes instead.
      if (x.shortest) {
        erase(a_index);
        return Verdict::kRemovedA;
      }
      erase(b_index);
      // Kept as the rules were tuned with it: the match after the removed one is skipped too.
      b_index += 2;
      return Verdict::kNextB;
    }
    if (inside(x, y)) {
      erase(a_index);
      return Verdict::kRemovedA;
    }
  }
  // No pair decided, for instance because later captures only overlap in part, so both matches
  // stay.
  ++b_index;
  return Verdict::kNextB;
}

const std::string* ExecuteCandidatesBase::name_of(const std::map<unsigned, std::string>& names,
                                                  std::uint32_t id) {
  // Stands for an unknown id, so the result is never null and null in the table can mean "not
  // looked up yet".
  static const std::string kNoName;
  // Ids are small and few; a larger one is looked up each time.
  constexpr std::uint32_t kMostKept = 1u << 16;
  if (id >= kMostKept) {
    const auto name = names.find(id);
    return name == names.end() ? &kNoName : &name->second;
  }
  // The limit above keeps this table to at most 65536 entries. The pointers lead into the domain's
  // map, whose nodes stay in place while their entries exist.
  if (names_by_id_.size() <= id) names_by_id_.resize(id + 1, nullptr);
  const std::string*& kept = names_by_id_[id];
  if (kept == nullptr) {
    const auto name = names.find(id);
    kept = name == names.end() ? &kNoName : &name->second;
  }
  return kept;
}

void ExecuteCandidatesBase::insert_optimized_results(Results& results, RuleInterface* rule) {
  static const std::string kDebugInfo = "debug_info";
  const std::string* debug_rule = rule_info ? &rule->attribute(kDebugInfo) : nullptr;
  const bool trace = debug_rule != nullptr && !debug_rule->empty();
  const std::string trace_name = trace ? blackboard->full_rule_name(*debug_rule) : std::string();
  const auto& names = domain->get_concept_names();
  // Names found for another domain or map would be wrong here, so the table starts empty again
  // after a change.
  if (names_domain_ != domain || names_of_ != &names) {
    names_domain_ = domain;  // held, so that the map cannot give its place to another
    names_of_ = &names;
    names_by_id_.clear();
  }
  // A rule's matches mostly capture the same ids: the last name found is kept.
  std::uint32_t named_id = 0;
  const std::string* named = nullptr;
  for (Items& match : results) {
    // Serves as a stack of the concepts inserted for this match, with the innermost open one at
    // the back.
    parents.clear();
    for (std::size_t n = 0; n < match.size(); ++n) {
      Item& item = match[n];
      Concept* parent = nullptr;
      if (!parents.empty()) {
        // Once the match has inserted a concept, a capture starting on an end annotation is moved
        // to the annotation after it.
        if (item.begin->kind == Annotation::kEndAnnotation && item.begin->next != nullptr) {
          item.begin = item.begin->next;
        }
        while (!parents.empty() && parents.back()->end < item.begin->begin) parents.pop_back();
        // With an outer concept at 0 to 30 and an inner one at 5 to 10 on the stack, an item
        // beginning at 12 pops the inner one and gets the outer as its parent.
        if (!parents.empty()) parent = parents.back();
      }
      if (trace) {
        // An empty text needs the leading "@", while further attributes are joined with ";".
        item.attributes += item.attributes.empty() ? "@" : ";";
        item.attributes += "_rule=\"" + trace_name + "\"";
      }
      if (named == nullptr || item.id != named_id) {
        named = name_of(names, item.id);
        named_id = item.id;
      }
      const std::string& uri = *named;
      Concept* inserted = (*adder)(item.begin, item.end, uri, item.attributes, parent, rule->id());
      if (inserted != nullptr) {
        parents.push_back(inserted);
      } else if (parent == nullptr) {
        // When an item without a parent is refused, the rest of its match is dropped. A refused
        // item that has a parent is skipped and the following ones are still tried.
        break;
      }
    }
  }
}

}  // namespace norvik
}  // namespace jov
