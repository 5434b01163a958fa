// Matching a concept's attributes against a wanted value, literally or by regex.
#include <cstring>
#include <stdexcept>

#include "runtime/document/annotation.h"
#include "util/logger.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

namespace {

// Tries the values of key, own pairs first, then shared ones; the first accepted wins.
template <class Test>
bool any_value(const ConceptAttributes& attributes, const std::string& key, const Test& test) {
  for (const AttributePair& pair : attributes.own) {
    if (pair.first == key && test(to_string(pair.second).c_str())) return true;
  }
  if (!attributes.shared) return false;
  for (const AttributePair& pair : *attributes.shared) {
    if (pair.first == key && test(to_string(pair.second).c_str())) return true;
  }
  return false;
}

}  // namespace

bool Concept::match(const AttributePair& wanted) const {
  const std::string& w = to_string(wanted.second);
  if (!w.empty() && w[0] == '"') {
    const char* literal = w.c_str() + 1;
    return any_value(attributes, wanted.first,
                     [literal](const char* value) { return std::strcmp(value, literal) == 0; });
  }
  try {
    if (w.empty()) throw std::invalid_argument("empty pattern");
    const Regex regex = nvk_regex(w.substr(1));
    return any_value(attributes, wanted.first,
                     [&regex](const char* value) { return regex.regex_match(std::string(value)); });
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& os) {
      os << w << "/ is not a valid regular expression: \"" << e.what() << '"';
    });
    return false;
  }
}

}  // namespace norvik
}  // namespace jov
