// Slots of sizes in steps of 8 bytes from per-thread free lists over blocks that are never
// given back. A thread that frees more than kKeep slots of a size hands its list to the shared
// lists, so a thread that frees what another made does not hoard them while the other makes
// blocks. Blocks are carved from chunks on huge pages where the system offers them: a
// document's first analysis in a process otherwise pays a page fault for every 4 kB of tokens
// and readings it makes.
#include "runtime/document/slot_pool.h"

#include <array>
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

  // A new block; called with the mutex held.
  char* block() {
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

std::size_t blocks() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks;
}

}  // namespace slot_pool
}  // namespace norvik
}  // namespace jov
