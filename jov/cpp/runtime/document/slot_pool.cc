// Slots of sizes in steps of 8 bytes from per-thread free lists over blocks that are never
// given back. A thread keeps at most kKeep free slots of a size; more go to the shared lists,
// so a thread that frees what another made does not hoard them while the other makes blocks.
#include "runtime/document/slot_pool.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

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
constexpr std::size_t kKeep = 4096;

std::size_t class_of(std::size_t size) { return (size + kStep - 1) / kStep - 1; }
std::size_t slot_size(std::size_t c) { return (c + 1) * kStep; }

struct FreeSlot {
  FreeSlot* next;
};

// Per size: slots given back by threads that ended. With every block, reachable for the life
// of the process, so that leak checkers see them as held.
struct Shared {
  std::mutex mutex;
  std::array<FreeSlot*, kClasses> free{};
  std::vector<void*> blocks;
};

Shared& shared() {
  static Shared* const made = new Shared;  // never destroyed: objects may die after statics
  return *made;
}

struct Room {
  FreeSlot* free = nullptr;
  std::size_t count = 0;  // slots on `free`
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

void push(FreeSlot*& list, void* room) {
  auto* slot = static_cast<FreeSlot*>(room);
  slot->next = list;
  list = slot;
}

// Puts the list from `first` on top of `list`, in its order (the most recently freed slot,
// the likeliest to be in a cache, first).
void splice(FreeSlot*& list, FreeSlot* first) {
  if (first == nullptr) return;
  FreeSlot* last = first;
  while (last->next != nullptr) last = last->next;
  last->next = list;
  list = first;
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
        push(s.free[c], room.next);
      }
      splice(s.free[c], room.free);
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
  if (FreeSlot* slot = s.free[c]) {
    s.free[c] = slot->next;
    // A live thread takes up to kKeep more in one go, which keeps the lock off the common
    // path.
    if (!local.ended && s.free[c] != nullptr) {
      Room& room = local.rooms[c];
      FreeSlot* last = s.free[c];
      std::size_t taken = 1;
      for (; taken < kKeep && last->next != nullptr; ++taken) last = last->next;
      room.free = s.free[c];
      room.count = taken;
      s.free[c] = last->next;
      last->next = nullptr;
    }
    return slot;
  }
  char* block = static_cast<char*>(::operator new(kBlock));
  s.blocks.push_back(block);
  char* const end = block + kBlock / size * size;
  if (local.ended) {
    for (char* at = block + size; at < end; at += size) push(s.free[c], at);
  } else {
    local.rooms[c].next = block + size;
    local.rooms[c].end = end;
  }
  return block;
}

}  // namespace

void* allocate(std::size_t size) {
  if (!kPooled || size == 0 || size > kLargest) return ::operator new(size);
  arm();
  const std::size_t c = class_of(size);
  Room& room = local.rooms[c];
  if (FreeSlot* slot = room.free) {
    room.free = slot->next;
    --room.count;
    return slot;
  }
  const std::size_t step = slot_size(c);
  if (room.next != nullptr && room.next + step <= room.end) {
    void* slot = room.next;
    room.next += step;
    return slot;
  }
  return from_shared(c);
}

void release(void* room, std::size_t size) noexcept {
  if (room == nullptr) return;
  if (!kPooled || size == 0 || size > kLargest) {
    ::operator delete(room);
    return;
  }
  arm();
  const std::size_t c = class_of(size);
  if (local.ended) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    push(s.free[c], room);
    return;
  }
  Room& own = local.rooms[c];
  push(own.free, room);
  if (++own.count <= kKeep) return;
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  splice(s.free[c], own.free);
  own.free = nullptr;
  own.count = 0;
}

std::size_t blocks() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks.size();
}

bool pooled() { return kPooled; }

}  // namespace slot_pool
}  // namespace norvik
}  // namespace jov
