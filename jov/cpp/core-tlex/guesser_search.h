// The guesser's search, over any view of its arcs in stored order (the lookup walks its arc
// index, IndexArcs; the tests also walk the network itself and compare).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <utf8.h>

#include "core-tlex/guesser_lookup.h"
#include "core-tlex/matchers.h"
#include "core-tlex/tlex.h"
#include "util/utf8.h"

namespace jov {
namespace tlex {

namespace guesser_detail {

constexpr std::uint32_t kMissing = 1;      // a character missing before the position
constexpr std::uint32_t kSwapped = 2;      // the character there and the next one swapped
constexpr std::uint32_t kLastMissing = 4;  // the word lacks its last character
constexpr std::uint32_t kSuperfluous = 8;  // the character there is one too many

extern const std::string kGuessTag;  // "+guess"
extern const std::string kNoText;
extern const InputLabelInfo kEmptyLabel;

inline std::size_t char_length(const char* p, const char* end) {
  const char* q = p;
  jov::string::unicode::next(q, end);
  return static_cast<std::size_t>(q - p);
}

}  // namespace guesser_detail

template <typename Arcs>
class GuesserSearch;

// Opens one step of the walk: the constructor appends an item to the search's path. close()
// is the closing step: it applies faults where the walk is stuck, which runs further lookups
// and may throw, and then removes the item. The destructor only removes an item that was not
// closed (after an exception), never looking anything up.
template <typename Arcs>
class LevelGuard {
 public:
  LevelGuard(GuesserSearch<Arcs>& search, std::uint32_t state, std::uint32_t input,
             std::uint32_t level, std::int32_t output)
      : search_(search), index_(search.depth_) {
    // descend() makes sure there is room.
    search.items_[index_] = StackItem{state, input, level, 0, false, output};
    ++search.depth_;
  }
  ~LevelGuard() {
    if (open_) search_.depth_ = index_;
  }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

  // The index of this guard's item in the path.
  std::size_t top() const { return index_; }
  void close() {
    if (!open_) return;
    search_.close_top();
    open_ = false;
  }

 private:
  GuesserSearch<Arcs>& search_;
  std::size_t index_;
  bool open_ = true;
};

// The state of one search over a guesser network. Bounded besides its own fault rules: a path
// of more than kMaxItems steps or more than kMaxSteps steps in all ends the search, keeping the
// results found so far, so a network with cycles of arcs that consume nothing cannot make it
// endless. Not thread-safe; make one per search.
//
// `Arcs` gives the states and their arcs in stored order: start(), inside(target),
// final(target), throw_outside(target) and arcs(state, out) as IndexArcs does.
template <typename Arcs>
class GuesserSearch {
 public:
  static constexpr std::size_t kMaxItems = 200;
  static constexpr std::size_t kMaxSteps = 100000;

  // `guesser` (its label tables) must outlive the search; `arcs` views its network.
  GuesserSearch(const TLex& guesser, Arcs arcs) : guesser_(guesser), arcs_(std::move(arcs)) {}
  explicit GuesserSearch(const TLex& guesser) : GuesserSearch(guesser, Arcs(guesser)) {}
  GuesserSearch(const GuesserSearch&) = delete;
  GuesserSearch& operator=(const GuesserSearch&) = delete;

  // Walks the cleaned word (at most 49 bytes, else std::length_error) and returns the outputs
  // reached, in the order recorded, each once. Throws the UTF-8 library's error for a word or
  // a label text that is not UTF-8, and std::out_of_range for an arc to a missing state.
  const std::vector<ResultEntry>& lookup(const std::string& word) {
    results_.clear();
    depth_ = 0;
    steps_ = 0;
    stopped_ = false;
    order_.clear();
    const std::uint32_t start = arcs_.start();
    if (start == Arcs::kNoState) return results_;
    factory_.assign(word);
    slots_ = word.size() + 1;
    tried_.fill(0);
    applied_.fill(0);
    descend(start, 0, 0, kNoOutput, &GuesserSearch::lookup);
    return results_;
  }
  // The working copy; after a search it holds the cleaned word again.
  const GuesserFactory& factory() const { return factory_; }

 private:
  friend class LevelGuard<Arcs>;
  using Step = void (GuesserSearch::*)(std::size_t);

  void lookup(std::size_t item);
  void ignore_lookup(std::size_t item);
  void ignore_lookup_one_more_arc(std::size_t item);
  void check_and_apply_fixes(std::size_t item);
  void collect(std::int32_t output);

  // Opens a guard, runs `step` on its item and closes it, unless a bound ends the search.
  void descend(std::uint32_t state, std::uint32_t input, std::uint32_t level,
               std::int32_t output, Step step) {
    if (stopped_) return;
    if (depth_ >= kMaxItems || ++steps_ > kMaxSteps) {
      stopped_ = true;
      return;
    }
    if (!arcs_.inside(state)) arcs_.throw_outside(state);
    LevelGuard<Arcs> guard(*this, state, input, level, output);
    (this->*step)(guard.top());
    guard.close();
  }
  // Calls `take` with each of the item's arcs in stored order (a copy: the arcs it follows
  // append theirs to order_ behind the item's) until it returns false or the search stops.
  template <typename Take>
  void for_each_arc(std::size_t item, Take take) {
    const std::size_t at = order_.size();
    arcs_.arcs(items_[item].state, order_);
    for (std::size_t k = at; k < order_.size() && !stopped_; ++k) {
      if (!take(OrderedArc(order_[k]))) break;
    }
    order_.resize(at);
  }
  void close_top();
  bool allowed(std::size_t position, std::uint32_t kind) const;
  void clear_tried_after(std::size_t position);
  void clear_applied_after(std::size_t position);
  const std::string& input_text(std::int32_t label) const;
  const InputLabelInfo& input_info(std::int32_t label) const;

  const TLex& guesser_;
  Arcs arcs_;
  std::vector<OrderedArc> order_;
  GuesserFactory factory_;
  std::array<StackItem, kMaxItems> items_;
  std::size_t depth_ = 0;
  std::size_t steps_ = 0;
  bool stopped_ = false;
  std::vector<ResultEntry> results_;
  std::size_t slots_ = 0;  // the word's bytes plus one
  std::array<std::uint32_t, GuesserFactory::kBufferSize + 1> tried_{};
  std::array<std::uint32_t, GuesserFactory::kBufferSize + 1> applied_{};
  std::string scratch_;
};

using GuesserLookupSession = GuesserSearch<IndexArcs>;
extern template class GuesserSearch<IndexArcs>;

template <typename Arcs>
void GuesserSearch<Arcs>::lookup(std::size_t item) {
  using jov::string::unicode::next;
  for_each_arc(item, [&](const OrderedArc arc) {
    const auto label = static_cast<std::int32_t>(arc.input);
    const auto output = static_cast<std::int32_t>(arc.output);
    const InputLabelInfo& in = input_info(label);
    if (in.flags & InputLabelInfo::kEmpty) return true;  // matches nothing, counts nothing
    const bool final = arcs_.final(arc.target);
    const std::uint32_t input = items_[item].input;
    const std::uint32_t level = items_[item].level + 1;
    const bool at_end = input == factory_.size();
    if (in.flags & InputLabelInfo::kEpsilon) {
      if (final && at_end) collect(output);
      descend(arc.target, input, level, output, &GuesserSearch::lookup);
    } else if (in.flags & InputLabelInfo::kMarker) {
      if (final && at_end && (in.flags & InputLabelInfo::kEndMarker)) collect(output);
      if (!at_end) descend(arc.target, input, level, output, &GuesserSearch::lookup);
    } else if (at_end) {
      if (in.flags & InputLabelInfo::kAny) ++items_[item].count;
    } else {
      const char* const p = factory_.begin() + input;
      const char* const end = factory_.begin() + factory_.size();
      const unsigned char byte = static_cast<unsigned char>(*p);
      // The label's first byte must be the character's; for a character of several bytes the
      // first code points must agree as well.
      bool matched;
      if (in.flags & InputLabelInfo::kBadUtf8) {
        const std::string& text = input_text(label);
        matched = static_cast<unsigned char>(text[0]) == byte;
        if (matched && byte >= 0x80) throw utf8::invalid_utf8(static_cast<std::uint8_t>(text[0]));
      } else if (byte < 0x80) {
        matched = in.first == byte;
      } else {
        const char* here = p;
        matched = in.first == next(here, end);
      }
      if (matched) {
        ++items_[item].count;
        const std::uint32_t after =
            input + static_cast<std::uint32_t>(guesser_detail::char_length(p, end));
        if (final && after == factory_.size()) collect(output);
        descend(arc.target, after, level, output, &GuesserSearch::lookup);
      } else if (in.flags & InputLabelInfo::kAny) {
        ++items_[item].count;
      }
    }
    return true;
  });
}

template <typename Arcs>
void GuesserSearch<Arcs>::ignore_lookup(std::size_t item) {
  for_each_arc(item, [&](const OrderedArc arc) {
    const std::uint32_t input = items_[item].input;
    const auto output = static_cast<std::int32_t>(arc.output);
    if (arcs_.final(arc.target) && factory_.size() - input <= 1) collect(output);
    descend(arc.target, input, items_[item].level + 1, output, &GuesserSearch::lookup);
    return true;
  });
}

template <typename Arcs>
void GuesserSearch<Arcs>::ignore_lookup_one_more_arc(std::size_t item) {
  for_each_arc(item, [&](const OrderedArc arc) {
    const std::uint32_t input = items_[item].input;
    const auto output = static_cast<std::int32_t>(arc.output);
    if (arcs_.final(arc.target) && input == factory_.size()) {
      collect(output);
      return false;
    }
    if (input_info(static_cast<std::int32_t>(arc.input)).flags & InputLabelInfo::kEpsilon) {
      descend(arc.target, input, items_[item].level + 1, output,
              &GuesserSearch::ignore_lookup_one_more_arc);
    }
    return true;
  });
}

template <typename Arcs>
void GuesserSearch<Arcs>::close_top() {
  const std::size_t it = depth_ - 1;
  if (!stopped_ && it > 0) {
    // The run of items at this position: when none of them matched anything, the walk is
    // stuck here and the earliest of them tries faults.
    const std::uint32_t position = items_[it].input;
    std::uint64_t sum = 0;
    std::size_t run = it + 1;
    while (run > 0 && items_[run - 1].input == position) sum += items_[--run].count;
    if (sum == 0) {
      items_[it].flag = true;
      for (std::size_t j = it; j > run; --j) {
        items_[j - 1].flag = true;
        items_[j].flag = false;
      }
      // The items before the run, at the previous position, try faults when they close.
      if (run > 0) {
        const std::uint32_t previous = items_[run - 1].input;
        for (std::size_t j = run; j > 0 && items_[j - 1].input == previous; --j) {
          items_[j - 1].count = 0;
        }
      }
      check_and_apply_fixes(it);
    }
  }
  depth_ = it;
}

template <typename Arcs>
bool GuesserSearch<Arcs>::allowed(std::size_t position, std::uint32_t kind) const {
  if (tried_[position] & kind) {
    const auto used = std::count_if(tried_.begin(), tried_.begin() + static_cast<long>(slots_),
                                    [](std::uint32_t mask) { return mask != 0; });
    return used <= 2;
  }
  return tried_[position - 1] == 0;
}

template <typename Arcs>
void GuesserSearch<Arcs>::clear_tried_after(std::size_t position) {
  for (std::size_t i = position + 1; i < factory_.length(); ++i) tried_[i] = 0;
}

template <typename Arcs>
void GuesserSearch<Arcs>::clear_applied_after(std::size_t position) {
  for (std::size_t i = position + 1; i < slots_; ++i) applied_[i] = 0;
}

template <typename Arcs>
void GuesserSearch<Arcs>::check_and_apply_fixes(std::size_t item) {
  if (!items_[item].flag) return;
  const std::size_t before = results_.size();
  const std::uint32_t e = items_[item].input;
  const std::uint32_t state = items_[item].state;
  const std::uint32_t level = items_[item].level;
  // The guards below carry the output, so the path does not give it twice.
  const std::int32_t saved = items_[item].output;
  items_[item].output = kNoOutput;

  // Runs one fault's walk and resets what it assumed.
  auto attempt = [&](std::uint32_t kind, Step step, bool clear_tried) {
    applied_[e] = kind;
    const std::size_t results = results_.size();
    descend(state, e, level, saved, step);
    if (clear_tried) clear_tried_after(e);
    if (results_.size() != results) clear_applied_after(e);
    applied_[e] = 0;
  };

  if (e == factory_.size()) {
    if (results_.empty()) {
      attempt(guesser_detail::kLastMissing, &GuesserSearch::ignore_lookup_one_more_arc, false);
    }
    return;
  }
  if (e == 0) return;

  if (allowed(e, guesser_detail::kSuperfluous)) {
    clear_tried_after(e);
    tried_[e] |= guesser_detail::kSuperfluous;
    if (factory_.size() - e >= 2) {
      const char* const p = factory_.begin() + e;
      factory_.replace(e, e + guesser_detail::char_length(p, factory_.begin() + factory_.size()), nullptr,
                       nullptr);
      attempt(guesser_detail::kSuperfluous, &GuesserSearch::lookup, true);
      factory_.reset(e);
    }
  }

  if (results_.size() == before && allowed(e, guesser_detail::kSwapped)) {
    clear_tried_after(e);
    tried_[e] |= guesser_detail::kSwapped;
    const char* const p = factory_.begin() + e;
    const char* const end = factory_.begin() + factory_.size();
    if (end - p >= 2 && p[0] != p[1]) {
      const std::size_t first = guesser_detail::char_length(p, end);
      if (p + first != end) {
        const std::size_t second = guesser_detail::char_length(p + first, end);
        char swapped[8];
        std::memcpy(swapped, p + first, second);
        std::memcpy(swapped + second, p, first);
        factory_.replace(e, e + first + second, swapped, swapped + first + second);
        clear_applied_after(e);
        attempt(guesser_detail::kSwapped, &GuesserSearch::lookup, true);
        factory_.reset(e);
      }
    }
  }

  if (allowed(e, guesser_detail::kMissing)) {
    tried_[e] |= guesser_detail::kMissing;
    clear_tried_after(e);
    clear_applied_after(e);
    attempt(guesser_detail::kMissing, &GuesserSearch::ignore_lookup, true);
  }
}

template <typename Arcs>
void GuesserSearch<Arcs>::collect(std::int32_t output) {
  scratch_.clear();
  const std::vector<OutputKind>& kinds = guesser_.output_label_kinds();
  auto append = [&](std::int32_t label) {
    if (label < 0 || static_cast<std::size_t>(label) >= kinds.size()) return;
    const OutputKind kind = kinds[static_cast<std::size_t>(label)];
    if (kind != OutputKind::kEpsilon && kind != OutputKind::kEmpty) {
      scratch_ += guesser_.output_labels()[static_cast<std::size_t>(label)];
    }
  };
  for (std::size_t i = 0; i < depth_; ++i) append(items_[i].output);
  append(output);
  for (const ResultEntry& result : results_) {
    if (result.output == scratch_) return;
  }

  const std::size_t n = factory_.size() + 1;
  double sum = 0;
  std::uint32_t fixes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t kind = applied_[i];
    if (kind == 0) {
      sum += 100;
      continue;
    }
    ++fixes;
    const double at = static_cast<double>(i);
    if (kind & guesser_detail::kMissing) {
      sum += at + 30;
    } else if (kind & guesser_detail::kSwapped) {
      sum += at + 80;
    } else if (kind & guesser_detail::kLastMissing) {
      sum += 20;
    } else {
      sum += at + 60;
    }
  }
  results_.push_back(ResultEntry{guesser_detail::kGuessTag, scratch_, sum / static_cast<double>(n) / 100, fixes});
}

template <typename Arcs>
const std::string& GuesserSearch<Arcs>::input_text(std::int32_t label) const {
  const SymbolTable& labels = guesser_.input_labels();
  if (label < 0 || static_cast<std::size_t>(label) >= labels.size()) return guesser_detail::kNoText;
  return labels[static_cast<std::size_t>(label)];
}

template <typename Arcs>
const InputLabelInfo& GuesserSearch<Arcs>::input_info(std::int32_t label) const {
  const std::vector<InputLabelInfo>& info = guesser_.input_label_info();
  if (label < 0 || static_cast<std::size_t>(label) >= info.size()) return guesser_detail::kEmptyLabel;
  return info[static_cast<std::size_t>(label)];
}

}  // namespace tlex
}  // namespace jov
