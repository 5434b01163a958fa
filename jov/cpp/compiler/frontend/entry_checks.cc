// Escape clean-up, lexicon entry checks, code-point escapes, character classes and strict
// attribute keys.
#include "compiler/frontend/entry_checks.h"

#include <cctype>
#include <cstdint>

#include "compiler/frontend/compiler_context.h"
#include "format/fstring_check.h"
#include "compiler/frontend/parser_functions.h"
#include "compiler/frontend/reporting.h"
#include "util/escapes.h"
#include "util/exception.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {
namespace parser {

namespace {

// Cleans and checks pieces of rule source as the parser meets them: tokens, lexicon entries, code
// points, character classes, attribute keys and format strings. Entries go through clean(), which
// separates malformed code-point escapes, reported as errors, from doubtful ones that its callers
// may warn about. Most checks report a problem and still return true, so the result does not tell
// whether the text was good. The format string check is the exception and can return false.
int line_of(const source_range& range) { return static_cast<int>(range.begin().position()); }

// Has the value of kCodeInvalidEscape in diagnostics.h; the two must stay equal for "ignore_codes"
// to mask these warnings by that bit.
constexpr std::uint32_t kInvalidEscapeCode = 64;

// Cleans `value` in place; a malformed code-point escape is reported at `line` and leaves it
// unchanged. Returns whether the clean-up ran.
bool clean(std::string& value, const std::set<char>& escapes, string::unicode::ErrorCode* error,
           int line, const std::string& written) {
  // The clean-up works on a copy, so an exception halfway through cannot leave `value` partly
  // changed.
  std::string cleaned = value;
  try {
    string::clean_and_trim(cleaned, escapes, error);
  } catch (const Exception& e) {
    compiler_error(std::string(e.what()) + " in '" + trim_text(written) + "'", line, 0,
                   std::string(), 0);
    return false;
  }
  value = std::move(cleaned);
  return true;
}

bool cleanup_location_entry(const source_range& range, std::string& value,
                            const std::set<char>& escapes, bool with_column) {
  const std::string written = range_text(range);
  string::unicode::ErrorCode error;
  // A false result means the error is already reported, so no warning is added.
  if (!clean(value, escapes, &error, line_of(range), written)) return true;
  if (error.error != 0) {
    // The column is looked up for tokens only; lexicon entries report 0, meaning unknown.
    const int column = with_column ? get_location(range).second : 0;
    compiler_warning(error.text + " in '" + trim_text(written) + "'", line_of(range), column,
                     kInvalidEscapeCode);
  }
  return true;
}

}  // namespace

bool check_lexicon_carriage_return(const source_range& range, std::string& entry) {
  if (entry.size() < 2) return true;
  // The last byte is left out, so "a" followed by a newline passes, while a newline between "a"
  // and "b" is an error. Each tab or newline found gives its own report, placed at the line where
  // the range begins.
  for (std::size_t i = 0; i + 1 < entry.size(); ++i) {
    if (entry[i] == '\t') {
      compiler_warning("Lexicon entry has some tabs in the entry, replace them with spaces.",
                       line_of(range), 0, 0);
    } else if (entry[i] == '\n') {
      compiler_error("Lexicon entry has carriage returns, did you forgot the ','? ", line_of(range),
                     0, std::string(), 0);
    }
  }
  return true;
}

namespace action {

const std::set<std::string>& possible_character_properties() {
  static const std::set<std::string> properties = {"alnum", "alpha", "digit", "lower",
                                                   "title", "upper", "xdigit"};
  return properties;
}

std::string cleanup_entry(std::string& text) {
  string::unicode::ErrorCode ignored;
  // `text` serves as both value and written form. That works because the written form is read only
  // on failure, when the value has not been replaced. Doubtful escapes are dropped silently, but a
  // malformed code point is still reported, without a position.
  clean(text, string::unicode::default_valid_escape_characters, &ignored, -1, text);
  return text;
}

std::string on_decorator(std::string& text) { return cleanup_entry(text); }

bool cleanup_location_token_entry(const source_range& range, std::string& value) {
  return cleanup_location_entry(range, value, string::unicode::token_valid_escape_characters, true);
}

bool cleanup_location_lexicon_entry(const source_range& range, std::string& value) {
  return cleanup_location_entry(range, value, string::unicode::lexicon_valid_escape_characters,
                                false);
}

bool check_lexicon_entry(const source_range& range, std::string& entry) {
  if (range.empty()) return true;
  // Kept for the warning below, because the clean-up overwrites `entry`.
  const std::string written = entry;
  const int line = line_of(range);
  string::unicode::ErrorCode error;
  if (!clean(entry, string::unicode::default_valid_escape_characters, &error, line, written)) {
    return true;
  }
  if (!use_raw_lexicon_entries()) replace_special_entries(entry, static_cast<std::uint64_t>(line));
  if (error.error != 0) {
    // Code 0 is used here, so this warning cannot be masked, unlike the one from
    // cleanup_location_entry.
    compiler_warning(error.text + " in '" + trim_text(written) + "'", line, 0, 0);
  } else {
    // Runs on the cleaned and replaced entry, and only when the clean-up had nothing to warn
    // about.
    check_lexicon_carriage_return(range, entry);
  }
  return true;
}

std::string hex_to_string(const std::string& text) {
  std::size_t p = 0;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  std::uint64_t value = 0;
  const std::size_t first_digit = p;
  for (; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])); ++p) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
    value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    // Holding the value at the 32-bit maximum keeps a long run of digits from wrapping round to a
    // valid code point.
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  // Surrogates and values above 0x10FFFF have no UTF-8 form: "1F600" passes, "D800" and "110000"
  // do not.
  const bool encodable = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  // Without the digit test, a text with no digits would count as code point 0. Reading stops at
  // the first other character, so "41zz" gives 0x41.
  if (p == first_digit || !encodable) {
    compiler_error("Invalid unicode code point [" + text + "]", -1, 0, std::string(), 0);
    return std::string();
  }
  return string::from_uint(static_cast<unsigned int>(value));
}

std::string check_character_class(const std::string& text) {
  static const char kNone[] = "[:none:]";
  // The class text comes without its place in the source; its errors stand at line 0, column 0,
  // which the diagnostics JSON still writes out.
  auto report = [](const std::string& message) { compiler_error(message, 0, 0, std::string(), 0); };
  // Two bytes are cut from each end below, so six leave a body of at least two and body.back() has
  // something to read.
  if (text.size() >= 6) {
    if (string::starts_with(text, "[:range(:range(")) {
      report("Deprecated character class format, use square bracket, ex [A-Za-z#]");
      return kNone;
    }
    const std::string body = text.substr(2, text.size() - 4);
    if (string::starts_with(body, "range(") && body.back() == ')') {
      // The list is read at run time with "-" between two characters as a range; a literal
      // hyphen (escaped, or last after a character) would join its neighbour or match nothing
      // there, so it is written first, where it stands for itself.
      bool literal_hyphen = false;
      std::string characters;
      // Drops "range(" and the final ")". For "[:range(a-z\-):]" this leaves "a-z\-"; the escaped
      // hyphen is taken out, "a-z" remains, and the result is "[:#-a-z#:]".
      const std::string written = body.substr(6, body.size() - 7);
      for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
          if (written[i + 1] == '-') {
            literal_hyphen = true;
          } else {
            // An escape is copied as a pair, so in "\\-" the second backslash does not escape the
            // hyphen after it.
            characters += written.substr(i, 2);
          }
          ++i;
        } else {
          characters += written[i];
        }
      }
      string::unicode::ErrorCode error;
      std::string decoded;
      try {
        decoded = string::unicode::detail::decode(
            characters.data(), characters.data() + characters.size(),
            string::unicode::default_valid_escape_characters, &error);
      } catch (const Exception& e) {
        // A thrown error is folded into the same record, so both kinds of failure share one
        // report.
        error.error = 1;
        error.text = e.what();
      }
      if (error.error != 0) {
        report("Invalid character class format." + error.text);
        return kNone;
      }
      // "a-z-" becomes "a-z" with the hyphen moved to the front. A lone "-" or a list ending in
      // "--" is left as it is.
      if (decoded.size() > 1 && decoded.back() == '-' && decoded[decoded.size() - 2] != '-') {
        decoded.pop_back();
        literal_hyphen = true;
      }
      // A list that already opens with a hyphen holds it.
      if (literal_hyphen && (decoded.empty() || decoded.front() != '-')) decoded.insert(0, "-");
      return "[:#" + decoded + "#:]";
    }
    if (possible_character_properties().count(body) != 0) return text;
  }
  std::string message = "Invalid character property" + text + "\n";
  for (const std::string& property : possible_character_properties()) message += property + ",";
  message += " or range ex: 'range(a-zA-Z0123)'";
  report(message);
  return kNone;
}

bool check_attribute_key_names(const source_range& range) {
  if (!get_parser_strict()) return true;
  const std::string key = range_text(range);
  for (const char c : key) {
    // Digits are refused as well as capitals: "key1" is reported at the 1. The break keeps it to
    // one report per key.
    if (c != '_' && !(c >= 'a' && c <= 'z')) {
      compiler_error("Invalid strict syntax attribute key name: [" + key +
                         "] attribute key should be in lowercase.",
                     line_of(range), 0, std::string(), 0);
      break;
    }
  }
  return true;
}

bool check_formated_attributes_fn(const source_range& range) {
  return check_formated_attributes_template(range);
}

// Walks the text once with three flags: `inside` for an open placeholder, `seen` for a first
// accepted one and `closed` for a first closing brace. In "{capture}." the brace at 0 sets `seen`
// and `inside`, the one at 8 sets `closed` and clears `inside`, and the text goes on to the
// pattern checks.
bool check_formated_attributes_template(source_range range) {
  static const char kNoCapture[] =
      "Invalid fstring, no capture section in value, missing '{...}' section to be resolved. ";
  static const char kMissingVariable[] = "Invalid fstring, missing variable ex: f\"{capture}.\"";
  auto fail = [&range](const char* message) { return invalid_statement(range, message); };

  const std::string text = range_text(range);
  if (text.empty()) return fail(kNoCapture);
  bool inside = false;
  bool seen = false;
  bool closed = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c != '{' && c != '}') {
      ++i;
      continue;
    }
    // A brace in the last byte has no following byte to compare with. This exit returns false
    // without a message, unlike the others.
    if (i + 1 == text.size()) return false;
    // A doubled brace stands for a literal one and leaves the flags alone, so "{{x}} " still
    // counts as having no capture.
    if (text[i + 1] == c) {
      i += 2;
      continue;
    }
    if (c == '}') {
      if (!inside) {
        return fail("Invalid fstring, missing '}' bracket of needs to be escaped as '}}'. ");
      }
      closed = true;
      inside = false;
      ++i;
      continue;
    }
    if (inside) {
      return fail("Open '{' inside variable is not allowed and needs to be escaped as '{{' . ");
    }
    const std::size_t end = text.find_first_of(keyword_next_cahrs, i + 1);
    // The keyword runs up to the first delimiter, or to the end of the text when there is none.
    const std::string keyword =
        text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    if (keywords().count(keyword) == 0) {
      return fail(seen ? kMissingVariable
                       : "Valid variables in fstring are (capture, rule, self, this) ");
    }
    seen = inside = true;
    // Skips the brace and the keyword's first byte; the rest passes as ordinary characters until
    // the next brace.
    i += 2;
  }
  if (!seen) return fail(kNoCapture);
  // `closed` stays set after the first placeholder, so `inside` is needed to catch a later one
  // left open, as in "{capture} {rule".
  if (!closed || inside) return fail(kMissingVariable);

  // Every placeholder must pass the allowlist; the interpreter denylist only warns.
  const int count = check_fstring_pattern(text, false);
  if (count == -2) return fail("Invalid fstring, invalid keywords:");
  if (count == 0) return fail("Invalid fstring, No variables found: ");
  if (check_fstring_pattern(text) == -1) {
    const auto [line, column] = get_location(range);
    // Only the first line of the text is quoted; without a newline, find gives npos and substr
    // takes it all.
    compiler_warning("Invalid fstring, has invalid keyword:" + text.substr(0, text.find('\n')),
                     line, column, 0);
  }
  return true;
}

}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace jov
