// The tag lookup: the tag property, segmenting camel-cased tags, and the two reading routes
// over the compound search and the exact-match matcher.
#include "core-tlex/tag_lookup.h"

#include <unicode/uchar.h>

#include "core-tlex/compound_lookup.h"
#include "core-tlex/matchers.h"
#include "util/utf8.h"

namespace jov {
namespace tlex {

namespace {

// The component limit of a tag split.
constexpr int kTagComponents = 6;

using jov::string::unicode::next;

// Takes the pointer by value, so the caller's position stays put; at the end it returns
// kEndOfInput instead of decoding past the range.
std::uint32_t peek(const char* p, const char* end) {
  if (p == end) return kEndOfInput;
  return next(p, end);
}

// The bound comes first in these three tests, so kInvalidInput and anything above it is in no
// class and never reaches ICU.
bool is_lower(std::uint32_t c) { return c < kInvalidInput && u_islower(static_cast<UChar32>(c)); }
bool is_upper(std::uint32_t c) { return c < kInvalidInput && u_isupper(static_cast<UChar32>(c)); }
bool is_digit(std::uint32_t c) { return c < kInvalidInput && u_isdigit(static_cast<UChar32>(c)); }

// Every complete path's analysis, built as the default collector builds it, in the order
// found and with duplicates. With first_only the search ends at the first one, which is all
// the segment route keeps.
class ResultCollectorUnsorted {
 public:
  template <typename Traits>
  bool collect(const LookupStack& stack, std::int32_t output, std::uint32_t position,
               LookupInput& input, const TLex& tlex) {
    build_default_analysis<Traits>(stack, output, position, input, tlex, scratch_);
    results.push_back(scratch_);
    // False tells the search to stop, so with first_only one complete path is enough.
    return !first_only;
  }

  std::vector<std::string> results;
  bool first_only = false;

 private:
  std::string scratch_;
};

using ExactMatcher = TLEXBaseMatcher<DefaultIteratorPolicy, ResultCollectorUnsorted>;

// Appends the first analysis of the exact match of [begin, end) to the collector; false when
// there is none.
bool match_first(ExactMatcher& matcher, ResultCollectorUnsorted& collector, const char* begin,
                 const char* end) {
  // The collector also holds the parts of earlier segments, so only entries past this count may be
  // dropped: all of them after a failed match, all but the first otherwise.
  const std::size_t count = collector.results.size();
  if (!matcher.match(begin, end, collector)) collector.results.resize(count);
  if (collector.results.size() == count) return false;
  collector.results.resize(count + 1);
  return true;
}

}  // namespace

TagLookup::TagLookup(TLexPtr tlex, ConverterPtr converter)
    : lookup_(std::move(tlex), std::move(converter)) {}

TagLookup::TagLookup(NetworkPtr network, ConverterPtr converter)
    : lookup_(std::move(network), std::move(converter)) {}

TagLookup::~TagLookup() = default;

std::vector<std::string> TagLookup::up(const std::string& word) {
  // The reference stays valid throughout because get_tag_property returns strings with static
  // lifetime. An empty one means the word is no tag, and there are no readings.
  const std::string& property = get_tag_property(word);
  if (property.empty()) return {};
  const char* const end = word.data() + word.size();
  for (const char* p = word.data(); p != end;) next(p, end);

  const std::vector<TagSegment> segments = is_camelcase(word);
  // is_camelcase returns a segment even for "#foo", so the case of the first letter picks the
  // route: "#foo" and "#fooBar" are split as compounds, "#FooBar" goes by segments.
  if (segments.empty() || is_lower(peek(word.data() + segments[0].first, end))) {
    return split_route(word, property);
  }
  return segment_route(word, segments, property);
}

std::vector<std::string> TagLookup::split_route(const std::string& word,
                                                const std::string& property) const {
  const char* const end = word.data() + word.size();
  // One byte is enough to skip the tag character, since up() lets only words beginning with '#' or
  // '@' through.
  const char* start = word.data() + 1;
  // A bare "#" leaves nothing to decode. Otherwise one further tag character is skipped, so
  // "##foo" is matched from the "f".
  if (start != end) {
    const char* after = start;
    if (is_tag_begin_char(next(after, end))) start = after;
  }
  ResultsMementoV2 memento;
  utf8_iterator::match_section_skip_numbers(memento, *lookup_.tlex(), start, start, end,
                                            kTagComponents);
  if (memento.splits.empty()) return {};
  if (get_most_likely_components(word, memento.splits) < 0) return {};
  std::vector<std::string> readings;
  readings.reserve(memento.splits.size());
  for (const CompoundSplit& split : memento.splits) {
    // Each split gives its own reading, with the stem directly after the property; segment_route
    // puts '#' between them.
    readings.push_back(property + construct_stem_v2(word, split));
  }
  return readings;
}

std::vector<std::string> TagLookup::segment_route(const std::string& word,
                                                  const std::vector<TagSegment>& segments,
                                                  const std::string& property) const {
  const ConverterPtr& converter = lookup_.converter();
  const char* const word_end = word.data() + word.size();
  ExactMatcher matcher(*lookup_.tlex());
  ResultCollectorUnsorted collector;
  collector.first_only = true;
  // Matched analyses and the parts made by hand below go into the same vector, one entry a
  // segment, which keeps them in word order.
  std::vector<std::string>& found = collector.results;
  found.reserve(segments.size());

  for (const TagSegment& segment : segments) {
    const char* const begin = word.data() + segment.first;
    const char* const end = word.data() + segment.second;
    std::string text(begin, end);
    // The first code point is enough, because is_camelcase cuts at the end of a digit run: a
    // segment that starts with a digit holds digits only.
    if (is_digit(peek(begin, word_end))) {
      found.push_back(text + "+Num-Std");
      continue;
    }
    // On success match_first has already appended the part, so there is nothing left to do for
    // this segment.
    if (match_first(matcher, collector, begin, end)) continue;
    const bool caps = all_caps(begin, end);
    // All capitals are looked up again only as a word of exactly three bytes ("USA").
    if (converter && (!caps || text.size() == 3)) {
      const std::string converted = (*converter)(text);
      if (match_first(matcher, collector, converted.data(), converted.data() + converted.size())) {
        continue;
      }
    }
    // The fallback keeps the spelling of the tag, not the converted one: an unmatched "HTML" gives
    // "HTML+Nn-Std+all-cap".
    found.push_back(text + (caps ? "+Nn-Std+all-cap" : "+Nn-Std+TLNF"));
  }

  // All parts join into a single reading. "#2020Vision" with "Vision" unmatched gives
  // "#+hash-tag#2020+Num-Std#Vision+Nn-Std+TLNF".
  std::string reading = property;
  for (const std::string& part : found) {
    reading += '#';
    reading += part;
  }
  return {std::move(reading)};
}

const std::string& get_tag_property(const std::string& word) {
  static const std::string hash_tag = "#+hash-tag";
  static const std::string add_tag = "#+add-tag";
  static const std::string none;
  if (word.empty()) return none;
  if (word[0] == '#') return hash_tag;
  if (word[0] == '@') return add_tag;
  return none;
}

bool is_tag_begin_char(std::uint32_t code_point) { return code_point == '#' || code_point == '@'; }

// A digit or any other code point without upper case makes this false; an empty range gives true.
bool all_caps(const char* begin, const char* end) {
  while (begin != end) {
    if (!is_upper(next(begin, end))) return false;
  }
  return true;
}

// Cuts the text after the tag character into byte ranges [first, second) counted from the start of
// the word, looking one code point ahead for each cut. "#Covid19" gives (1, 6) and (6, 8).
std::vector<TagSegment> is_camelcase(const std::string& word) {
  std::vector<TagSegment> segments;
  if (word.size() < 2) return segments;
  const char* const base = word.data();
  const char* const end = base + word.size();
  const char* position = base;
  next(position, end);  // the tag character
  const char* const first = position;
  const char* segment = first;
  auto emit = [&](const char* to) {
    segments.emplace_back(static_cast<std::size_t>(segment - base),
                          static_cast<std::size_t>(to - base));
  };

  while (position != end) {
    const char* const prev = position;
    const std::uint32_t c = next(position, end);
    // The last code point closes the open segment whatever its class, so the rules below can rely
    // on a real next code point in n.
    if (position == end) {
      emit(end);
      break;
    }
    const std::uint32_t n = peek(position, end);
    if (c == '_') {
      emit(prev);
      segment = position;
      continue;
    }
    // A lower-case first letter does not end a segment by itself, so "#iPhone" stays whole as (1,
    // 7).
    if (prev != first && is_lower(c) && !is_lower(n)) {
      emit(position);
      segment = position;
      continue;
    }
    if (is_upper(c)) {
      if (is_upper(n)) {
        // "HTMLParser": the last capital before a lower-case letter starts the next segment.
        const char* after = position;
        next(after, end);
        // In "#HTMLParser" this holds at "L", with "P" next and "a" after it: (1, 5) is emitted
        // and the new segment starts at "P", which the walk then steps over.
        if (after != end && is_lower(peek(after, end))) {
          emit(position);
          segment = position;
          position = after;
        }
      } else if (is_digit(n)) {
        // A capital directly before a digit ends its segment, so "#G20" gives "G" and "20".
        emit(position);
        segment = position;
      }
      continue;
    }
    if (is_digit(c) && !is_digit(n)) {
      emit(position);
      segment = position;
    } else if (c == '#') {
      segment = position;
    }
  }
  return segments;
}

}  // namespace tlex
}  // namespace jov
