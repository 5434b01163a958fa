// Slots of sizes in steps of 8 bytes from per-thread free lists over blocks that are never
// given back. A thread that frees more than kKeep slots of a size hands its list to the shared
// lists, so a thread that frees what another made does not hoard them while the other makes
// blocks. Blocks are carved from chunks on huge pages where the system offers them: a
// document's first analysis in a process otherwise pays a page fault for every 4 kB of tokens
// and readings it makes.
#include "runtime/document/slot_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "core-tlex/large_table.h"

namespace jov {
namespace norvik {
namespace slot_pool {
namespace detail {

__thread Local local;

}  // namespace detail

namespace {

using detail::FreeSlot;
using detail::kClasses;
using detail::kKeep;
using detail::kStep;
using detail::local;
using detail::Room;

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kChunk = tlex::kHugePageBytes;
static_assert(kChunk % kBlock == 0, "a chunk holds whole blocks");

std::size_t slot_size(std::size_t c) { return (c + 1) * kStep; }

// A free list that knows its last slot, so that lists join and move whole without walking
// them: walking touches every freed slot again, in no useful order.
struct List {
  FreeSlot* head = nullptr;
  FreeSlot* tail = nullptr;  // valid while head is not null

  void push(void* room) {
    auto* slot = static_cast<FreeSlot*>(room);
    slot->next = head;
    if (head == nullptr) tail = slot;
    head = slot;
  }
  void* pop() {
    FreeSlot* slot = head;
    head = slot->next;
    return slot;
  }
  // Puts the list from `first` to `last` on top of this one, in its order (the most recently
  // freed slot, the likeliest to be in a cache, first).
  void take(FreeSlot* first, FreeSlot* last) {
    if (first == nullptr) return;
    last->next = head;
    if (head == nullptr) tail = last;
    head = first;
  }
};

// Per size: slots given back by threads. With every chunk, reachable for the life of the
// process, so that leak checkers see them as held.
struct Shared {
  std::mutex mutex;
  std::array<List, kClasses> free{};
  std::vector<void*> chunks;
  std::size_t blocks = 0;
  char* next_block = nullptr;  // the unused part of the newest chunk
  char* chunk_end = nullptr;
  std::vector<char*> given_back;  // blocks whose pages trim gave back, used again first

  // A new block; called with the mutex held.
  char* block() {
    if (!given_back.empty()) {
      char* again = given_back.back();
      given_back.pop_back();
      return again;
    }
    if (next_block == chunk_end) {
      chunks.reserve(chunks.size() + 1);
      next_block = static_cast<char*>(tlex::allocate_large_table(kChunk));
      chunks.push_back(next_block);
      chunk_end = next_block + kChunk;
    }
    char* made = next_block;
    next_block += kBlock;
    ++blocks;
    return made;
  }
};

Shared& shared() {
  static Shared* const made = new Shared;  // never destroyed: objects may die after statics
  return *made;
}

// Hands the rest of each of the thread's blocks, then its free slots, to the shared lists.
struct HandBack {
  ~HandBack() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (std::size_t c = 0; c < kClasses; ++c) {
      Room& room = local.rooms[c];
      const std::size_t size = slot_size(c);
      for (; room.next != nullptr && room.next + size <= room.end; room.next += size) {
        s.free[c].push(room.next);
      }
      s.free[c].take(room.taken, room.taken_tail);
      s.free[c].take(room.freed, room.freed_tail);  // on top: the likeliest to be in a cache
    }
    local = detail::Local{};
    local.ended = true;
  }
};

// Arms the hand-back at the thread's first use of the pool, and opens the thread's own lists
// to the inline paths.
void arm() {
  if (local.registered || local.ended) return;
  thread_local HandBack hand_back;
  local.registered = true;
  for (Room& room : local.rooms) room.freed_room = kKeep;
}

void* from_shared(std::size_t c) {
  Shared& s = shared();
  const std::size_t size = slot_size(c);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.free[c].head != nullptr) {
    void* slot = s.free[c].pop();
    // A live thread takes the whole list, which keeps the lock off the common path.
    if (!local.ended && s.free[c].head != nullptr) {
      Room& room = local.rooms[c];
      room.taken = s.free[c].head;
      room.taken_tail = s.free[c].tail;
      s.free[c] = List();
    }
    return slot;
  }
  char* block = s.block();
  char* const end = block + kBlock / size * size;
  if (local.ended) {
    for (char* at = block + size; at < end; at += size) s.free[c].push(at);
  } else {
    local.rooms[c].next = block + size;
    local.rooms[c].end = end;
  }
  return block;
}

}  // namespace

namespace detail {

// The rest of allocate (the inline path found both lists and the block empty): a thread's
// first use, an ended thread, a fresh block.
void* allocate_slow(std::size_t c) {
  arm();
  return from_shared(c);
}

// The rest of release: a thread's first use, an ended thread, a full free list.
void release_slow(void* slot, std::size_t c) noexcept {
  arm();
  Shared& s = shared();
  if (local.ended) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.free[c].push(slot);
    return;
  }
  Room& room = local.rooms[c];
  if (room.freed_room != 0) {  // the thread's first use
    release(slot, slot_size(c));
    return;
  }
  auto* freed = static_cast<FreeSlot*>(slot);
  freed->next = room.freed;
  if (room.freed == nullptr) room.freed_tail = freed;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.free[c].take(freed, room.freed_tail);
  room.freed = nullptr;
  room.freed_room = kKeep;
}

}  // namespace detail

namespace {

// Whether every chunk starts on a block boundary, which trim needs to find a slot's block; true
// of the chunks large tables give.
bool blocks_aligned(const std::vector<void*>& chunks) {
  return std::all_of(chunks.begin(), chunks.end(), [](const void* chunk) {
    return reinterpret_cast<std::uintptr_t>(chunk) % kBlock == 0;
  });
}

// The slots of one size the trim can see, counted per block of the chunks (sorted starts).
class BlockCounts {
 public:
  explicit BlockCounts(const std::vector<std::uintptr_t>& chunks)
      : chunks_(chunks), counts_(chunks.size() * kPerChunk) {}

  void clear() { std::fill(counts_.begin(), counts_.end(), 0u); }
  void count(const FreeSlot* list) {
    for (; list != nullptr; list = list->next) ++counts_[index_of(list)];
  }
  bool full(const void* slot, std::size_t per_block) const {
    return counts_[index_of(slot)] == per_block;
  }
  // Calls give(block) for each block that holds per_block free slots.
  template <class Give>
  void each_full(std::size_t per_block, Give give) const {
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      if (counts_[i] != per_block) continue;
      give(reinterpret_cast<char*>(chunks_[i / kPerChunk] + (i % kPerChunk) * kBlock));
    }
  }

 private:
  static constexpr std::size_t kPerChunk = kChunk / kBlock;
  std::size_t index_of(const void* slot) const {
    const auto at = reinterpret_cast<std::uintptr_t>(slot);
    // Every slot lies in a chunk: the last chunk starting at or before it.
    const std::size_t chunk =
        static_cast<std::size_t>(std::upper_bound(chunks_.begin(), chunks_.end(), at) -
                                 chunks_.begin()) - 1;
    return chunk * kPerChunk + (at - chunks_[chunk]) / kBlock;
  }
  const std::vector<std::uintptr_t>& chunks_;
  std::vector<uint32_t> counts_;
};

// Keeps the slots of `list` that do not lie in a full block, in their order; the length kept.
std::size_t keep_outside_full(FreeSlot*& head, FreeSlot*& tail, const BlockCounts& counts,
                              std::size_t per_block) {
  std::size_t kept = 0;
  FreeSlot* first = nullptr;
  FreeSlot* last = nullptr;
  for (FreeSlot* slot = head; slot != nullptr;) {
    FreeSlot* const next = slot->next;
    if (!counts.full(slot, per_block)) {
      slot->next = nullptr;
      if (last == nullptr) {
        first = slot;
      } else {
        last->next = slot;
      }
      last = slot;
      ++kept;
    }
    slot = next;
  }
  head = first;
  tail = last;
  return kept;
}

}  // namespace

std::size_t trim() {
  if (!kPooled) return 0;
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.chunks.empty() || !blocks_aligned(s.chunks)) return 0;
  std::vector<std::uintptr_t> chunks;
  chunks.reserve(s.chunks.size());
  for (const void* chunk : s.chunks) chunks.push_back(reinterpret_cast<std::uintptr_t>(chunk));
  std::sort(chunks.begin(), chunks.end());
  BlockCounts counts(chunks);
  std::size_t given = 0;
  for (std::size_t c = 0; c < kClasses; ++c) {
    Room& room = local.rooms[c];
    List& shared_list = s.free[c];
    if (room.freed == nullptr && room.taken == nullptr && shared_list.head == nullptr) continue;
    const std::size_t per_block = kBlock / slot_size(c);
    counts.clear();
    counts.count(room.freed);
    counts.count(room.taken);
    counts.count(shared_list.head);
    std::size_t full = 0;
    counts.each_full(per_block, [&full](char*) { ++full; });
    if (full == 0) continue;
    const std::size_t freed = keep_outside_full(room.freed, room.freed_tail, counts, per_block);
    // An armed thread's list takes as many frees again as it now lacks of its share.
    if (local.registered && !local.ended) room.freed_room = kKeep > freed ? kKeep - freed : 0;
    keep_outside_full(room.taken, room.taken_tail, counts, per_block);
    keep_outside_full(shared_list.head, shared_list.tail, counts, per_block);
    counts.each_full(per_block, [&](char* block) {
      // Advice only: a block whose pages stay is still used again.
      madvise(block, kBlock, MADV_DONTNEED);
      s.given_back.push_back(block);
      ++given;
    });
  }
  return given;
}

std::size_t blocks() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks;
}

}  // namespace slot_pool
}  // namespace norvik
}  // namespace jov
