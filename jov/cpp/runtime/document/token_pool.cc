// Token slots from per-thread free lists over blocks that are never given back.
#include "runtime/document/token_pool.h"

#include <mutex>
#include <new>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {
namespace token_pool {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kSlot = (sizeof(Token) + kAlign - 1) / kAlign * kAlign;
constexpr std::size_t kBlock = kSlot * 1024;

struct FreeSlot {
  FreeSlot* next;
};

// Slots given back by threads that ended, and every block (reachable for the life of the
// process, so leak checkers see them as held).
struct Shared {
  std::mutex mutex;
  FreeSlot* free = nullptr;
  std::vector<void*> blocks;
};

Shared& shared() {
  static Shared* const made = new Shared;  // never destroyed: tokens may die after statics
  return *made;
}

// A thread's own state; trivially destructible, so that it stays usable while the thread's
// other thread-local objects (which may hold documents) are destroyed.
struct Local {
  FreeSlot* free = nullptr;
  char* next = nullptr;  // the unused part of the thread's current block
  char* end = nullptr;
  bool registered = false;  // the hand-back below is armed
  bool ended = false;       // handed back: the shared list serves the rest of the thread's life
};
thread_local Local local;

// Puts the list from `first` on top of the shared list, in its order (the most recently freed
// slot, the likeliest to be in a cache, first).
void splice(Shared& s, FreeSlot* first) {
  if (first == nullptr) return;
  FreeSlot* last = first;
  while (last->next != nullptr) last = last->next;
  last->next = s.free;
  s.free = first;
}

// Hands the rest of the thread's block, then its free slots, to the shared list.
struct HandBack {
  ~HandBack() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (; local.next != nullptr && local.next + kSlot <= local.end; local.next += kSlot) {
      auto* slot = reinterpret_cast<FreeSlot*>(local.next);
      slot->next = s.free;
      s.free = slot;
    }
    splice(s, local.free);
    local = Local();
    local.ended = true;
  }
};

void* from_shared() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.free != nullptr) {
    FreeSlot* slot = s.free;
    s.free = slot->next;
    // A live thread takes the whole list: it came from ended threads, and taking it in one
    // go keeps the lock off the common path.
    if (!local.ended) {
      local.free = s.free;
      s.free = nullptr;
    }
    return slot;
  }
  char* block = static_cast<char*>(::operator new(kBlock));
  s.blocks.push_back(block);
  if (local.ended) {
    // The rest of the block joins the shared list.
    for (char* at = block + kSlot; at + kSlot <= block + kBlock; at += kSlot) {
      auto* slot = reinterpret_cast<FreeSlot*>(at);
      slot->next = s.free;
      s.free = slot;
    }
  } else {
    local.next = block + kSlot;
    local.end = block + kBlock;
  }
  return block;
}

// Arms the hand-back at the thread's first use of the pool.
void arm() {
  if (local.registered || local.ended) return;
  thread_local HandBack hand_back;
  local.registered = true;
}

}  // namespace

void* allocate(std::size_t size) {
  if (!kPooled || size != sizeof(Token)) return ::operator new(size);
  arm();
  if (local.free != nullptr) {
    FreeSlot* slot = local.free;
    local.free = slot->next;
    return slot;
  }
  if (local.next != nullptr && local.next + kSlot <= local.end) {
    void* slot = local.next;
    local.next += kSlot;
    return slot;
  }
  return from_shared();
}

void release(void* room, std::size_t size) noexcept {
  if (room == nullptr) return;
  if (!kPooled || size != sizeof(Token)) {
    ::operator delete(room);
    return;
  }
  auto* slot = static_cast<FreeSlot*>(room);
  arm();
  if (local.ended) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    slot->next = s.free;
    s.free = slot;
    return;
  }
  slot->next = local.free;
  local.free = slot;
}

bool pooled() { return kPooled; }

}  // namespace token_pool
}  // namespace norvik
}  // namespace jov
