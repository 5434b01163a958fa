// Attribute and property tests of rule labels, shared by the transducer and forward matchers.
#include "runtime/rules/matcher_checks.h"

#include <exception>

#include "format/compiler_definitions.h"
#include "runtime/document/attribute_parser.h"
#include "runtime/document/attribute_value.h"
#include "runtime/document/text_streams.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace matcher {

namespace {

// The attribute name that selects the whole-text test in attribute_test.
const std::string kMatchKey = "_match";

// The first pair of `key`: pattern lists are kept in text order, unsorted.
const AttributePair* find_pair(const Attributes& pattern, const std::string& key) {
  for (const AttributePair& pair : pattern) {
    if (pair.first == key) return &pair;
  }
  return nullptr;
}

// The pair's value without its first character (the literal or regex mark).
std::string pattern_value(const AttributePair& pair) {
  // substr(1) on an empty string throws std::out_of_range, so an empty value is returned as it is.
  // A value "xab" gives "ab".
  const std::string& value = to_string(pair.second);
  return value.empty() ? value : value.substr(1);
}

// get_attribute_pattern leaves an empty handle for a pattern that does not compile; testing for it
// first makes such a pattern no match and keeps regex_match from being called on it.
bool whole_match(const Regex& regex, const std::string& text) {
  return regex != Regex() && regex.regex_match(text);
}

}  // namespace

const Regex& get_attribute_pattern(RegexCache& cache, const std::string& pattern,
                                   bool case_sensitive) {
  // The case rule is part of the key, so one text may be cached both ways.
  const std::string key = (case_sensitive ? 's' : 'i') + pattern;
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  Regex regex;
  try {
    regex = case_sensitive ? nvk_regex(pattern) : nvk_regex_case_insenitive(pattern);
  } catch (const std::exception& e) {
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& os) {
      os << "attribute pattern /" << pattern << "/ is not a valid regular expression: \""
         << e.what() << '"';
    });
  }
  // The empty handle of a failed compile is stored too, so the next request finds it above and
  // neither compiles nor warns again. The returned reference stays valid while other patterns are
  // added, as a std::map does not move its entries.
  return cache.emplace(key, regex).first->second;
}

bool attribute_test(RegexCache& cache, const Concept* tested, const std::string& entry) {
  if (tested == nullptr) return false;
  const std::size_t at = entry.find('@');
  if (at == std::string::npos) return false;
  const Attributes pattern = parse_attributes_matcher(entry.substr(at));
  // With no pairs the loop at the end would have nothing to fail on and would accept the concept.
  if (pattern.empty()) return false;
  // "_contains" is looked for before "_match", and either one decides alone: the other pairs of
  // the pattern are then not tested.
  if (const AttributePair* contains = find_pair(pattern, compiler::NVK_ATT_KW_CONTAINS)) {
    // whole_match needs the expression to cover the full text, so the value is widened on both
    // sides: "ab" becomes ".*ab.*".
    const Regex& regex = get_attribute_pattern(cache, ".*" + pattern_value(*contains) + ".*",
                                               /*case_sensitive=*/false);
    const std::string canonical = get_canonical(tested);
    if (whole_match(regex, canonical)) return true;
    const std::string spaced = get_annotation_real_string(
        AnnotationIterator(const_cast<Concept*>(tested)),
        AnnotationIterator(tested->end_annotation));
    // When both texts are equal the second match could only repeat the first result, so it is
    // skipped.
    return spaced != canonical && whole_match(regex, spaced);
  }
  if (const AttributePair* match = find_pair(pattern, kMatchKey)) {
    const Regex& regex =
        get_attribute_pattern(cache, pattern_value(*match), /*case_sensitive=*/true);
    return whole_match(regex, get_canonical(tested));
  }
  for (const AttributePair& pair : pattern) {
    if (!tested->match(pair)) return false;
  }
  return true;
}

// `from` is a copy, so the caller's position does not move.
bool property_test(Position from, const Position& end, const std::string& entry) {
  const std::size_t plus = entry.find('+');
  if (plus == std::string::npos) return false;
  const std::string key = entry.substr(plus + 1);
  for (; from != end; ++from) {
    if ((*from)->kind != Annotation::kToken) continue;
    const auto* token = static_cast<const Token*>(*from);
    if (token->properties.count(key) != 0) return true;
    for (const MorphData& reading : token->readings) {
      for (const std::string& extra : reading.morpho_syntax) {
        if (extra == key) return true;
      }
    }
    // The first token decides: a later token that has the key does not count.
    return false;
  }
  return false;
}

bool align_iterator_to_token(jov::tlex::InputState<Position>& input) {
  // The search runs on a copy and input.current is written only once a token is found, which is
  // what leaves it unchanged on failure.
  for (Position at = input.current; at != input.end; ++at) {
    if ((*at)->kind == Annotation::kToken) {
      input.current = at;
      return true;
    }
  }
  return false;
}

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
