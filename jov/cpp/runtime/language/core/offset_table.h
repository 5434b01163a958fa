// The offset tables of a document input (code point, byte and UTF-16 positions) and the
// queued sentence-end candidates at dots that the tokenizer keeps whole.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

namespace jov {
namespace norvik {

// Three tables of n + 1 entries for an input of n bytes; entries not set stay 0.
struct OffsetTable {
  std::vector<unsigned> code_point_to_byte;  // code-point index -> byte offset
  std::vector<unsigned> byte_to_code_point;  // byte offset -> code-point index
  std::vector<unsigned> utf16_to_byte;       // UTF-16 unit index -> byte offset
};

// Entry cp of the code-point table; cp itself when cp is not below its size. `table` not null.
unsigned from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned& cp);

// A span the sentence splitter wants kept as one token, queued in text order.
struct OnDotEndingCandidate {
  uint32_t begin = 0;  // byte offsets into the document
  uint32_t end = 0;
  std::bitset<2> flags;  // bit 0: an abbreviation of the language; bit 1: a header prefix
};

}  // namespace norvik
}  // namespace jov
