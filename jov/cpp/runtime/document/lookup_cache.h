// The lexicon lookup results of one document, kept per chain link so that two links never
// answer with each other's readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  // What becomes of an answer's texts once they are read as readings. A cache kept for a
  // thread's life lets them go: they are most of what it holds, and only `lookup` reads them
  // again, which then finds nothing and has the lexicon asked.
  enum class ReadTexts { kKept, kLetGo };

  LookupCache() = default;
  explicit LookupCache(ReadTexts read_texts) : read_texts_(read_texts) {}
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
  const Readings* readings(core::LookupId link, std::string_view text);

  // What the cache holds for (link, text): a plain answer's readings (read on first ask, as
  // `readings` does), another answer's texts, or that the link answered nothing.
  struct Answer {
    enum Kind { kAbsent, kUnanswered, kReadings, kResults } kind = kAbsent;
    // With kReadings: every reading copies as its bytes (LazyVector::assign_bytes).
    bool as_bytes = false;
    const Readings* readings = nullptr;  // with kReadings
    // With kResults; with kReadings too while the cache keeps read texts.
    const std::vector<std::string>* results = nullptr;
    // With kReadings: a word the caller keeps with the answer, 0 until it writes one. The
    // morphology pass notes there what it would otherwise ask of every copy of the readings.
    uint32_t* notes = nullptr;
  };
  // Found with one probe. The answer and its pointers are valid until the next add, store,
  // answer or clear.
  const Answer& answer(core::LookupId link, std::string_view text);
  // Stores what the link answered for a text that `absent` (what answer gave for the same link
  // and text) found absent, as unanswered when the answer is empty, and returns what answer
  // now gives. Probes again only when the cache changed in between.
  const Answer& store(const Answer& absent, core::LookupId link, std::string_view text,
                      std::vector<std::string> results);

  // How many (link, text) pairs the cache holds, answered or not.
  std::size_t size() const { return entries_; }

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
    // Of the answer: 0 not read yet, 1 `readings` holds it, 2 not plain, 3 `readings` holds
    // it and its texts are let go.
    uint8_t read_state = 0;
    bool as_bytes = false;  // once read: Answer::as_bytes
    uint32_t notes = 0;
    std::string text;
    Readings readings;
    std::vector<std::string> results;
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
  static uint64_t hash_of(core::LookupId link, std::string_view text);
  // The slot of (link, text) and its entry, or the free slot where it would go and null.
  struct Probe {
    std::size_t slot;
    Entry* entry;
  };
  Probe probe(uint64_t hash, core::LookupId link, std::string_view text) const;
  const Entry* find(core::LookupId link, std::string_view text) const;
  Entry& insert(core::LookupId link, std::string_view text);
  // Adds the entry of an absent (link, text) at the free slot its probe found.
  Entry& insert_at(std::size_t slot, uint64_t hash, core::LookupId link, std::string_view text);
  void grow();
  void forget_unanswered();
  // The entry's answer, in answer_ (an entry holds no answer of its own: it points into the
  // entry, and would take a quarter of its size); the texts are read on first ask.
  const Answer& answer_of(Entry& entry);
  void read(Entry& entry) const;

  // Entries sit in blocks that never move: a growing cache copies no entry, and fills each
  // page it takes once. The blocks double from 256 entries up to tlex::kGrowingHugeFrom, then
  // fill a huge page each (as a large table of slots is): a short document's cache is one
  // small block, and a long one's does not pay a page fault for every few entries. An
  // entry is constructed when it is added.
  struct Place {
    std::size_t block;
    std::size_t offset;
  };
  static Place place_of(std::size_t index);
  static std::size_t block_bytes(std::size_t block);
  // Computed, not read from a table of addresses: a probe would miss the cache on that table
  // besides the slot and the entry.
  Entry& entry(std::size_t index) const {
    const Place at = place_of(index);
    return blocks_[at.block][at.offset];
  }
  Entry& add_entry();
  // Destroys the entries and frees their blocks.
  void free_entries();
  std::vector<Slot, tlex::LargeTableAllocator<Slot, tlex::kGrowingHugeFrom>> slots_;
  std::vector<Entry*> blocks_;
  std::size_t entries_ = 0;
  // Counts the changes of the table's slots, which make an absent answer's slot stale.
  uint64_t version_ = 1;
  // The one absent answer `answer` gives, and where store puts its text while the cache has
  // not changed since (kept here, not in every entry's answer).
  Answer absent_;
  Answer answer_;  // what answer_of gave last
  uint64_t absent_hash_ = 0;
  std::size_t absent_slot_ = 0;
  uint64_t absent_version_ = 0;
  bool remember_unanswered_ = true;
  ReadTexts read_texts_ = ReadTexts::kKept;
};

}  // namespace norvik
}  // namespace jov
