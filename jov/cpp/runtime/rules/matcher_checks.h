// The label tests both rule matchers share: attribute patterns on a concept, properties of a
// token, the step to the next token and the gathering of a match's capture items.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core-tlex/index_walk.h"
#include "format/domain_file.h"
#include "runtime/document/annotation.h"
#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/matcher_interface.h"
#include "util/regex.h"

namespace jov {
namespace norvik {
namespace matcher {

// Compiled attribute patterns by pattern text. One per matcher: a matcher serves one thread,
// so its cache needs no lock.
using RegexCache = std::map<std::string, Regex>;

// The label kind (top byte in place) of a rule-transducer label; 0 for a string-table entry.
inline std::uint32_t label_kind(std::uint32_t label) { return domain_file::label::kind_of(label); }

// Whether a rule string table entry is a result label: at least 4 characters, starting with '@'.
inline bool is_result_label(const std::string& entry) {
  return entry.size() >= 4 && entry[0] == '@';
}

// The cached expression of `pattern` (compiled on a miss, case-sensitive or not). An invalid
// pattern is warned about once (analysis-runtime logger) and gives an empty handle, which the
// tests below read as no match.
const Regex& get_attribute_pattern(RegexCache& cache, const std::string& pattern,
                                   bool case_sensitive);

// The attribute test of an ATT label on concept `tested`, `entry` being the label's rule string
// table entry (the pattern is its text from the first '@'): "_contains" looks for the value
// (after its first character) anywhere in the canonical text, ignoring case, then in the text
// with the input's spacing; "_match" matches the value (after its first character) against the
// whole canonical text; otherwise every pair must hold through Concept::match. An empty
// pattern, or a null concept, never matches.
bool attribute_test(RegexCache& cache, const Concept* tested, const std::string& entry);

// The property test of a PROP label: the key is the text of `entry` after its first '+'; the
// token tested is the first one at or after `from` before `end`. True when the token's
// properties hold the key, or else one of its readings has an extra attribute equal to it.
bool property_test(Position from, const Position& end, const std::string& entry);

// Moves input.current to the first token at or after it, before input.end (deleted concepts
// are stepped over anyway). False, with input.current unchanged, when there is none.
bool align_iterator_to_token(jov::tlex::InputState<Position>& input);

// The saved position of the topmost stack item that consumed something (saved position not
// `end`); null when every item saved `end` or the stack is empty.
template <class Stack>
const Position* last_consuming_position(const Stack& stack, const Position& end) {
  for (std::size_t i = stack.size(); i > 0; --i) {
    if (stack[i - 1].input != end) return &stack[i - 1].input;
  }
  return nullptr;
}

// The annotation at a position; null at the end of the annotation list.
inline const Annotation* annotation_at(const Position& position) { return *position; }

// Appends (annotation, label) for a capture-group label (string-table entries included);
// a sub-match reference goes to `submatch(label, items)` instead; anything else adds nothing.
template <class OnSubmatch>
void add_match_item(std::uint32_t label, const Position& position, MatchItems& items,
                    OnSubmatch&& submatch) {
  if (is_capture_group(label)) {
    items.emplace_back(annotation_at(position), label);
  } else if (is_submatcher(label)) {
    submatch(label, items);
  }
}

// The items of one match, appended to `items`: every stack item from the bottom up through
// add_match_item, then the final label at `position`.
template <class Stack, class OnSubmatch>
void append_match_items(const Stack& stack, std::uint32_t label, const Position& position,
                        MatchItems& items, OnSubmatch&& submatch) {
  items.reserve(items.size() + stack.size() + 1);
  for (std::size_t i = 0; i < stack.size(); ++i) {
    add_match_item(stack[i].value, stack[i].input, items, submatch);
  }
  add_match_item(label, position, items, submatch);
}

// The items of one match in a new list, as append_match_items gives them.
template <class Stack, class OnSubmatch>
MatchItems collect_match_items(const Stack& stack, std::uint32_t label, const Position& position,
                               OnSubmatch&& submatch) {
  MatchItems items;
  append_match_items(stack, label, position, items, submatch);
  return items;
}

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
