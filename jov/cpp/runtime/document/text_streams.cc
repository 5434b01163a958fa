// The text stream and span string visitors.
#include "runtime/document/text_streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <utf8.h>

#include "runtime/document/annotation_printer.h"
#include "runtime/document/token_tests.h"
#include "util/output.h"
#include "util/string_utils.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {

// The offsets in both maps point into buffer, so the three are emptied together; a map kept beside
// a new buffer would point at the wrong text.
void annotation_stream_info::clear() {
  token_begins.clear();
  token_ends.clear();
  buffer.clear();
}

// Empties each stream in place; the collection keeps its number of streams.
void stream_collection_type::clear() {
  for (annotation_stream_info& info : *this) info.clear();
}

namespace {

// The converted text of one code point as push_string writes it, worked out once per converter
// for blocks of code points on first use: converting one code point at a time allocates.
struct Conversion {
  uint8_t size;  // kWorkOut: longer than `bytes`, or not encodable; converted at each use
  char bytes[15];
};
// Cannot be confused with a real length, because stored lengths are at most 15, the size of bytes.
constexpr uint8_t kWorkOut = 0xFF;
// A code point splits into a block number and an index in the block: U+03A3 is block 3, index
// 0xA3. With 256 entries a block, 0x1100 blocks reach the last code point, U+10FFFF.
constexpr unsigned int kBlockBits = 8;
constexpr unsigned int kBlockSize = 1u << kBlockBits;
constexpr unsigned int kBlocks = 0x110000u >> kBlockBits;

// Code points below 127 give one byte per element (the converters keep them ASCII), others
// UTF-8; throws utf8::invalid_code_point for an element that cannot be encoded, the bytes of
// the elements before it appended.
template <class Converter>
void convert_one(unsigned int c, std::vector<char>& out) {
  for (unsigned int converted : Converter::convert(c)) {
    // The test is on the source code point, not on the converted element. U+007F therefore takes
    // the UTF-8 branch.
    if (c < 0x7F) {
      out.push_back(static_cast<char>(converted));
    } else {
      utf8::append(converted, std::back_inserter(out));
    }
  }
}

// The conversions of the code points block << kBlockBits and on. Thread-safe: threads that
// race on a new block each work it out and one copy is kept; blocks live as long as the process.
template <class Converter>
const Conversion* conversion_block(unsigned int block) {
  // Static storage starts out as null pointers, and null means the block has not been made yet.
  // Each Converter instantiation has its own table.
  static std::atomic<const Conversion*> blocks[kBlocks];
  // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
  // sees the filled entries behind it.
  const Conversion* found = blocks[block].load(std::memory_order_acquire);
  if (found != nullptr) return found;
  auto* made = new Conversion[kBlockSize];
  std::vector<char> bytes;
  for (unsigned int i = 0; i < kBlockSize; ++i) {
    Conversion& conversion = made[i];
    // Set before anything can leave the iteration, so a surrogate, a failed conversion or an
    // overlong one stays marked. Otherwise size would be read uninitialised.
    conversion.size = kWorkOut;
    const unsigned int c = (block << kBlockBits) + i;
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // decoding never yields a surrogate
    bytes.clear();
    try {
      convert_one<Converter>(c, bytes);
    } catch (...) {
      continue;  // converted at each use, which fails there as it should
    }
    // The text does not fit the entry, so it keeps kWorkOut and push_string converts this code
    // point directly.
    if (bytes.size() > sizeof conversion.bytes) continue;
    conversion.size = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), conversion.bytes);
  }
  // The strong form matters: it fails only when another thread has stored a block, and then puts
  // that pointer in found. A spurious failure would leave found null, and null would be returned.
  if (!blocks[block].compare_exchange_strong(found, made, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
    delete[] made;
    return found;
  }
  return made;
}

void warn_invalid_code_point() {
  // Standard output carries results; the warning goes with the other diagnostics.
  output::err() << "Warning utf8::invalid_code_point" << std::endl;
}

}  // namespace

// Appends the converted text to info.buffer and leaves the maps alone; push_item adds those
// entries around the call. An invalid code point ends the text with a warning and the call returns
// normally, keeping what came before it. Other exceptions also keep that prefix but go on to the
// caller.
template <class Info, class Converter>
void push_string(std::string_view text, Info& info) {
  std::vector<char>& out = info.buffer;
  const char* const first = text.data();
  const char* const end = first + text.size();
  const char* it = first;
  if constexpr (std::is_same_v<Converter, DefaultCharTraits>) {
    // A decoded code point re-encodes to the bytes it came from: check, then copy at once.
    // On failure `it` stays at the code point at fault.
    try {
      while (it != end) {
        // A byte below 0x80 is a whole code point, so the decoder is called just for longer
        // sequences.
        if (static_cast<unsigned char>(*it) < 0x80) {
          ++it;
        } else {
          string::unicode::next(it, end);
        }
      }
    } catch (const utf8::invalid_code_point&) {
      // Keeps the part before the fault: for "ab", a bad code point and "cd", "ab" is appended and
      // "cd" is dropped.
      out.insert(out.end(), first, it);
      warn_invalid_code_point();
      return;
    } catch (...) {
      out.insert(out.end(), first, it);
      throw;
    }
    out.insert(out.end(), first, end);
  } else {
    // Converted bytes gather here and go to `out` in a few appends.
    char pending[256];
    size_t used = 0;
    auto flush = [&] {
      out.insert(out.end(), pending, pending + used);
      used = 0;
    };
    // Block 0 is fetched once, so ASCII bytes index it without an atomic load.
    const Conversion* const ascii = conversion_block<Converter>(0);
    // The last block used is remembered, so neighbouring letters of one script share a lookup. It
    // starts as block 0, matching block_index, which also serves U+0080 to U+00FF.
    const Conversion* block = ascii;
    unsigned int block_index = 0;
    try {
      while (it != end) {
        unsigned int c = static_cast<unsigned char>(*it);
        const Conversion* conversion;
        if (c < 0x80) {
          ++it;
          conversion = &ascii[c];
        } else {
          c = string::unicode::next(it, end);
          if (c >> kBlockBits != block_index) {
            block_index = c >> kBlockBits;
            block = conversion_block<Converter>(block_index);
          }
          conversion = &block[c & (kBlockSize - 1)];
        }
        if (conversion->size == kWorkOut) {
          // Gathered bytes must reach out before the direct conversion appends to it, or the text
          // would be out of order. As used is then 0, the flush in a handler adds nothing twice if
          // the conversion throws.
          flush();
          convert_one<Converter>(c, out);
          continue;
        }
        // Room is needed for all 15 bytes, whatever the entry's size, because the copy below has a
        // fixed length. At used = 241 the copy ends exactly at 256; at 242 the buffer is flushed
        // first.
        if (used + sizeof conversion->bytes > sizeof pending) flush();
        std::memcpy(pending + used, conversion->bytes, sizeof conversion->bytes);
        // Advances by the real length, so the next copy overwrites the surplus bytes and flush
        // leaves them out. A conversion to nothing has size 0 and drops the code point.
        used += conversion->size;
      }
    } catch (const utf8::invalid_code_point&) {
      flush();
      warn_invalid_code_point();
      return;
    } catch (...) {
      flush();
      throw;
    }
    flush();
  }
}

// The template body is in this source file, so other source files can link just to the
// instantiations listed here. A new converter used elsewhere needs its own line.
template void push_string<annotation_stream_info, DefaultCharTraits>(std::string_view,
                                                                     annotation_stream_info&);
template void push_string<annotation_stream_info, string::ToLowerCharTraits>(
    std::string_view, annotation_stream_info&);
template void push_string<annotation_stream_info, string::NormalizeToLowerCharTraits>(
    std::string_view, annotation_stream_info&);

namespace {

void push_space(annotation_stream_info& info) { info.buffer.push_back(' '); }

// Copies without decoding, so malformed UTF-8 passes through unchanged and without the warning
// push_string gives.
void push_bytes(std::string_view text, annotation_stream_info& info) {
  info.buffer.insert(info.buffer.end(), text.begin(), text.end());
}

// One item: begin entry, converted text, end entry (an existing one stays), one space.
template <class Converter>
void push_item(annotation_stream_info& info, int32_t begin, int32_t end,
               std::string_view text) {
  // The maps run in opposite directions: token_begins goes from document position to buffer
  // offset, token_ends from buffer offset to document position. "Walk" at 5 to 9 in an empty
  // buffer gives 5 to 0 and 4 to 9. The end is recorded before the space, so the next item starts
  // at offset 5. The end hints suit items arriving in ascending order.
  info.token_begins.emplace_hint(info.token_begins.end(), begin, info.buffer.size());
  push_string<annotation_stream_info, Converter>(text, info);
  info.token_ends.emplace_hint(info.token_ends.end(), info.buffer.size(), end);
  push_space(info);
}

// A token without readings in the component and head views: converted text and a space, no
// map entries.
template <class Converter>
void push_unmapped(annotation_stream_info& info, std::string_view text) {
  push_string<annotation_stream_info, Converter>(text, info);
  push_space(info);
}

}  // namespace

// The walk shared by every stream and span class: sentences are entered, the kinds a class
// does not handle are skipped.
template <class Derived>
class stream_visitor : public Visitor<Derived> {
 public:
  explicit stream_visitor(Derived* self) : Visitor<Derived>(self) {}

  using Visitor<Derived>::visit;
  // Declaring visit here would hide the base's overloads, hence the using declaration above.
  // Derived classes repeat it so that adding one overload keeps these empty ones for the other
  // kinds.
  void visit(const Sentence&) {}
  void visit(const Concept&) {}
  void visit(const Token&) {}
  void visit(const EndAnnotation&) {}
  void visit(const EndOfStream&) {}

  // Walks [begin, end) of one list.
  void walk(const AnnotationIterator& begin, const AnnotationIterator& end) {
    // The end position itself is not visited. It must be reachable from begin, as the loop has no
    // other stop.
    for (AnnotationIterator it = begin; it != end; ++it) Visitor<Derived>::visit(*it);
  }
};

template <class Info, class Converter, class TokenPolicy>
class get_literal_stream : public stream_visitor<get_literal_stream<Info, Converter, TokenPolicy>> {
 public:
  explicit get_literal_stream(Info& info)
      : stream_visitor<get_literal_stream>(this), info_(info) {}

  using stream_visitor<get_literal_stream>::visit;
  void visit(const Token& token) {
    // A rejected token leaves no text, space or map entry.
    if (!TokenPolicy::accept(token)) return;
    push_item<Converter>(info_, token.begin, token.end, token.literal);
  }

 private:
  Info& info_;
};

template <class Info, class Converter, class TokenPolicy>
class get_stem_stream : public stream_visitor<get_stem_stream<Info, Converter, TokenPolicy>> {
 public:
  explicit get_stem_stream(Info& info) : stream_visitor<get_stem_stream>(this), info_(info) {}

  using stream_visitor<get_stem_stream>::visit;
  void visit(const Token& token) {
    if (!TokenPolicy::accept(token)) return;
    if (token.readings.empty()) {
      // Unconverted literals can be copied as bytes; a converter needs decoded code points and so
      // goes through push_string.
      if constexpr (std::is_same_v<Converter, DefaultCharTraits>) {
        push_bytes(token.literal, info_);
      } else {
        push_string<Info, Converter>(token.literal, info_);
      }
      push_space(info_);
      return;
    }
    const MorphData& first = token.readings.front();
    // The flag, not the presence of components, decides: an ordinary compound gives its whole stem
    // here, such as "bookcase".
    if (!token.token_flags.test(token_flag::tag)) {
      push_item<Converter>(info_, token.begin, token.end, first.stem);
      return;
    }
    // A tag token reads as the stems of its parts.
    info_.token_begins.emplace_hint(info_.token_begins.end(), token.begin, info_.buffer.size());
    // Parts have no positions of their own, so each maps to the end of the whole token. Parts "a"
    // and "bc" of a token at 0 to 3 in an empty buffer give "a bc ", with offsets 1 and 4 both
    // leading to 3.
    for (const MorphData& part : first.components) {
      push_item<Converter>(info_, token.begin, token.end, part.stem);
    }
  }

 private:
  Info& info_;
};

template <class Info, class Converter>
class get_component_stream : public stream_visitor<get_component_stream<Info, Converter>> {
 public:
  explicit get_component_stream(Info& info)
      : stream_visitor<get_component_stream>(this), info_(info) {}

  using stream_visitor<get_component_stream>::visit;
  void visit(const Token& token) {
    if (token.readings.empty()) {
      push_unmapped<Converter>(info_, token.literal);
      return;
    }
    // Later readings are ignored. With components, the parts replace the compound's stem:
    // "bookcase" built from "book" and "case" gives "book case ", both mapped to the token's span.
    const MorphData& first = token.readings.front();
    if (first.components.empty()) {
      push_item<Converter>(info_, token.begin, token.end, first.stem);
      return;
    }
    for (const MorphData& part : first.components) {
      push_item<Converter>(info_, token.begin, token.end, part.stem);
    }
  }

 private:
  Info& info_;
};

template <class Info, class Converter>
class get_head_stream : public stream_visitor<get_head_stream<Info, Converter>> {
 public:
  explicit get_head_stream(Info& info) : stream_visitor<get_head_stream>(this), info_(info) {}

  using stream_visitor<get_head_stream>::visit;
  void visit(const Token& token) {
    if (token.readings.empty()) {
      push_unmapped<Converter>(info_, token.literal);
      return;
    }
    const MorphData& first = token.readings.front();
    // Both branches name existing members of the token, so the reference binds without copying a
    // string. For "bookcase" with parts "book" and "case" the head is "case".
    const CompactString& head =
        first.components.empty() ? first.stem : first.components.back().stem;
    push_item<Converter>(info_, token.begin, token.end, head);
  }

 private:
  Info& info_;
};

template <class Info, class Converter>
class get_canonical_stream : public stream_visitor<get_canonical_stream<Info, Converter>> {
 public:
  explicit get_canonical_stream(Info& info)
      : stream_visitor<get_canonical_stream>(this), info_(info) {}

  using stream_visitor<get_canonical_stream>::visit;
  void visit(const Concept& c) {
    static const std::string kCanonical = "canonical";
    const std::string* canonical = c.find_attribute(kCanonical);
    // A concept without the attribute adds nothing. One whose attribute is present but empty still
    // gives map entries and a space.
    if (canonical == nullptr) return;
    push_item<Converter>(info_, c.begin, c.end, *canonical);
  }

 private:
  Info& info_;
};

template <class String, class Converter, class Spacing>
class visit_literal_string : public stream_visitor<visit_literal_string<String, Converter, Spacing>> {
 public:
  visit_literal_string() : stream_visitor<visit_literal_string>(this) {}

  using stream_visitor<visit_literal_string>::visit;
  void visit(const Token& token) {
    // The policy sees the token before its text is added, so any separator lands in front of it.
    spacing.before(token);
    spacing.out += token.literal;
  }

  Spacing spacing;
};

template <class String, class Converter, class Spacing>
class visit_canonical_string
    : public stream_visitor<visit_canonical_string<String, Converter, Spacing>> {
 public:
  visit_canonical_string() : stream_visitor<visit_canonical_string>(this) {}

  using stream_visitor<visit_canonical_string>::visit;
  void visit(const Token& token) {
    // Returns before the spacing call, so a dropped token leaves no separator either. The empty
    // check guards the index.
    if (!token.literal.empty() && token.literal[0] == '-') return;
    spacing.before(token);
    spacing.out += text(token);
  }

  Spacing spacing;

 private:
  static constexpr uint32_t kProp = 0x04000000u;

  static const CompactString& text(const Token& token) {
    // Guessed tokens keep their literal. Tokens without readings leave here too, which is what
    // makes readings.front() below valid.
    if (has_property(token, "guess") || token.readings.empty()) return token.literal;
    const bool named = has_pos(&token, kProp) &&
                       (has_property(token, "gen") || has_property(token, "giv") ||
                        has_property(token, "fam"));
    // has_pos searches all readings and matches text as a prefix, while the stem comes from the
    // first reading, so the matching reading need not be the one that supplies the text.
    if (named || has_pos(&token, std::string("Prop-Gen"))) return token.readings.front().stem;
    return token.literal;
  }
};

template <class String, class Converter, class Spacing>
class visit_pos_string : public stream_visitor<visit_pos_string<String, Converter, Spacing>> {
 public:
  visit_pos_string() : stream_visitor<visit_pos_string>(this) {}

  using stream_visitor<visit_pos_string>::visit;
  void visit(const Token& token) {
    if (token.readings.empty()) return;
    const std::string& pos = token.readings.front().pos;
    spacing.before(token);
    // Keeps the main tag: "Nn-Sg" adds "Nn". Without a hyphen find returns npos and the whole tag
    // is added.
    spacing.out.append(pos, 0, pos.find('-'));
  }

  Spacing spacing;
};

namespace {

// The walker holds a reference to info, so info is declared first and outlives it.
template <class Walker>
annotation_stream_info build(const AnnotationCollection& collection) {
  annotation_stream_info info;
  Walker walker(info);
  walker.visit(collection);
  return info;
}

std::string trim(std::string text) {
  // Takes the space and bytes 0x00 to 0x0D, which include tab and line ends. The cast keeps UTF-8
  // bytes from 0x80 up from comparing as negative, and so as blank, where char is signed.
  auto blank = [](char c) { return c == ' ' || static_cast<unsigned char>(c) <= 0x0D; };
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  // Stops at first, so a wholly blank text gives an empty string.
  size_t last = text.size();
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// [c, its end marker) as list positions; without an end marker the range runs to the end.
AnnotationIterator range_begin(const Concept* c) {
  // The iterator takes a non-const pointer; the walks over these ranges only read.
  return AnnotationIterator(const_cast<Concept*>(c));
}
AnnotationIterator range_end(const Concept* c) { return AnnotationIterator(c->end_annotation); }

}  // namespace

annotation_stream_info get_annotation_buffer(const AnnotationCollection& collection,
                                             const text_stream_type& type) {
  using Info = annotation_stream_info;
  using Lower = string::ToLowerCharTraits;
  using NormalLower = string::NormalizeToLowerCharTraits;
  // Literal and stem keep the text's case and take AllTokens. The two normalized types share one
  // token filter, and component and head lower-case without a filter. An unlisted type gives an
  // empty result.
  switch (type) {
    case text_stream_type::literal:
      return build<get_literal_stream<Info, DefaultCharTraits, AllTokens>>(collection);
    case text_stream_type::stem:
      return build<get_stem_stream<Info, DefaultCharTraits, AllTokens>>(collection);
    case text_stream_type::normalized_literal:
      return build<get_literal_stream<Info, NormalLower, NormalizedStreamTokens>>(collection);
    case text_stream_type::normalized_stem:
      return build<get_stem_stream<Info, NormalLower, NormalizedStreamTokens>>(collection);
    case text_stream_type::component:
      return build<get_component_stream<Info, Lower>>(collection);
    case text_stream_type::head:
      return build<get_head_stream<Info, Lower>>(collection);
    case text_stream_type::canonical:
      return build<get_canonical_stream<Info, DefaultCharTraits>>(collection);
    default:
      return annotation_stream_info();
  }
}

std::string get_annotation_string(const AnnotationIterator& begin, const AnnotationIterator& end) {
  visit_literal_string<std::string, DefaultCharTraits, DefaultSpacingPolicy> walker;
  walker.walk(begin, end);
  return trim(std::move(walker.spacing.out));
}

std::string get_annotation_real_string(const AnnotationIterator& begin,
                                       const AnnotationIterator& end) {
  visit_canonical_string<std::string, DefaultCharTraits, RealSpacingPolicy> walker;
  walker.walk(begin, end);
  return trim(std::move(walker.spacing.out));
}

std::string get_canonical(const Concept* c) {
  const std::string& canonical = c->get_attribute("canonical");
  // An empty attribute falls back to the text of the span. The range starts at the concept itself,
  // which adds nothing because the walker handles tokens alone.
  if (!canonical.empty()) return canonical;
  return get_annotation_string(range_begin(c), range_end(c));
}

std::string get_person_canonical(const Concept* c) {
  const std::string& canonical = c->get_attribute("canonical");
  if (!canonical.empty()) return canonical;
  // Camel case is applied just to text gathered from the tokens; a stored canonical form is
  // returned as it stands.
  return string::camel_case_word(get_annotation_real_string(range_begin(c), range_end(c)), ' ');
}

std::string get_pos_sequence(const Concept* c) {
  visit_pos_string<std::string, DefaultCharTraits, NoSpacingPolicy> walker;
  walker.walk(range_begin(c), range_end(c));
  // The string is a member of a local object, so it would be copied without the explicit move.
  return std::move(walker.spacing.out);
}

std::string cleanup_input(const std::string& text) { return string::cleanup_input(text); }

}  // namespace norvik
}  // namespace jov
