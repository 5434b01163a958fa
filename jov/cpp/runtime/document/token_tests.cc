// Token tests over readings and properties.
#include "runtime/document/token_tests.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "format/pos_table.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {
namespace {

constexpr uint32_t kCategoryMask = 0xFFFF0000u;

bool in_category(const MorphData& reading, uint32_t category) {
  return (reading.pos_id & kCategoryMask) == category;
}

bool begins_with(const MorphData& reading, const std::string& prefix) {
  return reading.pos.compare(0, prefix.size(), prefix) == 0;
}

bool holds(const LazyVector<InternedText>& attributes, const std::string& name) {
  return std::find(attributes.begin(), attributes.end(), name) != attributes.end();
}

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

}  // namespace

bool has_pos(const Token* token, const uint32_t& category) {
  return any_reading(token, false, [&](const MorphData& r) { return in_category(r, category); });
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

bool has_token_property(const Token* token, const std::string& name) {
  return token->properties.count(name) != 0 ||
         any_reading(token, false,
                     [&](const MorphData& r) { return holds(r.morpho_syntax, name); });
}

bool has_property(const Token& token, const std::string& name) {
  if (token.properties.count(name) != 0) return true;
  return !token.readings.empty() && holds(token.readings.front().morpho_syntax, name);
}

bool is_open_quote(const Annotation* a) {
  if (a == nullptr || a->kind != Annotation::kToken) return false;
  // Asked of every token's neighbour: the ids name the tags one to one.
  static const uint32_t quote = language::pos_table::id("Punct-Quote");
  static const uint32_t open = language::pos_table::id("Punct-Open");
  return any_reading(static_cast<const Token*>(a), false, [](const MorphData& r) {
    return r.pos_id == quote || r.pos_id == open;
  });
}

bool all_caps(const Token* token) { return token->properties.count("all-cap") != 0; }

bool init_cap(const Token* token) { return token->properties.count("init-cap") != 0; }

bool is_punctuation(const Token* token) { return has_pos(token, std::string("Punct")); }

void add_properties(Token* token) {
  const CompactString& literal = token->literal;
  const char* it = literal.data();
  const char* const end = it + literal.size();
  bool first_upper = false;
  bool all_upper = true;
  bool digit = false;
  bool letter = false;
  for (bool first = true; it != end; first = false) {
    const char byte = *it;
    // Every token passes here: ASCII, where only A to Z are upper case, skips the decoder.
    bool upper;
    if (static_cast<unsigned char>(byte) < 0x80) {
      upper = byte >= 'A' && byte <= 'Z';
      ++it;
    } else {
      upper = u_isupper(static_cast<UChar32>(string::unicode::next(it, end)));
    }
    if (first) first_upper = upper;
    all_upper = all_upper && upper;
    digit = digit || (byte >= '0' && byte <= '9');
    letter = letter || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
  }
  const bool alphanum = digit && letter;
  if (first_upper || alphanum) {
    token->properties.reserve(token->properties.size() + 1 + first_upper + alphanum);
  }
  if (first_upper) {
    token->properties.emplace(all_upper && literal.size() >= 2 ? "all-cap" : "init-cap");
    token->properties.emplace("nf");
  }
  if (alphanum) {
    token->properties.emplace("alphanum");
    token->properties.emplace("nf");
  }
}

}  // namespace norvik
}  // namespace jov
