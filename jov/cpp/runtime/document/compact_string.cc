// Heap room and writes of CompactString.
#include "runtime/document/compact_string.h"

#include <algorithm>
#include <new>

namespace jov {
namespace norvik {

char* CompactString::allocate(size_type capacity) {
  auto* block = static_cast<char*>(::operator new(sizeof(uint64_t) + capacity + 1));
  const uint64_t n = capacity;
  std::memcpy(block, &n, sizeof n);
  return block + sizeof n;
}

void CompactString::deallocate(char* p) { ::operator delete(p - sizeof(uint64_t)); }

void CompactString::init(const char* text, size_type size) {
  if (size <= kInline) {
    std::memcpy(bytes_, text, size);
    set_inline_size(size);
    return;
  }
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
