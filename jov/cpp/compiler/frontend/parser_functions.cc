// Parser checks on tokens, POS, names and closures, and the token spacing of lexicon entries.
#include "compiler/frontend/parser_functions.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/reporting.h"
#include "format/compiler_definitions.h"
#include "format/pos_table.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {

namespace {

// Both halves of a "\r\n" pair count as breaks, so get_location starts its column count behind the
// "\n".
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Blanks and the bytes 0x00 to 0x0D.
bool is_trimmed(char c) { return c == ' ' || (c >= 0 && c <= 0x0D); }

// For this iterator type position() is the line number counted so far, not an offset into the
// text.
int line_of(const source_range& range) { return static_cast<int>(range.begin().position()); }

void report_error(const std::string& message, const source_range& range) {
  compiler_error(message, line_of(range), 0, std::string(), 0);
}

constexpr std::uint32_t kTokenRewriteCode = 16;

}  // namespace

// base() drops the line counter and leaves plain character pointers; the text is copied, so it may
// outlive the source buffer.
std::string range_text(const source_range& range) {
  return std::string(range.begin().base(), range.end().base());
}

// On a text of nothing but trimmed bytes the first loop runs up to `last`, the second does not
// run, and the result is empty.
std::string trim_text(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_trimmed(text[first])) ++first;
  while (last > first && is_trimmed(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The range must point into the buffer that the context's source start was set to, because the
// column comes from walking between the two raw pointers. A position at the source start or
// directly behind a line break is column 1.
std::pair<int, int> get_location(const source_range& range) {
  const char* start = get_ctx().source_start().base();
  const char* position = range.begin().base();
  int column = 1;
  // Without a source start before the position there is no line to count in.
  if (start != nullptr && start < position && !is_line_break(position[-1])) {
    const char* line_start = start;
    for (const char* p = start; p != position; ++p) {
      if (is_line_break(*p)) line_start = p + 1;
    }
    for (const char* p = line_start; p != position; ++p) {
      // A tab jumps to the next of the columns 1, 5, 9 and so on: from column 3 it gives 3 + 4 -
      // (2 % 4) = 5, and from column 5 it gives 9.
      column = *p == '\t' ? column + 4 - ((column - 1) % 4) : column + 1;
    }
  }
  return {line_of(range), column};
}

bool invalid_statement(const source_range& range, std::string message) {
  std::string text = range_text(range);
  text = text.substr(0, text.find('\n'));
  // A check that failed inside the statement has already given the precise reason, so this general
  // message would only bury it.
  if (results::has_errors()) return false;
  compiler_error(std::move(message), line_of(range), get_location(range).second, text, 0);
  return false;
}

namespace {
// One count per thread, so that parses running at the same time do not add up each other's
// brackets.
thread_local int nesting_depth = 0;
}  // namespace

bool enter_nesting(const source_range& range) {
  if (++nesting_depth <= kMaxNesting) return true;
  // The exception leaves the open levels without their leave_nesting calls. Without this reset the
  // next parse on the thread could start at 257 and fail at its first bracket. Level 256 is still
  // accepted.
  nesting_depth = 0;
  const std::pair<int, int> location = get_location(range);
  compiler_error("Brackets nested too deeply, more than " + std::to_string(kMaxNesting) +
                     " levels",
                 location.first, location.second, std::string(), 0);
  throw ParseException();
}

// The floor at 0 matters: a negative count would let later brackets nest deeper than kMaxNesting.
bool leave_nesting() {
  if (nesting_depth > 0) --nesting_depth;
  return true;
}

// A ParseException thrown by check_range inside brackets can leave the count above 0, which would
// cost the next parse on this thread some of its levels.
void reset_nesting() { nesting_depth = 0; }

// Built at the first call and shared from then on. check_concept_names looks up the whole name,
// prefix included.
const std::set<std::string>& function_collection() {
  static const std::set<std::string> names = {
      norvik::FUNC_ANAPHORA,       norvik::FUNC_DELETE,     norvik::FUNC_FILTER,
      norvik::FUNC_HAS_MEMENTO,    norvik::FUNC_INHERIT,    norvik::FUNC_PUSH_ATT,
      norvik::FUNC_RESOLVE_DATE,   norvik::FUNC_REWRITE,    norvik::FUNC_SET_DOCUMENT_DATE,
      norvik::FUNC_SET_MEMENTO,    norvik::FUNC_SET_METADATA};
  return names;
}

namespace parser {
namespace action {

// The comparison is exact, so "rule" is refused as a concept name while "Rule" passes this test.
const std::set<std::string>& invalid_keyword() {
  static const std::set<std::string> words = {"define", "lexicon", "namespace", "rule"};
  return words;
}

bool is_valid_pos(const std::string& text) {
  return language::pos_table::has(text.c_str());
}

bool is_valid_pos_iter(const source_range& range) {
  const std::string text = range_text(range);
  if (is_valid_pos(text)) return true;
  // The list is put together only for a failure, and sorted so that the message does not depend on
  // the order of the table. A comma follows each tag, so it ends in ",]".
  std::vector<std::string> tags;
  for (const auto& entry : language::pos_table::data()) tags.push_back(entry.first);
  std::sort(tags.begin(), tags.end());
  std::string message = "Invalid POS : [" + text + "] List of valid POS's:[";
  for (const std::string& tag : tags) message += tag + ",";
  message += "]";
  report_error(message, range);
  return false;
}

// An empty property passes before its first byte is read. Under a strict build "Plural" is refused
// and "plural" accepted.
bool is_valid_property(const std::string& text) {
  if (!get_parser_strict() || text.empty()) return true;
  return !(text[0] >= 'A' && text[0] <= 'Z');
}

std::string check_closure_value(std::string& text) {
  text = trim_text(text);
  return text;
}

namespace {

// The numbers between the first `prefix` characters and the last character of `closure`.
std::vector<std::string> closure_numbers(const std::string& closure, std::size_t prefix) {
  // Keeps the unsigned subtraction below from wrapping on a short text. The empty list then takes
  // the wrong-count branch of check_range. With prefix 1, "{2,5}" leaves "2,5" to split.
  if (closure.size() < prefix + 1) return {};
  return string::split_vector(closure.substr(prefix, closure.size() - prefix - 1), ',', false);
}

}  // namespace

bool check_closure_value_location(const source_range& range) {
  const std::string closure = trim_text(range_text(range));
  if (closure == "*" || closure == "+" || closure == "?") return true;
  // The result is dropped on purpose of the always-true contract: a wrong count lets matching go
  // on, but the recorded error still fails the parse. A bad number leaves through the exception
  // instead.
  check_range(closure_numbers(closure, 1), closure, range, true);
  return true;
}

bool check_length_closure_value_location(const source_range& range) {
  const std::string closure = trim_text(range_text(range));
  // 7 is the size of "length(", so "length(2,4)" leaves "2,4". Passing false makes the lower bound
  // of a range start at 1.
  return check_range(closure_numbers(closure, 7), closure, range, false);
}

bool check_range(const std::vector<std::string>& parts, const std::string& closure,
                 const source_range& range, bool allow_zero) {
  // Does not return: it reports and then throws, so the checks below need no exit of their own
  // after calling it.
  auto fail = [&](const std::string& what) {
    report_error("Invalid closure value: " + what + " [" + closure + "]", range);
    throw ParseException();
  };
  // The cast takes the whole text or fails: empty text, stray characters and values beyond 32 bits
  // all end in the exception.
  auto number = [&](const std::string& text) {
    try {
      return boost::lexical_cast<std::int32_t>(text);
    } catch (const boost::bad_lexical_cast&) {
      fail("not an unsigned int.");
    }
    return 0;
  };
  if (parts.size() == 1) {
    number(parts[0]);
    return true;
  }
  if (parts.size() != 2) {
    report_error("Invalid iterator type or range.", range);
    return false;
  }
  const std::int32_t left = number(parts[0]);
  if (allow_zero && left < 0) fail("left must be >= 0.");
  if (!allow_zero && left < 1) fail("left must be > 0.");
  // An open range has no upper bound to compare. This must come before number(), which would throw
  // on the empty text.
  if (parts[1].empty()) return true;
  // Equal bounds are fine: 2 and 2 pass, 3 and 2 throw.
  if (number(parts[1]) < left) fail("left is bigger than the right value.");
  return true;
}

bool check_concept_names(const source_range& range) {
  const std::string name = range_text(range);
  if (invalid_keyword().count(name) != 0) {
    report_error("Invalid concept name: [" + name + "] cannot use keywords as concept names.",
                 range);
    return false;
  }
  // The size is in bytes, so a name of one non-ASCII character passes, since UTF-8 needs at least
  // two bytes for it.
  if (name.size() == 1) {
    report_error("Invalid concept name: [" + name + "] concept names should be bigger than 1.",
                 range);
    return false;
  }
  if (string::starts_with(name, "nvk::")) {
    if (function_collection().count(name) != 0) return true;
    report_error("Unknown internal function. Possibilities are [nvk::filter,nvk::push_att,"
                 "nvk::anaphora]",
                 range);
    return false;
  }
  if (string::starts_with(name, "::")) {
    // Plugin calls are refused only while the build disables them; a thread without a build
    // has nowhere to report to.
    const Blackboard* blackboard = get_ctx().blackboard();
    if (blackboard != nullptr && blackboard->disable_plugin_calls) {
      report_error("The option disable_plugin_calls is set to False, cannot use this uri [" +
                       name + "]",
                   range);
    }
  }
  return true;
}

// Each blank ends an item, so two blanks in a row give an empty item between them and joining with
// single blanks can restore the spacing. For example "a (b c)+ d" gives "a", "(b c)+" and "d".
std::vector<std::string> split_lexicon_entry(const std::string& entry) {
  const std::size_t n = entry.size();
  std::vector<std::string> items;
  std::size_t start = 0;
  std::size_t p = 0;
  while (p <= n) {
    const char c = p < n ? entry[p] : '\0';
    // A parenthesis inside a word opens no group: "a(b c)" is split at its blank into "a(b" and
    // "c)".
    if (c == '(' && (p == 0 || entry[p - 1] == ' ')) {
      if (p > 0 && start < p) items.push_back(entry.substr(start, p - start));
      start = p;
      process_group(entry, p, n);
    } else if (c == ' ') {
      items.push_back(entry.substr(start, p - start));
      start = p = p + 1;
    } else {
      ++p;
    }
  }
  // Pushed even when empty, so the list has at least one item and a trailing blank survives as an
  // empty last item. replace_special_entries relies on both.
  items.push_back(start < n ? entry.substr(start) : std::string());
  return items;
}

namespace {

// The position just behind the "]" that closes the set opened at `p`, or p + 1 when none does.
std::size_t skip_set(const std::string& text, std::size_t p, bool* closed) {
  // Looks only at the first "]" from `p` on. If that does not close the set, just the "[" is
  // skipped and the caller reads what follows as ordinary characters.
  const std::size_t close = text.find(']', p);
  *closed = close != std::string::npos && close >= 2 && text[close - 1] != '\\';
  return *closed ? close + 1 : p + 1;
}

}  // namespace

// Only the ")" that brings the depth back to the outermost group ends the walk; inner closures are
// passed as plain characters. For "((a)+b)* c" `p` ends at 8, behind the "*".
void process_group(const std::string& entry, std::size_t& p, std::size_t end) {
  int depth = 0;
  bool closed = false;
  while (p < end) {
    switch (entry[p]) {
      case '(':
        ++depth;
        ++p;
        break;
      case '[':
        // Parentheses within a set must not change the depth: in "([)])" the first ")" belongs to
        // the set and the second closes the group.
        p = skip_set(entry, p, &closed);
        break;
      case ')':
        if (depth == 1) {
          process_capture(entry, p, end);
          return;
        }
        --depth;
        ++p;
        break;
      default:
        ++p;
    }
  }
}

void process_capture(const std::string& entry, std::size_t& p, std::size_t end) {
  const std::size_t q = p + 1;
  const char c = q < entry.size() ? entry[q] : '\0';
  if (c == '*' || c == '+' || c == '?') {
    p = q + 1;
  } else if (c == '{') {
    const std::size_t close = entry.find('}', q);
    // Without a "}" this is end + 1, one past the end; the callers' loops compare with < or <= and
    // stop there.
    p = (close == std::string::npos ? end : close) + 1;
  } else {
    p = q;
  }
}

// Both forms end just behind the closure, which callers compare with the item's size. A brace span
// begins behind its "{": "(a)*" at 2 gives (3, 4), "(a){2}" at 2 gives (4, 6).
std::pair<std::size_t, std::size_t> get_closure(const std::string& text, std::size_t i) {
  if (i >= text.size() || text[i] != ')' || i + 1 >= text.size()) return {0, 0};
  const char c = text[i + 1];
  if (c == '*' || c == '+' || c == '?') return {i + 1, i + 2};
  // Without a "}" the end wraps to 0, so the span never ends an item.
  if (c == '{') return {i + 2, text.find('}', i + 2) + 1};
  return {0, 0};
}

// A closed set counts as one character and closures are not counted. "(ab|c)+" gives (1, 2, true),
// "([ab])+" gives (1, 1, false) and "((a)b)+" gives (2, 2, false).
std::tuple<std::size_t, std::size_t, bool> is_multicharacter_token(const std::string& text) {
  std::size_t p = 0;
  int depth = 0;
  std::size_t groups = 0;
  std::size_t current = 0;
  std::size_t longest = 0;
  bool alternation = false;
  bool closed = false;
  while (p < text.size()) {
    switch (text[p]) {
      case '(':
        ++depth;
        ++groups;
        ++p;
        break;
      case ')':
        process_capture(text, p, text.size());
        // The last alternative has no "|" behind it to fold it into `longest`, so it is compared
        // here.
        if (depth == 1) return {groups, std::max(current, longest), alternation};
        --depth;
        break;
      case '|':
        longest = std::max(longest, current);
        alternation = true;
        current = 0;
        ++p;
        break;
      case '[':
        p = skip_set(text, p, &closed);
        if (closed) ++current;
        break;
      default:
        ++current;
        ++p;
    }
  }
  return {0, 0, alternation};
}

void replace_any_token_entries(std::vector<std::string>& items, std::uint64_t line) {
  for (std::string& item : items) {
    // Warned about because the meaning changes: "*" also matches nothing, while "+" needs at least
    // one character.
    if (item == "(.)*") {
      compiler_warning(" '(.)*' will be replaced with (.)+ ", static_cast<int>(line), 0,
                       kTokenRewriteCode);
      item = any_token_replace;
    } else if (item == any_token_pattern) {
      item = any_token_replace;
    } else {
      // The search resumes behind the inserted text; sizeof counts the terminating NUL, hence the
      // - 1. "a<>b" becomes "a(.)+b".
      for (std::size_t at = item.find(any_token_pattern); at != std::string::npos;
           at = item.find(any_token_pattern, at + sizeof(any_token_replace) - 1)) {
        item.replace(at, sizeof(any_token_pattern) - 1, any_token_replace);
      }
    }
  }
}

void replace_special_entries(std::string& entry, std::uint64_t line) {
  if (is_raw_lexicon_entry(entry)) return;
  std::vector<std::string> items = split_lexicon_entry(entry);
  // Says for each item whether the join below puts a blank behind it. With no change made, the
  // join gives back the entry as it was.
  std::vector<bool> blank_after(items.size(), true);
  blank_after.back() = false;
  replace_any_token_entries(items, line);

  if (items.size() == 1) {
    const std::size_t r = items[0].rfind(')');
    if (r != std::string::npos) {
      const auto [begin, end] = get_closure(items[0], r);
      if (begin != end) {
        compiler_warning("Beware the you need to insert spaces if you want multiple tokens.",
                         static_cast<int>(line), 0, kTokenRewriteCode);
      }
    }
  } else {
    // 1 once a group has taken the blank behind it, 0 after an item that does not start with "(".
    // The last item has no blank behind it and takes the one before it, unless state is 1.
    int state = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      std::string& item = items[k];
      if (item.empty() || item[0] != '(') {
        state = 0;
        continue;
      }
      const std::size_t r = item.rfind(')');
      if (r == std::string::npos) continue;
      const auto [begin, end] = get_closure(item, r);
      // The closure must end the item; "(ab)+c" is left alone.
      if (begin == end || end != item.size()) continue;
      const auto [groups, longest, alternation] = is_multicharacter_token(item);
      // A wide group takes the blank inside its own parentheses: "(ab)+ c" becomes "(ab )+c".
      // Others get an outer group: "(a)+ b" becomes "((a)+ )b", and "(ab|c)+ d" becomes "((ab|c)
      // )+d".
      const bool wide = groups > 1 || (longest != 1 && !alternation);
      // A group of longer alternatives closes before a one-character closure, so that the
      // closure repeats the whole token; a brace closure stays whole, the group closes after it.
      const std::size_t close_at = longest > 1 && item[r + 1] != '{' ? end - 1 : end;
      const bool last = k + 1 == items.size();
      if (!last) {
        blank_after[k] = false;
        if (wide) {
          // Inserted before the ")" at `r`, so that each repetition brings its own blank.
          item.insert(r, " ");
        } else {
          item.insert(close_at, " )");
          item.insert(0, "(");
        }
        state = 1;
      } else if (state != 1) {
        // Here k is at least 1, as this branch handles two or more items. The blank moves to the
        // front of the group: "a (bc)*" becomes "a( bc)*" and "x (a)+" becomes "x( (a)+)".
        blank_after[k - 1] = false;
        if (wide) {
          item.insert(1, " ");
        } else {
          item.insert(close_at, ")");
          item.insert(0, "( ");
        }
        state = 2;
      }
    }
  }

  std::string joined;
  for (std::size_t k = 0; k < items.size(); ++k) {
    joined += items[k];
    if (blank_after[k]) joined += ' ';
  }
  entry = std::move(joined);
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace jov
