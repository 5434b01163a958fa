// The transducer rule matcher: a depth-first walk of a rule transducer whose labels test the
// encoded ids of tokens and concepts, concept spans (a nested run over the concept) and negated
// parts (a nested run that must not reach its end label).
#include "runtime/rules/tlex_matcher.h"

#include <cstdint>
#include <ios>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core-tlex/index_walk.h"
#include "format/domain_file.h"
#include "runtime/document/navigation.h"
#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/matcher_checks.h"
#include "runtime/rules/rule_facade.h"
#include "runtime/rules/start_tokens.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace matcher {
namespace tlex {

namespace {

enum Kind : std::uint32_t {
  kLabel = domain_file::label::kPlain,
  kToken = domain_file::label::kToken,
  kConceptId = domain_file::label::kConcept,
  kConceptBegin = domain_file::label::kConceptBegin,
  kConceptEnd = domain_file::label::kConceptEnd,
  kAttribute = domain_file::label::kAttributes,
  kCaptureBegin = domain_file::label::kCaptureBegin,
  kCaptureEnd = domain_file::label::kCaptureEnd,
  kShortestMatch = domain_file::label::kShortestMatch,
  kAnyToken = domain_file::label::kAnyToken,
  kProperty = domain_file::label::kProperties,
  kSubmatchMark = domain_file::label::kSubmatch,
  kNegation = domain_file::label::kNegation,
  kNegatedPart = domain_file::label::kNegationMatch,
  kNegationContinue = domain_file::label::kNegationContinue,
  kNegationEnd = domain_file::label::kNegationEnd,
};

constexpr std::uint32_t kIdentifierMask = domain_file::label::kIdMask;

// Read once: a matcher is made for every rule on every use.
int result_cap() {
  static const int cap = get_norvik_max_results();
  return cap;
}

bool is_kind(const Annotation* a, std::int32_t kind) { return a != nullptr && a->kind == kind; }

}  // namespace

using Stack = jov::tlex::IndexStateStack<Position, unsigned>;
using Input = jov::tlex::InputState<Position>;

// What a snapshot of the search stack keeps of an item: its saved position and value (the arc
// cursors are move-only, and a chosen inner path is only read for its captures).
struct SavedItem {
  Position input;
  unsigned value;
};
using SavedPath = std::vector<SavedItem>;

// One rule's matcher. Nested matchers of the same rule share the sub-matches list, so the
// indexes that outer items hold stay valid. Not thread-safe.
class Matcher : public MatcherInterface,
                public jov::tlex::IndexWalker<Matcher, Stack, Position> {
 public:
  using Driver = jov::tlex::IndexWalker<Matcher, Stack, Position>;
  using Arc = jov::tlex::IndexArc;

  Matcher(const RuleFacade& facade, std::shared_ptr<std::vector<SavedPath>> sub_matches)
      : Driver(this, *facade.rule_index, facade.rule_tlex->input_labels()),
        facade_(&facade),
        sub_matches_(std::move(sub_matches)) {}

  void match_location(Position begin, Position end, bool at_start) override;
  void match(Position begin, Position end) override;
  void match_starts(Position begin, Position end, const StartTokens& starts) override;
  const std::string& input_symbol(int label) const override {
    return input_labels_->at(static_cast<std::size_t>(label));
  }
  Matches& matches() override { return results_; }
  void clear() override;
  bool rebind(const RuleInterface* rule) override;
  bool may_start_at(const Annotation* at) const override { return facade_->may_start_at(at); }

  // The driver's callbacks.
  void check(const int& state, const Arc& arc, Input& input);
  void pop(const int& state, Input& input);

 private:
  struct Subrange {
    Position begin;
    Position end;
    Position marker;  // the last position before `end`: the concept's end marker
  };

  bool start_walks(const Position& begin, const Position& end);
  // Tries every start position of [from, end); false when the result cap stopped it.
  bool scan(Position from, const Position& end);
  // One attempt at `position`; false when the result cap was reached.
  bool attempt(const Position& position, const Position& end);
  // The attempt of a chain rule: the walk's steps along its one path, taken in a loop, from
  // at_start_ and continue_ as the caller set them.
  bool chain_attempt(const Position& position, const Position& end);
  // A list for a new match, from spare_results_ when it has one.
  MatchItems& new_match();
  void internal_match(const int& start, const Position& begin, const Position& end);
  bool is_valid_start(const Position& position) const;
  const std::string& entry(std::uint32_t label) const { return input_labels_->at(label); }

  void push(int state, const Position& at, unsigned value) { stack_.push(state, at, value); }
  // Empties results_, keeping its lists' storage in spare_results_.
  void drop_results();
  void collect_results(unsigned label, const Position& position);
  void append_submatcher(unsigned label, MatchItems& items) const;

  void check_token(const Arc& arc, Input& input, bool any);
  void check_concept(const Arc& arc, Input& input);
  void check_concept_begin(const Arc& arc, Input& input);
  void check_concept_end(const Arc& arc, const Input& input);
  void check_attribute(const Arc& arc, const Input& input);
  void check_property(const Arc& arc, const Input& input);
  void check_shortest_match(const Arc& arc, const Input& input);
  void check_negation(const Arc& arc, Input& input);

  Subrange make_subrange(const Input& input, std::uint32_t id) const;
  static std::size_t get_best_submatcher_index(const std::vector<SavedPath>& snapshots);

  const Concept* current_concept_ = nullptr;
  const RuleFacade* facade_;
  Matches results_;
  // Match lists emptied by clear or rebind, kept with their storage for the next matches:
  // most candidates match, and a list per match would cost an allocation each.
  std::vector<MatchItems> spare_results_;
  bool at_start_ = true;
  bool continue_ = true;
  std::shared_ptr<std::vector<SavedPath>> sub_matches_;
  std::vector<SavedPath> concept_end_snapshots_;
  int end_state_ = 0;
  Position recorded_end_;
  // Set when a negation-end label was passed: a negated part that reaches exactly the range
  // end matched too, which the recorded end alone cannot tell.
  bool negation_end_reached_ = false;
  RegexCache patterns_;
};

void Matcher::drop_results() {
  for (MatchItems& items : results_) {
    items.clear();
    spare_results_.push_back(std::move(items));
  }
  results_.clear();
}

void Matcher::clear() {
  drop_results();
  stack_.clear();
  at_start_ = true;
  continue_ = true;
  sub_matches_ = std::make_shared<std::vector<SavedPath>>();
  concept_end_snapshots_.clear();
  end_state_ = 0;
  current_concept_ = nullptr;
}

bool Matcher::rebind(const RuleInterface* rule) {
  // The exact type, not a dynamic_cast: this runs once per candidate, and a rule of a derived
  // type just gets a matcher of its own.
  if (rule == nullptr || typeid(*rule) != typeid(RuleFacade)) return false;
  const auto* facade = static_cast<const RuleFacade*>(rule);
  if (facade->rule_tlex == nullptr) return false;
  facade_ = facade;
  rebind_walk(*facade->rule_index, facade->rule_tlex->input_labels());
  drop_results();
  at_start_ = true;
  continue_ = true;
  // Nested matchers share the list only while they run: alone, it is cleared in place.
  if (sub_matches_.use_count() == 1) {
    sub_matches_->clear();
  } else {
    sub_matches_ = std::make_shared<std::vector<SavedPath>>();
  }
  concept_end_snapshots_.clear();
  end_state_ = 0;
  recorded_end_ = Position();
  negation_end_reached_ = false;
  current_concept_ = nullptr;
  // A new matcher warns of an invalid pattern again.
  patterns_.clear();
  return true;
}

// The common start of every run; false when there is nothing to walk.
bool Matcher::start_walks(const Position& begin, const Position& end) {
  concept_end_snapshots_.clear();
  end_state_ = 0;
  recorded_end_ = end;
  negation_end_reached_ = false;
  return start_state() != jov::tlex::kNoWalkState && begin != end;
}

bool Matcher::attempt(const Position& position, const Position& end) {
  stack_.clear();
  at_start_ = true;
  continue_ = false;
  if (!facade_->chain.empty()) return chain_attempt(position, end);
  push(start_state(), position, invalid_id);
  Input input{position, end, position};
  sub_matcher(input);
  return results_.size() < static_cast<std::size_t>(result_cap());
}

bool Matcher::chain_attempt(const Position& position, const Position& end) {
  const std::vector<std::uint32_t>& chain = facade_->chain;
  stack_.clear();
  Input input{position, end, position};
  // Where the last token step began: what a property label tests from, as in the walk.
  Position consumed = position;
  for (std::size_t n = 1; n + 1 < chain.size(); ++n) {
    const std::uint32_t label = chain[n];
    const std::uint32_t kind = label_kind(label);
    if (kind == kProperty) {
      if (!property_test(consumed, input.end, entry(label & kIdentifierMask))) return true;
      continue;
    }
    // As check_token.
    const Position before = input.current;
    if (!at_start_ && !align_iterator_to_token(input)) return true;
    continue_ = true;
    const Annotation* a = input.current != input.end ? *input.current : nullptr;
    if (!is_kind(a, Annotation::kToken) ||
        (kind == kToken && !a->has(label & kIdentifierMask))) {
      return true;
    }
    at_start_ = false;
    consumed = before;
    ++input.current;
  }
  // The capture end into the final state: the captures are its begin and its end.
  MatchItems& items = new_match();
  items.emplace_back(annotation_at(position), chain.front());
  items.emplace_back(annotation_at(input.current), chain.back());
  return results_.size() < static_cast<std::size_t>(result_cap());
}

MatchItems& Matcher::new_match() {
  if (spare_results_.empty()) return results_.emplace_back();
  results_.push_back(std::move(spare_results_.back()));
  spare_results_.pop_back();
  return results_.back();
}

bool Matcher::scan(Position from, const Position& end) {
  for (Position position = from; position != end; ++position) {
    if (is_valid_start(position) && !attempt(position, end)) return false;
  }
  return true;
}

void Matcher::match(Position begin, Position end) {
  sub_matches_->clear();
  if (!start_walks(begin, end)) return;
  scan(begin, end);
}

void Matcher::match_starts(Position begin, Position end, const StartTokens& starts) {
  if (facade_->start_keys.empty()) {
    match(begin, end);
    return;
  }
  sub_matches_->clear();
  if (!start_walks(begin, end)) return;
  if (facade_->chain_starts_at_key) {
    // A token the start check would refuse lacks the first token label, which the chain's
    // first step tests; and a chain makes no inner paths.
    for (Token* token : starts.tokens_of(facade_->start_keys)) {
      at_start_ = true;
      continue_ = false;
      if (!chain_attempt(make_position(AnnotationIterator(token), end.end()), end)) return;
    }
    return;
  }
  for (Token* token : starts.tokens_of(facade_->start_keys)) {
    const Position position = make_position(AnnotationIterator(token), end.end());
    if (!is_valid_start(position)) continue;
    if (!attempt(position, end)) return;
    // A concept span's inner path makes every later position a start, as in match.
    if (!sub_matches_->empty()) {
      scan(std::next(position), end);
      return;
    }
  }
}

void Matcher::match_location(Position begin, Position end, bool at_start) {
  sub_matches_->clear();
  at_start_ = at_start;
  continue_ = true;
  if (!start_walks(begin, end)) return;
  const Annotation* first = *begin;
  if (!is_kind(first, Annotation::kConcept) && !is_kind(first, Annotation::kToken)) return;
  if (!facade_->chain.empty()) {
    chain_attempt(begin, end);
    return;
  }
  push(start_state(), begin, invalid_id);
  Input input{begin, end, begin};
  sub_matcher(input);
}

void Matcher::internal_match(const int& start, const Position& begin, const Position& end) {
  start_walks(begin, end);
  at_start_ = false;
  continue_ = true;
  if (start == -1 || begin == end) return;
  const Annotation* first = *begin;
  if (!is_kind(first, Annotation::kConcept) && !is_kind(first, Annotation::kToken)) return;
  push(start, begin, invalid_id);
  Input input{begin, end, begin};
  sub_matcher(input);
}

bool Matcher::is_valid_start(const Position& position) const {
  const Annotation* a = *position;
  if (a->kind != Annotation::kToken && a->kind != Annotation::kConcept) return false;
  if (!sub_matches_->empty() || !facade_->has_top_level_id()) return true;
  if (a->kind == Annotation::kToken) {
    for (std::uint32_t id : static_cast<const Token*>(a)->ids) {
      if (facade_->contains_top_level_id(id | kToken)) return true;
    }
    return false;
  }
  const std::uint32_t id = static_cast<const Concept*>(a)->encoded_id;
  return facade_->contains_top_level_id(id | kConceptId) ||
         facade_->contains_top_level_id(id | kConceptBegin);
}

// Items saved at the range end consumed nothing; they go with the item below them.
void Matcher::pop(const int&, Input& input) {
  bool consumed = false;
  Position restored;
  do {
    consumed = stack_.back().input != input.end;
    if (consumed) restored = stack_.back().input;
    stack_.pop();
  } while (!consumed && !stack_.empty());
  if (consumed) input.current = restored;
}

void Matcher::append_submatcher(unsigned label, MatchItems& items) const {
  const std::size_t index = label & kIdentifierMask;
  if (index >= sub_matches_->size()) return;
  for (const SavedItem& item : (*sub_matches_)[index]) {
    add_match_item(item.value, item.input, items,
                   [this](unsigned inner, MatchItems& out) { append_submatcher(inner, out); });
  }
}

void Matcher::collect_results(unsigned label, const Position& position) {
  append_match_items(stack_, label, position, new_match(),
                     [this](unsigned inner, MatchItems& out) { append_submatcher(inner, out); });
  if (results_.size() >= static_cast<std::size_t>(result_cap())) stack_.clear();
}

void Matcher::check(const int&, const Arc& current_arc, Input& input) {
  // A copy: the cursor is advanced before the arc is used.
  const Arc arc = current_arc;
  stack_.back().aiter.Next();
  const auto label = static_cast<std::uint32_t>(arc.ilabel);
  switch (label_kind(label)) {
    case kLabel:
      // Only result labels lead on; other string-table labels end the path.
      if (!is_result_label(entry(label))) return;
      if (is_final(arc.nextstate)) {
        collect_results(label, input.current);
      } else {
        push(arc.nextstate, input.current, label);
      }
      return;
    case kToken:
      check_token(arc, input, false);
      return;
    case kAnyToken:
      check_token(arc, input, true);
      return;
    case kConceptId:
      check_concept(arc, input);
      return;
    case kConceptBegin:
      check_concept_begin(arc, input);
      return;
    case kConceptEnd:
      check_concept_end(arc, input);
      return;
    case kAttribute:
      check_attribute(arc, input);
      return;
    case kCaptureBegin:
      push(arc.nextstate, input.current, label);
      return;
    case kCaptureEnd:
      if (is_final(arc.nextstate)) {
        collect_results(label, input.current);
      } else {
        push(arc.nextstate, input.current, label);
      }
      return;
    case kShortestMatch:
      check_shortest_match(arc, input);
      return;
    case kProperty:
      check_property(arc, input);
      return;
    case kNegation:
      check_negation(arc, input);
      return;
    case kNegationEnd:
      recorded_end_ = input.current;
      negation_end_reached_ = true;
      return;
    default: {
      std::ostream& out = output::out();
      const std::ios::fmtflags flags = out.flags();
      out << "invalid id_type: " << std::hex << label_kind(label) << '\n';
      out.flags(flags);
      return;
    }
  }
}

void Matcher::check_token(const Arc& arc, Input& input, bool any) {
  const Position before = input.current;
  if (!at_start_ && !align_iterator_to_token(input)) {
    input.current = before;
    return;
  }
  continue_ = true;
  const Annotation* a = input.current != input.end ? *input.current : nullptr;
  if (is_kind(a, Annotation::kToken) && (any || a->has(arc.ilabel & kIdentifierMask))) {
    at_start_ = false;
    // Backtracking returns to what the alignment stepped over, so the state's other arcs
    // still see a concept that begins before the token.
    push(arc.nextstate, before, invalid_id);
    ++input.current;
  } else {
    input.current = before;
  }
}

namespace {

// Steps over end markers (deleted concepts are stepped over by the position itself).
void skip_markers(Input& input) {
  while (input.current != input.end && (*input.current)->kind == Annotation::kEndAnnotation) {
    ++input.current;
  }
}

// The first concept an end marker lists that has the id; null for any other annotation.
const Concept* ending_concept(const Annotation* a, std::uint32_t id) {
  if (!is_kind(a, Annotation::kEndAnnotation)) return nullptr;
  for (const Concept* c : static_cast<const EndAnnotation*>(a)->concepts) {
    if (c->has(id)) return c;
  }
  return nullptr;
}

}  // namespace

void Matcher::check_concept(const Arc& arc, Input& input) {
  const std::uint32_t id = arc.ilabel & kIdentifierMask;
  current_concept_ = nullptr;
  at_start_ = false;
  skip_markers(input);
  if (input.current == input.end || (*input.current)->kind != Annotation::kConcept) return;
  const Position first = input.current;
  while (input.current != input.end && (*input.current)->kind == Annotation::kConcept) {
    if ((*input.current)->has(id)) {
      Position scan = input.current;
      for (++scan; scan != input.end; ++scan) {
        if (const Concept* ended = ending_concept(*scan, id)) {
          push(arc.nextstate, first, invalid_id);
          continue_ = true;
          current_concept_ = ended;
          input.current = scan;
          return;
        }
      }
      // No end inside the range: the concept is taken as matched there all the same.
      push(arc.nextstate, first, invalid_id);
    }
    if (!continue_) {
      input.current = first;
      return;
    }
    ++input.current;
  }
  continue_ = true;
  input.current = first;
}

Matcher::Subrange Matcher::make_subrange(const Input& input, std::uint32_t id) const {
  // Back over concepts of exactly the same span, so a sub-pattern sees all of them.
  Annotation* first = *input.current;
  for (Annotation* a = first->prev; a != nullptr; a = a->prev) {
    if (a->kind != Annotation::kConcept) break;
    if (static_cast<const Concept*>(a)->is_deleted()) continue;
    if (a->begin != first->begin || a->end != first->end) break;
    first = a;
  }
  Subrange range;
  range.begin = Position(FilterDeletedConcepts(), AnnotationIterator(first), input.end.end());
  range.marker = range.begin;
  for (Position scan = range.begin; scan != input.end; ++scan) {
    range.marker = scan;
    if (ending_concept(*scan, id) != nullptr) {
      range.end = std::next(scan);
      return range;
    }
  }
  range.end = input.end;
  return range;
}

std::size_t Matcher::get_best_submatcher_index(const std::vector<SavedPath>& snapshots) {
  std::size_t best = 0;
  unsigned best_score = 0;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const SavedPath& path = snapshots[i];
    const SavedItem* begin = nullptr;
    for (const SavedItem& item : path) {
      if (label_kind(item.value) == kCaptureBegin) {
        begin = &item;
        break;
      }
    }
    const SavedItem* end = nullptr;
    for (auto item = path.rbegin(); item != path.rend(); ++item) {
      if (label_kind(item->value) == kCaptureEnd) {
        end = &*item;
        break;
      }
    }
    if (begin == nullptr || end == nullptr || *begin->input == nullptr) continue;
    const unsigned score = count_tokens(begin->input.base(), end->input.base());
    if (score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

void Matcher::check_concept_begin(const Arc& arc, Input& input) {
  const std::uint32_t id = arc.ilabel & kIdentifierMask;
  const Position before = input.current;
  skip_markers(input);
  if (input.current == input.end || (*input.current)->kind != Annotation::kConcept) {
    input.current = before;
    return;
  }
  const Position first = input.current;
  while (input.current != input.end && (*input.current)->kind == Annotation::kConcept) {
    if ((*input.current)->has(id)) {
      Matcher nested(*facade_, sub_matches_);
      const Subrange range = make_subrange(input, id);
      nested.internal_match(arc.nextstate, range.begin, range.end);
      if (nested.end_state_ != 0 && !nested.concept_end_snapshots_.empty()) {
        const std::size_t best = get_best_submatcher_index(nested.concept_end_snapshots_);
        sub_matches_->push_back(std::move(nested.concept_end_snapshots_[best]));
        // The inner path chosen stands for the whole concept: no other arc of this state.
        stack_.back().state = -1;
        input.current = range.marker;
        at_start_ = false;
        continue_ = true;
        push(nested.end_state_, input.current,
             static_cast<unsigned>(sub_matches_->size() - 1) | kSubmatchMark);
        end_state_ = nested.end_state_;
        return;
      }
    }
    if (!continue_) break;
    ++input.current;
  }
  input.current = first;
}

void Matcher::check_concept_end(const Arc& arc, const Input& input) {
  if (input.current == input.end ||
      ending_concept(*input.current, arc.ilabel & kIdentifierMask) == nullptr) {
    return;
  }
  end_state_ = arc.nextstate;
  SavedPath path;
  path.reserve(stack_.size());
  for (std::size_t i = 0; i < stack_.size(); ++i) path.push_back({stack_[i].input, stack_[i].value});
  concept_end_snapshots_.push_back(std::move(path));
}

void Matcher::check_attribute(const Arc& arc, const Input& input) {
  const Concept* tested = current_concept_;
  if (tested == nullptr) {
    const Annotation* saved = *stack_.back().input;
    if (is_kind(saved, Annotation::kConcept)) tested = static_cast<const Concept*>(saved);
  }
  if (tested == nullptr ||
      !attribute_test(patterns_, tested, entry(arc.ilabel & kIdentifierMask))) {
    return;
  }
  push(arc.nextstate, input.current, static_cast<std::uint32_t>(arc.ilabel));
  current_concept_ = nullptr;
}

void Matcher::check_property(const Arc& arc, const Input& input) {
  const Position* from = last_consuming_position(stack_, input.end);
  if (from == nullptr ||
      !property_test(*from, input.end, entry(arc.ilabel & kIdentifierMask))) {
    return;
  }
  // Saved at the range end: the step consumed nothing.
  push(arc.nextstate, input.end, static_cast<std::uint32_t>(arc.ilabel));
}

void Matcher::check_shortest_match(const Arc& arc, const Input& input) {
  const std::size_t before = results_.size();
  for (Position position = input.current; position != input.end; ++position) {
    const Annotation* a = *position;
    if (a->kind != Annotation::kToken && a->kind != Annotation::kConcept) continue;
    const std::size_t depth = stack_.size();
    push(arc.nextstate, position, invalid_id);
    Input from{position, input.end, position};
    sub_matcher(from);
    // Grown results, or a walk cut below this step (cap, round limit): nothing more here.
    if (results_.size() > before || stack_.size() < depth) return;
  }
}

void Matcher::check_negation(const Arc& arc, Input& input) {
  const Position before = input.current;
  skip_markers(input);
  if (input.current == input.end || (*input.current)->kind != Annotation::kToken) {
    input.current = before;
    return;
  }
  std::optional<Arc> part;
  std::optional<Arc> continuation;
  for (jov::tlex::IndexCursor arcs(*index_, arc.nextstate); !arcs.Done(); arcs.Next()) {
    const Arc next = arcs.Value();
    const auto kind = label_kind(next.ilabel);
    if (kind == kNegatedPart && !part) part = next;
    if (kind == kNegationContinue && !continuation) continuation = next;
  }
  bool matched = false;
  if (part) {
    Matcher nested(*facade_, sub_matches_);
    nested.internal_match(part->nextstate, input.current, input.end);
    matched = nested.negation_end_reached_;
  }
  if (!matched && continuation) {
    push(continuation->nextstate, input.current,
         static_cast<std::uint32_t>(continuation->ilabel));
  }
}

std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule) {
  const auto* facade = dynamic_cast<const RuleFacade*>(rule);
  if (facade == nullptr || facade->rule_tlex == nullptr) {
    throw std::invalid_argument("Not a transducer rule: " +
                                (rule == nullptr ? std::string("(none)") : rule->id()));
  }
  return std::make_shared<Matcher>(*facade, std::make_shared<std::vector<SavedPath>>());
}

}  // namespace tlex
}  // namespace matcher
}  // namespace norvik
}  // namespace jov
