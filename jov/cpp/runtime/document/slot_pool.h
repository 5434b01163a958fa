// Room for small objects a document makes in great numbers (annotations, one-item reading and
// property blocks): slots of a few fixed sizes carved from large blocks, so that an object
// costs its own bytes and no allocator header or rounding.
#pragma once

#include <cstddef>

namespace jov {
namespace norvik {
namespace slot_pool {

// Objects of up to this many bytes come from the pool; larger ones from the global allocator.
inline constexpr std::size_t kLargest = 256;

// Room for one object of `size` bytes, aligned for objects of alignment 8 (16 above the
// pool's sizes). Throws std::bad_alloc. Thread-safe.
void* allocate(std::size_t size);
// Gives back room from `allocate` with the same size, on any thread: the slot goes to that
// thread's free list, and a thread's lists to the shared ones when the thread ends. The
// blocks stay with the process. Thread-safe.
void release(void* room, std::size_t size) noexcept;
// Whether the pool is in use: not in address-sanitizer builds, whose allocator checks every
// object's lifetime and leaks.
bool pooled();
// The blocks the pool holds (64 kB each).
std::size_t blocks();

}  // namespace slot_pool
}  // namespace norvik
}  // namespace jov
