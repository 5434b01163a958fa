// Building a lexicon's arc index (ArcIndex in tlex.h) in two passes over its states, from a
// saved network's bytes or from a network in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core-tlex/network_bytes.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {

// Lays an ArcIndex out in two passes over a network's states, each in state order. The first
// pass gives every state's finality and arc targets, from which the records are placed depth
// first from the start state, so that the states along a path lie next to each other; the
// second gives the arcs, each state's record filled in its place. Records of states the start
// does not reach follow, in state order. Indexes stored in lexicon files were made by this
// builder: a change of what it makes needs a new entry version in arc_index_store.cc, or
// reads take the old index. Not thread-safe.
class ArcIndexBuilder {
 public:
  // The arcs fill_state takes: per arc input label, output label, weight and target state, each
  // 4 bytes in the machine's order (the saved layout, and the library's own arc in memory).
  static constexpr std::size_t kArcBytes = ops::kArcBytes;

  // `input_info` are the labels' facts (TLex::input_label_info), kept by reference.
  // `expected_arcs` is how many arcs are likely to come (0 when unknown): the first pass keeps
  // the targets in the memory the index takes afterwards, made for that many arcs at first (a
  // count above the real one only takes address space). Throws std::length_error for more
  // states than an index holds.
  ArcIndexBuilder(std::int64_t states, std::uint64_t expected_arcs,
                  const std::vector<InputLabelInfo>& input_info);

  // First pass: one call per state, in state order, with its `count` arcs at `arcs` (kArcBytes
  // each). Throws std::length_error when the network would be too large for the index,
  // std::logic_error for more states than announced.
  void add_state(bool final, const char* arcs, std::size_t count) {
    if (count > room_ - target_count_ || added_ == states_) make_room(count);
    if (final) finals_[static_cast<std::size_t>(added_)] = true;
    first_target_[added_++] = static_cast<std::uint32_t>(target_count_);
    if (count == 0) return;
    if (count > most_arcs_) most_arcs_ = static_cast<std::uint32_t>(count);
    const auto states = static_cast<std::uint64_t>(states_);
    std::uint32_t* out = targets_ + target_count_;
    target_count_ += count;
    for (const char* const end = arcs + count * kArcBytes; arcs != end; arcs += kArcBytes) {
      std::uint32_t target;
      std::memcpy(&target, arcs + kArcBytes - sizeof target, sizeof target);
      *out++ = target < states ? target : kNoTarget;
    }
  }
  // Between the passes. Throws std::logic_error when the first pass did not give every state.
  void lay_out(std::int64_t start);
  // Second pass: the `count` arcs of `state` at `arcs` (kArcBytes each); false when their
  // count differs from the first pass (the bytes changed between the passes).
  bool fill_state(std::int64_t state, const char* arcs, std::size_t count);
  // After the second pass, with the quiet records marked; the builder is spent.
  std::unique_ptr<ArcIndex> finish();

  std::vector<bool> take_final_states() { return std::move(finals_); }

 private:
  struct Entry {
    std::uint32_t key;
    std::uint32_t order;
    std::uint32_t output;
    std::uint32_t target;
  };
  // What an input label puts in an entry: its key and the bits of its order word, or kOther.
  struct LabelEntry {
    std::uint32_t key;
    std::uint32_t order_bits;
  };
  static constexpr std::uint32_t kOther = 1;               // not a plain label
  static constexpr std::uint32_t kNoTarget = 0xFFFFFFFFu;  // outside the network

  void make_room(std::uint64_t arcs);
  std::uint32_t bad_target(std::int64_t state);
  std::uint32_t record_of(std::int64_t state) {
    if (state >= 0 && state < states_) return records_[static_cast<std::size_t>(state)];
    return bad_target(state);
  }
  // fill_state for a state's record; without kNameBadTargets, false (and the record
  // unfinished) at a target outside the network.
  template <bool kNameBadTargets>
  bool fill_record(std::uint32_t* record, const char* arcs, std::size_t count);
  void fill_naming_bad_targets(std::uint32_t* record, const char* arcs, std::size_t count);
  // Sorts `count` plain entries at `entries` by key, then arc order.
  void sort_plain(std::uint32_t* entries, std::size_t count);

  const std::vector<InputLabelInfo>& input_info_;
  std::int64_t states_;
  std::vector<LabelEntry> labels_;
  std::int64_t added_ = 0;  // states of the first pass so far
  std::vector<bool> finals_;
  // Per state the first of its targets, then one past the last; then per state its record.
  // Touched all over and dropped once the index is done: on huge pages from 512 KiB up.
  std::vector<std::uint32_t, LargeTableAllocator<std::uint32_t, kHugePageBytes / 4>> state_table_;
  std::uint32_t* first_target_ = nullptr;
  std::uint32_t* records_ = nullptr;
  std::unique_ptr<ArcIndex> index_;
  // Until the records are placed: the state ids of the arcs' targets, in the index's words.
  std::uint32_t* targets_ = nullptr;
  std::uint64_t target_count_ = 0;
  std::uint64_t room_ = 0;
  std::uint32_t most_arcs_ = 0;  // of one state
  std::vector<Entry> scratch_;  // room for the most arcs of a state
};

template <bool kNameBadTargets>
__attribute__((always_inline)) inline bool ArcIndexBuilder::fill_record(std::uint32_t* record,
                                                                        const char* arcs,
                                                                        std::size_t count) {
  const auto states = static_cast<std::uint64_t>(states_);
  const std::uint32_t* const records = records_;
  const LabelEntry* const labels = labels_.data();
  const std::size_t label_count = labels_.size();
  std::uint32_t* plain = record + ArcIndex::kHeadWords;
  std::uint32_t* const arc_labels =
      index_->arc_labels.data() +
      static_cast<std::size_t>(plain - index_->words.data()) / ArcIndex::kEntryWords;
  Entry* const others_begin = scratch_.data();
  Entry* others = others_begin;
  std::uint32_t plain_count = 0;
  bool sorted = true;
  std::uint32_t last_key = 0;
  for (std::uint32_t position = 0; position < count; ++position, arcs += kArcBytes) {
    std::int32_t fields[4];  // input, output, weight (unused), target
    std::memcpy(fields, arcs, sizeof fields);
    const auto label = static_cast<std::uint32_t>(fields[0]);
    arc_labels[position] = label;
    const auto output = static_cast<std::uint32_t>(fields[1]);
    std::uint32_t target;
    if (static_cast<std::uint32_t>(fields[3]) < states) {
      target = records[static_cast<std::uint32_t>(fields[3])];
    } else if (kNameBadTargets) {
      target = bad_target(fields[3]);
    } else {
      return false;
    }
    // A label outside the table stays with the others, where the matcher meets it.
    const LabelEntry entry = label < label_count ? labels[label] : LabelEntry{label, kOther};
    if (entry.order_bits != kOther) {
      // Arcs come in arc order, so only a smaller key breaks the order.
      sorted = sorted && entry.key >= last_key;
      last_key = entry.key;
      plain[ArcIndex::kKey] = entry.key;
      plain[ArcIndex::kOrder] = position | entry.order_bits;
      plain[ArcIndex::kOutput] = output;
      plain[ArcIndex::kTarget] = target;
      plain += ArcIndex::kEntryWords;
      ++plain_count;
    } else {
      *others++ = {label, position, output, target};
    }
  }
  record[1] = plain_count;
  for (const Entry* other = others_begin; other != others; ++other) {
    plain[ArcIndex::kKey] = other->key;
    plain[ArcIndex::kOrder] = other->order;
    plain[ArcIndex::kOutput] = other->output;
    plain[ArcIndex::kTarget] = other->target;
    plain += ArcIndex::kEntryWords;
  }
  // Arcs sorted by label usually come sorted by character too.
  if (!sorted) sort_plain(record + ArcIndex::kHeadWords, plain_count);
  return true;
}

__attribute__((always_inline)) inline bool ArcIndexBuilder::fill_state(std::int64_t state,
                                                                       const char* arcs,
                                                                       std::size_t count) {
  if (state < 0 || state >= states_) return false;
  std::uint32_t* const record = index_->words.data() + records_[static_cast<std::size_t>(state)];
  // The head's first word, written when the record was placed, has the count of the first pass.
  if (count != (record[0] & ArcIndex::kArcCount)) return false;
  // Targets outside the network are rare: the record is then made again, naming them.
  if (!fill_record<false>(record, arcs, count)) fill_naming_bad_targets(record, arcs, count);
  return true;
}

}  // namespace tlex
}  // namespace jov
