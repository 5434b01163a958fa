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
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.used) return i;
    if (slot.hash == hash && slot.link == link && slot.text == text) return i;
  }
}

const LookupCache::Slot* LookupCache::find(core::LookupId link, const std::string& text) const {
  if (used_ == 0) return nullptr;
  const Slot& slot = slots_[probe(hash_of(link, text), link, text)];
  return !slot.used ? nullptr : &slot;
}

void LookupCache::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.clear();
  slots_.resize(old.empty() ? 1024 : 2 * old.size());
  for (Slot& slot : old) {
    if (!slot.used) continue;
    slots_[probe(slot.hash, slot.link, slot.text)] = std::move(slot);
  }
}

LookupCache::Slot& LookupCache::insert(core::LookupId link, const std::string& text) {
  // At most half full, so a probe ends soon on a free slot.
  if (2 * (used_ + 1) > slots_.size()) grow();
  const uint64_t hash = hash_of(link, text);
  Slot& slot = slots_[probe(hash, link, text)];
  if (!slot.used) {
    slot.used = true;
    slot.hash = hash;
    slot.link = link;
    slot.text = text;
    ++used_;
  }
  return slot;
}

const std::vector<std::string>* LookupCache::lookup(core::LookupId link,
                                                    const std::string& text) const {
  const Slot* slot = find(link, text);
  return slot != nullptr && slot->answered ? &slot->results : nullptr;
}

void LookupCache::add(core::LookupId link, const std::string& text,
                      const std::vector<std::string>& results) {
  Slot& slot = insert(link, text);
  if (slot.answered) return;  // an existing entry is kept
  slot.answered = true;
  slot.results = results;
}

const Readings* LookupCache::readings(core::LookupId link, const std::string& text) {
  return answer(link, text).readings;
}

LookupCache::Answer LookupCache::answer_of(Slot& slot) {
  Answer out;
  if (!slot.used) return out;
  if (!slot.answered) {
    out.kind = Answer::kUnanswered;
    return out;
  }
  if (slot.read_state == 0) {
    slot.read_state = plain_readings(slot.results, slot.readings) ? 1 : 2;
    if (slot.read_state == 2) slot.readings.clear();
  }
  out.results = &slot.results;
  if (slot.read_state == 1) {
    out.kind = Answer::kReadings;
    out.readings = &slot.readings;
  } else {
    out.kind = Answer::kResults;
  }
  return out;
}

LookupCache::Answer LookupCache::answer(core::LookupId link, const std::string& text) {
  if (used_ == 0) return Answer();
  return answer_of(slots_[probe(hash_of(link, text), link, text)]);
}

LookupCache::Answer LookupCache::store(core::LookupId link, const std::string& text,
                                       std::vector<std::string> results) {
  if (results.empty() && !remember_unanswered_) return Answer();
  Slot& slot = insert(link, text);
  if (!results.empty() && !slot.answered) {
    slot.answered = true;
    slot.results = std::move(results);
  }
  return answer_of(slot);
}

bool LookupCache::is_unanswered(core::LookupId link, const std::string& text) const {
  const Slot* slot = find(link, text);
  return slot != nullptr && !slot->answered;
}

void LookupCache::add_unanswered(core::LookupId link, const std::string& text) {
  if (!remember_unanswered_) return;
  // Already answered or already unanswered: nothing changes.
  insert(link, text);
}

void LookupCache::clear() {
  slots_.clear();
  used_ = 0;
}

void LookupCache::forget_unanswered() {
  std::vector<Slot> old = std::move(slots_);
  clear();
  for (Slot& slot : old) {
    if (slot.used && slot.answered) add(slot.link, slot.text, slot.results);
  }
}

}  // namespace norvik
}  // namespace jov
