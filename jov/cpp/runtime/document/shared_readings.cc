// The store of readings a document's tokens share.
#include "runtime/document/shared_readings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "runtime/document/blackboard.h"
#include "util/bytes.h"

namespace jov {
namespace norvik {
namespace {

// Replaces a token's own readings with a borrowed view of one kept copy per distinct set. share
// tries three tables in turn, cheapest first: by_bytes_ by raw bytes, recent_ by the hash of the
// contents, then places_, which covers the whole store. A set found in none of them is moved into
// kept_ and entered in the tables, and the token borrows it back. share_readings applies this to a
// run of annotations.
std::size_t mixed(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>()(text); }

// Equal as every reader sees them: the same texts, attributes in the same order, and the same
// weight to the bit (a weight is printed as it is).
bool same_reading(const MorphData& a, const MorphData& b) {
  // Comparing the weight's bytes keeps 0.0 and -0.0 apart, which == would merge.
  return a.pos_id == b.pos_id && std::memcmp(&a.weight, &b.weight, sizeof a.weight) == 0 &&
         a.pos == b.pos && a.stem.view() == b.stem.view() && a.morpho_syntax == b.morpho_syntax &&
         a.components.empty() && b.components.empty();
}

}  // namespace

uint64_t SharedReadings::hash_of(const Readings& readings) {
  std::size_t seed = readings.size();
  for (const MorphData& r : readings) {
    seed = mixed(seed, text_hash(r.stem.view()));
    // A tag of the process-wide table is named by its address.
    seed = mixed(seed, r.pos.shared() ? reinterpret_cast<std::size_t>(r.pos.address())
                                      : text_hash(r.pos.str()));
    // Only the number of attributes is hashed, so sets that differ just in their values collide
    // here and are told apart by same().
    seed = mixed(seed, r.morpho_syntax.size());
    uint64_t weight = 0;
    std::memcpy(&weight, &r.weight, sizeof weight);
    seed = mixed(seed, static_cast<std::size_t>(weight));
  }
  return seed;
}

bool SharedReadings::same(const Readings& a, const Readings& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_reading);
}

void SharedReadings::grow() {
  // Starting at 1024 and doubling keeps the size a power of two, which the masks here and in share
  // rely on. The stored hashes are reused, so no reading is read again.
  std::vector<Place> old(places_.empty() ? 1024 : 2 * places_.size());
  old.swap(places_);
  const std::size_t mask = places_.size() - 1;
  for (const Place& place : old) {
    if (place.readings == nullptr) continue;
    std::size_t at = place.hash & mask;
    while (places_[at].readings != nullptr) at = (at + 1) & mask;
    places_[at] = place;
  }
}

void SharedReadings::share(Token& token, slot_pool::Local& pool) {
  const Readings& readings = token.readings;
  if (readings.empty() || readings.borrowed()) return;
  const std::size_t size = readings.size() * sizeof(MorphData);
  const void* const bytes = readings.data();
  // Sized once and never again, like recent_ below, so the references seen and recent stay valid
  // while grow replaces places_.
  if (by_bytes_.empty()) by_bytes_.resize(kSeen);
  // Placed by the count and the first reading's tag, stem and tag id: the compare tells the rest.
  constexpr std::size_t kPlaced = sizeof(InternedText) + sizeof(CompactString) + sizeof(uint32_t);
  static_assert(kPlaced <= sizeof(MorphData), "the bytes placed are a reading's");
  const uint32_t placed = bytes::hash(static_cast<const char*>(bytes), kPlaced) +
                          static_cast<uint32_t>(readings.size()) * 0x9E3779B9u;
  Seen& seen = by_bytes_[placed & (kSeen - 1)];
  // The counts are compared first because size is taken from the token: with a shorter kept set
  // memcmp would read past its end.
  if (seen.readings != nullptr && seen.readings->size() == readings.size() &&
      std::memcmp(seen.readings->data(), bytes, size) == 0) {
    // The token's readings own nothing then either: their room goes back without a destructor.
    if (seen.as_bytes) {
      token.readings.borrow_over_bytes(*seen.readings, pool);
    } else {
      token.readings.borrow(*seen.readings, pool);
    }
    return;
  }
  if (std::any_of(readings.begin(), readings.end(),
                  [](const MorphData& r) { return !r.components.unallocated(); })) {
    return;
  }
  const uint64_t hash = hash_of(readings);
  if (recent_.empty()) recent_.resize(kRecent);
  // Bits 32 and up choose the place here, while the whole table uses the low bits, so sets that
  // crowd together there can still spread out here.
  Place& recent = recent_[(hash >> 32) & (kRecent - 1)];
  const auto borrow = [&](const Readings& kept) {
    seen = Seen{&kept, std::all_of(kept.begin(), kept.end(),
                                   [](const MorphData& r) { return r.copies_as_bytes(); })};
    token.readings.borrow(kept, pool);
  };
  if (recent.hash == hash && recent.readings != nullptr && same(*recent.readings, readings)) {
    borrow(*recent.readings);
    return;
  }
  // Growing comes before mask and at are computed, since it moves every place. 1024 places take
  // 512 sets, and the next new one doubles them. The free half is also what ends the probe below.
  if (2 * (kept_.size() + 1) > places_.size()) grow();
  const std::size_t mask = places_.size() - 1;
  std::size_t at = hash & mask;
  for (; places_[at].readings != nullptr; at = (at + 1) & mask) {
    if (places_[at].hash == hash && same(*places_[at].readings, readings)) {
      recent = places_[at];
      borrow(*places_[at].readings);
      return;
    }
  }
  // The token's own block becomes the store's copy: no reading is copied.
  Readings& kept = kept_.emplace_back(std::move(token.readings));
  // Done before the first borrow, while no token points into the set yet.
  kept.shrink_to_fit();
  places_[at] = Place{hash, &kept};
  recent = places_[at];
  borrow(kept);
}

void share_readings(SharedReadings& store, Annotation* first, const Annotation* stop,
                    slot_pool::Local& pool) {
  // The range excludes stop, and a null stop means up to the end of the list. Only tokens directly
  // in a sentence's collection are reached, not those nested deeper.
  for (Annotation* a = first; a != nullptr && a != stop; a = a->next) {
    if (a->kind == Annotation::kToken) {
      store.share(*static_cast<Token*>(a), pool);
    } else if (a->kind == Annotation::kSentence) {
      for (Annotation* inner = static_cast<Sentence*>(a)->collection.front(); inner != nullptr;
           inner = inner->next) {
        if (inner->kind == Annotation::kToken) store.share(*static_cast<Token*>(inner), pool);
      }
    }
  }
}

SharedReadings& shared_readings_of(Blackboard& blackboard) {
  if (!blackboard.shared_readings) blackboard.shared_readings = std::make_shared<SharedReadings>();
  return *blackboard.shared_readings;
}

}  // namespace norvik
}  // namespace jov
