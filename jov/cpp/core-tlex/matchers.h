// The matcher family that walks a lexicon network along a word: an explicit depth-first search
// over the arcs, with label rules, end policies and result collectors as template parameters.
// Internal to the lookups: include it only from lookup sources (it brings in OpenFst).
#pragma once

#include <fst/vector-fst.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <utf8.h>

#include "core-tlex/tlex.h"
#include "util/char_classes.h"

namespace jov {
namespace tlex {

// A vector of trivially copyable values that keeps its first N entries inline, so that a
// matcher on the call stack allocates nothing for ordinary words. Not copyable.
template <typename T, std::size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable<T>::value, "InlineVector holds plain values only");

 public:
  InlineVector() = default;
  InlineVector(const InlineVector&) = delete;
  InlineVector& operator=(const InlineVector&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void push_back(const T& value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  // Appends an entry left for the caller to fill.
  T& push_back_slot() {
    if (size_ == capacity_) grow();
    return data_[size_++];
  }
  void pop_back() { --size_; }
  // Keeps the capacity, so a reused vector stops allocating once it has grown.
  void clear() { size_ = 0; }

 private:
  void grow() {
    std::unique_ptr<T[]> bigger(new T[capacity_ * 2]);
    std::memcpy(bigger.get(), data_, size_ * sizeof(T));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ *= 2;
  }

  T inline_[N];
  std::unique_ptr<T[]> heap_;
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

// Values of LookupInput::at besides code points.
constexpr std::uint32_t kEndOfInput = 0xFFFFFFFFu;
constexpr std::uint32_t kInvalidInput = 0xFFFFFFFEu;
constexpr std::uint32_t kSpace = 0x20;

// Decodes the code point at `p` and moves `p` past it; kInvalidInput (and `p` unmoved) for a
// sequence that is not UTF-8 (also overlong forms, surrogates, values above U+10FFFF, and a
// sequence cut off by `end`). `p` must be before `end`.
inline std::uint32_t decode_utf8(const char*& p, const char* end) {
  const unsigned char lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    ++p;
    return lead;
  }
  const char* probe = p;
  std::uint32_t code_point = 0;
  if (utf8::internal::validate_next(probe, end, code_point) != utf8::internal::UTF8_OK) {
    return kInvalidInput;
  }
  p = probe;
  return code_point;
}

inline bool valid_utf8(const char* p, const char* end) {
  while (p != end) {
    if (decode_utf8(p, end) == kInvalidInput) return false;
  }
  return true;
}

inline bool valid_utf8(const std::string& text) {
  return valid_utf8(text.data(), text.data() + text.size());
}

// Appends the UTF-8 form of a valid code point.
inline void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The input of one search, addressed by code-point index. UTF-8 text is decoded on demand, one
// code point ahead of the search at most, so a long running text costs only what a match
// reads; code points may also be given whole (the endings lookup gives them last to first).
class LookupInput {
 public:
  void reset(const char* begin, const char* end) {
    begin_ = begin;
    next_ = begin;
    end_ = end;
    text_ = true;
    invalid_ = false;
    code_points_.clear();
    offsets_.clear();
    offsets_.push_back(0);
  }

  template <typename Iterator>
  void reset_code_points(Iterator first, Iterator last) {
    text_ = false;
    invalid_ = false;
    code_points_.clear();
    for (; first != last; ++first) code_points_.push_back(*first);
  }

  // The code point at `index`, kEndOfInput past the last one, or kInvalidInput when the text
  // is not UTF-8 there (invalid() is then true). `index` is at most one past a position the
  // search has reached.
  std::uint32_t at(std::uint32_t index) {
    if (index < code_points_.size()) return code_points_[index];
    return fetch(index);
  }

  // How far `index` lies from the start: bytes for text, code points otherwise.
  std::uint32_t offset(std::uint32_t index) const { return text_ ? offsets_[index] : index; }

  // Appends the input from its start up to `index` (already reached).
  void append_text(std::string& out, std::uint32_t index) const {
    if (text_) {
      out.append(begin_, offsets_[index]);
    } else {
      for (std::uint32_t i = 0; i < index; ++i) append_utf8(out, code_points_[i]);
    }
  }

  bool invalid() const { return invalid_; }

 private:
  std::uint32_t fetch(std::uint32_t index) {
    while (index >= code_points_.size()) {
      if (!text_ || invalid_ || next_ == end_) return invalid_ ? kInvalidInput : kEndOfInput;
      const std::uint32_t c = decode_utf8(next_, end_);
      if (c == kInvalidInput) {
        invalid_ = true;
        return kInvalidInput;
      }
      code_points_.push_back(c);
      offsets_.push_back(static_cast<std::uint32_t>(next_ - begin_));
    }
    return code_points_[index];
  }

  const char* begin_ = nullptr;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool text_ = true;
  bool invalid_ = false;
  InlineVector<std::uint32_t, 64> code_points_;
  InlineVector<std::uint32_t, 65> offsets_;  // byte offset of each code point, and of the end
};

// Output label of the start entry, which no arc led to.
constexpr std::int32_t kNoOutput = -1;

// One entry of the search stack. The state's arcs still to check are, in arc order, the arc
// index entries [next_plain, end_plain) (plain labels of the input character at `position`)
// and [next_other, end_other) (all other labels), given as word offsets into the index.
struct LookupItem {
  std::uint32_t state;     // the state's record in the arc index
  std::uint32_t position;  // code points consumed when the state was entered
  std::int32_t output;     // output label of the arc that led here
  std::uint32_t next_plain;
  std::uint32_t end_plain;
  std::uint32_t next_other;
  std::uint32_t end_other;
  std::uint32_t arc_count;  // all arcs of the state
  std::uint32_t passed;     // arcs (in arc order) the step budget has been charged for
};

// Room for 50 entries without allocating, as deep as typical words go.
using LookupStack = InlineVector<LookupItem, 50>;

// `file` (the network's source file, may be empty) ends the message when known.
[[noreturn]] void throw_label_out_of_range(const char* side, std::int64_t label,
                                           std::size_t count, const std::string& file);
[[noreturn]] void throw_state_out_of_range(std::int64_t state, std::size_t count,
                                           const std::string& file);
[[noreturn]] void throw_bad_label_utf8(const std::string& text);

// Symbol traits: how a matcher reads label facts and texts.

// A label beyond the TLex tables is an error (std::out_of_range).
struct TLEXDefauldSymbolTraits {
  static const InputLabelInfo& input_info(const TLex& tlex, std::int32_t label) {
    const auto& info = tlex.input_label_info();
    if (label < 0 || static_cast<std::size_t>(label) >= info.size()) {
      throw_label_out_of_range("input", label, info.size(), tlex.source_file);
    }
    return info[static_cast<std::size_t>(label)];
  }
  // Only for a label input_info accepted.
  static const std::string& input_text(const TLex& tlex, std::int32_t label) {
    return tlex.input_labels()[static_cast<std::size_t>(label)];
  }
  static OutputKind output_kind(const TLex& tlex, std::int32_t label) {
    if (label == kNoOutput) return OutputKind::kEmpty;
    const auto& kinds = tlex.output_label_kinds();
    if (label < 0 || static_cast<std::size_t>(label) >= kinds.size()) {
      throw_label_out_of_range("output", label, kinds.size(), tlex.source_file);
    }
    return kinds[static_cast<std::size_t>(label)];
  }
  // Only for a label output_kind accepted, other than kNoOutput.
  static const std::string& output_text(const TLex& tlex, std::int32_t label) {
    return tlex.output_labels()[static_cast<std::size_t>(label)];
  }
};

// A label beyond the tables reads as empty text: as input it skips the arc, as output it adds
// nothing. (The tables are the copies the TLex made of the network's own symbol tables.)
struct DefauldSymbolTraits {
  static const InputLabelInfo& input_info(const TLex& tlex, std::int32_t label) {
    static const InputLabelInfo empty{0, InputLabelInfo::kEmpty};
    const auto& info = tlex.input_label_info();
    if (label < 0 || static_cast<std::size_t>(label) >= info.size()) return empty;
    return info[static_cast<std::size_t>(label)];
  }
  static const std::string& input_text(const TLex& tlex, std::int32_t label) {
    return tlex.input_labels()[static_cast<std::size_t>(label)];
  }
  static OutputKind output_kind(const TLex& tlex, std::int32_t label) {
    const auto& kinds = tlex.output_label_kinds();
    if (label < 0 || static_cast<std::size_t>(label) >= kinds.size()) return OutputKind::kEmpty;
    return kinds[static_cast<std::size_t>(label)];
  }
  static const std::string& output_text(const TLex& tlex, std::int32_t label) {
    return tlex.output_labels()[static_cast<std::size_t>(label)];
  }
};

// Arc rules. TLEXArcMatcher compares the first code point of any label with the input and,
// after collecting at an "#end" marker, walks on from its target; ArcMatcher compares it only
// for labels of at most 5 bytes and stops at such a marker.
template <typename Traits, bool kFirstOnlyForShortLabels, bool kPushAfterEndMarker>
struct ArcRules {
  using SymbolTraits = Traits;
  static constexpr bool first_only_for_short_labels = kFirstOnlyForShortLabels;
  static constexpr bool push_after_end_marker = kPushAfterEndMarker;
};
struct TLEXArcMatcher : ArcRules<TLEXDefauldSymbolTraits, false, true> {};
struct ArcMatcher : ArcRules<DefauldSymbolTraits, true, false> {};

// End policies: whether a match may end at a position.

struct DefaultIteratorPolicy {  // only at the end of the input
  static bool valid_end(LookupInput& input, std::uint32_t position) {
    return input.at(position) == kEndOfInput;
  }
};
struct SpaceEndPolicy {  // at the end, or before a space
  static bool valid_end(LookupInput& input, std::uint32_t position) {
    const std::uint32_t c = input.at(position);
    return c == kEndOfInput || c == kSpace;
  }
};
struct AlwasyTrueEndPolicy {  // anywhere
  static bool valid_end(LookupInput&, std::uint32_t) { return true; }
};

// The analysis of a path as the default collector reads output labels: "eps" and empty add
// nothing; "input" is the matched input when nothing was output yet; "in" copies the input
// character at a cursor and moves it; any other text is appended and moves the cursor. The
// path is the stack's outputs from the bottom up, then `last_output`.
template <typename Traits, typename Stack>
void build_default_analysis(const Stack& stack, std::int32_t last_output,
                            std::uint32_t position, LookupInput& input, const TLex& tlex,
                            std::string& out) {
  out.clear();
  std::uint32_t cursor = 0;
  auto take = [&](std::int32_t label) {
    switch (Traits::output_kind(tlex, label)) {
      case OutputKind::kEmpty:
      case OutputKind::kEpsilon:
        return;
      case OutputKind::kInput:
        if (out.empty()) input.append_text(out, position);
        return;
      case OutputKind::kIn: {
        const std::uint32_t c = input.at(cursor);
        if (c < kInvalidInput) {
          append_utf8(out, c);
          ++cursor;
        }
        return;
      }
      case OutputKind::kText: {
        const std::string& text = Traits::output_text(tlex, label);
        // Most labels are one character: spare the general append its call.
        if (text.size() == 1) {
          out.push_back(text[0]);
        } else {
          out += text;
        }
        if (input.at(cursor) < kInvalidInput) ++cursor;
        return;
      }
    }
  };
  for (const auto& item : stack) take(item.output);
  take(last_output);
}

// Collectors. `collect` records the path that the stack and the arc with `output` form, ending
// at `position`; it returns false to end the search.

// Analyses in ascending byte order, without duplicates.
class DefaultResultCollector {
 public:
  template <typename Traits>
  bool collect(const LookupStack& stack, std::int32_t output, std::uint32_t position,
               LookupInput& input, const TLex& tlex) {
    build_default_analysis<Traits>(stack, output, position, input, tlex, scratch_);
    auto at = std::lower_bound(results.begin(), results.end(), scratch_);
    if (at == results.end() || *at != scratch_) results.insert(at, scratch_);
    return true;
  }

  std::vector<std::string> results;

 private:
  std::string scratch_;
};

// (offset of the end, analysis) pairs in the order found, at most 21: the next result is
// dropped and ends the search. The analysis joins every output but "eps" verbatim.
class EndOffsetResultCollector {
 public:
  static constexpr std::size_t kMaxResults = 21;

  template <typename Traits>
  bool collect(const LookupStack& stack, std::int32_t output, std::uint32_t position,
               LookupInput& input, const TLex& tlex) {
    if (results.size() >= kMaxResults) return false;
    scratch_.clear();
    for (const LookupItem& item : stack) append<Traits>(item.output, tlex);
    append<Traits>(output, tlex);
    results.emplace_back(static_cast<int>(input.offset(position)), scratch_);
    return true;
  }

  std::vector<std::pair<int, std::string>> results;

 private:
  template <typename Traits>
  void append(std::int32_t label, const TLex& tlex) {
    const OutputKind kind = Traits::output_kind(tlex, label);
    if (kind != OutputKind::kEpsilon && kind != OutputKind::kEmpty) {
      scratch_ += Traits::output_text(tlex, label);
    }
  }

  std::string scratch_;
};

// Whether a label that is not plain takes the input character `c`: by its first code point
// (with kFirstOnlyForShortLabels, only for a label of at most 5 bytes), as "??" (any character
// but a space) or as a character class. Throws utf8::invalid_utf8 for a label text that is not
// UTF-8 where its first code point counts.
template <typename Traits, bool kFirstOnlyForShortLabels>
bool label_consumes(const TLex& tlex, const InputLabelInfo& label, std::int32_t ilabel,
                    std::uint32_t c) {
  const std::uint16_t flags = label.flags;
  if (!kFirstOnlyForShortLabels || (flags & InputLabelInfo::kShort)) {
    if (flags & InputLabelInfo::kBadUtf8) throw_bad_label_utf8(Traits::input_text(tlex, ilabel));
    if (label.first == c) return true;
  }
  if ((flags & InputLabelInfo::kAny) && c != kSpace) return true;
  if (flags & InputLabelInfo::kClass) {
    return jov::string::check_character_class(static_cast<int>(c),
                                              Traits::input_text(tlex, ilabel));
  }
  return false;
}

// True when the entries at `position` on top of a search stack include the state of `record`.
template <typename Stack>
bool on_search_path(const Stack& stack, std::uint32_t record, std::uint32_t position) {
  for (std::size_t i = stack.size(); i-- > 0;) {
    const auto& item = stack[i];
    if (item.position != position) return false;
    if (item.state == record) return true;
  }
  return false;
}

// The plain entries [lower, upper) of the character `c` among a record's `plain` entries,
// which begin at `first`; their targets are asked for from memory, since a search enters them
// all.
__attribute__((always_inline)) inline void find_plain_entries(
    const std::uint32_t* words, std::uint32_t first, std::uint32_t plain, std::uint32_t c,
    std::uint32_t& lower, std::uint32_t& upper) {
  constexpr std::uint32_t kScanLimit = 8;
  const std::uint32_t others = first + plain * ArcIndex::kEntryWords;
  lower = first;
  // A scan beats halving on the few arcs most states have.
  if (plain <= kScanLimit) {
    while (lower != others && words[lower] < c) lower += ArcIndex::kEntryWords;
  } else {
    for (std::uint32_t count = plain; count > 0;) {
      const std::uint32_t half = count / 2;
      const std::uint32_t middle = lower + half * ArcIndex::kEntryWords;
      if (words[middle] < c) {
        lower = middle + ArcIndex::kEntryWords;
        count -= half + 1;
      } else {
        count = half;
      }
    }
  }
  upper = lower;
  while (upper != others && words[upper] == c) {
    __builtin_prefetch(words + (words[upper + ArcIndex::kTarget] & ~ArcIndex::kBadTarget));
    upper += ArcIndex::kEntryWords;
  }
}

// The search. Every path the input allows is explored depth first, in the stored arc order of
// each state, without recursion. Arcs come from the TLex arc index, so an arc whose plain
// label cannot take the input character is passed over without being looked at; that changes
// neither the results nor their order. An arc that consumes nothing (epsilon or marker) is not
// followed into a state that the current path already holds at the same position, so cycles
// of such arcs cannot make the walk endless. With a budget, the search stops after that many
// passes (one arc, looked at or passed over, or one entry popped), keeping what it found.
//
// A matcher reads its TLex (which must outlive it) and changes only itself and the collector:
// thread-compatible, one thread at a time. Label errors of the network throw
// (std::out_of_range for TLEXDefauldSymbolTraits, utf8::invalid_utf8 for a label text that is
// not UTF-8); an input that is not UTF-8 ends the search with `match` returning false.
template <typename Arcs, typename EndPolicy, typename Collector, std::uint32_t kStepBudget>
class Matcher {
 public:
  using Traits = typename Arcs::SymbolTraits;

  explicit Matcher(const TLex& tlex)
      : tlex_(tlex), index_(tlex.arc_index()), words_(index_.words.data()) {}
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Matches the UTF-8 text [begin, end). False when the search met bytes that are not UTF-8;
  // the collector may then hold partial results, which the caller must drop.
  bool match(const char* begin, const char* end, Collector& collector) {
    input_.reset(begin, end);
    return run(collector);
  }
  // Matches code points from the last to the first; offsets count code points.
  bool match_backwards(const std::uint32_t* first, const std::uint32_t* last,
                       Collector& collector) {
    input_.reset_code_points(std::reverse_iterator<const std::uint32_t*>(last),
                             std::reverse_iterator<const std::uint32_t*>(first));
    return run(collector);
  }

  const LookupStack& stack() const { return stack_; }
  LookupInput& input() { return input_; }

 private:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

  bool run(Collector& collector) {
    stack_.clear();
    if (index_.start == ArcIndex::kNoRecord) return true;
    push(index_.start, 0, kNoOutput);
    steps_ = kStepBudget;
    while (!stack_.empty()) {
      LookupItem& top = stack_.back();
      bool plain = false;
      const std::uint32_t next = next_arc(top, plain);
      // Arcs passed over before `next` (or before the pop) each count as a pass.
      if (!charge(top, next != kNoEntry ? order(next) : top.arc_count)) break;
      bool go_on = true;
      if (next != kNoEntry) {
        top.passed = order(next) + 1;
        // `top` is not used past this point: taking an arc may grow the stack.
        go_on = plain ? take_plain(next, collector) : check(next, collector);
      } else {
        stack_.pop_back();
      }
      if (input_.invalid()) {
        stack_.clear();
        return false;
      }
      if (!go_on) break;
      if (kStepBudget != 0 && !stack_.empty() && --steps_ == 0) break;
    }
    stack_.clear();
    return true;
  }

  // Charges the arcs of `item` from item.passed up to `order`, each a pass that leaves the
  // stack as it is; false when the budget runs out among them.
  bool charge(LookupItem& item, std::uint32_t order) {
    if (kStepBudget == 0) return true;
    const std::uint32_t passed_over = order - item.passed;
    if (passed_over >= steps_) return false;
    steps_ -= passed_over;
    item.passed = order;
    return true;
  }

  std::uint32_t order(std::uint32_t entry) const {
    return words_[entry + ArcIndex::kOrder] & ~ArcIndex::kLongLabel;
  }

  bool final_target(std::uint32_t record) const {
    return (record & ArcIndex::kBadTarget) == 0 && (words_[record] & ArcIndex::kFinal) != 0;
  }

  // The entry's next arc in arc order, taken off it, and whether it is a plain one; kNoEntry
  // when none is left.
  std::uint32_t next_arc(LookupItem& item, bool& plain) const {
    if (Arcs::first_only_for_short_labels) {
      // A longer plain label never takes a character here: pass it over.
      while (item.next_plain < item.end_plain &&
             (words_[item.next_plain + ArcIndex::kOrder] & ArcIndex::kLongLabel)) {
        item.next_plain += ArcIndex::kEntryWords;
      }
    }
    const bool has_plain = item.next_plain < item.end_plain;
    const bool has_other = item.next_other < item.end_other;
    if (has_plain && (!has_other || order(item.next_plain) < order(item.next_other))) {
      plain = true;
      const std::uint32_t entry = item.next_plain;
      item.next_plain += ArcIndex::kEntryWords;
      return entry;
    }
    if (!has_other) return kNoEntry;
    const std::uint32_t entry = item.next_other;
    item.next_other += ArcIndex::kEntryWords;
    return entry;
  }

  // A plain arc found for the input character: it takes that character.
  bool take_plain(std::uint32_t entry, Collector& collector) {
    const std::uint32_t after = stack_.back().position + 1;
    const std::uint32_t target = words_[entry + ArcIndex::kTarget];
    const auto output = static_cast<std::int32_t>(words_[entry + ArcIndex::kOutput]);
    if (final_target(target) && EndPolicy::valid_end(input_, after)) {
      if (!collect(output, after, collector)) return false;
    }
    if (!input_.invalid()) push(target, after, output);
    return true;
  }

  // One arc that is not plain from the top entry; false ends the search.
  __attribute__((always_inline)) bool check(std::uint32_t entry, Collector& collector) {
    const std::uint32_t current = stack_.back().position;
    const auto ilabel = static_cast<std::int32_t>(words_[entry + ArcIndex::kKey]);
    const InputLabelInfo& label = Traits::input_info(tlex_, ilabel);
    const std::uint16_t flags = label.flags;
    if (flags & InputLabelInfo::kEmpty) return true;
    const std::uint32_t next = words_[entry + ArcIndex::kTarget];
    const auto output = static_cast<std::int32_t>(words_[entry + ArcIndex::kOutput]);
    if (flags & InputLabelInfo::kEpsilon) {
      if (on_path(next, current)) return true;
      if (final_target(next) && EndPolicy::valid_end(input_, current)) {
        if (!collect(output, current, collector)) return false;
      }
      if (!input_.invalid()) push(next, current, output);
      return true;
    }
    const std::uint32_t c = input_.at(current);
    if (c == kInvalidInput) return true;
    if (c != kEndOfInput && consumes(label, ilabel, c)) {
      const std::uint32_t after = current + 1;
      if (final_target(next) && EndPolicy::valid_end(input_, after)) {
        if (!collect(output, after, collector)) return false;
      }
      if (!input_.invalid()) push(next, after, output);
      return true;
    }
    if ((flags & InputLabelInfo::kMarker) && !on_path(next, current)) {
      if (!final_target(next)) {
        push(next, current, output);
      } else if ((flags & InputLabelInfo::kEndMarker) && EndPolicy::valid_end(input_, current)) {
        if (!collect(output, current, collector)) return false;
        if (Arcs::push_after_end_marker && !input_.invalid()) push(next, current, output);
      }
    }
    return true;
  }

  bool consumes(const InputLabelInfo& label, std::int32_t ilabel, std::uint32_t c) const {
    return label_consumes<Traits, Arcs::first_only_for_short_labels>(tlex_, label, ilabel, c);
  }

  bool on_path(std::uint32_t record, std::uint32_t position) const {
    return on_search_path(stack_, record, position);
  }

  bool collect(std::int32_t output, std::uint32_t position, Collector& collector) {
    return collector.template collect<Traits>(stack_, output, position, input_, tlex_);
  }

  __attribute__((always_inline)) void push(std::uint32_t record, std::uint32_t position,
                                           std::int32_t output) {
    if (record & ArcIndex::kBadTarget) {
      throw_state_out_of_range(index_.bad_targets[record & ~ArcIndex::kBadTarget],
                               tlex_.final_states().size(), tlex_.source_file);
    }
    const std::uint32_t arcs = words_[record] & ArcIndex::kArcCount;
    const std::uint32_t plain = words_[record + 1];
    const std::uint32_t first = record + ArcIndex::kHeadWords;
    const std::uint32_t others = first + plain * ArcIndex::kEntryWords;
    // Filled in place: building it aside and copying it in stalls on the partial stores.
    LookupItem& item = stack_.push_back_slot();
    item.state = record;
    item.position = position;
    item.output = output;
    item.next_plain = item.end_plain = first;
    item.next_other = others;
    item.end_other = first + arcs * ArcIndex::kEntryWords;
    item.arc_count = arcs;
    item.passed = 0;
    if (plain == 0) return;
    // Only plain labels need the character; none is read for a state without them.
    const std::uint32_t c = input_.at(position);
    if (c >= kInvalidInput) return;
    std::uint32_t lower = first;
    std::uint32_t upper = first;
    find_plain_entries(words_, first, plain, c, lower, upper);
    item.next_plain = lower;
    item.end_plain = upper;
  }

  const TLex& tlex_;
  const ArcIndex& index_;
  const std::uint32_t* words_;
  LookupStack stack_;
  LookupInput input_;
  std::uint32_t steps_ = 0;
};

// The whole-word matcher (no budget) and the end-offset matcher (10000 passes).
template <typename EndPolicy, typename Collector>
using TLEXBaseMatcher = Matcher<TLEXArcMatcher, EndPolicy, Collector, 0>;
template <typename EndPolicy, typename Collector>
using BaseMatcher = Matcher<ArcMatcher, EndPolicy, Collector, 10000>;

}  // namespace tlex
}  // namespace jov
