// The forward rule matcher over a chain rule's arc list, and the collection of that list.
#include "runtime/rules/forward_matcher.h"

#include <fst/vector-fst.h>

#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "format/domain_file.h"
#include "format/label_encoding.h"
#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/start_tokens.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace matcher {
namespace forward {

namespace {

// Labels below this limit index the symbol table directly. Labels from the limit upward pack a
// kind and an identifier, which kind_of and id_of take apart.
constexpr std::uint32_t kStringTableEnd = domain_file::label::kIdLimit;
constexpr std::uint32_t kTokenMark = domain_file::label::kToken;
constexpr std::uint32_t kConceptMark = domain_file::label::kConcept;

// Read once when the program initialises its statics, so a later change of the setting does not
// reach the matchers.
const int kMaxResults = get_norvik_max_results();

using Input = jov::tlex::InputState<Position>;

bool is_token_or_concept(const Annotation* a) {
  return a->kind == Annotation::kToken || a->kind == Annotation::kConcept;
}

// The first concept listed by an end marker that has the id; null when none has it.
const Concept* listed_concept(const Annotation* marker, std::uint32_t id) {
  for (const Concept* c : static_cast<const EndAnnotation*>(marker)->concepts) {
    if (c->has(id)) return c;
  }
  return nullptr;
}

}  // namespace

// The position of an arc in data.all matters: the matcher walks that list by index and treats the
// next entry as the next step of the chain. A label below the limit keeps kind 0 and is not split.
void CollectorData::visit(const int&, const fst::StdArc& arc) {
  const auto label = static_cast<std::uint32_t>(arc.ilabel);
  State state{label, 0, arc.ilabel, arc.olabel, arc.weight.Value(), arc.nextstate};
  if (label >= kStringTableEnd) {
    state.kind = domain_file::label::kind_of(label);
    state.identifier = domain_file::label::id_of(label);
  }
  data.all.push_back(state);
  if (state.kind != compiler::NVK_ATTRIBUTES && state.kind != compiler::NVK_CAPTURE_BEGIN &&
      state.kind != compiler::NVK_CAPTURE_END) {
    data.matched.push_back(state);
  }
}

ForwardData collect_states(const std::shared_ptr<fst::StdVectorFst>& network) {
  ForwardData data;
  // The collector writes through a reference into the local data, so the traversal must finish
  // before data is returned.
  CollectorData collector(*network, data);
  collector.travers();
  return data;
}

void print_type_string(std::ostream& out, std::uint32_t kind) {
  switch (kind) {
    case 0: out << "LABLE"; return;
    case compiler::NVK_TOKEN: out << "TK"; return;
    case compiler::NVK_CONCEPT: out << "CNCPT"; return;
    case compiler::NVK_CONCEPT_BEGIN: out << "CNCPT_BEG"; return;
    case compiler::NVK_CONCEPT_END: out << "CNCPT_END"; return;
    case compiler::NVK_ATTRIBUTES: out << "ATT"; return;
    case compiler::NVK_CAPTURE_BEGIN: out << "CAPBEG"; return;
    case compiler::NVK_CAPTURE_END: out << "CAPEND"; return;
    case compiler::NVK_OPERATOR_SHORTEST_MATCH: out << "SHRTMATCH"; return;
    case compiler::NVK_ANY_TOKEN: out << "ANYTK"; return;
    case compiler::NVK_PROPERTIES: out << "PROP"; return;
    case compiler::NVK_NEGATION: out << "NEGATION"; return;
    case compiler::NVK_NEGATION_END: out << "NVK_NEGATION_END"; return;
    default: out << "NEED MAPPING:x" << std::hex << kind;
  }
}

// The record pointer goes straight into the facade's vector, so that vector must not grow or move
// while the matcher is bound to it.
Matcher::Matcher(const RuleFacade& facade)
    : input_labels(&facade.input_labels),
      final_states(&facade.final_states),
      rule(&facade),
      records(facade.forward_data.all.data()),
      record_count(facade.forward_data.all.size()) {
  stack.reserve(jov::tlex::kIndexWalkReservedItems);
}

const std::string& Matcher::input_symbol(int label) const {
  // Going through unsigned keeps a negative label from being sign-extended: with 32-bit int and
  // 64-bit size_t, -1 becomes 4294967295.
  return input_labels->at(static_cast<std::size_t>(static_cast<unsigned>(label)));
}

void Matcher::drop_results() {
  for (MatchItems& items : results) {
    // The inner lists are emptied but keep their capacity, and collect_results takes them back
    // from spare_results before it allocates new ones.
    items.clear();
    spare_results.push_back(std::move(items));
  }
  results.clear();
}

void Matcher::clear() {
  drop_results();
  stack.clear();
  at_start = true;
  current_concept = nullptr;
}

// Points this matcher at another rule so that its stack and result storage can be reused. All
// per-rule state has to be replaced here; when the answer is false nothing has changed and the
// matcher still serves its old rule.
bool Matcher::rebind(const RuleInterface* other) {
  // The exact type, not a dynamic_cast: this runs once per candidate, and a rule of a derived
  // type just gets a matcher of its own.
  if (other == nullptr || typeid(*other) != typeid(RuleFacade)) return false;
  const auto* facade = static_cast<const RuleFacade*>(other);
  input_labels = &facade->input_labels;
  final_states = &facade->final_states;
  rule = facade;
  records = facade->forward_data.all.data();
  record_count = facade->forward_data.all.size();
  drop_results();
  stack.clear();
  at_start = true;
  current_concept = nullptr;
  capped = false;
  // A new matcher warns of an invalid pattern again.
  patterns.clear();
  return true;
}

// Starts with a clean stack, because a failed attempt leaves its partial path behind. The answer
// says only whether matching may go on with other starts; a start that simply did not match also
// gives true.
bool Matcher::attempt(const Position& position, const Position& end) {
  at_start = true;
  stack.clear();
  Input input{position, end, position};
  walk(input);
  return !capped;
}

// Matches are appended to results, which this method does not empty; clear or rebind does that.
void Matcher::match(Position begin, Position end) {
  at_start = true;
  capped = false;
  for (Position position = begin; position != end; ++position) {
    // As the transducer matcher: the cap ends the rule's matching, so a rule finds the same
    // matches whichever matcher runs it.
    if (is_valid_start(*position) && !attempt(position, end)) break;
  }
}

void Matcher::match_starts(Position begin, Position end, const StartTokens& starts) {
  // Without start keys the index cannot narrow the starts, so every position is tried.
  if (rule->start_keys.empty()) {
    match(begin, end);
    return;
  }
  at_start = true;
  capped = false;
  for (Token* token : starts.tokens_of(rule->start_keys)) {
    // The index only proposes tokens; each one still has to pass the same start test as in match.
    if (is_valid_start(token) && !attempt(make_position(AnnotationIterator(token), end.end()), end)) {
      break;
    }
  }
}

// Makes one attempt at a given place, with the caller deciding whether the first token must stand
// exactly there (true) or may be reached by stepping forward (false). Any position other than a
// token or concept gives no match.
void Matcher::match_location(Position begin, Position end, bool at_start_flag) {
  at_start = at_start_flag;
  if (begin == end || !is_token_or_concept(*begin)) return;
  Input input{begin, end, begin};
  walk(input);
}

void Matcher::walk(Input& input) {
  capped = false;
  for (std::size_t i = 0; i < record_count; ++i) {
    // The index goes in by reference because a shortest-match record uses up its successor: if
    // record 2 is one and record 3 matches, i comes back as 3 and the loop goes on with 4.
    if (!check_idx(i, records[i], input) || capped) return;
  }
}

bool Matcher::is_valid_start(const Annotation* annotation) const {
  if (annotation->kind == Annotation::kToken) {
    // A rule without top-level ids places no limit on its first token, though it can never start
    // at a concept, as the branch below shows.
    if (!rule->has_top_level_id()) return true;
    for (std::uint32_t id : static_cast<const Token*>(annotation)->ids) {
      // The rule stores its ids with the kind mark included, so a token's bare id needs the mark
      // before the lookup.
      if (rule->contains_top_level_id(id | kTokenMark)) return true;
    }
    return false;
  }
  if (annotation->kind == Annotation::kConcept) {
    return rule->has_top_level_id() &&
           rule->contains_top_level_id(static_cast<const Concept*>(annotation)->encoded_id |
                                       kConceptMark);
  }
  return false;
}

void Matcher::collect_results(std::uint32_t label, const Position& position) {
  if (spare_results.empty()) {
    results.emplace_back();
  } else {
    results.push_back(std::move(spare_results.back()));
    spare_results.pop_back();
  }
  // The path is read from the stack, so this must come before the cap branch clears it.
  append_match_items(stack, label, position, results.back(), [](std::uint32_t, MatchItems&) {});
  // A negative limit counts as 0. The test comes after the append, so a limit of 0 still keeps one
  // match, and a limit of 3 stops at the third.
  if (results.size() >= static_cast<std::size_t>(kMaxResults < 0 ? 0 : kMaxResults)) {
    stack.clear();
    capped = true;
  }
}

// Consuming steps push the position they matched and advance the input, while labels, captures and
// tests push without moving it. A record leading to a final state completes a match only if it is
// a result label or a capture end.
bool Matcher::check_idx(std::size_t& index, const State& record, Input& input) {
  const auto label = static_cast<std::uint32_t>(record.ilabel);
  const bool final_next = final_states->at(static_cast<std::size_t>(record.nextstate));
  if (label < kStringTableEnd) {
    // In a forward chain a plain string label can only be a result label; any other ends the
    // attempt.
    if (!is_result_label(input_symbol(record.ilabel))) return false;
    if (final_next) {
      collect_results(label, input.current);
    } else {
      stack.push(record.nextstate, input.current, label);
    }
    return true;
  }
  switch (record.kind) {
    case compiler::NVK_TOKEN:
      return token_step(record, input, /*any=*/false);
    case compiler::NVK_ANY_TOKEN:
      return token_step(record, input, /*any=*/true);
    case compiler::NVK_CONCEPT:
      return concept_step(record, input);
    case compiler::NVK_ATTRIBUTES: {
      const Concept* tested = current_concept;
      // When no concept step has just set current_concept, the position saved last on the stack is
      // used, but only if a concept stands there. Otherwise attribute_test receives null.
      if (tested == nullptr && !stack.empty()) {
        const Annotation* saved = annotation_at(stack.back().input);
        if (saved != nullptr && saved->kind == Annotation::kConcept) {
          tested = static_cast<const Concept*>(saved);
        }
      }
      if (!attribute_test(patterns, tested, input_symbol(static_cast<int>(record.identifier)))) {
        return false;
      }
      stack.push(record.nextstate, input.current, label);
      // The concept serves one attribute record only; a later one must not test it by accident.
      current_concept = nullptr;
      return true;
    }
    case compiler::NVK_CAPTURE_BEGIN:
      stack.push(record.nextstate, input.current, label);
      return true;
    case compiler::NVK_CAPTURE_END:
      if (final_next) {
        collect_results(label, input.current);
      } else {
        stack.push(record.nextstate, input.current, label);
      }
      return true;
    case compiler::NVK_OPERATOR_SHORTEST_MATCH:
      return shortest_match_step(index, input);
    case compiler::NVK_PROPERTIES: {
      const Position* from = last_consuming_position(stack, input.end);
      // Null means that no step has consumed anything yet, so there is nothing whose properties
      // could be tested.
      if (from == nullptr ||
          !property_test(*from, input.end, input_symbol(static_cast<int>(record.identifier)))) {
        return false;
      }
      stack.push(record.nextstate, input.end, label);
      return true;
    }
    default: {
      // Concept spans and negations need the transducer matcher's nested walks.
      std::ostringstream message;
      // Formatted in a stream of its own, so that std::hex does not stick to the shared output
      // stream.
      message << "invalid id_type: " << std::hex << record.kind << '\n';
      output::out() << message.str();
      return false;
    }
  }
}

bool Matcher::token_step(const State& record, Input& input, bool any) {
  const Position before = input.current;
  // The first token of a match must stand exactly at the start position. Later steps may first
  // move forward to the next token.
  if (at_start) {
    if (input.current == input.end) return false;
  } else if (!align_iterator_to_token(input)) {
    return false;
  }
  const Annotation* a = *input.current;
  if (a->kind == Annotation::kToken && (any || a->has(record.identifier))) {
    at_start = false;
    // Any token saves where the step began, so the captures include what it stepped over.
    stack.push(record.nextstate, any ? before : input.current, invalid_id);
    ++input.current;
    return true;
  }
  // Undo the alignment, so that a failed test leaves the input where it was.
  input.current = before;
  return false;
}

// Matches a whole concept: it finds an opening with the wanted id, then its end marker, and leaves
// the input on that marker. What lies between is not tested.
bool Matcher::concept_step(const State& record, Input& input) {
  current_concept = nullptr;
  at_start = false;
  // Concepts closed by the preceding steps leave end markers here; they must be passed before the
  // next opening can be seen.
  while (input.current != input.end && (*input.current)->kind == Annotation::kEndAnnotation) {
    ++input.current;
  }
  const Position first = input.current;
  // Several concepts can open one after another at the same place, so the whole run is searched,
  // not just its first member.
  for (Position at = first; at != input.end && (*at)->kind == Annotation::kConcept; ++at) {
    const auto* candidate = static_cast<const Concept*>(*at);
    if (!candidate->has(record.identifier)) continue;
    // The end marker must come before any token past the concept's own end.
    const std::int32_t end_offset = candidate->end;
    Position scan = at;
    for (++scan; scan != input.end; ++scan) {
      const Annotation* a = *scan;
      // For a concept ending at offset 20, a token beginning at 15 is passed over, while one
      // beginning at 20 stops the scan and the next candidate is tried.
      if (a->kind == Annotation::kToken && a->begin >= end_offset) break;
      if (a->kind != Annotation::kEndAnnotation) continue;
      // The first marker listing a concept with the id wins, so the concept kept for the attribute
      // test can differ from the candidate, for instance a nested one that ends earlier.
      if (const Concept* listed = listed_concept(a, record.identifier)) {
        // Saves the start of the run, even when a later concept in it matched.
        stack.push(record.nextstate, first, invalid_id);
        current_concept = listed;
        input.current = scan;
        return true;
      }
    }
  }
  return false;
}

// Tries the following record at each token or concept from the current position and keeps the
// first success; later records never bring it back for a longer gap. With tokens A B C D and a
// record wanting C, A and B fail, C matches and the input moves behind C.
bool Matcher::shortest_match_step(std::size_t& index, Input& input) {
  std::size_t next = index + 1;
  if (next >= record_count) return true;  // nothing after it to reach lazily
  for (Position at = input.current; at != input.end; ++at) {
    if (!is_token_or_concept(*at)) continue;
    // Remembered so that whatever a failed try pushed can be popped before the next position.
    const std::size_t depth = stack.size();
    Input attempt{input.begin, input.end, at};
    std::size_t tried = next;
    if (check_idx(tried, records[tried], attempt)) {
      // Takes over tried rather than next, because the following record may itself be a shortest
      // match that moved further on.
      index = tried;
      input.current = attempt.current;
      return true;
    }
    if (capped) return false;
    while (stack.size() > depth) stack.pop();
  }
  return false;
}

std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule) {
  // Unlike rebind, this accepts types derived from RuleFacade. A null rule also gives a null cast
  // and is reported as "null" in the exception.
  const auto* facade = dynamic_cast<const RuleFacade*>(rule);
  if (facade == nullptr) {
    throw std::invalid_argument("no forward rule facade: " +
                                (rule == nullptr ? std::string("null") : rule->id()));
  }
  return std::make_shared<Matcher>(*facade);
}

}  // namespace forward
}  // namespace matcher
}  // namespace norvik
}  // namespace jov
