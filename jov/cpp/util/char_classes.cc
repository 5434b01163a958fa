// Character-class tests over ICU's character properties and escape-aware class lists.
#include "util/char_classes.h"

#include <cstdint>
#include <set>

#include <boost/function.hpp>
#include <unicode/uchar.h>

#include "util/escapes.h"

namespace jov {
namespace string {

namespace detail {

// Decides whether a code point belongs to a class written as text. check_character_class looks a
// name up in this table of ICU tests, or passes the body of a "#" list to in_list, which reads
// characters and ranges through the escape-aware parser. The table's keys view string literals, so
// they stay valid for the whole run.
const std::map<std::string_view, boost::function<bool(int)>>& character_properties() {
  static const std::map<std::string_view, boost::function<bool(int)>> table = {
      {"lower", [](int c) { return u_islower(c) != 0; }},
      {"upper", [](int c) { return u_isupper(c) != 0; }},
      {"digit", [](int c) { return u_isdigit(c) != 0; }},
      {"xdigit", [](int c) { return u_isxdigit(c) != 0; }},
      {"alnum", [](int c) { return u_isalnum(c) != 0; }},
      {"alpha", [](int c) { return u_isalpha(c) != 0; }},
      {"punct", [](int c) { return u_ispunct(c) != 0; }},
      {"title", [](int c) { return u_istitle(c) != 0; }},
  };
  return table;
}

}  // namespace detail

namespace {

// The empty escape set, local so that classes tested while the library loads never see an
// unbuilt set.
const std::set<char>& no_escapes() {
  static const std::set<char> none;
  return none;
}

// The 64-bit types hold both a negative code point and every unsigned value the parser returns, so
// -1 cannot match a large one.
bool in_list(int64_t code_point, const char* it, const char* end) {
  while (it != end) {
    const int64_t first = unicode::next_parse(it, end, no_escapes());
    // A last item without a range ends here, before the dash test would read past the list.
    if (it == end) return code_point == first;
    if (*it == '-') {
      ++it;
      if (it == end) return false;
      const int64_t last = unicode::next_parse(it, end, no_escapes());
      if (first <= code_point && code_point <= last) return true;
      if (it == end) return false;
    } else if (code_point == first) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool check_character_class(int code_point, const std::string& cls) {
  // Five bytes is the shortest list, ":#a#:".
  if (cls.size() < 5 || cls.front() != ':' || cls.back() != ':') return false;
  if (cls[1] == '#') {
    const char* list = cls.data() + 2;
    // For ":#a-z#:", seven bytes, the list runs from offset 2 up to 5, which is "a-z".
    return in_list(code_point, list, cls.data() + cls.size() - 2);
  }
  const std::string_view name(cls.data() + 1, cls.size() - 2);
  const auto& table = detail::character_properties();
  auto found = table.find(name);
  return found != table.end() && found->second(code_point);
}

}  // namespace string
}  // namespace jov
