// One copy of each set of readings for all the tokens of a document that end with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// Once a token's readings are settled (looked up and tagged), most tokens of a document hold
// one of a few thousand sets of readings: the store keeps one copy of each, which the tokens
// borrow (LazyVector::borrow), so that a token's readings cost no block of their own. A token
// whose readings change afterwards copies them back first, so sharing never changes what any
// token reads. Readings with compound parts are left as they are.
//
// The store must outlive every read of the tokens it was given; a token destroyed afterwards
// does not touch it. Not thread-safe: it belongs to its document's thread.
class SharedReadings {
 public:
  SharedReadings() = default;
  SharedReadings(const SharedReadings&) = delete;
  SharedReadings& operator=(const SharedReadings&) = delete;

  // Makes the token's readings borrow the store's equal copy (made on first sight); nothing for
  // readings that are empty, borrowed already or hold compound parts.
  void share(Token& token) { share(token, slot_pool::here()); }
  // The same, giving the token's own room back to `pool` (the thread's slot_pool::here()).
  void share(Token& token, slot_pool::Local& pool);

  // How many distinct sets of readings the store holds.
  std::size_t size() const { return kept_.size(); }

 private:
  static uint64_t hash_of(const Readings& readings);
  static bool same(const Readings& a, const Readings& b);
  void grow();

  // Open addressing with linear probing, at most half full: a probe mostly reads one place
  // and compares the hashes before any reading.
  struct Place {
    uint64_t hash = 0;
    const Readings* readings = nullptr;  // null: free
  };
  std::deque<Readings> kept_;  // never move: tokens point into them
  std::vector<Place> places_;
  // The last set met for each of a few hash values, searched first: the words of a text
  // repeat, and a place of the whole table is mostly a cache miss.
  static constexpr std::size_t kRecent = 4096;
  std::vector<Place> recent_;
  // The last set met for each of a few hashes of readings' bytes, compared first by their
  // bytes: the readings a lookup's kept answer gives are copies of its bytes, so a word met
  // again mostly ends with the very bytes of the set its first token left here. Equal bytes
  // are equal readings (no two live sets share a block of their own).
  struct Seen {
    const Readings* readings = nullptr;  // null: none
    bool as_bytes = false;               // each of its readings copies as its bytes
  };
  static constexpr std::size_t kSeen = 16384;
  std::vector<Seen> by_bytes_;
};

class Blackboard;

// The document's store, made on first use.
SharedReadings& shared_readings_of(Blackboard& blackboard);

// Shares the readings of the tokens of the sentences in [first, stop) (and of tokens between
// them) through the store, giving the tokens' own room back to `pool` (the calling thread's
// slot_pool::here(), which a caller sharing piece by piece reaches once).
void share_readings(SharedReadings& store, Annotation* first, const Annotation* stop,
                    slot_pool::Local& pool);

}  // namespace norvik
}  // namespace jov
