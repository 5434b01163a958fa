// The per-document lookup cache.
#include "runtime/document/lookup_cache.h"

#include <functional>
#include <string_view>
#include <utility>

#include "runtime/document/token_readings.h"

namespace jov {
namespace norvik {

uint64_t LookupCache::hash_of(core::LookupId link, const std::string& text) {
  const uint64_t h = std::hash<std::string_view>()(text);
  return h ^ (link * 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

std::size_t LookupCache::probe(uint64_t hash, core::LookupId link,
                               const std::string& text) const {
  const std::size_t mask = slots_.size() - 1;
  const auto low = static_cast<uint32_t>(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return i;
    if (slot.hash != low) continue;
    const Entry& found = entry(slot.entry - 1);
    if (found.hash == hash && found.link == link && found.text == text) return i;
  }
}

const LookupCache::Entry* LookupCache::find(core::LookupId link, const std::string& text) const {
  if (entries_ == 0) return nullptr;
  const Slot& slot = slots_[probe(hash_of(link, text), link, text)];
  return slot.entry == 0 ? nullptr : &entry(slot.entry - 1);
}

void LookupCache::grow() {
  slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), Slot());
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t e = 0; e < entries_; ++e) {
    const uint64_t hash = entry(e).hash;
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(e + 1)};
  }
}

LookupCache::Entry& LookupCache::add_entry() {
  if (entries_ == blocks_.size() * kBlock) blocks_.emplace_back(new Entry[kBlock]);
  return entry(entries_++);
}

LookupCache::Entry& LookupCache::insert(core::LookupId link, const std::string& text) {
  // At most half full, so a probe ends soon on a free slot.
  if (2 * (entries_ + 1) > slots_.size()) grow();
  const uint64_t hash = hash_of(link, text);
  Slot& slot = slots_[probe(hash, link, text)];
  if (slot.entry == 0) {
    Entry& added = add_entry();
    added.hash = hash;
    added.link = link;
    added.text = text;
    slot = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(entries_)};
  }
  return entry(slot.entry - 1);
}

const std::vector<std::string>* LookupCache::lookup(core::LookupId link,
                                                    const std::string& text) const {
  const Entry* entry = find(link, text);
  return entry != nullptr && entry->answered ? &entry->results : nullptr;
}

void LookupCache::add(core::LookupId link, const std::string& text,
                      const std::vector<std::string>& results) {
  Entry& entry = insert(link, text);
  if (entry.answered) return;  // an existing entry is kept
  entry.answered = true;
  entry.results = results;
}

const Readings* LookupCache::readings(core::LookupId link, const std::string& text) {
  return answer(link, text).readings;
}

LookupCache::Answer LookupCache::answer_of(Entry* entry) {
  Answer out;
  if (entry == nullptr) return out;
  if (!entry->answered) {
    out.kind = Answer::kUnanswered;
    return out;
  }
  if (entry->read_state == 0) {
    entry->read_state = plain_readings(entry->results, entry->readings) ? 1 : 2;
    if (entry->read_state == 2) entry->readings.clear();
  }
  out.results = &entry->results;
  if (entry->read_state == 1) {
    out.kind = Answer::kReadings;
    out.readings = &entry->readings;
  } else {
    out.kind = Answer::kResults;
  }
  return out;
}

LookupCache::Answer LookupCache::answer(core::LookupId link, const std::string& text) {
  return answer_of(const_cast<Entry*>(find(link, text)));
}

LookupCache::Answer LookupCache::store(core::LookupId link, const std::string& text,
                                       std::vector<std::string> results) {
  if (results.empty() && !remember_unanswered_) return Answer();
  Entry& entry = insert(link, text);
  if (!results.empty() && !entry.answered) {
    entry.answered = true;
    entry.results = std::move(results);
  }
  return answer_of(&entry);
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
  blocks_.clear();
  entries_ = 0;
}

void LookupCache::forget_unanswered() {
  std::vector<std::unique_ptr<Entry[]>> old = std::move(blocks_);
  const std::size_t count = entries_;
  clear();
  for (std::size_t e = 0; e < count; ++e) {
    const Entry& kept = old[e / kBlock][e % kBlock];
    if (kept.answered) add(kept.link, kept.text, kept.results);
  }
}

}  // namespace norvik
}  // namespace jov
