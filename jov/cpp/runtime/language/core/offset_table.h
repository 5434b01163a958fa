// The offset tables of a document input and of one sentence (code point, byte and UTF-16
// positions), and the queued sentence-end candidates at dots that the tokenizer keeps whole.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/uversion.h>  // only the versioned ICU namespace, for the declarations below

U_NAMESPACE_BEGIN
class UnicodeString;
U_NAMESPACE_END

namespace jov {
namespace norvik {

// Three tables of n + 1 entries for an input of n bytes: code point index -> byte offset,
// byte offset -> code point index, UTF-16 unit index -> byte offset. An entry is set where the
// index is a boundary after a code point (entry 0 is 0); the others read 0. Entry n of
// byte_to_code_point holds the number of code points. Most text is ASCII, where the three
// indexes are one: the table keeps only the characters of more than one byte (16 bytes each,
// where full tables took 12 per input byte) and counts the ASCII runs between them. Reads cost
// a binary search over those characters. Thread-compatible: read-only after it is made.
class OffsetTable {
 public:
  OffsetTable() = default;

  // The entries: index at most size() - 1, else std::out_of_range.
  unsigned code_point_to_byte(std::size_t code_point) const;
  unsigned byte_to_code_point(std::size_t byte) const;
  unsigned utf16_to_byte(std::size_t unit) const;
  // Entries per table: the number of input bytes plus one.
  std::size_t size() const { return bytes_ + 1; }
  unsigned code_points() const { return code_points_; }

 private:
  friend std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length);
  // A character of 2 to 4 bytes; the ASCII runs between two are counted from their positions.
  struct Wide {
    uint32_t byte;        // its first byte
    uint32_t code_point;  // its code point index
    uint32_t unit;        // its first UTF-16 unit
    uint32_t length;      // its bytes
  };
  void check(std::size_t index) const;
  std::vector<Wide> wide_;
  std::size_t bytes_ = 0;
  unsigned code_points_ = 0;
  unsigned units_ = 0;
};

// One sentence: UTF-16 index within the sentence -> byte offset from the sentence start, for
// (sentence bytes) + 1 entries; set at code-point boundaries only.
struct OffsetTable16 {
  std::vector<unsigned> utf16_to_byte;
};

// The tables of `length` bytes of UTF-8 at `text`. Throws utfcpp's decoding exception for
// invalid UTF-8 (never reading past text + length) and std::invalid_argument for a negative
// length.
std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length);

// Appends the code points of [begin, end) to `text` as UTF-16 and sets utf16_to_byte[k] to the
// byte offset (from `begin`) after the unit before index k of `text`; indexes past the table
// are left out. Throws utfcpp's decoding exception for invalid UTF-8, never reading past `end`,
// with `text` as it was.
void append_utf16_offsets(const char* begin, const char* end, icu::UnicodeString& text,
                          std::vector<unsigned>& utf16_to_byte);

// Appends the code points of [begin, end) to `text` (given empty) and returns the sentence
// table. Throws utfcpp's decoding exception for invalid UTF-8, never reading past `end`.
std::shared_ptr<OffsetTable16> get_offset_mapping_table(const char* begin, const char* end,
                                                         icu::UnicodeString& text);

// The byte offset at which code point cp starts; the text length for cp at or beyond the
// number of code points. `table` not null.
unsigned from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned& cp);

// A span the sentence splitter wants kept as one token, queued in text order.
struct OnDotEndingCandidate {
  uint32_t begin = 0;  // byte offsets into the document
  uint32_t end = 0;
  std::bitset<2> flags;  // bit 0: an abbreviation of the language; bit 1: a header prefix
};

}  // namespace norvik
}  // namespace jov
