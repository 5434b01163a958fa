// Room for tokens: slots of one token's size carved from large blocks, so that a token costs
// its own bytes and no allocator header or rounding (a document makes one per word or mark).
#pragma once

#include <cstddef>

namespace jov {
namespace norvik {
namespace token_pool {

// Room for one object of `size` bytes, aligned for any object. Slots of the token's size come
// from the pool, other sizes from the global allocator. Throws std::bad_alloc. Thread-safe.
void* allocate(std::size_t size);
// Gives back room from `allocate` with the same size, on any thread: the slot goes to that
// thread's free list, and a thread's list to the shared one when the thread ends. The blocks
// stay with the process. Thread-safe.
void release(void* room, std::size_t size) noexcept;
// Whether token slots come from the pool: not in address-sanitizer builds, whose allocator
// checks every token's lifetime and leaks.
bool pooled();

}  // namespace token_pool
}  // namespace norvik
}  // namespace jov
