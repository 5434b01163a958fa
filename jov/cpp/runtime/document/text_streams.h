// Text views of a document and of annotation ranges: the seven text streams of a collection
// with their maps back to input offsets, and the literal, canonical and part-of-speech strings
// of a span. Everything runs on the caller's thread and keeps no state between calls.
#pragma once

#include <array>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/document/annotation.h"
#include "util/case_mapping.h"
#include "util/escapes.h"
#include "util/flat_map.h"
#include "util/options.h"

namespace jov {
namespace norvik {

// One built text stream.
struct annotation_stream_info {
  uint32_t type = 0;  // a text_stream_type value; set by the owner of the streams
  // Input byte offset where an item begins -> buffer position of its text (keys may repeat).
  // Both tables are filled in increasing key order, so sorted vectors suit them.
  flat_multimap<int32_t, uint64_t> token_begins;
  // Buffer position just after an item's text -> input byte offset where the item ends.
  flat_map<uint64_t, int32_t> token_ends;
  std::vector<char> buffer;  // UTF-8, not terminated; ends with a space when not empty

  // Empties both maps and the buffer; `type` stays.
  void clear();
};

// One stream per named stream type, indexed by the type's value; each starts empty, type 0.
struct stream_collection_type : std::array<annotation_stream_info, 7> {
  void clear();
};

// The converter that leaves every code point as it is.
struct DefaultCharTraits {
  static std::vector<unsigned int> convert(unsigned int c) { return {c}; }
};

// Token policies of the streams.
struct AllTokens {
  static bool accept(const Token&) { return true; }
};
// Drops tokens whose literal is exactly "-" or "_".
struct NormalizedStreamTokens {
  static bool accept(const Token& token) {
    return token.literal.size() != 1 || (token.literal[0] != '-' && token.literal[0] != '_');
  }
};

// Spacing policies of the span strings: `before` runs ahead of each token's text.
// Nothing before the first token, one space before every later one.
struct DefaultSpacingPolicy {
  void before(const Token& token) {
    if (state == -1) {
      state = token.end;
    } else {
      out.push_back(' ');
    }
  }
  std::string out;
  int32_t state = -1;
};
// One space where the previous token does not end where this one begins.
struct RealSpacingPolicy {
  void before(const Token& token) {
    const int32_t previous = state;
    state = token.end;
    if (previous != -1 && previous != token.begin) out.push_back(' ');
  }
  std::string out;
  int32_t state = -1;
};
struct NoSpacingPolicy {
  void before(const Token&) {}
  std::string out;
  int32_t state = -1;
};

// Appends text to info.buffer converted code point by code point: code points below 127 as one
// byte each, others in UTF-8. A code point that cannot be encoded (a surrogate or a value above
// U+10FFFF) writes "Warning utf8::invalid_code_point" on standard error and drops the rest of
// the text; other decoding errors (utf8::invalid_utf8, utf8::not_enough_room) are thrown, the
// bytes before them kept. Instantiated for the three stream converters.
template <class Info, class Converter>
void push_string(std::string_view text, Info& info);

// The stream of a whole collection in one view (sentences are entered). `type` stays 0; a type
// outside 0 to 6 gives an empty stream. Throws as push_string.
annotation_stream_info get_annotation_buffer(const AnnotationCollection& collection,
                                             const text_stream_type& type);

// The literals of the tokens in [begin, end), joined by single spaces, then trimmed of spaces
// and bytes 0x00 to 0x0D at both ends. Sentences in the range are walked whole.
std::string get_annotation_string(const AnnotationIterator& begin, const AnnotationIterator& end);
// The canonical token texts of [begin, end) (tokens whose literal begins with "-" are left
// out), spaced as in the input, trimmed the same way.
std::string get_annotation_real_string(const AnnotationIterator& begin,
                                       const AnnotationIterator& end);
// The concept's non-empty "canonical" attribute, else the literal string of its range.
std::string get_canonical(const Concept* c);
// The non-empty "canonical" attribute, else the canonical token text of the range in camel case.
std::string get_person_canonical(const Concept* c);
// The part of speech up to its first "-" of each token of the concept's range that has
// readings, joined without separator.
std::string get_pos_sequence(const Concept* c);

// The index of the first of `items` (sorted by their `begin`) that begins at `begin` or later,
// for the tokens of a document asked in turn. Tokens come in text order, so the search goes on
// from `next` unless a token begins before the one before.
template <class Item>
size_t first_beginning_at(const std::vector<Item>& items, int32_t begin, size_t& next,
                          int32_t& last_begin) {
  if (begin < last_begin) {
    next = static_cast<size_t>(
        std::lower_bound(items.begin(), items.end(), begin,
                         [](const Item& item, int32_t b) { return item.begin < b; }) -
        items.begin());
  }
  last_begin = begin;
  while (next < items.size() && items[next].begin < begin) ++next;
  return next;
}

// Typographic quotation marks, primes and the low asterisk become their ASCII forms, U+0141 and
// U+0142 become "l". Throws utfcpp's exceptions on invalid UTF-8.
using InputCleanupCharTraits = string::InputCleanupCharTraits;
inline const std::map<unsigned int, unsigned int>& jov_input_converter =
    string::detail::input_converter_table();
using string::push_std_string;
std::string cleanup_input(const std::string& text);

}  // namespace norvik
}  // namespace jov
