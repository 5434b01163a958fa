// A byte buffer that grows in place, for a long printed text handed out as one block.
#pragma once

#include <cstddef>
#include <string_view>

namespace jov {

// Its room comes from the system's pages, and a larger room is had by remapping them rather
// than copying: a text of n bytes never holds two copies of itself while it grows, and only the
// pages written are ever resident. Always NUL-terminated after its bytes. Copies are not
// allowed; moves are. Thread-compatible: one thread at a time. Throws std::bad_alloc when the
// system gives no room.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  GrowingBuffer(GrowingBuffer&& other) noexcept;
  GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
  ~GrowingBuffer();

  // The text: valid until the next change; "" while nothing was written.
  const char* c_str() const { return bytes_ == nullptr ? "" : bytes_; }
  const char* data() const { return c_str(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {c_str(), size_}; }

  // Empties the text; its room stays for the next one, as a string's does (an earlier c_str()
  // stays readable, as "" or the new text's start).
  void clear();
  GrowingBuffer& assign(std::string_view text);
  GrowingBuffer& operator=(std::string_view text) { return assign(text); }
  void append(const char* text, std::size_t n);

  // Room for at least n more bytes after the text, at `free_room()`; the text stays put where
  // it is written, but the block may move (free_room() and c_str() change).
  void reserve_more(std::size_t n);
  char* free_room() { return bytes_ + size_; }
  // Bytes writable at free_room() without reserve_more (the terminator's byte kept apart).
  std::size_t room_left() const { return capacity_ == 0 ? 0 : capacity_ - 1 - size_; }
  // Takes n bytes written at free_room() into the text; n at most room_left().
  void commit(std::size_t n);

 private:
  void release();
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // the mapping's bytes, 0 without one
};

}  // namespace jov
