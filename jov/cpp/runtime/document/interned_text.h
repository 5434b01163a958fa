// A text held once for the whole process and named by a pointer: the part-of-speech tags and
// attributes of the readings, a few hundred texts shared by millions of readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace jov {
namespace norvik {

// Reads like a const std::string. Texts are kept in a process-wide table that only grows;
// past a bound on its size (hostile inputs can bring any number of distinct tags) a text is
// owned by its holder instead, so the table stays small whatever the documents hold. Copies
// of a text in the table cost a pointer copy. Thread-safe: the table is shared by all threads.
class InternedText {
 public:
  InternedText() = default;
  InternedText(const std::string& text);  // NOLINT: reads like the string it stands for
  InternedText(const char* text) : InternedText(std::string(text)) {}  // NOLINT
  explicit InternedText(std::string_view text) : InternedText(std::string(text)) {}
  InternedText(const InternedText& other)
      : bits_(other.owned() ? own(other.str()) : other.bits_) {}
  InternedText(InternedText&& other) noexcept : bits_(std::exchange(other.bits_, empty_bits())) {}
  ~InternedText() { release(); }

  InternedText& operator=(const InternedText& other) {
    if (this != &other) *this = InternedText(other);
    return *this;
  }
  InternedText& operator=(InternedText&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, empty_bits());
    }
    return *this;
  }
  InternedText& operator=(const std::string& text) { return *this = InternedText(text); }
  InternedText& operator=(const char* text) { return *this = InternedText(text); }

  const std::string& str() const {
    return *reinterpret_cast<const std::string*>(bits_ & ~uintptr_t{1});
  }
  operator const std::string&() const { return str(); }  // NOLINT

  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  char operator[](std::size_t i) const { return str()[i]; }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  template <class... Args>
  int compare(Args&&... args) const {
    return str().compare(std::forward<Args>(args)...);
  }
  template <class... Args>
  std::size_t find(Args&&... args) const {
    return str().find(std::forward<Args>(args)...);
  }
  template <class... Args>
  std::size_t rfind(Args&&... args) const {
    return str().rfind(std::forward<Args>(args)...);
  }
  std::string substr(std::size_t from, std::size_t count = std::string::npos) const {
    return str().substr(from, count);
  }

  friend bool operator==(const InternedText& a, const InternedText& b) {
    // Equal texts of one table are one entry; the texts are compared otherwise (an owned
    // text, or a table of another copy of the library).
    return a.bits_ == b.bits_ || a.str() == b.str();
  }
  friend bool operator!=(const InternedText& a, const InternedText& b) { return !(a == b); }
  friend bool operator<(const InternedText& a, const InternedText& b) { return a.str() < b.str(); }
  friend bool operator==(const InternedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const std::string& a, const InternedText& b) { return a == b.str(); }
  friend bool operator!=(const InternedText& a, const std::string& b) { return a.str() != b; }
  friend bool operator!=(const std::string& a, const InternedText& b) { return a != b.str(); }
  friend bool operator==(const InternedText& a, const char* b) { return a.str() == b; }
  friend bool operator==(const char* a, const InternedText& b) { return b.str() == a; }
  friend bool operator!=(const InternedText& a, const char* b) { return a.str() != b; }
  friend bool operator!=(const char* a, const InternedText& b) { return b.str() != a; }
  friend std::string operator+(const std::string& a, const InternedText& b) { return a + b.str(); }
  friend std::string operator+(const InternedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const InternedText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const InternedText& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const InternedText& text) {
    return out << text.str();
  }

  // Whether the text is an entry of the table: its address then names it, and only it, for the
  // life of the process.
  bool shared() const { return !owned(); }
  const void* address() const { return &str(); }

  // How many texts the table holds (for the tests of its bound).
  static std::size_t table_size();

 private:
  // Bit 0 set: a string owned by this object; clear: an entry of the table.
  bool owned() const { return (bits_ & 1) != 0; }
  static uintptr_t empty_bits() {
    static const std::string empty;
    return reinterpret_cast<uintptr_t>(&empty);
  }
  static uintptr_t own(const std::string& text) {
    return reinterpret_cast<uintptr_t>(new std::string(text)) | 1;
  }
  void release() {
    if (owned()) delete reinterpret_cast<std::string*>(bits_ & ~uintptr_t{1});
  }

  uintptr_t bits_ = empty_bits();
};

}  // namespace norvik
}  // namespace jov
