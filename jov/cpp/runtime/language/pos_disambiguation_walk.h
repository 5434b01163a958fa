// The postagger walk: a stack of transducer states over the readings' texts, with move labels
// that jump to a neighbouring token's part of speech, stem or marks. Included by the engine's
// source (over the arc index) and by the tests (over the network itself as well).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core-tlex/tlex.h"
#include "runtime/document/navigation.h"
#include "runtime/language/core/morph_chain.h"
#include "runtime/language/pos_disambiguation.h"
#include "util/bytes.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace disambiguation {

namespace detail {


// The code point at p and its length; a byte that starts no valid sequence counts as a code
// point of its own value, so the walk never stops on bad input.
inline std::pair<uint32_t, std::size_t> char_at(const char* p, const char* end) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  const std::size_t left = static_cast<std::size_t>(end - p);
  std::size_t n = 0;
  uint32_t c = 0;
  if (b[0] < 0x80) return {b[0], 1};
  if ((b[0] & 0xE0) == 0xC0) {
    n = 2;
    c = b[0] & 0x1F;
  } else if ((b[0] & 0xF0) == 0xE0) {
    n = 3;
    c = b[0] & 0x0F;
  } else if ((b[0] & 0xF8) == 0xF0) {
    n = 4;
    c = b[0] & 0x07;
  } else {
    return {b[0], 1};
  }
  if (n > left) return {b[0], 1};
  for (std::size_t i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return {b[0], 1};
    c = (c << 6) | (b[i] & 0x3F);
  }
  return {c, n};
}

// The first character a label text is compared by; false for an empty text.
inline bool first_char(const std::string& text, uint32_t& c) {
  if (text.empty()) return false;
  c = char_at(text.data(), text.data() + text.size()).first;
  return true;
}

// The first character the walk compares a label by; false when it has none. The walk reads a
// byte that starts no valid sequence as a character of its own.
inline bool label_first(const tlex::InputLabelInfo& info, const std::string& label,
                        uint32_t& first) {
  first = info.first;
  return (info.flags & tlex::InputLabelInfo::kBadUtf8) != 0
             ? first_char(label, first)
             : (info.flags & tlex::InputLabelInfo::kEmpty) == 0;
}

inline double label_weight(const std::string& text) {
  if (text.empty() || text[0] != '#') return 0;
  return std::strtod(text.c_str() + 1, nullptr);
}

inline bool is_move_label(const std::string& text) {
  return text.size() >= 3 && (text[0] == '+' || text[0] == '-');
}

// A move label the engine can apply: a kind letter, a digit and, for marks, a name.
inline bool valid_move_label(const std::string& text) {
  if (!is_move_label(text)) return false;
  if (text[2] < '0' || text[2] > '9') return false;
  switch (text[1]) {
    case 'p':
    case 's':
      return true;
    case 'm':
      return text.size() >= 5;
    default:
      return false;
  }
}

// The neighbour a valid move label goes to: its sign and digit.
inline int move_offset_of(const std::string& label) {
  return label[0] == '+' ? label[2] - '0' : -(label[2] - '0');
}

inline bool is_markup(const Token& token) { return token.token_flags.test(8); }

// A damaged file may hold arcs whose labels its tables lack: the error names the file, as a
// bad arc target's does.
[[noreturn]] inline void throw_bad_label(const tlex::SymbolTable& table, std::uint32_t id,
                                         const std::string& file) {
  std::ostringstream message;
  message << "postagger arc has label " << id << " of a table with " << table.size()
          << " labels";
  if (!file.empty()) message << " in " << file;
  throw std::out_of_range(message.str());
}

// The text of label `id`; throws std::out_of_range for an id outside the table.
inline const std::string& label_text(const tlex::SymbolTable& table, std::uint32_t id,
                                     const std::string& file) {
  if (id < table.size()) return table[id];
  throw_bad_label(table, id, file);
}

}  // namespace detail

template <typename Arcs>
BasicEngine<Arcs>::BasicEngine(const core::MorphData& data)
    : data_(data), postagger_(*data.postagger), arcs_(postagger_) {
  stack_.reserve(50);
  results_.reserve(8);
}

template <typename Arcs>
void BasicEngine<Arcs>::reset(AnnotationList* sentence) {
  sentence_ = sentence;
  memory_ = nullptr;
  stack_.clear();
  order_.clear();
  results_.clear();
}

template <typename Arcs>
void BasicEngine<Arcs>::push(std::uint32_t state, const Input& saved, const std::string* label) {
  // A walk enters the states it has listed again and again.
  if (state < spans_.size() && spans_[state].at != Span::kUnlisted) {
    const Span& span = spans_[state];
    stack_.push_back(Entry{state, 0, span.count, span.at, saved, label, true, span.live_at});
    return;
  }
  push_unlisted(state, saved, label);
}

template <typename Arcs>
void BasicEngine<Arcs>::push_unlisted(std::uint32_t state, const Input& saved,
                                      const std::string* label) {
  if (!arcs_.inside(state)) {
    stack_.push_back(Entry{state, 0, 0, 0, saved, label, true, kNoLive});
    return;
  }
  if (state >= kKeptStates) {
    const std::size_t at = order_.size();
    arcs_.arcs(state, order_);
    stack_.push_back(Entry{state, 0, order_.size() - at, at, saved, label, false, kNoLive});
    return;
  }
  list_state(state);
  const Span& span = spans_[state];
  stack_.push_back(Entry{state, 0, span.count, span.at, saved, label, true, span.live_at});
}

template <typename Arcs>
void BasicEngine<Arcs>::list_state(std::uint32_t state) {
  if (state >= kKeptStates || !arcs_.inside(state)) return;
  if (state >= spans_.size()) spans_.resize(std::size_t{state} + 1);
  Span& span = spans_[state];
  if (span.at != Span::kUnlisted) return;
  const std::size_t at = arcs_of_.size();
  arcs_.arcs(state, arcs_of_);
  span = Span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(arcs_of_.size() - at)};
  list_live_arcs(span);
  spell_arcs(span);
  link_same_spellings(span);
}

// The row of live_ an arc can act on: its ASCII first character, kOtherRow when it has none
// (or one beyond ASCII), kEveryRow for an epsilon, a move or a label outside the tables (so
// that its error comes where it did).
template <typename Arcs>
std::size_t BasicEngine<Arcs>::arc_row(const tlex::OrderedArc& arc) const {
  const std::string* label = plain_input(arc);
  if (label == nullptr || detail::is_move_label(*label)) return kEveryRow;
  const tlex::InputLabelInfo& info = postagger_.input_label_info()[arc.input];
  uint32_t first = 0;
  return detail::label_first(info, *label, first) && first < kEndRow ? first : kOtherRow;
}

// The input label of an arc whose labels are both in the tables and whose input is not an
// epsilon; null for any other arc.
template <typename Arcs>
const std::string* BasicEngine<Arcs>::plain_input(const tlex::OrderedArc& arc) const {
  const tlex::SymbolTable& inputs = postagger_.input_labels();
  if (arc.input >= inputs.size() || arc.output >= postagger_.output_labels().size() ||
      (postagger_.input_label_info()[arc.input].flags & tlex::InputLabelInfo::kEpsilon) != 0) {
    return nullptr;
  }
  return &inputs[arc.input];
}

// The offset of an arc whose label is a move the engine applies; kNoMove otherwise.
template <typename Arcs>
std::int8_t BasicEngine<Arcs>::move_offset(const tlex::OrderedArc& arc) const {
  const std::string* label = plain_input(arc);
  if (label == nullptr || !detail::valid_move_label(*label)) return kNoMove;
  return static_cast<std::int8_t>(detail::move_offset_of(*label));
}

template <typename Arcs>
void BasicEngine<Arcs>::list_live_arcs(Span& span) {
  // A state of one arc is mostly entered on the character it leaves on (spell_arcs sees to
  // that): checking its arc costs less than looking it up.
  const std::size_t words = (std::size_t{span.count} + 63) / 64;
  if (span.count < 2 || live_.size() + kRows * words > kMaxLiveWords) return;
  const std::size_t at = live_.size();
  live_.resize(at + kRows * words, 0);
  auto set = [&](std::size_t row, std::size_t arc) {
    live_[at + row * words + arc / 64] |= std::uint64_t{1} << (arc % 64);
  };
  for (std::size_t i = 0; i < span.count; ++i) {
    const std::size_t row = arc_row(arcs_of_[span.at + i]);
    if (row != kEveryRow) {
      set(row, i);
      set(kOtherRow, i);
      continue;
    }
    for (std::size_t every = 0; every < kRows; ++every) set(every, i);
  }
  span.live_at = static_cast<std::uint32_t>(at);
}

template <typename Arcs>
void BasicEngine<Arcs>::spell_arcs(const Span& span) {
  const tlex::SymbolTable& outputs = postagger_.output_labels();
  spellings_.resize(arcs_of_.size());
  arc_rows_.resize(arcs_of_.size());
  moves_.resize(arcs_of_.size());
  for (std::size_t i = span.at; i < arcs_of_.size(); ++i) {
    const std::size_t row = arc_row(arcs_of_[i]);
    arc_rows_[i] = static_cast<std::uint8_t>(row);
    moves_[i] = move_offset(arcs_of_[i]);
    if (row >= kEndRow) continue;
    const std::size_t at = spelled_.size();
    std::uint32_t state = arcs_of_[i].target;
    std::uint32_t last_output = arcs_of_[i].output;
    bool weightless = true;
    while (spelled_.size() - at < kMaxSpelled && arcs_.inside(state) && !is_final(state)) {
      scratch_.clear();
      arcs_.arcs(state, scratch_);
      if (scratch_.size() != 1) break;
      const std::size_t row = arc_row(scratch_.front());
      if (row >= kEndRow) break;
      spelled_.push_back(static_cast<char>(row));
      weightless = weightless && detail::label_weight(outputs[last_output]) == 0;
      last_output = scratch_.front().output;
      state = scratch_.front().target;
    }
    const auto length = static_cast<std::uint32_t>(spelled_.size() - at);
    spellings_[i] = Spelling{static_cast<std::uint32_t>(at), length, state, last_output,
                             length > 0 && weightless};
  }
}

template <typename Arcs>
void BasicEngine<Arcs>::link_same_spellings(const Span& span) {
  same_until_.resize(arcs_of_.size());
  const std::size_t count = span.count;
  for (std::size_t i = 0; i < count; ++i) same_until_[span.at + i] = static_cast<std::uint32_t>(i + 1);
  if (span.live_at == kNoLive) return;
  auto same = [&](std::size_t a, std::size_t b) {
    const Spelling& x = spellings_[span.at + a];
    const Spelling& y = spellings_[span.at + b];
    return x.length == y.length &&
           bytes::same(spelled_.data() + x.at, spelled_.data() + y.at, x.length);
  };
  // From the last arc back, the next arc each row holds.
  std::vector<std::uint32_t> next_in_row(kRows, static_cast<std::uint32_t>(count));
  for (std::size_t i = count; i-- > 0;) {
    const std::size_t row = arc_rows_[span.at + i];
    if (row < kEndRow) {
      const std::uint32_t next = next_in_row[row];
      same_until_[span.at + i] =
          next < count && arc_rows_[span.at + next] == row && same(i, next)
              ? same_until_[span.at + next]
              : next;
      next_in_row[row] = next_in_row[kOtherRow] = static_cast<std::uint32_t>(i);
    } else if (row == kOtherRow) {
      next_in_row[kOtherRow] = static_cast<std::uint32_t>(i);
    } else {
      std::fill(next_in_row.begin(), next_in_row.end(), static_cast<std::uint32_t>(i));
    }
  }
}

// False when the input after the character that takes the arc does not go on as the arc's
// target spells.
template <typename Arcs>
bool BasicEngine<Arcs>::spelled_on(const Entry& entry, std::size_t arc, const Input& input) const {
  if (!entry.kept) return true;
  const Spelling& spelling = spellings_[entry.arcs_at + arc];
  const std::size_t left = static_cast<std::size_t>(input.end - input.cursor) - 1;
  return spelling.length <= left &&
         bytes::same(input.cursor + 1, spelled_.data() + spelling.at, spelling.length);
}

// The first arc from entry.next_arc on that can do anything on the input at hand; the entry's
// arc count when none can.
template <typename Arcs>
std::size_t BasicEngine<Arcs>::next_live_arc(const Entry& entry) const {
  const std::size_t row = input_row(input_);
  const std::size_t words = (entry.arc_count + 63) / 64;
  std::size_t word = entry.next_arc / 64;
  if (word >= words) return entry.arc_count;
  const std::uint64_t* bits = live_.data() + entry.live_at + row * words;
  std::uint64_t left = bits[word] & (~std::uint64_t{0} << (entry.next_arc % 64));
  while (left == 0) {
    if (++word == words) return entry.arc_count;
    left = bits[word];
  }
  return word * 64 + static_cast<std::size_t>(__builtin_ctzll(left));
}

// The row of live_ the input's next character reads.
template <typename Arcs>
std::size_t BasicEngine<Arcs>::input_row(const Input& input) {
  if (input.at_end()) return kEndRow;
  const auto byte = static_cast<unsigned char>(*input.cursor);
  return byte < 0x80 ? byte : kOtherRow;
}

// True when a walk that entered `state` on `input` would only leave it again, recording and
// pushing nothing: a listed state none of whose arcs can act on the input at hand. False when
// that is not known.
template <typename Arcs>
bool BasicEngine<Arcs>::enters_nothing(std::uint32_t state, const Input& input) const {
  if (state >= spans_.size()) return false;
  const Span& span = spans_[state];
  if (span.at == Span::kUnlisted) return false;
  const std::size_t row = input_row(input);
  if (span.live_at != kNoLive) {
    const std::size_t words = (std::size_t{span.count} + 63) / 64;
    const std::uint64_t* bits = live_.data() + span.live_at + row * words;
    for (std::size_t word = 0; word < words; ++word) {
      if (bits[word] != 0) return false;
    }
    return true;
  }
  if (span.count != 1) return span.count == 0;
  const std::size_t only = arc_rows_[span.at];
  if (only >= kEndRow) return false;
  if (row != only) return true;
  const Spelling& spelling = spellings_[span.at];
  const std::size_t left = static_cast<std::size_t>(input.end - input.cursor) - 1;
  return spelling.length > left ||
         !bytes::same(input.cursor + 1, spelled_.data() + spelling.at, spelling.length);
}

// What check() does for a kept arc on the ASCII character `row`, without reading its labels
// again.
template <typename Arcs>
void BasicEngine<Arcs>::take_character(Entry& top, std::size_t arc_index, std::size_t row) {
  if (input_.at_end() || static_cast<unsigned char>(*input_.cursor) != row) return;
  if (!spelled_on(top, arc_index, input_)) {
    // On the input the entry was pushed with, the arcs after this one on the same character
    // and spelling fail as it did, leaving everything as it is.
    if (input_.cursor == top.saved.cursor && input_.begin == top.saved.begin &&
        input_.end == top.saved.end) {
      top.next_arc = same_until_[top.arcs_at + arc_index];
    }
    input_ = top.saved;
    return;
  }
  const tlex::OrderedArc arc = arcs_of_[top.arcs_at + arc_index];
  const Spelling spelling = spellings_[top.arcs_at + arc_index];
  if (spelling.weightless && spelling.length < kMaxSpelled) {
    // Straight to the state after the spelling: the states before it would only be popped
    // again, one after the other, each leaving the input as the next pop overwrites it.
    const char* last = input_.cursor + spelling.length;
    const std::string& output = postagger_.output_labels()[spelling.last_output];
    input_.cursor = last;
    if (is_final(spelling.end) && (last + 1 == input_.end || *last == '-')) record(output);
    push(spelling.end, input_, &output);
    input_.cursor = last + 1;
    return;
  }
  const std::string& output = postagger_.output_labels()[arc.output];
  const char* after = input_.cursor + 1;
  if (is_final(arc.target) && (after == input_.end || row == '-')) record(output);
  push(arc.target, input_, &output);
  input_.cursor = after;
  // The input goes on as the target spells: its states are taken in one loop, each entry left
  // as checking its one arc would leave it. A spelling cut at its maximum may go on beyond
  // what was compared, so it is walked arc by arc.
  if (spelling.length >= kMaxSpelled) return;
  for (std::uint32_t i = 1; i <= spelling.length; ++i) {
    Entry& entry = stack_.back();
    entry.next_arc = 1;
    const tlex::OrderedArc step = arc_of(entry, 0);
    const std::string& step_output = postagger_.output_labels()[step.output];
    const char c = *input_.cursor;
    const char* step_after = input_.cursor + 1;
    if (i == spelling.length && is_final(step.target) &&
        (step_after == input_.end || c == '-')) {
      record(step_output);
    }
    push(step.target, input_, &step_output);
    input_.cursor = step_after;
  }
}

template <typename Arcs>
double BasicEngine<Arcs>::collect_result(const std::string& label) const {
  double sum = 0;
  for (const Entry& entry : stack_) sum += detail::label_weight(*entry.label);
  return sum + detail::label_weight(label);
}

template <typename Arcs>
void BasicEngine<Arcs>::pop(Input& input) {
  if (!stack_.back().kept) order_.resize(stack_.back().arcs_at);
  stack_.pop_back();
  if (!stack_.empty()) input = stack_.back().saved;
}

template <typename Arcs>
void BasicEngine<Arcs>::run_down_to(std::size_t depth) {
  while (stack_.size() > depth) {
    Entry& top = stack_.back();
    if (top.live_at != kNoLive) top.next_arc = next_live_arc(top);
    if (top.next_arc < top.arc_count) {
      const std::size_t arc = top.next_arc++;
      const std::size_t row = top.kept ? arc_rows_[top.arcs_at + arc] : kEveryRow;
      if (row < kEndRow) {
        take_character(top, arc, row);
        continue;
      }
      const std::int8_t offset = top.kept ? moves_[top.arcs_at + arc] : kNoMove;
      // A move is taken as check() takes it unless the input's next character is the sign
      // (the label then reads as that character) or a dash (no move).
      if (offset != kNoMove &&
          (input_.at_end() || (*input_.cursor != '+' && *input_.cursor != '-'))) {
        match(offset, arc, postagger_.input_labels()[arcs_of_[top.arcs_at + arc].input]);
      } else {
        check(arc, input_);
      }
    } else {
      pop(input_);
    }
  }
}

template <typename Arcs>
void BasicEngine<Arcs>::continue_matching(unsigned long depth, Input& input) {
  input.cursor = input.begin;
  run_down_to(depth);
}

template <typename Arcs>
void BasicEngine<Arcs>::check(std::size_t arc_index, Input& input) {
  const tlex::OrderedArc arc = arc_of(stack_.back(), arc_index);
  const std::string& label =
      detail::label_text(postagger_.input_labels(), arc.input, postagger_.source_file);
  const std::string& output =
      detail::label_text(postagger_.output_labels(), arc.output, postagger_.source_file);
  const std::uint32_t next = arc.target;
  // The label's facts, read once when the network was made (parallel to its labels).
  const tlex::InputLabelInfo& info = postagger_.input_label_info()[arc.input];

  uint32_t c = 0;
  std::size_t length = 0;
  if (!input.at_end()) std::tie(c, length) = detail::char_at(input.cursor, input.end);
  uint32_t first = 0;
  const bool has_first = detail::label_first(info, label, first);
  if (!input.at_end() && has_first && first == c) {
    if (!spelled_on(stack_.back(), arc_index, input)) {
      // As the walk would be after the arc's pushes ran into the mismatch and popped.
      input = stack_.back().saved;
      return;
    }
    const char* after = input.cursor + length;
    if (is_final(next) && (after == input.end || c == '-')) record(output);
    push(next, input, &output);
    input.cursor = after;
    return;
  }
  if ((info.flags & tlex::InputLabelInfo::kEpsilon) != 0) {
    if (is_final(next) || (!input.at_end() && c == '-')) {
      if (input.at_end()) {
        if (probing_) {
          probe_hit_ = true;
          return;
        }
        jov::output::err() << "Warning, Check the Postagger file for strange constructions." << '\n';
        warned_ = true;
        return;
      }
      if (input.cursor + length == input.end) record(output);
    }
    push(next, input, &output);
    return;
  }
  if (detail::is_move_label(label)) {
    if (!input.at_end() && c == '-') return;
    if (!detail::valid_move_label(label)) return;
    const int offset = detail::move_offset_of(label);
    match(offset, arc_index, label);
  }
}

template <typename Arcs>
void BasicEngine<Arcs>::match(int offset, std::size_t arc_index, const std::string& label) {
  if (probing_) {
    probe_hit_ = true;
    return;
  }
  // The token's readings try the same few moves again and again.
  const auto slot = static_cast<unsigned>(offset + kMaxMove);
  if ((neighbours_known_ >> slot & 1u) == 0) {
    neighbours_[slot] = move_to_token(*sentence_, token_, offset);
    neighbours_known_ |= 1u << slot;
  }
  Annotation* target = neighbours_[slot];
  if (target == nullptr || target->kind != Annotation::kToken) return;
  auto* token = static_cast<Token*>(target);
  if (detail::is_markup(*token)) return;

  const tlex::OrderedArc arc = arc_of(stack_.back(), arc_index);
  const std::string& output =
      detail::label_text(postagger_.output_labels(), arc.output, postagger_.source_file);
  const std::uint32_t next = arc.target;
  const std::size_t depth = stack_.size();

  auto walk = [&](std::string_view text) {
    input_ = Input{text.data(), text.data() + text.size(), text.data()};
    if (enters_nothing(next, input_)) {
      input_ = stack_.back().saved;  // where the pop back to this depth leaves it
      return;
    }
    push(next, input_, &output);
    run_down_to(depth);
  };
  auto mark = [&]() {
    if (is_final(next)) record(output);
    walk(empty);
  };
  switch (label[1]) {
    case 'p':
      for (const MorphData& reading : token->readings) walk(reading.pos.str());
      break;
    case 's':
      for (const MorphData& reading : token->readings) walk(reading.stem);
      break;
    case 'm': {
      const std::string name = label.substr(4);
      if (token->properties.count(name) != 0) {
        mark();
        break;
      }
      for (const MorphData& reading : token->readings) {
        if (std::find(reading.morpho_syntax.begin(), reading.morpho_syntax.end(), name) !=
            reading.morpho_syntax.end()) {
          mark();
        }
      }
      break;
    }
    default:
      break;
  }
}

template <typename Arcs>
template <typename F>
bool BasicEngine<Arcs>::for_each_reached_arc(std::uint32_t from, F&& f) {
  std::vector<std::uint32_t> todo = {from};
  std::unordered_map<std::uint32_t, bool> seen = {{from, true}};
  std::vector<tlex::OrderedArc> arcs;
  while (!todo.empty()) {
    if (seen.size() > kMaxLearntStates) return false;
    const std::uint32_t state = todo.back();
    todo.pop_back();
    if (!arcs_.inside(state)) continue;
    arcs.clear();
    arcs_.arcs(state, arcs);
    for (const tlex::OrderedArc& arc : arcs) {
      if (!f(arc)) return false;
      if (seen.emplace(arc.target, true).second) todo.push_back(arc.target);
    }
  }
  return true;
}

template <typename Arcs>
void BasicEngine<Arcs>::learn_moves() {
  memory_->moves_learned = true;
  for (const std::string& label : postagger_.input_labels()) {
    if (detail::valid_move_label(label) && label[1] == 'm') {
      memory_->marks.emplace_back(detail::move_offset_of(label), label.substr(4));
    }
  }
  const std::uint32_t start = arcs_.start();
  if (start == Arcs::kNoState) return;
  // Over the states the start reaches: the targets of the stem moves, and whether any arc has
  // a label outside the tables (whose error a walk meets wherever it checks the arc).
  std::vector<std::uint32_t> targets;
  const std::size_t inputs = postagger_.input_labels().size();
  const std::size_t outputs = postagger_.output_labels().size();
  const bool looked_over = for_each_reached_arc(start, [&](const tlex::OrderedArc& arc) {
    if (arc.input >= inputs || arc.output >= outputs) return false;
    const std::string* label = plain_input(arc);
    if (label == nullptr || !detail::valid_move_label(*label)) return true;
    if ((*label)[1] == 's') targets.push_back(arc.target);
    if ((*label)[1] == 'm') return true;
    std::vector<std::uint32_t>& by_offset =
        ((*label)[1] == 'p' ? memory_->tag_targets
                            : memory_->stem_targets)[detail::move_offset_of(*label) + kMaxMove];
    if (std::find(by_offset.begin(), by_offset.end(), arc.target) == by_offset.end()) {
      by_offset.push_back(arc.target);
    }
    return true;
  });
  if (!looked_over) {
    memory_->reads_everything = true;
    return;
  }
  std::vector<tlex::OrderedArc> arcs;
  bool leads[256] = {};
  for (const std::uint32_t target : targets) {
    if (!arcs_.inside(target)) continue;
    arcs.clear();
    arcs_.arcs(target, arcs);
    for (const tlex::OrderedArc& arc : arcs) {
      const std::size_t row = arc_row(arc);
      // An epsilon or a move takes any stem, the empty one too.
      if (row == kEveryRow) return;
      if (row < kEndRow) leads[row] = true;
    }
  }
  // A byte beyond ASCII may take any arc on a character.
  for (std::size_t byte = 0x80; byte < 256; ++byte) leads[byte] = true;
  std::copy(std::begin(leads), std::end(leads), std::begin(memory_->stem_leads));
  memory_->whole_stems = false;
}

template <typename Arcs>
void BasicEngine<Arcs>::add_move(Reads& reads, const tlex::OrderedArc& arc) const {
  const std::string* label = plain_input(arc);
  if (label == nullptr || !detail::valid_move_label(*label)) return;
  const std::uint32_t bit = 1u << (detail::move_offset_of(*label) + kMaxMove);
  switch ((*label)[1]) {
    case 'p':
      reads.tags |= bit;
      break;
    case 's':
      reads.stems |= bit;
      break;
    default:
      reads.marks |= bit;
      break;
  }
}

template <typename Arcs>
typename BasicEngine<Arcs>::Reads BasicEngine<Arcs>::reads_after(std::uint32_t state) {
  const auto known = memory_->reads_after.find(state);
  if (known != memory_->reads_after.end()) return known->second;
  Reads reads;
  if (!for_each_reached_arc(state, [&](const tlex::OrderedArc& arc) {
        add_move(reads, arc);
        return true;
      })) {
    memory_->reads_everything = true;
  }
  memory_->reads_after.emplace(state, reads);
  return reads;
}

template <typename Arcs>
typename BasicEngine<Arcs>::Reads BasicEngine<Arcs>::reads_of(std::string_view pos) {
  // The states a walk of the tag can be in: those its prefixes spell from the start (a label
  // taken by its first character, as the walk takes it), and the epsilons after them.
  const tlex::SymbolTable& inputs = postagger_.input_labels();
  std::vector<std::uint32_t> passed;
  std::vector<std::uint32_t> current = {arcs_.start()};
  std::vector<std::uint32_t> next;
  std::vector<tlex::OrderedArc> arcs;
  auto add = [](std::vector<std::uint32_t>& states, std::uint32_t state) {
    if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
  };
  auto close = [&](std::vector<std::uint32_t>& states) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (!arcs_.inside(states[i])) continue;
      arcs.clear();
      arcs_.arcs(states[i], arcs);
      for (const tlex::OrderedArc& arc : arcs) {
        if ((postagger_.input_label_info()[arc.input].flags & tlex::InputLabelInfo::kEpsilon) != 0) {
          add(states, arc.target);
        }
      }
    }
    for (const std::uint32_t state : states) add(passed, state);
  };
  close(current);
  const char* at = pos.data();
  const char* const end = at + pos.size();
  while (at < end && !current.empty()) {
    const auto [c, length] = detail::char_at(at, end);
    next.clear();
    for (const std::uint32_t state : current) {
      if (!arcs_.inside(state)) continue;
      arcs.clear();
      arcs_.arcs(state, arcs);
      for (const tlex::OrderedArc& arc : arcs) {
        uint32_t first = 0;
        if (detail::label_first(postagger_.input_label_info()[arc.input], inputs[arc.input], first) &&
            first == c) {
          add(next, arc.target);
        }
      }
    }
    close(next);
    current.swap(next);
    at += length;
  }
  Reads reads;
  for (const std::uint32_t state : passed) {
    if (!arcs_.inside(state)) continue;
    arcs.clear();
    arcs_.arcs(state, arcs);
    for (const tlex::OrderedArc& arc : arcs) {
      const std::string* label = plain_input(arc);
      if (label == nullptr || !detail::valid_move_label(*label)) continue;
      add_move(reads, arc);
      reads |= reads_after(arc.target);
    }
  }
  return reads;
}

namespace detail {

// Writes a window key through a cursor of its own: stores through the engine's members would
// reload them after every byte (a char store may alias anything). Room is asked for a part at
// a time.
class KeyWriter {
 public:
  explicit KeyWriter(std::string& key) : key_(key), at_(key.data()), end_(at_ + key.size()) {}

  // Room for `more` bytes after the cursor.
  void room(std::size_t more) {
    if (static_cast<std::size_t>(end_ - at_) >= more) return;
    const std::size_t used = size();
    key_.resize(2 * (used + more) + 64);
    at_ = key_.data() + used;
    end_ = key_.data() + key_.size();
  }
  void put(char c) { *at_++ = c; }
  void put(const void* bytes, std::size_t size) {
    std::memcpy(at_, bytes, size);
    at_ += size;
  }
  // At most nine bytes.
  void put_size(std::size_t size) {
    if (size < 0xFF) {
      put(static_cast<char>(size));
      return;
    }
    put(static_cast<char>(0xFF));
    const auto wide = static_cast<std::uint64_t>(size);
    put(&wide, sizeof wide);
  }
  // Its size, then its bytes; `after` more bytes are to follow.
  void put_text(std::string_view text, std::size_t after = 0) {
    room(9 + text.size() + after);
    put_size(text.size());
    put(text.data(), text.size());
  }
  // The number of readings, then their tags, from `readings` (those of one token): room is
  // asked once for shared tags, which are nearly all.
  void put_tags(const Readings& readings) {
    const std::size_t count = readings.size();
    room(9 + sizeof(void*) * count);
    put_size(count);
    const MorphData* reading = readings.begin();
    for (std::size_t left = count; left != 0; ++reading) put_tag(reading->pos, --left);
  }
  // The number of the tags for which `live` holds, then those tags: no other tag tells the
  // windows apart. The number takes the room put_size would give the count of all.
  template <typename Live>
  void put_live_tags(const Readings& readings, Live&& live) {
    const std::size_t count = readings.size();
    room(9 + sizeof(void*) * count);
    const std::size_t count_at = reserve_size(count);
    std::size_t kept = 0;
    const MorphData* reading = readings.begin();
    for (std::size_t left = count; left != 0; ++reading) {
      --left;
      if (!live(reading->pos)) continue;
      put_tag(reading->pos, left);
      ++kept;
    }
    fill_size(count_at, count, kept);
  }
  // The number of readings, then each one's tag or, for a reading never walked, a mark.
  template <typename Dead>
  void put_own_tags(const Readings& readings, Dead&& dead) {
    const std::size_t count = readings.size();
    room(9 + sizeof(void*) * count);
    put_size(count);
    const MorphData* reading = readings.begin();
    for (std::size_t left = count; left != 0; ++reading) {
      --left;
      if (dead(reading->pos)) {
        put('\x03');
        continue;
      }
      put_tag(reading->pos, left);
    }
  }
  // The number of the stems for which `live` holds, then those stems: no other stem tells the
  // windows apart.
  template <typename Live>
  void put_live_stems(const Readings& readings, Live&& live) {
    const std::size_t count = readings.size();
    room(9);
    const std::size_t count_at = reserve_size(count);
    std::size_t kept = 0;
    const MorphData* reading = readings.begin();
    for (std::size_t left = count; left != 0; ++reading) {
      --left;
      const std::string_view stem = reading->stem;
      if (!live(stem)) continue;
      put_text(stem);
      ++kept;
    }
    fill_size(count_at, count, kept);
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - key_.data()); }

 private:
  // A shared tag by its table entry, which names only it: the entry's address is even, so its
  // first byte tells it from the mark an owned tag's text follows. Room is there for it and
  // for `after` more shared tags.
  void put_tag(const InternedText& tag, std::size_t after) {
    static_assert(alignof(std::string) % 2 == 0, "an entry's address is even");
    if (tag.shared()) {
      const auto address = reinterpret_cast<std::uintptr_t>(tag.address());
      put(&address, sizeof address);
      return;
    }
    room(1 + 9 + tag.str().size() + sizeof(void*) * after);
    put('\x01');
    put_text(tag.str(), sizeof(void*) * after);
  }

  // Room, as put_size takes it for `most`, for a size of at most `most` written later by
  // fill_size; where it is (the key may move meanwhile). Room must be there for it.
  std::size_t reserve_size(std::size_t most) {
    const std::size_t at = size();
    at_ += most < 0xFF ? 1 : 9;
    return at;
  }
  void fill_size(std::size_t at, std::size_t most, std::size_t size) {
    char* const to = key_.data() + at;
    if (most < 0xFF) {
      *to = static_cast<char>(size);
      return;
    }
    *to = static_cast<char>(0xFF);
    const auto wide = static_cast<std::uint64_t>(size);
    std::memcpy(to + 1, &wide, sizeof wide);
  }

  std::string& key_;
  char* at_;
  char* end_;
};

// The slot of a tag's table entry in a table of `slots` (a power of two) recent ones: by a
// multiple of its address, as the entries lie at a fixed stride.
inline std::size_t recent_slot(const void* address, std::size_t slots) {
  const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
  return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

}  // namespace detail

template <typename Arcs>
typename BasicEngine<Arcs>::TagFacts BasicEngine<Arcs>::facts_of(std::string_view pos) {
  TagFacts facts;
  // Only over a network looked over whole, whose walks meet no label outside the tables.
  if (memory_->reads_everything) return facts;
  facts.dead = does_nothing(arcs_.start(), pos);
  if (!facts.dead) facts.reads = reads_of(pos);
  if (memory_->reads_everything) return facts;
  for (std::size_t slot = 0; slot < 2 * kMaxMove + 1; ++slot) {
    const std::vector<std::uint32_t>& targets = memory_->tag_targets[slot];
    if (targets.empty() || targets.size() > kMaxProbedTargets) continue;
    bool dead = true;
    for (const std::uint32_t target : targets) {
      if (!does_nothing(target, pos)) {
        dead = false;
        break;
      }
    }
    if (dead) facts.dead_after |= 1u << slot;
  }
  return facts;
}

template <typename Arcs>
bool BasicEngine<Arcs>::does_nothing(std::uint32_t state, std::string_view text) {
  list_state(state);
  input_ = Input{text.data(), text.data() + text.size(), text.data()};
  if (enters_nothing(state, input_)) return true;
  probing_ = true;
  probe_hit_ = false;
  push(state, input_, &empty);
  run_down_to(0);
  probing_ = false;
  const bool nothing = !probe_hit_ && results_.empty();
  stack_.clear();
  order_.clear();
  results_.clear();
  return nothing;
}

template <typename Arcs>
inline const typename BasicEngine<Arcs>::TagFacts& BasicEngine<Arcs>::facts_of_tag(
    const InternedText& tag) {
  if (tag.shared()) {
    const typename Memory::RecentTag& recent = memory_->recent_tags[detail::recent_slot(
        tag.address(), Memory::kRecentTags)];
    if (recent.tag == tag.address()) return recent.facts;
  }
  return facts_of_other_tag(tag);
}

template <typename Arcs>
const typename BasicEngine<Arcs>::TagFacts& BasicEngine<Arcs>::facts_of_other_tag(
    const InternedText& tag) {
  if (!tag.shared()) {
    owned_facts_ = facts_of(tag.str());
    return owned_facts_;
  }
  const void* const address = tag.address();
  auto known = memory_->facts_by_tag.find(address);
  if (known == memory_->facts_by_tag.end()) {
    known = memory_->facts_by_tag.emplace(address, facts_of(tag.str())).first;
  }
  typename Memory::RecentTag& recent =
      memory_->recent_tags[detail::recent_slot(address, Memory::kRecentTags)];
  recent = {address, known->second};
  return recent.facts;
}

template <typename Arcs>
bool BasicEngine<Arcs>::window_key(const Token& token) {
  detail::KeyWriter key(key_);
  Reads reads;
  bool walked = false;
  // A reading never walked reads nothing, and its tag tells nothing more than that.
  key.put_own_tags(token.readings, [&](const InternedText& tag) {
    const TagFacts& facts = facts_of_tag(tag);
    reads |= facts.reads;
    walked = walked || !facts.dead;
    return facts.dead;
  });
  if (!walked) return false;
  // Read once: the key's stores could change them, for all the compiler knows.
  const Memory& kept = *memory_;
  if (kept.reads_everything) {
    constexpr std::uint32_t kEvery = (1u << (2 * kMaxMove + 1)) - 1;
    reads = Reads{kEvery, kEvery, kEvery};
  }
  const bool whole_stems = kept.whole_stems;
  for (std::uint32_t left = reads.tags | reads.stems | reads.marks; left != 0; left &= left - 1) {
    const auto slot = static_cast<unsigned>(__builtin_ctz(left));
    const int offset = static_cast<int>(slot) - kMaxMove;
    const std::uint32_t bit = 1u << slot;
    Annotation* target = move_to_token(*sentence_, token_, offset);
    neighbours_[slot] = target;
    neighbours_known_ |= bit;
    key.room(1);
    if (target == nullptr || target->kind != Annotation::kToken) {
      key.put(target == nullptr ? 'n' : 'a');
      continue;
    }
    const auto* neighbour = static_cast<const Token*>(target);
    if (detail::is_markup(*neighbour)) {
      key.put('m');
      continue;
    }
    key.put('t');
    if ((reads.tags & bit) != 0) {
      if (kept.reads_everything) {
        key.put_tags(neighbour->readings);
      } else {
        key.put_live_tags(neighbour->readings, [&](const InternedText& tag) {
          return (facts_of_tag(tag).dead_after & bit) == 0;
        });
      }
    }
    if ((reads.stems & bit) != 0) {
      const std::vector<std::uint32_t>& targets = kept.stem_targets[slot];
      key.put_live_stems(neighbour->readings, [&](std::string_view stem) {
        if (whole_stems) return true;
        if (stem.empty() || !kept.stem_leads[static_cast<unsigned char>(stem[0])]) return false;
        if (targets.size() > kMaxCheckedStemTargets) return true;
        // Not walked: a stem is met far more often than a tag, and few get past this.
        const Input input{stem.data(), stem.data() + stem.size(), stem.data()};
        for (const std::uint32_t target : targets) {
          if (!enters_nothing(target, input)) return true;
        }
        return false;
      });
    }
    if ((reads.marks & bit) == 0) continue;
    for (const auto& [at, name] : kept.marks) {
      if (at != offset) continue;
      key.room(1 + 9);
      if (neighbour->properties.count(name) != 0) {
        key.put('p');
        continue;
      }
      std::size_t carriers = 0;
      for (const MorphData& reading : neighbour->readings) {
        carriers += std::find(reading.morpho_syntax.begin(), reading.morpho_syntax.end(), name) !=
                    reading.morpho_syntax.end();
      }
      key.put('r');
      key.put_size(carriers);
    }
  }
  key_size_ = key.size();
  return true;
}

template <typename Arcs>
std::size_t BasicEngine<Arcs>::window_slot(std::uint32_t hash) const {
  const std::size_t mask = memory_->windows.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Window& window = memory_->windows[i];
    if (window.key_size == 0) return i;
    if (window.hash == hash && window.key_size == key_size_ &&
        bytes::same(memory_->window_keys.data() + window.key_at, key_.data(), key_size_)) {
      return i;
    }
  }
}

template <typename Arcs>
void BasicEngine<Arcs>::keep_window(std::size_t slot, std::uint32_t hash) {
  if (memory_->window_count >= kMaxWindows || memory_->window_keys.size() + key_size_ > kMaxWindowBytes) return;
  Window& window = memory_->windows[slot];
  window = Window{hash, static_cast<std::uint32_t>(memory_->window_keys.size()),
                  static_cast<std::uint32_t>(key_size_),
                  static_cast<std::uint32_t>(memory_->window_scores.size())};
  memory_->window_keys.append(key_.data(), key_size_);
  memory_->window_scores.insert(memory_->window_scores.end(), scores_.begin(), scores_.end());
  // At most half full: twice the slots, each window put where its hash now leads.
  if (2 * ++memory_->window_count <= memory_->windows.size()) return;
  std::vector<Window> old(2 * memory_->windows.size());
  old.swap(memory_->windows);
  const std::size_t mask = memory_->windows.size() - 1;
  for (const Window& kept : old) {
    if (kept.key_size == 0) continue;
    std::size_t i = kept.hash & mask;
    while (memory_->windows[i].key_size != 0) i = (i + 1) & mask;
    memory_->windows[i] = kept;
  }
}

template <typename Arcs>
std::shared_ptr<typename BasicEngine<Arcs>::Memory> BasicEngine<Arcs>::memory() {
  // Per thread, so that no lock is needed; one per view of the arcs, whose state numbers the
  // memory holds.
  thread_local std::shared_ptr<Memory> kept;
  if (kept == nullptr || kept->postagger.get() != &postagger_) {
    kept = std::make_shared<Memory>();
    kept->postagger = data_.postagger;
  }
  return kept;
}

template <typename Arcs>
void BasicEngine<Arcs>::operator()(AnnotationIterator token) {
  stack_.clear();
  order_.clear();
  results_.clear();
  token_ = token;
  neighbours_known_ = 0;
  auto* t = static_cast<Token*>(*token);
  const std::uint32_t start = arcs_.start();
  if (start == Arcs::kNoState) return;
  std::size_t slot = 0;
  std::uint32_t hash = 0;
  if (remember_) {
    if (memory_ == nullptr) {
      memory_owner_ = memory();
      memory_ = memory_owner_.get();
    }
    if (!memory_->moves_learned) {
      learn_moves();
      memory_->windows.assign(1024, Window{});
    }
    if (!stem_targets_listed_) {
      // Listed before any key: a stem the key weighs at a target not listed yet would keep
      // windows apart that the same stem at a listed one does not.
      for (const std::vector<std::uint32_t>& targets : memory_->stem_targets) {
        for (const std::uint32_t target : targets) list_state(target);
      }
      stem_targets_listed_ = true;
    }
    if (!window_key(*t)) return;
    hash = bytes::hash(key_.data(), key_size_);
    slot = window_slot(hash);
    const Window& window = memory_->windows[slot];
    if (window.key_size != 0) {
      ++windows_reused_;
      const std::optional<double>* score = memory_->window_scores.data() + window.scores_at;
      for (MorphData& reading : t->readings) {
        if (*score) reading.weight = **score;
        ++score;
      }
      return;
    }
  }
  warned_ = false;
  scores_.clear();
  for (MorphData& reading : t->readings) {
    results_.clear();
    input_ = Input{reading.pos.data(), reading.pos.data() + reading.pos.size(), reading.pos.data()};
    if (enters_nothing(start, input_)) {
      scores_.emplace_back();
      continue;
    }
    push(start, input_, &empty);
    continue_matching(0, input_);
    if (results_.empty()) {
      scores_.emplace_back();
      continue;
    }
    reading.weight = results_.front();
    scores_.emplace_back(results_.front());
  }
  if (remember_ && !warned_) keep_window(slot, hash);
}

template <typename Arcs>
void BasicEngine<Arcs>::remove_irrelevant(AnnotationIterator token) {
  auto* t = static_cast<Token*>(*token);
  // Read through a const view: a non-const access would copy borrowed readings.
  const Readings& view = t->readings;
  if (view.empty()) return;
  // Most tokens' readings all weigh the same (no walk scored them): none is dropped.
  const MorphData* const all = view.data();
  const std::size_t count = view.size();
  std::size_t same = 1;
  while (same < count && all[same].weight == all[0].weight) ++same;
  if (same == count) {
    t->readings.shrink_to_fit();
    return;
  }
  double best = view.front().weight;
  for (const MorphData& reading : view) best = std::max(best, reading.weight);
  t->readings.remove_if([best](const MorphData& reading) { return reading.weight < best; });
  t->readings.shrink_to_fit();
}

}  // namespace disambiguation
}  // namespace norvik
}  // namespace jov
