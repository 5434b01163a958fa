// Token tests over readings and properties.
#include "runtime/document/token_tests.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

#include "format/pos_table.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {
namespace {

// Keeps the upper 16 bits of a pos_id, so 0x00020013 is compared as 0x00020000. A category with
// any low bit set can never match.
constexpr uint32_t kCategoryMask = 0xFFFF0000u;

bool in_category(const MorphData& reading, uint32_t category) {
  return (reading.pos_id & kCategoryMask) == category;
}

// Only the first prefix.size() characters are compared, so "Punct-Open" begins with "Punct".
bool begins_with(const MorphData& reading, const std::string& prefix) {
  return reading.pos.compare(0, prefix.size(), prefix) == 0;
}

bool holds(const LazyVector<InternedText>& attributes, const std::string& name) {
  return std::find(attributes.begin(), attributes.end(), name) != attributes.end();
}

// A reading is tested before its components, and the first hit ends the walk. The components' own
// components are not visited.
template <class Test>
bool any_reading(const Token* token, bool components, Test test) {
  for (const MorphData& reading : token->readings) {
    if (test(reading)) return true;
    if (!components) continue;
    for (const MorphData& part : reading.components) {
      if (test(part)) return true;
    }
  }
  return false;
}

// Ids of the tags asked of every token's neighbour; they name the tags one to one. The table is
// built on first use, so they may be read while the library loads.
const uint32_t kQuoteId = language::pos_table::id("Punct-Quote");
const uint32_t kOpenId = language::pos_table::id("Punct-Open");

// Property names asked of most tokens.
const InternedText kAllCap("all-cap");
const InternedText kInitCap("init-cap");

// Whether the properties hold `name`. Out of line: most tokens hold no property, and their test
// should not pay for the loop's registers.
[[gnu::noinline]] bool search_name(const TokenProperties& properties, const InternedText& name) {
  return properties.find_interned(name) != properties.end();
}

bool holds_name(const TokenProperties& properties, const InternedText& name) {
  return !properties.empty() && search_name(properties, name);
}

}  // namespace

// Looks at the readings alone; has_pos_components also reaches the parts of a compound.
bool has_pos(const Token* token, const uint32_t& category) {
  return has_pos(token->readings, category);
}

bool has_pos(const Readings& readings, uint32_t category) {
  return std::any_of(readings.begin(), readings.end(),
                     [&](const MorphData& r) { return in_category(r, category); });
}

bool has_pos(const Token* token, const std::string& prefix) {
  return any_reading(token, false, [&](const MorphData& r) { return begins_with(r, prefix); });
}

bool has_pos_components(const Token* token, const uint32_t& category) {
  return any_reading(token, true, [&](const MorphData& r) { return in_category(r, category); });
}

bool has_pos_components(const Token* token, const std::string& prefix) {
  return any_reading(token, true, [&](const MorphData& r) { return begins_with(r, prefix); });
}

// Asks the token's own properties first and walks the readings only on a miss. Components are left
// out.
bool has_token_property(const Token* token, const std::string& name) {
  return token->properties.count(name) != 0 ||
         any_reading(token, false,
                     [&](const MorphData& r) { return holds(r.morpho_syntax, name); });
}

bool has_property(const Token& token, const std::string& name) {
  if (token.properties.count(name) != 0) return true;
  // The emptiness test must come first, since front() needs a reading. Later readings are ignored,
  // unlike in has_token_property.
  return !token.readings.empty() && holds(token.readings.front().morpho_syntax, name);
}

bool is_open_quote(const Annotation* a) {
  if (a == nullptr || a->kind != Annotation::kToken) return false;
  const Readings& readings = static_cast<const Token*>(a)->readings;
  return std::any_of(readings.begin(), readings.end(),
                     [](const MorphData& r) { return is_open_quote(r); });
}

// Compares whole ids without the category mask, so another tag of the same category does not
// count.
bool is_open_quote(const MorphData& reading) {
  return reading.pos_id == kQuoteId || reading.pos_id == kOpenId;
}

bool all_caps(const Token* token) { return holds_name(token->properties, kAllCap); }

bool init_cap(const Token* token) { return holds_name(token->properties, kInitCap); }

bool is_punctuation(const Token* token) {
  for (const MorphData& r : token->readings) {
    const std::string& pos = r.pos.str();
    // The size test keeps memcmp inside the string; a pos of exactly "Punct" passes.
    if (pos.size() >= 5 && std::memcmp(pos.data(), "Punct", 5) == 0) return true;
  }
  return false;
}

// Gathers the whole shape before touching the token, so an exception while decoding leaves its
// properties as they were.
void add_properties(Token* token) {
  const CompactString& literal = token->literal;
  const char* it = literal.data();
  const char* const end = it + literal.size();
  // The classes of the character at `it`, which it passes.
  auto next_classes = [&]() -> unsigned {
    // Without the cast, a signed char from 0x80 on would be negative and pass for ASCII.
    const auto byte = static_cast<unsigned char>(*it);
    if (byte < 0x80) {
      ++it;
      return LiteralShape::of_ascii(byte);
    }
    return LiteralShape::of_other(
        u_isupper(static_cast<UChar32>(string::unicode::next(it, end))));
  };
  LiteralShape shape;
  // The first character must go through first(): every_ starts at 0, and next() only ANDs into it,
  // so it would stay 0. An empty literal skips this and gets no properties.
  if (it != end) shape.first(next_classes());
  while (it != end) shape.next(next_classes());
  shape.add_properties(token, literal.size());
}

void LiteralShape::add_found(Token* token, std::size_t bytes) const {
  const bool first_upper = (first_ & literal_classes::kUpper) != 0;
  // A character without the upper class, such as a digit or hyphen, clears the bit, so "A4" is not
  // all upper. The length is in bytes: "A" alone gets "init-cap", while "É", two bytes in UTF-8,
  // gets "all-cap".
  const bool all_upper = (every_ & literal_classes::kUpper) != 0 && bytes >= 2;
  // The names of each outcome, by (0 none, 1 "all-cap", 2 "init-cap") + 3 * "alphanum": a
  // token without properties (the tokenizer's) takes its outcome's whole.
  struct Outcomes {
    InternedText all_cap{"all-cap"};
    InternedText init_cap{"init-cap"};
    InternedText nf{"nf"};
    InternedText alphanum{"alphanum"};
    TokenProperties names[6];
    Outcomes() {
      // Outcome 0 keeps an empty set, because LiteralShape::add_properties calls here only for an
      // upper-case start or an alphanumeric mix.
      for (int outcome = 1; outcome < 6; ++outcome) {
        if (outcome % 3 != 0) names[outcome].insert_interned(outcome % 3 == 1 ? all_cap : init_cap);
        if (outcome >= 3) names[outcome].insert_interned(alphanum);
        names[outcome].insert_interned(nf);
      }
    }
  };
  // Built once, on the first call, and then only read, so threads working on different tokens can
  // share it.
  static const Outcomes kOutcomes;
  // "AB" gives 1, "Ab" gives 2, "x9" gives 3, "AB3" and "Ab3" both give 5, as the digit breaks the
  // all-upper run. An outcome of 4 needs a digit among characters that are all upper, which no
  // literal has.
  const int outcome = (first_upper ? (all_upper ? 1 : 2) : 0) + (alphanum() ? 3 : 0);
  if (token->properties.empty()) {
    token->properties = kOutcomes.names[outcome];
    return;
  }
  // Names the token already holds are kept, and the outcome's are added to them.
  token->properties.reserve(token->properties.size() + kOutcomes.names[outcome].size());
  for (const InternedText& name : kOutcomes.names[outcome]) token->properties.insert_interned(name);
}

}  // namespace norvik
}  // namespace jov
