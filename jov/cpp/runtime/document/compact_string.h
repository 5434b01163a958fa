// A byte string in 12 bytes, with the part of std::string's interface the document model uses:
// token texts and reading stems, millions of them in a large document, are mostly under 12
// bytes and sit inline; a longer one has a heap block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace jov {
namespace norvik {

// Always NUL-terminated (c_str is data). Copies are deep. Thread-compatible: one thread at a
// time. Up to 11 bytes inline: the last byte holds 11 minus the size, so a full inline text
// ends with its own terminator; a text on the heap has kHeap there, its pointer in front, and
// its capacity and size in the 8 bytes before its first byte.
class CompactString {
 public:
  using value_type = char;
  using size_type = std::size_t;
  using iterator = char*;
  using const_iterator = const char*;
  static constexpr size_type npos = std::string::npos;

  CompactString() { set_inline_size(0); }
  CompactString(std::string_view text) { init(text.data(), text.size()); }  // NOLINT
  CompactString(const std::string& text) { init(text.data(), text.size()); }  // NOLINT
  CompactString(const char* text) { init(text, std::strlen(text)); }  // NOLINT
  CompactString(const char* text, size_type size) { init(text, size); }
  // An inline text is copied as its 16 bytes: readings copied from a cache are millions a
  // document, nearly all with inline stems.
  CompactString(const CompactString& other) {
    if (other.on_heap()) {
      init(other.heap_data(), other.heap_size());
    } else {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
  }
  CompactString(CompactString&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  ~CompactString() { release(); }

  CompactString& operator=(const CompactString& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  CompactString& operator=(CompactString&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_inline_size(0);
    }
    return *this;
  }
  CompactString& operator=(std::string_view text) { return assign(text.data(), text.size()); }
  CompactString& operator=(const std::string& text) { return assign(text.data(), text.size()); }
  CompactString& operator=(const char* text) { return assign(text, std::strlen(text)); }

  // `text` may lie inside this string.
  CompactString& assign(const char* text, size_type size);
  CompactString& assign(std::string_view text) { return assign(text.data(), text.size()); }

  size_type size() const { return on_heap() ? heap_size() : kInline - bytes_[kInline]; }
  size_type length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* data() const { return on_heap() ? heap_data() : bytes_; }
  char* data() { return on_heap() ? heap_data() : bytes_; }
  const char* c_str() const { return data(); }
  std::string str() const { return std::string(data(), size()); }
  std::string_view view() const { return std::string_view(data(), size()); }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return str(); }  // NOLINT

  char& operator[](size_type i) { return data()[i]; }
  const char& operator[](size_type i) const { return data()[i]; }
  char& front() { return data()[0]; }
  char& back() { return data()[size() - 1]; }
  const char& front() const { return data()[0]; }
  const char& back() const { return data()[size() - 1]; }
  char* begin() { return data(); }
  char* end() { return data() + size(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }

  void clear() { assign("", 0); }
  // `text` may lie inside this string.
  CompactString& append(const char* text, size_type size);
  CompactString& append(std::string_view text) { return append(text.data(), text.size()); }
  CompactString& operator+=(std::string_view text) { return append(text.data(), text.size()); }
  CompactString& operator+=(const std::string& text) { return append(text.data(), text.size()); }
  CompactString& operator+=(const char* text) { return append(text, std::strlen(text)); }
  CompactString& operator+=(char c) { return append(&c, 1); }
  void push_back(char c) { append(&c, 1); }

  size_type find(std::string_view text, size_type pos = 0) const { return view().find(text, pos); }
  size_type find(char c, size_type pos = 0) const { return view().find(c, pos); }
  size_type rfind(std::string_view text, size_type pos = npos) const {
    return view().rfind(text, pos);
  }
  size_type rfind(char c, size_type pos = npos) const { return view().rfind(c, pos); }
  size_type find_first_of(std::string_view set, size_type pos = 0) const {
    return view().find_first_of(set, pos);
  }
  size_type find_first_not_of(std::string_view set, size_type pos = 0) const {
    return view().find_first_not_of(set, pos);
  }
  size_type find_last_not_of(std::string_view set, size_type pos = npos) const {
    return view().find_last_not_of(set, pos);
  }
  // Throws std::out_of_range when pos is past the end, as std::string does.
  std::string substr(size_type pos = 0, size_type n = npos) const { return str().substr(pos, n); }
  int compare(std::string_view text) const { return view().compare(text); }
  int compare(size_type pos, size_type n, std::string_view text) const {
    return view().compare(pos, n, text);
  }

  friend bool operator==(const CompactString& a, const CompactString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const CompactString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(std::string_view a, const CompactString& b) { return a == b.view(); }
  friend bool operator==(const CompactString& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const std::string& a, const CompactString& b) { return a == b.view(); }
  friend bool operator==(const CompactString& a, const char* b) { return a.view() == b; }
  friend bool operator==(const char* a, const CompactString& b) { return a == b.view(); }
  template <class T>
  friend bool operator!=(const CompactString& a, const T& b) { return !(a == b); }
  friend bool operator!=(const std::string& a, const CompactString& b) { return !(a == b); }
  friend bool operator!=(const char* a, const CompactString& b) { return !(a == b); }
  friend bool operator<(const CompactString& a, const CompactString& b) {
    return a.view() < b.view();
  }
  friend bool operator<(const CompactString& a, std::string_view b) { return a.view() < b; }
  friend bool operator<(std::string_view a, const CompactString& b) { return a < b.view(); }
  friend bool operator<(const CompactString& a, const std::string& b) { return a.view() < b; }
  friend bool operator<(const std::string& a, const CompactString& b) { return a < b.view(); }

  friend std::string operator+(const CompactString& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a.data(), a.size()).append(b);
  }
  friend std::string operator+(std::string_view a, const CompactString& b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a).append(b.data(), b.size());
  }
  friend std::string operator+(const CompactString& a, const std::string& b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const std::string& a, const CompactString& b) {
    return std::string_view(a) + b;
  }
  friend std::string operator+(const CompactString& a, const char* b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const char* a, const CompactString& b) {
    return std::string_view(a) + b;
  }
  friend std::string operator+(const CompactString& a, char b) {
    return a + std::string_view(&b, 1);
  }
  friend std::string operator+(const CompactString& a, const CompactString& b) {
    return a + b.view();
  }
  friend std::ostream& operator<<(std::ostream& out, const CompactString& s) {
    return out << s.view();
  }

  // Whether the text lies in the object itself: a copy of its bytes is then a copy of it.
  bool is_inline() const { return !on_heap(); }

  // The longest text held inline.
  static constexpr size_type kInline = 11;

 private:
  static constexpr unsigned char kHeap = 0x80;

  // A heap text: the pointer in the first 8 bytes; its block holds the capacity and the size
  // (32 bits each) before the bytes, so that the string is 12 bytes with byte alignment and a
  // token's literal fits beside its annotation fields.
  bool on_heap() const { return static_cast<unsigned char>(bytes_[kInline]) == kHeap; }
  char* heap_data() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_type heap_size() const {
    uint32_t n;
    std::memcpy(&n, heap_data() - sizeof n, sizeof n);
    return n;
  }
  size_type heap_capacity() const {
    uint32_t n;
    std::memcpy(&n, heap_data() - 2 * sizeof n, sizeof n);
    return n;
  }
  void set_inline_size(size_type n) {
    bytes_[n] = '\0';
    bytes_[kInline] = static_cast<char>(kInline - n);
  }
  void set_heap(char* p, size_type n) {
    std::memcpy(bytes_, &p, sizeof p);
    set_heap_size(n);
    bytes_[kInline] = static_cast<char>(kHeap);
  }
  void set_heap_size(size_type n) {
    const uint32_t n32 = static_cast<uint32_t>(n);
    std::memcpy(heap_data() - sizeof n32, &n32, sizeof n32);
  }
  // A heap block of room for `capacity` bytes and the terminator.
  static char* allocate(size_type capacity);
  static void deallocate(char* p);
  // Inline: nearly every text made is short, and a call to memcpy cost more than the copy.
  void init(const char* text, size_type size) {
    if (size > kInline) {
      init_heap(text, size);
      return;
    }
    // The unused bytes zeroed: equal texts are then equal bytes, and readings made apart are
    // found equal by a compare of their bytes.
    std::memset(bytes_, 0, sizeof bytes_);
    copy_short(bytes_, text, size);
    set_inline_size(size);
  }
  void init_heap(const char* text, size_type size);
  // Copies size <= kInline bytes as two overlapping words (or halves, or bytes).
  static void copy_short(char* to, const char* from, size_type size) {
    if (size >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size != 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }
  void release() {
    if (on_heap()) deallocate(heap_data());
  }

  char bytes_[12];
};

static_assert(sizeof(CompactString) == 12 && alignof(CompactString) == 1,
              "a token's literal fills the room between its annotation fields and its readings");

}  // namespace norvik
}  // namespace jov
