// Lexicon-line tokenisers, push_arcs_line and formatted strings.
#include "core-tlex/lexicon_line.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "core-tlex/builder.h"
#include "util/output.h"
#include "util/string_utils.h"
#include "util/utf8.h"

namespace jov {
namespace tlex {

namespace {

using It = std::string::const_iterator;
using jov::string::unicode::ErrorCode;
using jov::string::unicode::next;
using jov::string::unicode::next_parse_error_code;

constexpr char kRegexPrefix[] = "regex:";
constexpr unsigned kBackslash = '\\';

bool is_closure_char(unsigned c) { return c == '*' || c == '+' || c == '?'; }

// Appends the code points up to the next "]" (consumed) to `text`; an escaped character is
// taken literally, so "\]" does not end the symbol. False when the side ends first.
bool read_bracket(It& it, It end, const std::set<char>& escapes, ErrorCode& error,
                  std::string& text) {
  while (it != end) {
    const unsigned c = next_parse_error_code(it, end, escapes, &error);
    if (c == ']') return true;
    if (c == kBackslash && it != end) {
      text += jov::string::from_uint(next(it, end));
    } else {
      text += jov::string::from_uint(c);
    }
  }
  return false;
}

// The symbol after a backslash the reader returned for an escaped special character: the
// escaped character itself, taken plainly; empty at the end of the side.
std::string escaped_symbol(It& it, It end) {
  return it == end ? std::string() : jov::string::from_uint(next(it, end));
}

struct Item {
  std::string text;
  bool structure = false;
};

// Reads one symbol of side A of a literal line.
Item read_raw_symbol(It& it, It end, const std::set<char>& escapes, ErrorCode& error) {
  const unsigned c = next_parse_error_code(it, end, escapes, &error);
  if (c == '[') {
    // Only "[#end...]" is one symbol; the look-ahead reports its escapes only when taken.
    It ahead = it;
    ErrorCode scratch;
    std::string text;
    if (read_bracket(ahead, end, escapes, scratch, text) &&
        jov::string::starts_with(text, "#end")) {
      it = ahead;
      error.error |= scratch.error;
      error.text += scratch.text;
      return {text};
    }
    return {"["};
  }
  if (c == kBackslash) return {escaped_symbol(it, end)};
  return {jov::string::from_uint(c)};
}

// Reads one item of side A of a regular-expression line; sets `unbalanced` for a ")" at depth 0.
Item read_regex_item(It& it, It end, const std::set<char>& escapes, ErrorCode& error,
                     int& depth, bool& unbalanced) {
  const It start = it;
  const unsigned c = next_parse_error_code(it, end, escapes, &error);
  switch (c) {
    case '(':
      ++depth;
      return {"(", true};
    case '|':
      return {"|", true};
    case ')': {
      if (depth == 0) {
        unbalanced = true;
        return {};
      }
      std::string token;
      get_closure_string(start, it, end, token);
      --depth;
      return {token, true};
    }
    case '.':
      return {"??"};
    case '[': {
      std::string text;
      read_bracket(it, end, escapes, error, text);
      return {text};
    }
    case kBackslash:
      // Taken plainly, so "\\" gives a backslash rather than escaping what follows it.
      return {escaped_symbol(it, end)};
    default:
      return {jov::string::from_uint(c)};
  }
}

// Reads one symbol of side B (both kinds of line): no structure, no "??", no "#end" rule.
std::string read_output_symbol(It& it, It end, const std::set<char>& escapes, ErrorCode& error) {
  const unsigned c = next_parse_error_code(it, end, escapes, &error);
  if (c == '[') {
    std::string text;
    read_bracket(it, end, escapes, error, text);
    return text;
  }
  if (c == kBackslash) return escaped_symbol(it, end);
  return jov::string::from_uint(c);
}

// The token loop shared by both tokenisers: side A item by item, paired with side B.
template <typename ReadInput>
LineTokens tokenize(const std::string& line, const std::set<char>& escapes, ErrorCode& error,
                    ReadInput read_input) {
  std::vector<std::string> sides;
  split_up_down(sides, line, nullptr, escapes);
  const bool split = sides.size() == 2;
  It a = sides[0].cbegin();
  const It a_end = sides[0].cend();
  It b = split ? sides[1].cbegin() : a_end;
  const It b_end = split ? sides[1].cend() : a_end;

  LineTokens tokens;
  while (a != a_end || (split && b != b_end)) {
    Item item;
    if (a != a_end) {
      bool stop = false;
      item = read_input(a, a_end, error, stop);
      if (stop) return LineTokens();
    } else {
      item.text = "eps";
    }
    if (item.structure) {
      tokens.emplace_back(std::move(item.text), "format");
    } else if (!split) {
      tokens.emplace_back(std::move(item.text), "in");
    } else {
      tokens.emplace_back(std::move(item.text),
                          b != b_end ? read_output_symbol(b, b_end, escapes, error) : "eps");
    }
  }
  return tokens;
}

// parseline that also tells whether it refused the line for a ")" without "(".
LineTokens tokenize_regex(const std::string& line, const std::set<char>& escapes,
                          ErrorCode& error, bool& unbalanced) {
  int depth = 0;
  unbalanced = false;
  LineTokens tokens =
      tokenize(line, escapes, error, [&](It& it, It end, ErrorCode& e, bool& stop) {
        Item item = read_regex_item(it, end, escapes, e, depth, unbalanced);
        stop = unbalanced;
        return item;
      });
  if (unbalanced) {
    output::err() << "Error missing open bracket in FST push [" << line << "]" << std::endl;
  }
  if (error.error != 0) output::err() << error.text << std::endl;
  return tokens;
}

// The closure text that push_arcs_line hands to close_group for a ")" token; false for a "{"
// without its "}".
bool closure_of(const std::string& token, std::string& closure) {
  closure.clear();
  if (token.size() == 2) {
    closure = token.substr(1);
  } else if (token.size() > 2 && token[1] == '{') {
    const size_t close = token.find('}', 2);
    if (close == std::string::npos) return false;
    closure = token.substr(2, close - 2);
  }
  return true;
}

// Refuses lines whose groups would leave the builder with a group open or closed too often.
int check_groups(const LineTokens& tokens, const std::string& text) {
  int depth = 0;
  std::string closure;
  for (const LineToken& token : tokens) {
    if (token.second != "format") continue;
    if (token.first == "(") {
      ++depth;
    } else if (!token.first.empty() && token.first[0] == ')') {
      if (depth == 0) {
        output::err() << "Error missing open bracket in FST push [" << text << "]" << std::endl;
        return kLineUnbalancedGroup;
      }
      --depth;
      if (!closure_of(token.first, closure)) {
        output::err() << "Error missing } in FST push [" << text << "]" << std::endl;
        return kLineUnclosedBrace;
      }
    }
  }
  if (depth != 0) {
    output::err() << "Error missing close bracket in FST push [" << text << "]" << std::endl;
    return kLineUnbalancedGroup;
  }
  return kLinePushed;
}

[[noreturn]] void throw_format_error(const std::string& what, const char* begin, const char* end) {
  throw std::runtime_error(what + " in formatted string [" + std::string(begin, end) + "]");
}

// Checks a formatted string whole, so that a faulty one throws before anything is pushed.
void check_formatted_string(const char* begin, const char* end) {
  int depth = 0;
  for (const char* it = begin; it != end;) {
    switch (next(it, end)) {
      case '(':
        ++depth;
        break;
      case ')':
        if (depth-- == 0) throw_format_error("missing open bracket", begin, end);
        if (it != end && *it == '{') {
          it = std::find(it, end, '}');
          if (it == end) throw std::runtime_error("missing } braket]");
          ++it;
        }
        break;
      case '[':
        it = std::find(it, end, ']');
        if (it == end) throw std::runtime_error("missing braket ]");
        ++it;
        break;
      case kBackslash:
        if (it == end) break;
        next(it, end);
        break;
      default:
        break;
    }
  }
  if (depth != 0) throw_format_error("missing close bracket", begin, end);
}

void push_formatted_string(Builder& builder, const char* begin, const char* end) {
  check_formatted_string(begin, end);
  for (const char* it = begin; it != end;) {
    const unsigned c = next(it, end);
    switch (c) {
      case '(':
        builder.open_group();
        break;
      case ')': {
        if (it == end) {
          builder.close_group("");
          break;
        }
        const char* ahead = it;
        const unsigned d = next(ahead, end);
        if (is_closure_char(d)) {
          it = ahead;
          builder.close_group(std::string(1, static_cast<char>(d)));
        } else if (d == '{') {
          const char* close = std::find(ahead, end, '}');
          builder.close_group(std::string(ahead, close));
          it = close + 1;
        } else {
          builder.close_group("");
        }
        break;
      }
      case '.':
        builder.pushArc("??", "eps");
        break;
      case '[': {
        const char* close = std::find(it, end, ']');
        builder.pushArc(std::string(it, close), "eps");
        it = close + 1;
        break;
      }
      case kBackslash:
        if (it == end) return;
        builder.pushArc(jov::string::from_uint(next(it, end)), "eps");
        break;
      case '|':
        builder.separator("union");
        break;
      default:
        builder.pushArc(jov::string::from_uint(c), "eps");
        break;
    }
  }
}

// The symbols of a literal line without backslashes and without "[" before its split, which
// most lexicon lines are, as byte ranges of the line: the tokens parseline_raw gives for it,
// without its per-symbol strings. False (and `pairs` unusable) for any other line, which then
// takes the general path; invalid UTF-8 throws as there.
using SymbolRange = std::pair<const char*, const char*>;
bool plain_line_pairs(const std::string& line,
                      std::vector<std::pair<SymbolRange, SymbolRange>>& pairs) {
  pairs.clear();
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  if (std::memchr(begin, '\\', line.size()) != nullptr) return false;
  const char* split = begin;
  while (split != end && *split != ':') {
    if (*split == '[') return false;
    ++split;
  }
  const bool has_output = split != end;
  const char* a = begin;
  const char* const a_end = split;
  const char* b = has_output ? split + 1 : end;
  static const char kEps[] = "eps";
  static const char kIn[] = "in";
  const SymbolRange eps(kEps, kEps + 3);
  while (a != a_end || b != end) {
    SymbolRange input = eps;
    if (a != a_end) {
      const char* from = a;
      next(a, a_end);
      input = SymbolRange(from, a);
    }
    SymbolRange output(kIn, kIn + 2);
    if (has_output) {
      output = eps;
      if (b != end) {
        const char* from = b;
        if (next(b, end) == '[') {
          // To the "]" or, without one, to the end.
          from = b;
          const char* to = end;
          while (b != end) {
            const char* at = b;
            if (next(b, end) == ']') {
              to = at;
              break;
            }
          }
          output = SymbolRange(from, to);
        } else {
          output = SymbolRange(from, b);
        }
      }
    }
    pairs.emplace_back(input, output);
  }
  return true;
}

}  // namespace

void split_up_down(std::vector<std::string>& out, const std::string& line, const char*,
                   const std::set<char>& escapes) {
  out.clear();
  ErrorCode error;
  std::string scratch;
  const It begin = line.cbegin();
  const It end = line.cend();
  for (It it = begin; it != end;) {
    const It at = it;
    const unsigned c = next(it, end);
    if (c == '[') {
      read_bracket(it, end, escapes, error, scratch);
    } else if (c == kBackslash && it != end) {
      It ahead = it;
      const unsigned e = next(ahead, end);
      if (e == ':') {
        next_parse_error_code(it, end, escapes, &error);
      } else if (e == '[') {
        it = ahead;
        read_bracket(it, end, escapes, error, scratch);
      } else {
        // An escaped backslash or any other escaped character: both are skipped. The
        // character after an escaped backslash is read normally, so "a\\:b" splits.
        it = ahead;
      }
    } else if (c == ':') {
      out.emplace_back(begin, at);
      out.emplace_back(it, end);
      break;
    }
  }
  if (out.empty()) out.push_back(line);
  if (error.error != 0) output::err() << error.text << std::endl;
}

bool get_closure_string(It, It& it, It end, std::string& token) {
  token = ")";
  if (it == end) return false;
  const It after = it;
  const unsigned c = jov::string::unicode::next_parse(it, end, tlex_escape_characters);
  if (is_closure_char(c)) {
    token.push_back(static_cast<char>(c));
    return true;
  }
  if (c == '{') {
    while (it != end && jov::string::unicode::next_parse(it, end, tlex_escape_characters) != '}') {
    }
    token.append(after, it);
    return true;
  }
  it = after;
  return false;
}

LineTokens parseline_raw(const std::string& line, const std::set<char>& escapes,
                         ErrorCode& error) {
  return tokenize(line, escapes, error, [&](It& it, It end, ErrorCode& e, bool&) {
    return read_raw_symbol(it, end, escapes, e);
  });
}

LineTokens parseline(const std::string& line, const std::set<char>& escapes, ErrorCode& error) {
  bool unbalanced = false;
  return tokenize_regex(line, escapes, error, unbalanced);
}

LineTokens parseline(std::string_view line, const std::set<char>& escapes, ErrorCode& error) {
  return parseline(std::string(line), escapes, error);
}

int push_arcs_line(Builder& builder, const std::string& line) {
  if (line.empty()) return kLineEmpty;
  ErrorCode error;
  LineTokens tokens;
  if (!jov::string::starts_with(line, kRegexPrefix)) {
    thread_local std::vector<std::pair<SymbolRange, SymbolRange>> pairs;
    if (plain_line_pairs(line, pairs)) {
      builder.reserve_chain(pairs.size());
      const auto view = [](const SymbolRange& range) {
        return std::string_view(range.first, static_cast<std::size_t>(range.second - range.first));
      };
      for (const auto& pair : pairs) builder.pushArc(view(pair.first), view(pair.second));
      return kLinePushed;
    }
  }
  std::string text = line;
  if (jov::string::starts_with(line, kRegexPrefix)) {
    text = line.substr(std::strlen(kRegexPrefix));
    bool unbalanced = false;
    tokens = tokenize_regex(text, tlex_escape_characters, error, unbalanced);
    if (unbalanced) return kLineUnbalancedGroup;
  } else {
    tokens = parseline_raw(line, tlex_escape_characters, error);
  }
  if (const int refused = check_groups(tokens, text)) return refused;

  std::string closure;
  for (const LineToken& token : tokens) {
    if (token.second != "format") {
      builder.pushArc(token.first, token.second);
    } else if (token.first == "(") {
      builder.open_group();
    } else if (!token.first.empty() && token.first[0] == ')') {
      closure_of(token.first, closure);
      builder.close_group(closure);
    } else if (token.first == "|") {
      builder.separator("union");
    } else {
      output::err() << "unknown format string." << std::endl;
      return kLineUnknownFormat;
    }
  }
  return kLinePushed;
}

void add_formatted_string(Builder* builder, const char* text) {
  if (builder == nullptr) throw std::runtime_error("add_formatted_string: no builder");
  push_formatted_string(*builder, text, text + std::strlen(text));
}

void add_formatted_string(Builder* builder, const std::string& text) {
  add_formatted_string(builder, text.c_str());
}

void add_formatted_string(const std::shared_ptr<Builder>& builder, const char* text) {
  add_formatted_string(builder.get(), text);
}

void add_formatted_string(const std::shared_ptr<Builder>& builder, const std::string& text) {
  add_formatted_string(builder.get(), text.c_str());
}

}  // namespace tlex
}  // namespace jov
