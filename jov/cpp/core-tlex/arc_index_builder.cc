// Building a lexicon's arc index: the room for the first pass, the depth-first placing of the
// records and the parts of the second pass that are seldom needed.
#include "core-tlex/arc_index_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace jov {
namespace tlex {

namespace {
// Each state's record takes 2 words and each arc's entry 4: the index holds below kBadTarget.
std::uint64_t most_arcs_beside(std::int64_t states) {
  const std::uint64_t heads = ArcIndex::kHeadWords * static_cast<std::uint64_t>(states);
  return heads >= ArcIndex::kBadTarget ? 0
                                       : (ArcIndex::kBadTarget - 1 - heads) / ArcIndex::kEntryWords;
}

// The first room made for targets; more is made as they come (a copy each time).
constexpr std::uint64_t kFirstRoom = std::uint64_t{1} << 26;

constexpr std::int64_t kNoState = -1;  // the library's start of a network without states

// Up to this many plain entries are sorted in place.
constexpr std::size_t kFewEntries = 16;
}  // namespace

ArcIndexBuilder::ArcIndexBuilder(std::int64_t states, std::uint64_t expected_arcs,
                                 const std::vector<InputLabelInfo>& input_info)
    : input_info_(input_info), states_(states < 0 ? 0 : states) {
  if (ArcIndex::kHeadWords * static_cast<std::uint64_t>(states_) >= ArcIndex::kBadTarget) {
    throw std::length_error("lexicon network too large for lookup: " + std::to_string(states_) +
                            " states");
  }
  constexpr std::uint16_t kNotPlain = InputLabelInfo::kEmpty | InputLabelInfo::kEpsilon |
                                      InputLabelInfo::kAny | InputLabelInfo::kClass |
                                      InputLabelInfo::kMarker | InputLabelInfo::kBadUtf8;
  labels_.reserve(input_info.size());
  for (std::size_t label = 0; label < input_info.size(); ++label) {
    const InputLabelInfo& info = input_info[label];
    if ((info.flags & kNotPlain) != 0) {
      labels_.push_back({static_cast<std::uint32_t>(label), kOther});
    } else {
      labels_.push_back({info.first, (info.flags & InputLabelInfo::kShort) != 0
                                         ? 0u
                                         : static_cast<std::uint32_t>(ArcIndex::kLongLabel)});
    }
  }
  finals_.assign(static_cast<std::size_t>(states_), false);
  state_table_.resize(2 * static_cast<std::size_t>(states_) + 1);
  first_target_ = state_table_.data();
  records_ = first_target_ + states_ + 1;
  index_ = std::make_unique<ArcIndex>();
  room_ = std::min({expected_arcs, kFirstRoom, most_arcs_beside(states_)});
  // Not written here: the targets take the first pages, the records all of them later.
  index_->words.resize(static_cast<std::size_t>(ArcIndex::kHeadWords * states_ +
                                                ArcIndex::kEntryWords * room_));
  targets_ = index_->words.data();
}

void ArcIndexBuilder::make_room(std::uint64_t arcs) {
  if (added_ == states_) {
    throw std::logic_error("ArcIndexBuilder: more than the " + std::to_string(states_) +
                           " states announced");
  }
  if (arcs <= room_ - target_count_) return;
  const std::uint64_t most = most_arcs_beside(states_);
  if (arcs > most - target_count_) {
    throw std::length_error("lexicon network too large for lookup: more than " +
                            std::to_string(most) + " arcs beside " + std::to_string(states_) +
                            " states");
  }
  room_ = std::min(most, std::max(2 * room_, target_count_ + arcs));
  decltype(ArcIndex::words) words(static_cast<std::size_t>(ArcIndex::kHeadWords * states_ +
                                                           ArcIndex::kEntryWords * room_));
  std::copy(targets_, targets_ + target_count_, words.data());
  index_->words.swap(words);
  targets_ = index_->words.data();
}

void ArcIndexBuilder::lay_out(std::int64_t start) {
  const auto states = static_cast<std::size_t>(states_);
  if (added_ != states_) {
    throw std::logic_error("ArcIndexBuilder: " + std::to_string(added_) + " states given of " +
                           std::to_string(states));
  }
  std::uint32_t* const first = first_target_;
  first[states] = static_cast<std::uint32_t>(target_count_);
  scratch_.resize(most_arcs_);
  // Records in the order their states are found, depth first in arc order from the start (so
  // that a state's first successor usually follows its record), then the rest in state order.
  constexpr std::uint32_t kNoRecord = ArcIndex::kNoRecord;
  std::uint32_t* const records = records_;
  std::fill(records, records + states, kNoRecord);
  std::uint32_t size = 0;  // below kBadTarget, as the words made for the arcs are
  const auto place = [&](std::size_t state) {
    records[state] = size;
    size += ArcIndex::kHeadWords + ArcIndex::kEntryWords * (first[state + 1] - first[state]);
  };
  if (start >= 0 && start < states_) {
    // The walk's current state is its next arc and the end of its arcs; the stack holds those
    // of the states above it, at most one entry per state, in the words after the targets
    // (which have room for two per state beside them).
    std::uint32_t* const stack = index_->words.data() + target_count_;
    std::uint32_t* top = stack;
    place(static_cast<std::size_t>(start));
    std::uint32_t next = first[start];
    std::uint32_t end = first[start + 1];
    for (;;) {
      while (next != end) {
        const std::uint32_t target = targets_[next++];
        if (target == kNoTarget || records[target] != kNoRecord) continue;
        place(target);
        top[0] = next;
        top[1] = end;
        top += 2;
        next = first[target];
        end = first[target + 1];
      }
      if (top == stack) break;
      top -= 2;
      next = top[0];
      end = top[1];
    }
  }
  for (std::size_t state = 0; state < states; ++state) {
    if (records[state] == kNoRecord) place(state);
  }
  // The targets are spent; the records fill every word of the index from here on.
  targets_ = nullptr;
  if (index_->words.size() - size > size / 4) {
    // Made for far more arcs than came (bytes after the network): given back.
    decltype(ArcIndex::words)(size).swap(index_->words);
  } else {
    index_->words.resize(size);
  }
  index_->arc_labels.resize(size / ArcIndex::kEntryWords + 1);
  std::uint32_t* const words = index_->words.data();
  for (std::size_t state = 0; state < states; ++state) {
    words[records[state]] =
        (first[state + 1] - first[state]) | (finals_[state] ? ArcIndex::kFinal : 0u);
  }
  if (start != kNoState) index_->start = record_of(start);
}

std::uint32_t ArcIndexBuilder::bad_target(std::int64_t state) {
  // Kept so that a walk reaching it can name the state.
  index_->bad_targets.push_back(state);
  return ArcIndex::kBadTarget | static_cast<std::uint32_t>(index_->bad_targets.size() - 1);
}

void ArcIndexBuilder::fill_naming_bad_targets(std::uint32_t* record, const char* arcs,
                                              std::size_t count) {
  fill_record<true>(record, arcs, count);
}

void ArcIndexBuilder::sort_plain(std::uint32_t* entries, std::size_t count) {
  constexpr std::size_t kWords = ArcIndex::kEntryWords;
  if (count <= kFewEntries) {
    // In place, moving each entry down past those of a larger key: equal keys keep arc order.
    for (std::size_t i = 1; i < count; ++i) {
      std::uint32_t entry[kWords];
      std::memcpy(entry, entries + i * kWords, sizeof entry);
      std::size_t j = i;
      for (; j > 0 && entries[(j - 1) * kWords + ArcIndex::kKey] > entry[ArcIndex::kKey]; --j) {
        std::memcpy(entries + j * kWords, entries + (j - 1) * kWords, sizeof entry);
      }
      std::memcpy(entries + j * kWords, entry, sizeof entry);
    }
    return;
  }
  Entry* const begin = scratch_.data();
  Entry* const end = begin + count;
  for (Entry* entry = begin; entry != end; ++entry) {
    std::memcpy(entry, entries + (entry - begin) * kWords, sizeof *entry);
  }
  std::sort(begin, end, [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return (a.order & ~ArcIndex::kLongLabel) < (b.order & ~ArcIndex::kLongLabel);
  });
  for (Entry* entry = begin; entry != end; ++entry) {
    std::memcpy(entries + (entry - begin) * kWords, entry, sizeof *entry);
  }
}

std::unique_ptr<ArcIndex> ArcIndexBuilder::finish() {
  decltype(state_table_)().swap(state_table_);
  first_target_ = records_ = nullptr;
  mark_quiet_records(*index_, input_info_);
  return std::move(index_);
}

}  // namespace tlex
}  // namespace jov
