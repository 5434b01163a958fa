// Token tests over readings and properties.
#include "runtime/document/token_tests.h"

#include <algorithm>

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

bool holds(const std::vector<std::string>& attributes, const std::string& name) {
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
                     [&](const MorphData& r) { return holds(r.attributes, name); });
}

bool has_property(const Token& token, const std::string& name) {
  if (token.properties.count(name) != 0) return true;
  return !token.readings.empty() && holds(token.readings.front().attributes, name);
}

bool is_open_quote(const Annotation* a) {
  if (a == nullptr || a->kind != Annotation::kToken) return false;
  return any_reading(static_cast<const Token*>(a), false, [](const MorphData& r) {
    return r.pos == "Punct-Quote" || r.pos == "Punct-Open";
  });
}

bool all_caps(const Token* token) { return token->properties.count("all-cap") != 0; }

bool init_cap(const Token* token) { return token->properties.count("init-cap") != 0; }

}  // namespace norvik
}  // namespace jov
