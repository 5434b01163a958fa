// Placeholder checks of formatted attribute values.
#include "format/fstring_check.h"

#include <cstring>

#include "util/regex.h"

namespace jov {
namespace compiler {

namespace {

// One placeholder in single braces, not part of "{{" or "}}".
const Regex& fstring_variable_group() {
  // The body may hold no braces, so a match ends at the nearest "}". The static is built once, at
  // the first call, as are the two below.
  static const Regex regex = nvk_regex(R"re((?<!{)\{([^{}]+)\}(?!}))re");
  return regex;
}

const Regex& fstring_invalid_keywords() {
  static const Regex regex = nvk_regex(nvk::FSTRING_INVALID_KEYWORDS);
  return regex;
}

const Regex& fstring_function_name() {
  static const Regex regex = nvk_regex("[a-zA-Z0-9_]+");
  return regex;
}

// Tests the half-open range [from, to). Digits alone count as a name, which is how an index such
// as 0 passes.
bool is_name(const std::string& text, size_t from, size_t to) {
  return fstring_function_name().regex_match(text.data() + from, text.data() + to);
}

// One argument of a call or index: a name or number, or a quoted text without quotes,
// backslashes or braces inside; blanks around it are allowed.
bool is_argument(const std::string& text, size_t from, size_t to) {
  while (from < to && text[from] == ' ') ++from;
  while (to > from && text[to - 1] == ' ') --to;
  // Refuses an empty argument, as in "(a,,b)", "(a,)" or "[]".
  if (from == to) return false;
  const char quote = text[from];
  if (quote == '\'' || quote == '"') {
    // The length check keeps a lone quote from counting as its own closing quote.
    if (to - from < 2 || text[to - 1] != quote) return false;
    for (size_t i = from + 1; i + 1 < to; ++i) {
      if (text[i] == '\'' || text[i] == '"' || text[i] == '\\') return false;
    }
    return true;
  }
  return is_name(text, from, to);
}

// The arguments between the brackets at `open` and `close`: any number, comma-separated, for a
// call; exactly one for an index.
bool are_arguments(const std::string& text, size_t open, size_t close) {
  const bool call = text[open] == '(';
  if (call && close == open + 1) return true;
  size_t from = open + 1;
  // npos is larger than `close`, so the loop ends both when no comma is left and when the next one
  // lies beyond the bracket. For "(a, b)" it checks "a" up to the comma at 2, and " b" is checked
  // after the loop.
  for (size_t comma = text.find(',', from); comma < close; comma = text.find(',', from)) {
    if (!call || !is_argument(text, from, comma)) return false;
    from = comma + 1;
  }
  return is_argument(text, from, close);
}

}  // namespace

const std::set<std::string>& keywords() {
  static const std::set<std::string> words = {"camelize", "capture", "initial_caps", "normalize",
                                              "rule",     "sentence", "this"};
  return words;
}

bool check_fstring_variable(const std::string& v) {
  if (v.size() < 5 || v.front() != '{' || v.back() != '}') return false;
  const size_t close = v.size() - 1;
  const size_t separator = v.find_first_of(keyword_next_cahrs, 1);
  // A keyword by itself, such as "{this}", is refused: something must follow it before the closing
  // brace.
  if (separator == std::string::npos || separator >= close) return false;
  // The keyword is the text between the brace and the separator: a separator at 8 in "{capture.x}"
  // gives the 7 characters "capture".
  if (keywords().count(v.substr(1, separator - 1)) == 0) return false;

  size_t p = separator + 1;
  while (p < close) {
    size_t next = v.find_first_of(keyword_next_cahrs, p);
    // No separator is left, so the rest up to the brace must be a single name.
    if (next == std::string::npos || next >= close) return is_name(v, p, close);
    // An empty stretch is allowed here, as when a second index directly follows the first in
    // "x[0][1]".
    if (next > p && !is_name(v, p, next)) return false;
    const char c = v[next];
    if (c == '.') {
      p = next + 1;
      if (p == close) return false;  // a name may not end in "."
      continue;
    }
    // Brackets do not nest: the first closing bracket of the matching kind ends the arguments.
    const size_t end = v.find(c == '(' ? ')' : ']', next + 1);
    if (end == std::string::npos || end >= close) return false;
    if (!are_arguments(v, next, end)) return false;
    p = end + 1;
    if (p == close) return true;
    // "." and ")" are stepped over, while "[" is left in place because the next turn must find it
    // as the separator that opens an index.
    if (v[p] == '.' || v[p] == ')') {
      ++p;
    } else if (v[p] != '[') {
      return false;
    }
  }
  return true;
}

int check_fstring_pattern(const std::string& text) { return check_fstring_pattern(text, true); }

// Returns the number of placeholders, 0 when there are none, or a negative code from the first one
// that fails: -2 for its form, -1 for a denied word. The form is checked first, so a placeholder
// failing both gives -2.
int check_fstring_pattern(const std::string& text, bool refuse_denied_words) {
  int count = 0;
  auto first = text.cbegin();
  SMatch match;
  while (fstring_variable_group().regex_search(first, text.cend(), match)) {
    const SubMatch& whole = match[0];
    const std::string variable = whole.str;
    if (!check_fstring_variable(variable)) return -2;
    SMatch keyword;
    if (refuse_denied_words && fstring_invalid_keywords().regex_search(variable, keyword)) {
      return -1;
    }
    ++count;
    // The match end is a pointer into the text, turned back into an iterator through its offset.
    // It must be read before match.clear(), since `whole` refers into `match`.
    first = text.cbegin() + (whole.second - text.data());
    match.clear();
  }
  return count;
}

}  // namespace compiler
}  // namespace jov
