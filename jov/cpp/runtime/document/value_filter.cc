// Regex and literal value filters.
#include "runtime/document/value_filter.h"

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

namespace {

// The size test matters for a lone "/", which is both first and last character: strip_slashes
// would then compute a length of 1 - 2, which wraps. "//" passes and yields an empty pattern.
bool between_slashes(const std::string& text) {
  return text.size() >= 2 && text.front() == '/' && text.back() == '/';
}

std::string strip_slashes(const std::string& text) {
  return between_slashes(text) ? text.substr(1, text.size() - 2) : text;
}

}  // namespace

// The regex is built from the stripped member, so pattern must stay declared before regex in the
// class.
RegexFilter::RegexFilter(const std::string& text)
    : pattern(strip_slashes(text)), regex(nvk::convert_range(pattern), false) {}

bool RegexFilter::check(const Annotation* a) const {
  if (a == nullptr || a->kind != Annotation::kConcept) return false;
  return regex.regex_match(static_cast<const Concept*>(a)->uri);
}

bool RegexFilter::operator()(const Annotation* a) const {
  if (a == nullptr || a->kind != Annotation::kConcept) return false;
  const auto* c = static_cast<const Concept*>(a);
  return !c->is_deleted() && regex.regex_match(c->uri);
}

std::function<bool(const std::string&)> get_attribute_filter(const std::string& text) {
  if (between_slashes(text)) {
    RegexFilter filter(text);
    // The lambda owns a copy of the filter, so it outlives this scope and the pattern is not
    // compiled anew for each value.
    return [filter](const std::string& value) { return filter(value); };
  }
  return LiteralFilter{text};
}

}  // namespace norvik
}  // namespace jov
