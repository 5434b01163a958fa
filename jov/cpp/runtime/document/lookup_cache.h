// The lexicon lookup results of one document, kept per chain link so that two links never
// answer with each other's readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core-tlex/large_table.h"
#include "runtime/document/annotation.h"
#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace norvik {

// Belongs to one document: not thread-safe.
//
// Unknown words are asked at every occurrence otherwise, up to a query per chain link each, so
// the cache also remembers which link answered nothing for which text. The lexicons do not
// change while a document lives, so the answers stay exactly what asking again would give.
class LookupCache : public core::ILookupCache {
 public:
  LookupCache() = default;
  LookupCache(const LookupCache&) = delete;
  LookupCache& operator=(const LookupCache&) = delete;
  ~LookupCache() override;

  const std::vector<std::string>* lookup(core::LookupId link,
                                         const std::string& text) const override;
  void add(core::LookupId link, const std::string& text,
           const std::vector<std::string>& results) override;
  bool is_unanswered(core::LookupId link, const std::string& text) const override;
  void add_unanswered(core::LookupId link, const std::string& text) override;
  void clear() override;

  // The readings of the link's cached answer for text, read once per entry and then served to
  // every token that gets the answer; null when there is no answer or it is not plain (see
  // plain_readings). Valid until the next add or clear.
  const Readings* readings(core::LookupId link, const std::string& text);

  // What the cache holds for (link, text), found with one probe: a plain answer's readings
  // (read on first ask, as `readings` does), another answer's texts, or that the link answered
  // nothing. The pointers are valid until the next add or clear.
  struct Answer {
    enum Kind { kAbsent, kUnanswered, kReadings, kResults } kind = kAbsent;
    const Readings* readings = nullptr;                 // with kReadings
    const std::vector<std::string>* results = nullptr;  // with kReadings and kResults
  };
  Answer answer(core::LookupId link, const std::string& text);
  // Stores what the link answered for an absent text (nothing: as unanswered) and returns what
  // answer now gives.
  Answer store(core::LookupId link, const std::string& text, std::vector<std::string> results);

  // On by default; off, unanswered texts are forgotten and asked again every time (the
  // benchmarks compare both).
  void set_remember_unanswered(bool on) {
    remember_unanswered_ = on;
    if (!on) forget_unanswered();
  }

 private:
  // One (link, text) pair; texts compared byte for byte.
  struct Entry {
    uint64_t hash = 0;
    core::LookupId link = 0;
    bool answered = false;  // false: the link answered nothing for the text
    // Of the answer: 0 not read yet, 1 `readings` holds it, 2 not plain.
    uint8_t read_state = 0;
    std::string text;
    std::vector<std::string> results;
    Readings readings;
  };
  // A place of the open-addressed table: the low half of the entry's hash, and the entry's
  // index plus one (0: free). Eight bytes a place, so that the table, kept at most half full,
  // costs a fraction of the entries it finds.
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = 0;
  };

  // Open addressing with linear probing over a power-of-two table: each query hashes the
  // text once and mostly reads one slot, where chained buckets chase a node per step.
  static uint64_t hash_of(core::LookupId link, const std::string& text);
  // The slot of (link, text), or the free slot where it would go.
  std::size_t probe(uint64_t hash, core::LookupId link, const std::string& text) const;
  const Entry* find(core::LookupId link, const std::string& text) const;
  Entry& insert(core::LookupId link, const std::string& text);
  void grow();
  void forget_unanswered();
  static Answer answer_of(Entry* entry);

  // Entries sit in blocks that never move: a growing cache copies no entry, and fills each
  // page it takes once. The blocks double from 256 entries up to a huge page's size, then
  // stay at that size, on huge pages (as a large table of slots is): a short document's cache
  // is one small block, and a long one's does not pay a page fault for every few entries. An
  // entry is constructed when it is added.
  struct Place {
    std::size_t block;
    std::size_t offset;
  };
  static Place place_of(std::size_t index);
  static std::size_t block_bytes(std::size_t block);
  Entry& entry(std::size_t index) {
    const Place at = place_of(index);
    return blocks_[at.block][at.offset];
  }
  const Entry& entry(std::size_t index) const {
    const Place at = place_of(index);
    return blocks_[at.block][at.offset];
  }
  Entry& add_entry();
  // Destroys the entries and frees their blocks.
  void free_entries();
  std::vector<Slot, tlex::LargeTableAllocator<Slot>> slots_;
  std::vector<Entry*> blocks_;
  std::size_t entries_ = 0;
  bool remember_unanswered_ = true;
};

}  // namespace norvik
}  // namespace jov
