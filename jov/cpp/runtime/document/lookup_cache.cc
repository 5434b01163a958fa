// The per-document lookup cache.
#include "runtime/document/lookup_cache.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "runtime/document/token_readings.h"
#include "util/bytes.h"

namespace jov {
namespace norvik {
namespace {

// Entry::read_state of readings whose texts the cache let go.
constexpr uint8_t kTextsLetGo = 3;

}  // namespace

uint64_t LookupCache::hash_of(core::LookupId link, std::string_view text) {
  // Words are short: hashed inline, a word at a time, not through a call per question.
  const uint64_t h = bytes::hash(text.data(), text.size());
  return h ^ (link * 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Inline in every query: answer runs once per token and link, and the call cost a good part of
// the probe.
[[gnu::always_inline]] inline LookupCache::Probe LookupCache::probe(uint64_t hash,
                                                                    core::LookupId link,
                                                                    std::string_view text) const {
  const std::size_t mask = slots_.size() - 1;
  const auto low = static_cast<uint32_t>(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return Probe{i, nullptr};
    if (slot.hash != low) continue;
    Entry* found = &entry(slot.entry - 1);
    if (found->hash == hash && found->link == link && found->text.size() == text.size() &&
        bytes::same(found->text.data(), text.data(), text.size())) {
      return Probe{i, found};
    }
  }
}

const LookupCache::Entry* LookupCache::find(core::LookupId link, std::string_view text) const {
  if (entries_ == 0) return nullptr;
  return probe(hash_of(link, text), link, text).entry;
}

void LookupCache::grow() {
  std::size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
  while (2 * (entries_ + 1) > size) size *= 2;
  slots_.assign(size, Slot());
  ++version_;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t e = 0; e < entries_; ++e) {
    const uint64_t hash = entry(e).hash;
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(e + 1)};
  }
}

LookupCache::~LookupCache() { free_entries(); }

namespace {

// The first block's entries; block b < kDoubling holds kFirst << b of them, and every later
// block kLarge, which fill a huge page. The doubling stops at tlex::kGrowingHugeFrom: the
// blocks from there up to a huge page's size cost a fault for every few entries.
constexpr std::size_t kFirst = 256;
template <std::size_t EntryBytes>
constexpr std::size_t doubling_blocks() {
  std::size_t b = 0;
  while ((kFirst << b) * EntryBytes < tlex::kGrowingHugeFrom) ++b;
  return b;
}

}  // namespace

LookupCache::Place LookupCache::place_of(std::size_t index) {
  constexpr std::size_t kDoubling = doubling_blocks<sizeof(Entry)>();
  constexpr std::size_t kDoubled = kFirst * ((std::size_t{1} << kDoubling) - 1);
  constexpr std::size_t kLarge = tlex::kHugePageBytes / sizeof(Entry);
  if (index >= kDoubled) {
    return Place{kDoubling + (index - kDoubled) / kLarge, (index - kDoubled) % kLarge};
  }
  // Blocks 0 .. b-1 hold kFirst * (2^b - 1) entries.
  const std::size_t q = index / kFirst + 1;
  const auto block = static_cast<std::size_t>(63 - __builtin_clzll(q));
  return Place{block, index - kFirst * ((std::size_t{1} << block) - 1)};
}

std::size_t LookupCache::block_bytes(std::size_t block) {
  constexpr std::size_t kDoubling = doubling_blocks<sizeof(Entry)>();
  return block < kDoubling ? (kFirst << block) * sizeof(Entry) : tlex::kHugePageBytes;
}

LookupCache::Entry& LookupCache::add_entry() {
  const Place at = place_of(entries_);
  if (at.block == blocks_.size()) {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(static_cast<Entry*>(tlex::allocate_large_table(block_bytes(at.block))));
  }
  Entry* made = new (blocks_[at.block] + at.offset) Entry();
  ++entries_;
  return *made;
}

void LookupCache::free_entries() {
  for (std::size_t e = 0; e < entries_; ++e) entry(e).~Entry();
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    tlex::free_large_table(blocks_[b], block_bytes(b));
  }
  blocks_.clear();
  entries_ = 0;
}

LookupCache::Entry& LookupCache::insert(core::LookupId link, std::string_view text) {
  // At most half full, so a probe ends soon on a free slot.
  if (2 * (entries_ + 1) > slots_.size()) grow();
  const uint64_t hash = hash_of(link, text);
  const Probe at = probe(hash, link, text);
  return at.entry != nullptr ? *at.entry : insert_at(at.slot, hash, link, text);
}

LookupCache::Entry& LookupCache::insert_at(std::size_t slot, uint64_t hash, core::LookupId link,
                                           std::string_view text) {
  Entry& added = add_entry();
  added.hash = hash;
  added.link = link;
  added.text = text;
  slots_[slot] = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(entries_)};
  ++version_;
  return added;
}

const std::vector<std::string>* LookupCache::lookup(core::LookupId link,
                                                    const std::string& text) const {
  const Entry* entry = find(link, text);
  return entry != nullptr && entry->answered && entry->read_state != kTextsLetGo ? &entry->results
                                                                                 : nullptr;
}

void LookupCache::add(core::LookupId link, const std::string& text,
                      const std::vector<std::string>& results) {
  Entry& entry = insert(link, text);
  if (entry.answered) return;  // an existing entry is kept
  entry.answered = true;
  entry.results = results;
}

const Readings* LookupCache::readings(core::LookupId link, std::string_view text) {
  return answer(link, text).readings;
}

void LookupCache::read(Entry& entry) const {
  entry.read_state = plain_readings(entry.results, entry.readings) ? 1 : 2;
  if (entry.read_state == 2) {
    entry.readings.clear();
    return;
  }
  entry.as_bytes = std::all_of(entry.readings.begin(), entry.readings.end(),
                               [](const MorphData& r) { return r.copies_as_bytes(); });
  if (read_texts_ == ReadTexts::kLetGo) {
    std::vector<std::string>().swap(entry.results);
    entry.read_state = kTextsLetGo;
  }
}

const LookupCache::Answer& LookupCache::answer_of(Entry& entry) {
  Answer& out = answer_;
  out = Answer();
  if (!entry.answered) {
    out.kind = Answer::kUnanswered;
    return out;
  }
  // An answered entry's texts never change, so they are read once.
  if (entry.read_state == 0) read(entry);
  if (entry.read_state == 2) {
    out.results = &entry.results;
    out.kind = Answer::kResults;
    return out;
  }
  if (entry.read_state == 1) out.results = &entry.results;
  out.kind = Answer::kReadings;
  out.readings = &entry.readings;
  out.as_bytes = entry.as_bytes;
  out.notes = &entry.notes;
  return out;
}

const LookupCache::Answer& LookupCache::answer(core::LookupId link, std::string_view text) {
  const uint64_t hash = hash_of(link, text);
  absent_version_ = 0;  // no table yet: store probes
  if (entries_ != 0) {
    const Probe at = probe(hash, link, text);
    if (at.entry != nullptr) return answer_of(*at.entry);
    absent_slot_ = at.slot;
    absent_version_ = version_;
  }
  absent_hash_ = hash;
  return absent_;
}

const LookupCache::Answer& LookupCache::store(const Answer& absent, core::LookupId link,
                                              std::string_view text,
                                              std::vector<std::string> results) {
  if (results.empty() && !remember_unanswered_) return absent_;
  // The slot found free stays free while the slots have not changed, and the table takes one
  // more entry without growing.
  const bool placed = &absent == &absent_ && absent_version_ == version_ &&
                      2 * (entries_ + 1) <= slots_.size();
  Entry& entry =
      placed ? insert_at(absent_slot_, absent_hash_, link, text) : insert(link, text);
  if (!results.empty() && !entry.answered) {
    entry.answered = true;
    entry.results = std::move(results);
  }
  return answer_of(entry);
}

bool LookupCache::is_unanswered(core::LookupId link, const std::string& text) const {
  const Entry* entry = find(link, text);
  return entry != nullptr && !entry->answered;
}

void LookupCache::add_unanswered(core::LookupId link, const std::string& text) {
  if (!remember_unanswered_) return;
  // Already answered or already unanswered: nothing changes.
  insert(link, text);
}

void LookupCache::clear() {
  slots_.clear();
  ++version_;
  free_entries();
}

void LookupCache::forget_unanswered() {
  // The answered entries move to the front, in their order; the rest are destroyed.
  std::size_t kept = 0;
  for (std::size_t e = 0; e < entries_; ++e) {
    Entry& from = entry(e);
    if (!from.answered) continue;
    if (kept != e) entry(kept) = std::move(from);
    ++kept;
  }
  for (std::size_t e = kept; e < entries_; ++e) entry(e).~Entry();
  entries_ = kept;
  ++version_;
  slots_.clear();
  if (entries_ != 0) grow();
}

}  // namespace norvik
}  // namespace jov
