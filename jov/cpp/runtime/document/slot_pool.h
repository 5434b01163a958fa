// Room for small objects a document makes in great numbers (annotations, one-item reading and
// property blocks): slots of a few fixed sizes carved from large blocks, so that an object
// costs its own bytes and no allocator header or rounding.
#pragma once

#include <cstddef>
#include <new>

#include "util/sanitizers.h"

namespace jov {
namespace norvik {
namespace slot_pool {

// Objects of up to this many bytes come from the pool; larger ones from the global allocator.
inline constexpr std::size_t kLargest = 256;

// Whether the pool is in use: not in address-sanitizer builds, whose allocator checks every
// object's lifetime and leaks.
#if defined(NORVIK_ADDRESS_SANITIZER)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif

// The state the inline paths below touch; slot_pool.cc holds the rest.
namespace detail {

inline constexpr std::size_t kStep = 8;
inline constexpr std::size_t kClasses = kLargest / kStep;
// A thread keeps at most this many slots it freed of a size; beyond, they go to the shared lists.
inline constexpr std::size_t kKeep = 4096;

struct FreeSlot {
  FreeSlot* next;
};

// A thread's slots of one size. All zero before the thread's first use of the pool and after
// its end, which sends both inline paths to the out-of-line ones.
struct Room {
  FreeSlot* freed;       // the thread's own frees
  FreeSlot* freed_tail;  // valid while freed is not null
  std::size_t freed_room;  // frees the list takes before it goes to the shared lists
  FreeSlot* taken;       // taken whole from the shared lists
  FreeSlot* taken_tail;  // valid while taken is not null
  char* next;            // the unused part of the thread's current block of this size
  char* end;
};

// Trivial, so that it needs no constructor or destructor and stays usable while the thread's
// other thread-local objects (which may hold documents) are destroyed.
struct Local {
  Room rooms[kClasses];
  bool registered;  // the hand-back to the shared lists at the thread's end is armed
  bool ended;       // handed back: the shared lists serve the rest of the thread's life
};
extern __thread Local local;

inline std::size_t class_of(std::size_t size) { return (size + kStep - 1) / kStep - 1; }
// The pool's sizes, as one unsigned comparison.
inline bool pooled_size(std::size_t size) { return kPooled && size - 1 < kLargest; }

void* allocate_slow(std::size_t c);
void release_slow(void* room, std::size_t c) noexcept;

}  // namespace detail

// The calling thread's part of the pool. The library is a shared object loaded with dlopen too,
// so each reach of a thread-local is a call into the dynamic linker: a loop that makes or frees
// many objects reads here() once and hands it to the overloads below. Valid on that thread only.
// (TLS descriptors, -mtls-dialect=gnu2, would make each reach cheap where the library is linked
// in, but the dynamic linker of Debian 12's C library, 2.36, saves no vector registers on the
// descriptors' slow path, which each thread of a dlopen'ed library takes on its first reach.)
using Local = detail::Local;
inline Local& here() { return detail::local; }

// Room for one object of `size` bytes, aligned for objects of alignment 8 (16 above the
// pool's sizes). Throws std::bad_alloc. Thread-safe. Inline: a document makes millions, and
// the common case is a pop from the thread's own list.
inline void* allocate(std::size_t size, Local& local) {
  if (!detail::pooled_size(size)) return ::operator new(size);
  const std::size_t c = detail::class_of(size);
  detail::Room& room = local.rooms[c];
  if (detail::FreeSlot* slot = room.freed) {
    room.freed = slot->next;
    ++room.freed_room;
    return slot;
  }
  if (detail::FreeSlot* slot = room.taken) {
    room.taken = slot->next;
    return slot;
  }
  // The rest of the thread's current block: most of a process's first document is made so.
  const std::size_t step = (c + 1) * detail::kStep;
  if (static_cast<std::size_t>(room.end - room.next) >= step) {
    void* slot = room.next;
    room.next += step;
    return slot;
  }
  return detail::allocate_slow(c);
}
inline void* allocate(std::size_t size) { return allocate(size, here()); }

// Gives back room from `allocate` with the same size, on any thread: the slot goes to that
// thread's free list, and a thread's lists to the shared ones when the thread ends. The
// blocks stay with the process. Thread-safe.
inline void release(void* room, std::size_t size, Local& local) noexcept {
  if (room == nullptr) return;
  if (!detail::pooled_size(size)) {
    ::operator delete(room);
    return;
  }
  const std::size_t c = detail::class_of(size);
  detail::Room& own = local.rooms[c];
  if (own.freed_room != 0) {
    auto* slot = static_cast<detail::FreeSlot*>(room);
    slot->next = own.freed;
    if (own.freed == nullptr) own.freed_tail = slot;
    own.freed = slot;
    --own.freed_room;
    return;
  }
  detail::release_slow(room, c);
}
inline void release(void* room, std::size_t size) noexcept { release(room, size, here()); }

inline bool pooled() { return kPooled; }
// The blocks the pool holds (64 kB each), those given back by trim included.
std::size_t blocks();

// Gives the pages of every block whose slots are all free (in the calling thread's lists or the
// shared ones) back to the system; the blocks stay the pool's and serve later slots, which then
// cost fresh pages again. Returns how many blocks it gave back. It walks every free slot it can
// see: meant for a caller that has just freed a great part of what it made, such as a large
// document let go while its result text grows. Thread-safe.
std::size_t trim();

}  // namespace slot_pool
}  // namespace norvik
}  // namespace jov
