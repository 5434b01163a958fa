// Heap room and writes of CompactString.
#include "runtime/document/compact_string.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "runtime/document/slot_pool.h"

namespace jov {
namespace norvik {

namespace {

// A heap block: the capacity and the size (32 bits each), the bytes and the terminator. Short
// ones are slots of the pool.
std::size_t block_bytes(uint32_t capacity) { return 2 * sizeof capacity + capacity + 1; }

}  // namespace

char* CompactString::allocate(size_type capacity) {
  if (capacity > UINT32_MAX - 16) throw std::length_error("CompactString too long");
  const auto n = static_cast<uint32_t>(capacity);
  auto* block = static_cast<char*>(slot_pool::allocate(block_bytes(n)));
  const uint32_t header[2] = {n, 0};
  std::memcpy(block, header, sizeof header);
  return block + sizeof header;
}

void CompactString::deallocate(char* p) {
  uint32_t n;
  std::memcpy(&n, p - 2 * sizeof n, sizeof n);
  slot_pool::release(p - 2 * sizeof n, block_bytes(n));
}

void CompactString::init_heap(const char* text, size_type size) {
  char* p = allocate(size);
  std::memcpy(p, text, size);
  p[size] = '\0';
  set_heap(p, size);
}

CompactString& CompactString::assign(const char* text, size_type size) {
  if (on_heap() && size <= heap_capacity()) {
    char* p = heap_data();
    std::memmove(p, text, size);
    p[size] = '\0';
    set_heap_size(size);
    return *this;
  }
  if (size <= kInline) {
    // Inline room is never the heap block, but text may be this string's own inline bytes.
    std::memmove(bytes_, text, size);
    set_inline_size(size);
    return *this;
  }
  char* p = allocate(size);
  std::memcpy(p, text, size);
  p[size] = '\0';
  release();
  set_heap(p, size);
  return *this;
}

CompactString& CompactString::append(const char* text, size_type size) {
  const size_type old = this->size();
  const size_type total = old + size;
  if (on_heap() ? total <= heap_capacity() : total <= kInline) {
    char* p = data();
    std::memmove(p + old, text, size);
    if (on_heap()) {
      p[total] = '\0';
      set_heap_size(total);
    } else {
      set_inline_size(total);
    }
    return *this;
  }
  // Doubling keeps a run of appends linear.
  char* p = allocate(std::max(total, 2 * old));
  std::memcpy(p, data(), old);
  std::memcpy(p + old, text, size);
  p[total] = '\0';
  release();
  set_heap(p, total);
  return *this;
}

}  // namespace norvik
}  // namespace jov
