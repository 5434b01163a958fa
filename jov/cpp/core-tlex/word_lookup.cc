// The plain lexicon lookup over the whole-word and end-offset matchers.
#include "core-tlex/word_lookup.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <stdexcept>

#include "core-tlex/matchers.h"

namespace jov {
namespace tlex {

namespace {

// Per record of a small index (a guesser's, say): the most code points a search can consume
// from its state on, or kUnbounded when that is not known to stay below it: a cycle that may
// consume, or an arc that may throw when taken (a target outside the network, a label outside
// the table, not UTF-8) or whose rule is not worth following here (a marker, a class).
// Records the start does not reach keep 0: no search enters them. Empty for a larger index,
// whose table would take longer to make than the searches it spares.
constexpr std::uint8_t kUnbounded = 0xFF;
constexpr std::size_t kMostBoundedWords = std::size_t{1} << 16;

std::vector<std::uint8_t> consumable_bounds(const ArcIndex& index,
                                            const std::vector<InputLabelInfo>& info) {
  std::vector<std::uint8_t> bounds;
  const std::size_t size = index.words.size();
  // A start outside the records (none, or a bad target the search reports) gets no table.
  if (size > kMostBoundedWords || index.start >= size) return bounds;
  const std::uint32_t* const words = index.words.data();
  auto add = [](std::uint32_t consumed, std::uint32_t bound) -> std::uint32_t {
    return bound == kUnbounded || consumed + bound >= kUnbounded ? kUnbounded : consumed + bound;
  };
  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(size, kNew);
  bounds.assign(size, 0);
  // A depth-first walk from the start: a record's bound is known when its walk closes. An arc
  // back to an open record closes a cycle, which makes every record on it unbounded.
  struct Frame {
    std::uint32_t record;
    std::uint32_t next;       // entry
    std::uint32_t plain_end;  // end of the plain entries
    std::uint32_t end;
    std::uint32_t best;
    std::uint32_t consumed;   // by the arc into the record walked from here
  };
  std::vector<Frame> path;
  auto open = [&](std::uint32_t record) {
    state[record] = kOpen;
    const std::uint32_t first = record + ArcIndex::kHeadWords;
    path.push_back(Frame{record, first, first + words[record + 1] * ArcIndex::kEntryWords,
                         first + (words[record] & ArcIndex::kArcCount) * ArcIndex::kEntryWords,
                         0, 0});
  };
  open(index.start);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.end) {
      const std::uint32_t best = top.best;
      bounds[top.record] = static_cast<std::uint8_t>(best);
      state[top.record] = kDone;
      path.pop_back();
      if (!path.empty()) {
        path.back().best = std::max(path.back().best, add(path.back().consumed, best));
      }
      continue;
    }
    const std::uint32_t entry = top.next;
    top.next += ArcIndex::kEntryWords;
    std::uint32_t consumed = 1;
    if (entry >= top.plain_end) {
      const std::uint32_t label = words[entry + ArcIndex::kKey];
      const std::uint16_t flags = label < info.size() ? info[label].flags : 0;
      if (flags & InputLabelInfo::kEmpty) continue;  // never taken
      if (flags & InputLabelInfo::kEpsilon) {
        consumed = 0;
      } else if ((flags & InputLabelInfo::kAny) == 0 ||
                 (flags & (InputLabelInfo::kBadUtf8 | InputLabelInfo::kMarker |
                           InputLabelInfo::kClass)) != 0) {
        // Its target is walked all the same: a search may enter it through this arc.
        top.best = kUnbounded;
      }
    }
    const std::uint32_t target = words[entry + ArcIndex::kTarget];
    if ((target & ArcIndex::kBadTarget) || target >= size || state[target] == kOpen) {
      top.best = kUnbounded;
    } else if (state[target] == kDone) {
      top.best = std::max(top.best, add(consumed, bounds[target]));
    } else {
      top.consumed = consumed;
      open(target);
    }
  }
  return bounds;
}

// The whole-word search of WordLookup::up. Its analyses are sorted and without duplicates, so
// the order in which paths are found does not matter: this search takes a state's arcs for the
// input character first and its other arcs after, and never enters a state where nothing is
// left to take (no arc for the next character and no other arcs). It finds the same analyses
// as the general matcher with the default collector, and throws for the same faults of the
// network. It also leaves quiet states alone before the end of the word. The analysis grows
// and shrinks with the path, so a result costs one copy. A bounded search (kBounded, over a
// network with consumable_bounds) also leaves alone the states that cannot consume what is
// left of the word.
template <bool kBounded>
class WholeWordSearch {
 public:
  // `bounds` as consumable_bounds made them, for a bounded search.
  WholeWordSearch(const TLex& tlex, std::vector<std::uint8_t> bounds)
      : bounds_(std::move(bounds)),
        tlex_(tlex),
        index_(tlex.arc_index()),
        words_(index_.words.data()),
        output_labels_(tlex.output_labels()),
        output_kinds_(tlex.output_label_kinds()),
        input_info_(tlex.input_label_info()) {
    output_count_ =
        static_cast<std::uint32_t>(std::min<std::size_t>(output_kinds_.size(), UINT32_MAX));
    // Most outputs are one byte of text: each label's byte is looked up once here.
    single_bytes_.assign(output_kinds_.size(), kNotOneByte);
    for (std::size_t label = 0; label < output_kinds_.size(); ++label) {
      if (output_kinds_[label] == OutputKind::kText && output_labels_[label].size() == 1) {
        single_bytes_[label] = static_cast<unsigned char>(output_labels_[label][0]);
      }
    }
  }

  // The analyses of [begin, end) into `analyses` (cleared first), as WordLookup::up gives
  // them; false (and no analyses) when the text is not UTF-8.
  bool run(const char* begin, const char* end, WordAnalyses& analyses) {
    analyses.clear();
    analyses_ = &analyses;
    begin_ = begin;
    end_ = end;
    // Decoded whole first: a word that is not UTF-8 has no analyses.
    code_points_.clear();
    for (const char* p = begin; p != end;) {
      const std::uint32_t c = decode_utf8(p, end);
      if (c == kInvalidInput) return false;
      code_points_.push_back(c);
    }
    length_ = static_cast<std::uint32_t>(code_points_.size());
    stack_.clear();
    if (index_.start != ArcIndex::kNoRecord) push(index_.start, 0, kNoOutput);
    while (!stack_.empty()) {
      Level& top = stack_.back();
      if (top.next == top.end) {
        if (top.end != top.others_end) {
          top.next = top.others;
          top.end = top.others_end;
        } else {
          stack_.pop_back();
        }
        continue;
      }
      const std::uint32_t entry = top.next;
      top.next += ArcIndex::kEntryWords;
      // `top` is not used past this point: taking an arc may grow the stack.
      if (entry < top.others) {
        take_plain(entry);
      } else {
        take_other(entry);
      }
    }
    return true;
  }

 private:
  using Traits = TLEXDefauldSymbolTraits;
  static constexpr std::uint32_t kRebuild = 0xFFFFFFFFu;
  static constexpr std::uint16_t kNotOneByte = 0x100;

  struct Level {
    std::uint32_t state;     // record in the arc index
    std::uint32_t position;  // code points consumed
    std::int32_t output;     // of the arc that led here
    // Entries still to take: [next, end), then [others, others_end).
    std::uint32_t next;
    std::uint32_t end;
    std::uint32_t others;
    std::uint32_t others_end;
    // The analysis up to here is text_[0, length) and the output cursor stands at `cursor`;
    // kRebuild when the path has an output that only the whole path can resolve.
    std::uint32_t length;
    std::uint32_t cursor;
  };

  // True when none of the entries [others, end) can take the search anywhere from a position
  // before the end of the word: each has an empty label, or an epsilon label into a quiet state
  // (a state a search before the end leaves at once). Arcs that might throw when taken (a label
  // outside the tables, a target outside the network) do not count as going nowhere.
  bool others_lead_nowhere(std::uint32_t others, std::uint32_t end) const {
    for (std::uint32_t entry = others; entry != end; entry += ArcIndex::kEntryWords) {
      const std::uint32_t label = words_[entry + ArcIndex::kKey];
      if (label >= input_info_.size()) return false;
      const std::uint16_t flags = input_info_[label].flags;
      if (flags & InputLabelInfo::kEmpty) continue;
      if ((flags & InputLabelInfo::kEpsilon) == 0) return false;
      const std::uint32_t target = words_[entry + ArcIndex::kTarget];
      if ((target & ArcIndex::kBadTarget) || (words_[target] & ArcIndex::kQuiet) == 0) return false;
    }
    return true;
  }

  bool final_target(std::uint32_t record) const {
    return (record & ArcIndex::kBadTarget) == 0 && (words_[record] & ArcIndex::kFinal) != 0;
  }

  // Appends the output of `label` to the analysis text_[0, length), moving `length` and
  // `cursor`; false when only the whole path can resolve it (an "input" output with nothing
  // output before, or a label outside the table: the rebuild at a result throws for that, as
  // the general matcher does).
  __attribute__((always_inline)) bool append_output(std::int32_t label, std::uint32_t& length,
                                                    std::uint32_t& cursor) {
    if (label == kNoOutput) return true;
    if (label < 0 || static_cast<std::uint32_t>(label) >= output_count_) return false;
    const std::uint16_t byte = single_bytes_[static_cast<std::size_t>(label)];
    if (byte != kNotOneByte) {
      *room(length, 1) = static_cast<char>(byte);
      ++length;
      if (cursor < length_) ++cursor;
      return true;
    }
    switch (output_kinds_[static_cast<std::size_t>(label)]) {
      case OutputKind::kEmpty:
      case OutputKind::kEpsilon:
        return true;
      case OutputKind::kInput:
        return length != 0;
      case OutputKind::kIn:
        if (cursor < length_) {
          const std::uint32_t c = code_points_[cursor++];
          char* at = room(length, 4);
          if (c < 0x80) {
            *at = static_cast<char>(c);
            ++length;
          } else {
            const char* const begin = at;
            at = utf8::unchecked::append(c, at);
            length += static_cast<std::uint32_t>(at - begin);
          }
        }
        return true;
      case OutputKind::kText: {
        const std::string& text = output_labels_[static_cast<std::size_t>(label)];
        const std::size_t size = text.size();
        std::memcpy(room(length, size), text.data(), size);
        length += static_cast<std::uint32_t>(size);
        if (cursor < length_) ++cursor;
        return true;
      }
    }
    return false;
  }

  // Room for `more` bytes of analysis after its first `length`.
  __attribute__((always_inline)) char* room(std::uint32_t length, std::size_t more) {
    if (length + more > text_.size()) grow_text(length + more);
    return text_.data() + length;
  }
  // Rare, and kept out of the search's loop.
  __attribute__((noinline)) void grow_text(std::size_t size) { text_.resize(2 * size); }

  // Enters the state of `record` at `position` through an arc with `output`, from the state
  // on top of the stack. While a state leaves only one way on (one arc for the next character
  // and no others), that arc is followed at once and the state takes no stack entry: no arc
  // below it can look for it (its successors lie further on in the word), and its output is
  // already in the text; a rebuild needs no such state either, since only the first output of
  // a path can be one that needs it, or a label that makes the rebuild throw as well.
  __attribute__((always_inline)) void push(std::uint32_t record, std::uint32_t position,
                                           std::int32_t output) {
    std::uint32_t length = 0;
    std::uint32_t cursor = 0;
    if (!stack_.empty()) {
      length = stack_.back().length;
      cursor = stack_.back().cursor;
    }
    for (;;) {
      if (record & ArcIndex::kBadTarget) {
        throw_state_out_of_range(index_.bad_targets[record & ~ArcIndex::kBadTarget],
                                 tlex_.final_states().size(), tlex_.source_file);
      }
      const std::uint32_t head = words_[record];
      // Before the end of the word nothing can come of a quiet state, nor of one that cannot
      // consume what is left of the word.
      if ((head & ArcIndex::kQuiet) && position < length_) return;
      if constexpr (kBounded) {
        const std::uint8_t bound = bounds_[record];
        if (bound != kUnbounded && length_ - position > bound) return;
      }
      const std::uint32_t arcs = head & ArcIndex::kArcCount;
      const std::uint32_t plain = words_[record + 1];
      const std::uint32_t first = record + ArcIndex::kHeadWords;
      const std::uint32_t others = first + plain * ArcIndex::kEntryWords;
      std::uint32_t others_end = first + arcs * ArcIndex::kEntryWords;
      // Mostly epsilon arcs to the tags of a word that ends here: before the end they are
      // passed over whole, and the state may then be followed through without a stack entry.
      if (others != others_end && position < length_ && others_lead_nowhere(others, others_end)) {
        others_end = others;
      }
      std::uint32_t lower = others;
      std::uint32_t upper = others;
      if (plain != 0 && position < length_) {
        find_plain_entries(words_, first, plain, code_points_[position], lower, upper);
      }
      if (lower == upper && others == others_end) return;
      if (length != kRebuild && !append_output(output, length, cursor)) length = kRebuild;
      if (length != kRebuild && others == others_end && upper - lower == ArcIndex::kEntryWords) {
        const std::uint32_t after = position + 1;
        record = words_[lower + ArcIndex::kTarget];
        output = static_cast<std::int32_t>(words_[lower + ArcIndex::kOutput]);
        if (after == length_ && final_target(record)) collect(output, after, length, cursor);
        position = after;
        continue;
      }
      // Filled in place: building it aside and copying it in stalls on the partial stores.
      Level& item = stack_.push_back_slot();
      item.state = record;
      item.position = position;
      item.output = output;
      item.next = lower;
      item.end = upper;
      item.others = others;
      item.others_end = others_end;
      item.length = length;
      item.cursor = cursor;
      return;
    }
  }

  void take_plain(std::uint32_t entry) {
    const std::uint32_t after = stack_.back().position + 1;
    const std::uint32_t target = words_[entry + ArcIndex::kTarget];
    const auto output = static_cast<std::int32_t>(words_[entry + ArcIndex::kOutput]);
    if (after == length_ && final_target(target)) collect(output, after);
    push(target, after, output);
  }

  // An arc that is not plain, with the rules of the general matcher.
  void take_other(std::uint32_t entry) {
    const std::uint32_t current = stack_.back().position;
    const auto ilabel = static_cast<std::int32_t>(words_[entry + ArcIndex::kKey]);
    const InputLabelInfo& label = Traits::input_info(tlex_, ilabel);
    const std::uint16_t flags = label.flags;
    if (flags & InputLabelInfo::kEmpty) return;
    const std::uint32_t next = words_[entry + ArcIndex::kTarget];
    const auto output = static_cast<std::int32_t>(words_[entry + ArcIndex::kOutput]);
    if (flags & InputLabelInfo::kEpsilon) {
      if (on_search_path(stack_, next, current)) return;
      if (current == length_ && final_target(next)) collect(output, current);
      push(next, current, output);
      return;
    }
    if (current < length_ &&
        label_consumes<Traits, false>(tlex_, label, ilabel, code_points_[current])) {
      const std::uint32_t after = current + 1;
      if (after == length_ && final_target(next)) collect(output, after);
      push(next, after, output);
      return;
    }
    if ((flags & InputLabelInfo::kMarker) && !on_search_path(stack_, next, current)) {
      if (!final_target(next)) {
        push(next, current, output);
      } else if ((flags & InputLabelInfo::kEndMarker) && current == length_) {
        collect(output, current);
        push(next, current, output);
      }
    }
  }

  // The path on the stack and then the arc with `output`, ending at `position`.
  void collect(std::int32_t output, std::uint32_t position) {
    collect(output, position, stack_.back().length, stack_.back().cursor);
  }
  // The same from a state without a stack entry, whose analysis has `length` and `cursor`.
  void collect(std::int32_t output, std::uint32_t position, std::uint32_t length,
               std::uint32_t cursor) {
    if (length != kRebuild && append_output(output, length, cursor)) {
      analyses_->insert(std::string_view(text_.data(), length));
      return;
    }
    // Rare: the general builder reads the input through its own decoder.
    LookupInput input;
    input.reset(begin_, end_);
    input.at(length_);
    build_default_analysis<Traits>(stack_, output, position, input, tlex_, scratch_);
    analyses_->insert(scratch_);
  }

  const std::vector<std::uint8_t> bounds_;  // per record, for a bounded search
  const TLex& tlex_;
  const ArcIndex& index_;
  const std::uint32_t* words_;
  const SymbolTable& output_labels_;
  const std::vector<OutputKind>& output_kinds_;
  const std::vector<InputLabelInfo>& input_info_;
  // Per output label: the byte of a one-byte text, or kNotOneByte.
  std::vector<std::uint16_t> single_bytes_;
  std::uint32_t output_count_ = 0;  // output labels in the table
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  InlineVector<std::uint32_t, 64> code_points_;
  std::uint32_t length_ = 0;  // code points of the word
  InlineVector<Level, 50> stack_;
  std::vector<char> text_ = std::vector<char>(256);
  std::string scratch_;
  WordAnalyses* analyses_ = nullptr;
};

// Whether the running-text search could find anything on a text: false only when every path
// it would take leaves the network's plain arcs, or reaches no final state before a space or
// the end. Most lookups in a running text start at a word no entry begins with, and the
// search's set-up and backtracking cost several times this walk. It follows the plain arcs of
// all paths at once while they stay few, and gives up (true) where the search could do anything
// else: a state with other arcs, a final state at a possible end, a target outside the network
// (which the search reports), too many paths or too long a walk. Read-only once made.
// The first words of a lexicon's paths: the code points a path takes from the start up to its
// first space, or to its end where no space comes first. A path can match a running text only
// where the text's bytes up to its own first space (or its end) are one of them, so a text whose
// first word is not among them has no match at all. Worked out over plain, epsilon and marker
// arcs: a lexicon with any other arc before a path's first space, a long path or cycle there,
// or too many words has no set.
class FirstWords {
 public:
  FirstWords(const ArcIndex& index, const std::vector<InputLabelInfo>& labels) {
    if (!collect(index, labels)) {
      text_.clear();
      ends_.clear();
      return;
    }
    std::size_t size = 16;
    while (size < 2 * ends_.size()) size *= 2;
    slots_.assign(size, kEmpty);
    for (std::uint32_t i = 0; i < ends_.size(); ++i) {
      const std::string_view word = at(i);
      std::size_t slot = hash(word) & (size - 1);
      while (slots_[slot] != kEmpty && at(slots_[slot]) != word) slot = (slot + 1) & (size - 1);
      slots_[slot] = i;
      longest_ = std::max(longest_, word.size());
    }
  }

  bool known() const { return !slots_.empty(); }
  std::size_t longest() const { return longest_; }  // bytes

  // Whether `word` is a first word; only for a known set.
  bool has(std::string_view word) const {
    if (word.size() > longest_) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(word) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t i = slots_[slot];
      if (i == kEmpty) return false;
      if (at(i) == word) return true;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kMostWords = std::size_t{1} << 20;
  static constexpr std::size_t kMostDepth = 64;  // records on a path
  static constexpr std::size_t kMostSteps = std::size_t{1} << 22;

  static std::size_t hash(std::string_view word) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : word) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::string_view at(std::uint32_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_.data() + begin, ends_[i] - begin);
  }

  void add(const std::string& word) {
    text_ += word;
    ends_.push_back(text_.size());
  }

  // Every path's first word, depth first; false where the set cannot be known.
  bool collect(const ArcIndex& index, const std::vector<InputLabelInfo>& labels) {
    const std::uint32_t start = index.start;
    if (start == ArcIndex::kNoRecord || (start & ArcIndex::kBadTarget)) return false;
    const std::uint32_t* const words = index.words.data();
    struct Frame {
      std::uint32_t entry;  // the next entry to take
      std::uint32_t plain;  // past the record's plain entries
      std::uint32_t end;    // past all its entries
      std::size_t word;     // the word's size on entering the record
    };
    std::vector<Frame> stack;
    std::string word;
    std::size_t steps = 0;
    // Enters a record reached with `word`; a path through an arc into a final record ends
    // there (the search takes no result at the start itself).
    auto enter = [&](std::uint32_t record) {
      if (!stack.empty() && (words[record] & ArcIndex::kFinal)) add(word);
      const std::uint32_t first = record + ArcIndex::kHeadWords;
      stack.push_back({first, first + words[record + 1] * ArcIndex::kEntryWords,
                       first + (words[record] & ArcIndex::kArcCount) * ArcIndex::kEntryWords,
                       word.size()});
    };
    enter(start);
    while (!stack.empty()) {
      if (++steps > kMostSteps || ends_.size() > kMostWords) return false;
      Frame& top = stack.back();
      if (top.entry == top.end) {
        stack.pop_back();
        continue;
      }
      word.resize(top.word);
      const std::uint32_t entry = top.entry;
      const bool plain = entry < top.plain;
      top.entry += ArcIndex::kEntryWords;
      const std::uint32_t target = words[entry + ArcIndex::kTarget];
      if (target & ArcIndex::kBadTarget) return false;
      const std::uint32_t key = words[entry + ArcIndex::kKey];
      if (!plain) {
        // Of the other arcs, epsilons and markers are followed: an epsilon takes nothing, a
        // marker nothing or (at most 5 bytes long) its first character. Taken as ending there
        // too, a marker into a final record may add a word no match has, which only costs a
        // search. Any other arc may take characters no table tells.
        if (key >= labels.size()) return false;
        const InputLabelInfo& label = labels[key];
        const std::uint16_t flags = label.flags;
        if (flags & InputLabelInfo::kEmpty) continue;
        if (stack.size() > kMostDepth) return false;
        if (flags & InputLabelInfo::kEpsilon) {
          enter(target);
          continue;
        }
        if (!(flags & InputLabelInfo::kMarker) ||
            (flags & (InputLabelInfo::kAny | InputLabelInfo::kClass | InputLabelInfo::kBadUtf8))) {
          return false;
        }
        enter(target);
        if (!(flags & InputLabelInfo::kShort)) continue;
        word.resize(stack[stack.size() - 2].word);
        if (label.first == kSpace) {
          add(word);
          continue;
        }
        append_utf8(word, label.first);
        enter(target);
        continue;
      }
      // A longer label never takes a character in the search.
      if (words[entry + ArcIndex::kOrder] & ArcIndex::kLongLabel) continue;
      if (key == kSpace) {
        add(word);
        continue;
      }
      if (key > 0x10FFFF || (key >= 0xD800 && key <= 0xDFFF)) continue;  // takes no text
      if (stack.size() > kMostDepth) return false;
      append_utf8(word, key);
      enter(target);
    }
    return true;
  }

  std::string text_;               // the words one after another
  std::vector<std::size_t> ends_;  // where each ends in text_
  std::vector<std::uint32_t> slots_;
  std::size_t longest_ = 0;
};

class RunningTextCheck {
 public:
  RunningTextCheck(const ArcIndex& index, const std::vector<InputLabelInfo>& labels)
      : index_(index), labels_(labels) {
    const std::uint32_t start = index.start;
    if (start == ArcIndex::kNoRecord || (start & ArcIndex::kBadTarget)) return;
    // The start's entries of each ASCII character, found once: the first step is most of it.
    const std::uint32_t plain = index.words[start + 1];
    start_plain_only_ = (index.words[start] & ArcIndex::kArcCount) == plain;
    const std::uint32_t* const words = index.words.data();
    for (std::uint32_t c = 0; c < kAscii; ++c) {
      find_plain_entries(words, start + ArcIndex::kHeadWords, plain, c, start_lower_[c],
                         start_upper_[c]);
    }
    if (!start_plain_only_) return;
    // And which second ASCII characters some path after the first may take, or end a word
    // before: all of them where a path meets anything but plain arcs.
    for (std::uint32_t first = 0; first < kAscii; ++first) {
      std::uint64_t* const live = second_[first];
      for (std::uint32_t entry = start_lower_[first]; entry != start_upper_[first];
           entry += ArcIndex::kEntryWords) {
        if (words[entry + ArcIndex::kOrder] & ArcIndex::kLongLabel) continue;
        const std::uint32_t target = words[entry + ArcIndex::kTarget];
        if ((target & ArcIndex::kBadTarget) ||
            (words[target] & ArcIndex::kArcCount) != words[target + 1]) {
          live[0] = live[1] = ~std::uint64_t{0};
          continue;
        }
        if (words[target] & ArcIndex::kFinal) {
          live[kSpace / 64] |= std::uint64_t{1} << (kSpace % 64);
        }
        const std::uint32_t first_entry = target + ArcIndex::kHeadWords;
        const std::uint32_t others = first_entry + words[target + 1] * ArcIndex::kEntryWords;
        for (std::uint32_t next = first_entry; next != others; next += ArcIndex::kEntryWords) {
          const std::uint32_t key = words[next + ArcIndex::kKey];
          if (key < kAscii) live[key / 64] |= std::uint64_t{1} << (key % 64);
        }
      }
    }
  }

  ~RunningTextCheck() { delete first_words_.load(std::memory_order_acquire); }
  RunningTextCheck(const RunningTextCheck&) = delete;
  RunningTextCheck& operator=(const RunningTextCheck&) = delete;

  bool may_match(const char* p, const char* end) const {
    constexpr std::size_t kMostPaths = 4;
    constexpr int kMostSteps = 32;
    const std::uint32_t start = index_.start;
    if (start == ArcIndex::kNoRecord) return false;
    if (start & ArcIndex::kBadTarget) return true;
    // Most texts begin with a character no entry begins with.
    if (p != end && static_cast<unsigned char>(*p) < kAscii) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (start_plain_only_) {
        if (start_lower_[c] == start_upper_[c]) return false;
        const std::uint32_t second = p + 1 != end ? static_cast<unsigned char>(p[1]) : kAscii;
        if (second < kAscii && (second_[c][second / 64] >> (second % 64) & 1) == 0) return false;
      }
    }
    const FirstWords& first_words = this->first_words();
    if (first_words.known()) {
      const std::size_t room = static_cast<std::size_t>(end - p);
      const std::size_t most = std::min(room, first_words.longest() + 1);
      const void* space = std::memchr(p, ' ', most);
      if (space == nullptr && most < room) return false;  // longer than any first word
      const char* const word_end = space != nullptr ? static_cast<const char*>(space) : end;
      return first_words.has(std::string_view(p, static_cast<std::size_t>(word_end - p)));
    }
    const std::uint32_t* const words = index_.words.data();
    std::uint32_t paths[2][kMostPaths];
    std::uint32_t* current = paths[0];
    std::uint32_t* next = paths[1];
    std::size_t count = 1;
    current[0] = start;
    for (int step = 0; step < kMostSteps; ++step) {
      // The character there; a space ends a word, and bytes that are not UTF-8 end the search.
      std::uint32_t c = kEndOfInput;
      if (p != end) c = decode_utf8(p, end);
      std::size_t followed = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t record = current[i];
        const std::uint32_t head = words[record];
        const std::uint32_t plain = words[record + 1];
        if ((head & ArcIndex::kArcCount) != plain) return true;
        // Entered through an arc: a result when it is final and a word may end here.
        if (step != 0 && (head & ArcIndex::kFinal) && (c == kEndOfInput || c == kSpace)) {
          return true;
        }
        if (plain == 0 || c >= kInvalidInput) continue;
        std::uint32_t lower = 0;
        std::uint32_t upper = 0;
        if (step == 0 && c < kAscii) {
          lower = start_lower_[c];
          upper = start_upper_[c];
        } else {
          find_plain_entries(words, record + ArcIndex::kHeadWords, plain, c, lower, upper);
        }
        for (std::uint32_t entry = lower; entry != upper; entry += ArcIndex::kEntryWords) {
          // The search passes over longer labels without reading them.
          if (words[entry + ArcIndex::kOrder] & ArcIndex::kLongLabel) continue;
          const std::uint32_t target = words[entry + ArcIndex::kTarget];
          if ((target & ArcIndex::kBadTarget) || followed == kMostPaths) return true;
          next[followed++] = target;
        }
      }
      if (followed == 0) return false;
      std::swap(current, next);
      count = followed;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kAscii = 0x80;

  // Made on first use: a lookup object made for one whole-word lookup never needs it. Threads
  // that race on it each make one and one is kept.
  const FirstWords& first_words() const {
    const FirstWords* made = first_words_.load(std::memory_order_acquire);
    if (made != nullptr) return *made;
    auto own = std::make_unique<FirstWords>(index_, labels_);
    if (first_words_.compare_exchange_strong(made, own.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
      made = own.release();
    }
    return *made;
  }

  const ArcIndex& index_;
  const std::vector<InputLabelInfo>& labels_;
  mutable std::atomic<const FirstWords*> first_words_{nullptr};  // owned
  bool start_plain_only_ = false;  // no arcs but plain ones leave the start
  std::uint32_t start_lower_[kAscii] = {};
  std::uint32_t start_upper_[kAscii] = {};
  // By first and second character, bit set: a path may go on, or end, at the second.
  std::uint64_t second_[kAscii][kAscii / 64] = {};
};

// The search itself, apart: its matcher takes a large frame that the quick misses need not set
// up.
__attribute__((noinline)) std::vector<std::pair<int, std::string>> search_running_text(
    const TLex& tlex, const char* begin, const char* end) {
  BaseMatcher<SpaceEndPolicy, EndOffsetResultCollector> matcher(tlex);
  EndOffsetResultCollector collector;
  if (!matcher.match(begin, end, collector)) return {};
  return std::move(collector.results);
}

}  // namespace

struct WordLookup::Matching {
  explicit Matching(const TLex& tlex) : running_text(tlex.arc_index(), tlex.input_label_info()) {
    std::vector<std::uint8_t> bounds = consumable_bounds(tlex.arc_index(), tlex.input_label_info());
    if (bounds.empty()) {
      search = std::make_unique<WholeWordSearch<false>>(tlex, std::move(bounds));
    } else {
      bounded = std::make_unique<WholeWordSearch<true>>(tlex, std::move(bounds));
    }
  }
  bool run(const char* begin, const char* end, WordAnalyses& found) {
    return search ? search->run(begin, end, found) : bounded->run(begin, end, found);
  }
  // One of them.
  std::unique_ptr<WholeWordSearch<false>> search;
  std::unique_ptr<WholeWordSearch<true>> bounded;
  const RunningTextCheck running_text;  // for the text-range form, which may run on any thread
  WordAnalyses analyses;  // for the form that returns strings
};

void WordAnalyses::insert(std::string_view analysis) {
  // Searches mostly find analyses in ascending order: look for the place from the back.
  std::size_t place = spans_.size();
  for (; place != 0; --place) {
    const Span& before = spans_[place - 1];
    const int order = std::string_view(text_.data() + before.begin, before.size).compare(analysis);
    if (order == 0) return;
    if (order < 0) break;
  }
  const Span span{used_, analysis.size()};
  if (text_.size() - used_ < span.size) text_.resize(std::max(2 * text_.size(), used_ + span.size));
  if (span.size != 0) std::memcpy(text_.data() + used_, analysis.data(), span.size);
  used_ += span.size;
  spans_.push_back(span);
  if (place + 1 != spans_.size()) {
    std::copy_backward(spans_.begin() + static_cast<std::ptrdiff_t>(place), spans_.end() - 1,
                       spans_.end());
    spans_[place] = span;
  }
}

WordLookup::WordLookup(TLexPtr tlex, ConverterPtr converter)
    : tlex_(std::move(tlex)), converter_(std::move(converter)) {
  if (!tlex_) throw std::invalid_argument("WordLookup: no lexicon given");
  matching_ = std::make_unique<Matching>(*tlex_);
}

WordLookup::WordLookup(NetworkPtr network, ConverterPtr converter)
    : WordLookup(std::make_shared<TLex>(std::move(network)), std::move(converter)) {}

WordLookup::~WordLookup() = default;

std::size_t WordLookup::up(const std::string& word, WordAnalyses& analyses) {
  if (!converter_) {
    matching_->run(word.data(), word.data() + word.size(), analyses);
  } else if (valid_utf8(word)) {
    const std::string converted = (*converter_)(word);
    matching_->run(converted.data(), converted.data() + converted.size(), analyses);
  } else {
    analyses.clear();
  }
  return analyses.size();
}

std::vector<std::string> WordLookup::up(const std::string& word) {
  WordAnalyses& found = matching_->analyses;
  up(word, found);
  std::vector<std::string> analyses;
  analyses.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) analyses.emplace_back(found[i]);
  return analyses;
}

std::vector<std::pair<int, std::string>> WordLookup::up(const char* begin, const char* end,
                                                        end_on_space) const {
  if (end < begin) throw std::out_of_range("Invalid utf-8 iterator position");
  // Lengths are reported as int; nothing longer can be matched.
  if (end - begin > INT_MAX) end = begin + INT_MAX;
  if (!matching_->running_text.may_match(begin, end)) return {};
  return search_running_text(*tlex_, begin, end);
}

std::string construct_stem(const std::vector<std::string>& parts) {
  std::string stem;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    stem += '#';
    stem += part;
  }
  return stem;
}

}  // namespace tlex
}  // namespace jov
