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
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kStep = 8;
constexpr std::size_t kClasses = kLargest / kStep;
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kChunk = tlex::kHugePageBytes;
static_assert(kChunk % kBlock == 0, "a chunk holds whole blocks");
constexpr std::size_t kKeep = 4096;

std::size_t class_of(std::size_t size) { return (size + kStep - 1) / kStep - 1; }
std::size_t slot_size(std::size_t c) { return (c + 1) * kStep; }

struct FreeSlot {
  FreeSlot* next;
};

// A free list that knows its last slot and its length, so that lists join and move whole
// without walking them: walking touches every freed slot again, in no useful order.
struct List {
  FreeSlot* head = nullptr;
  FreeSlot* tail = nullptr;
  std::size_t count = 0;

  void push(void* room) {
    auto* slot = static_cast<FreeSlot*>(room);
    slot->next = head;
    if (head == nullptr) tail = slot;
    head = slot;
    ++count;
  }
  void* pop() {
    FreeSlot* slot = head;
    head = slot->next;
    if (head == nullptr) tail = nullptr;
    --count;
    return slot;
  }
  // Puts `other` on top of this list, in its order (the most recently freed slot, the
  // likeliest to be in a cache, first), and empties it.
  void take(List& other) {
    if (other.head == nullptr) return;
    other.tail->next = head;
    if (head == nullptr) tail = other.tail;
    head = other.head;
    count += other.count;
    other = List();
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

struct Room {
  List freed;  // the thread's own frees, at most kKeep
  List taken;  // taken whole from the shared lists
  char* next = nullptr;  // the unused part of the thread's current block of this size
  char* end = nullptr;
};

// A thread's own state; trivially destructible, so that it stays usable while the thread's
// other thread-local objects (which may hold documents) are destroyed.
struct Local {
  std::array<Room, kClasses> rooms{};
  bool registered = false;  // the hand-back below is armed
  bool ended = false;       // handed back: the shared lists serve the rest of the thread's life
};
thread_local Local local;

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
      s.free[c].take(room.taken);
      s.free[c].take(room.freed);  // on top: the likeliest to be in a cache
    }
    local = Local();
    local.ended = true;
  }
};

// Arms the hand-back at the thread's first use of the pool.
void arm() {
  if (local.registered || local.ended) return;
  thread_local HandBack hand_back;
  local.registered = true;
}

void* from_shared(std::size_t c) {
  Shared& s = shared();
  const std::size_t size = slot_size(c);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.free[c].head != nullptr) {
    void* slot = s.free[c].pop();
    // A live thread takes the whole list, which keeps the lock off the common path.
    if (!local.ended) local.rooms[c].taken.take(s.free[c]);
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

// The pool's sizes, as one unsigned comparison.
bool pooled_size(std::size_t size) { return kPooled && size - 1 < kLargest; }

// The rest of allocate: a thread's first use, the room of an ended thread, a new block.
[[gnu::noinline]] void* allocate_slow(std::size_t c) {
  arm();
  Room& room = local.rooms[c];
  if (!local.ended) {
    if (room.freed.head != nullptr) return room.freed.pop();
    if (room.taken.head != nullptr) return room.taken.pop();
    const std::size_t step = slot_size(c);
    if (room.next != nullptr && room.next + step <= room.end) {
      void* slot = room.next;
      room.next += step;
      return slot;
    }
  }
  return from_shared(c);
}

// The rest of release: a thread's first use, an ended thread, a full free list.
[[gnu::noinline]] void release_slow(void* room, std::size_t c) noexcept {
  arm();
  Shared& s = shared();
  if (local.ended) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.free[c].push(room);
    return;
  }
  List& own = local.rooms[c].freed;
  own.push(room);
  if (own.count <= kKeep) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.free[c].take(own);
}

}  // namespace

// The common paths touch only the thread's own room of the size; everything else is out of
// line, so that they stay a few instructions.
void* allocate(std::size_t size) {
  if (!pooled_size(size)) return ::operator new(size);
  const std::size_t c = class_of(size);
  Local& mine = local;
  if (mine.registered) {
    Room& room = mine.rooms[c];
    if (room.freed.head != nullptr) return room.freed.pop();
    if (room.taken.head != nullptr) return room.taken.pop();
    if (room.next != nullptr && room.next + slot_size(c) <= room.end) {
      void* slot = room.next;
      room.next += slot_size(c);
      return slot;
    }
  }
  return allocate_slow(c);
}

void release(void* room, std::size_t size) noexcept {
  if (room == nullptr) return;
  if (!pooled_size(size)) {
    ::operator delete(room);
    return;
  }
  const std::size_t c = class_of(size);
  Local& mine = local;
  if (mine.registered) {
    List& own = mine.rooms[c].freed;
    if (own.count < kKeep) {
      own.push(room);
      return;
    }
  }
  release_slow(room, c);
}

std::size_t blocks() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks;
}

bool pooled() { return kPooled; }

}  // namespace slot_pool
}  // namespace norvik
}  // namespace jov
