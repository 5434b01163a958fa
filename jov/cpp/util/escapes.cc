// Escape-aware readers, decoding and the lexicon-input clean-ups.
#include "util/escapes.h"

#include <cctype>
#include <sstream>

#include "util/case_mapping.h"
#include "util/exception.h"
#include "util/output.h"
#include "util/string_utils.h"
#include "util/utf8.h"

namespace jov {
namespace string {
namespace unicode {

namespace {

// Reads `digits` hexadecimal digits of a numeric escape whose letter is `letter`.
template <typename Iterator>
unsigned int read_hex_escape(Iterator& it, Iterator end, int digits, char letter) {
  // The distance is checked first, so the loop never reads past the end.
  bool valid = end - it >= digits;
  for (int i = 0; valid && i < digits; ++i) {
    valid = std::isxdigit(static_cast<unsigned char>(it[i])) != 0;
  }
  if (!valid) {
    std::ostringstream message;
    message << "Invalid unicode escape sequence. \\\\" << letter << " requires " << digits
            << " digits\n context:";
    throw Exception(message);
  }
  // The digits were checked one by one because stoi alone would accept a sign or leading blanks
  // and would stop quietly at the first other character.
  const unsigned int value =
      static_cast<unsigned int>(std::stoi(std::string(it, it + digits), nullptr, 16));
  it += digits;
  return value;
}

// Reads one plain character or one escape and moves the iterator behind what it used. The numeric
// letters u, x and U are tried before the valid set, so listing them there has no effect.
template <typename Iterator>
unsigned int next_parse_error_code_tpl(Iterator& it, Iterator end, const std::set<char>& valid,
                                       ErrorCode* error) {
  const unsigned int c = unicode::next(it, end);
  if (c != '\\') return c;
  const Iterator escaped = it;
  // A backslash at the very end leaves nothing to read, so this call throws.
  const unsigned int e = unicode::next(it, end);
  switch (e) {
    case 'u':
      return read_hex_escape(it, end, 4, 'u');
    case 'x':
      return read_hex_escape(it, end, 2, 'x');
    case 'U':
      return read_hex_escape(it, end, 8, 'U');
    default:
      break;
  }
  // The range test must come before the cast: U+012C cut down to a char would pass for a comma.
  if (e < 0x80 && valid.count(static_cast<char>(e)) != 0) {
    // Only the backslash is consumed, so the caller gets the escaped character from its next read.
    // With a comma in the valid set, "\," yields a backslash first and then the comma.
    it = escaped;
    return '\\';
  }
  std::ostringstream message;
  message << "Invalid escaped character [0x" << std::hex << e;
  if (e <= 0x7E) message << "(" << static_cast<char>(e) << ")";
  message << "]";
  // An unknown escape does not stop the parse: "\q" is reported and read as "q". Messages are
  // appended, so one record can gather those of a whole text.
  if (error != nullptr) {
    error->error = 1;
    error->text += message.str();
  } else {
    output::err() << message.str();
  }
  return e;
}

template <typename Iterator>
unsigned int next_parse_tpl(Iterator& it, Iterator end, const std::set<char>& valid) {
  ErrorCode error;
  const unsigned int c = next_parse_error_code_tpl(it, end, valid, &error);
  if (error.error != 0) output::err() << error.text;
  return c;
}

}  // namespace

// The template is private to this file, so these overloads fix the iterator types that callers can
// use; another type needs its own overload.
unsigned int next_parse_error_code(const char*& it, const char* end, const std::set<char>& valid,
                                   ErrorCode* error) {
  return next_parse_error_code_tpl(it, end, valid, error);
}

unsigned int next_parse_error_code(std::string::iterator& it, std::string::iterator end,
                                   const std::set<char>& valid, ErrorCode* error) {
  return next_parse_error_code_tpl(it, end, valid, error);
}

unsigned int next_parse_error_code(std::string::const_iterator& it,
                                   std::string::const_iterator end, const std::set<char>& valid,
                                   ErrorCode* error) {
  return next_parse_error_code_tpl(it, end, valid, error);
}

unsigned int next_parse(const char*& it, const char* end, const std::set<char>& valid) {
  return next_parse_tpl(it, end, valid);
}

unsigned int next_parse(std::string::iterator& it, std::string::iterator end,
                        const std::set<char>& valid) {
  return next_parse_tpl(it, end, valid);
}

unsigned int next_parse(std::string::const_iterator& it, std::string::const_iterator end,
                        const std::set<char>& valid) {
  return next_parse_tpl(it, end, valid);
}

namespace detail {

std::string decode(const char* begin, const char* end, const std::set<char>& valid,
                   ErrorCode* error) {
  std::string result;
  while (begin != end) {
    const unsigned int c = next_parse_error_code(begin, end, valid, error);
    result += from_uint(c);
    // A backslash keeps the character after it. A numeric escape of the backslash may end the
    // text; it then stands alone.
    if (c == '\\' && begin != end) result += from_uint(unicode::next(begin, end));
  }
  return result;
}

}  // namespace detail
}  // namespace unicode

namespace {

bool trimmed(char byte) {
  // Where char is signed, the bytes of a multi-byte character would be negative and pass the test
  // below, so the comparison is made unsigned.
  const unsigned char b = static_cast<unsigned char>(byte);
  return b == ' ' || b < 0x0E;
}

std::string decode_text(const std::string& text, const std::set<char>& valid,
                        unicode::ErrorCode* error) {
  return unicode::detail::decode(text.data(), text.data() + text.size(), valid, error);
}

}  // namespace

void clean_and_trim(std::string& text, const std::set<char>& valid, unicode::ErrorCode* error) {
  std::string decoded = decode_text(text, valid, error);
  size_t first = 0;
  while (first < decoded.size() && trimmed(decoded[first])) ++first;
  // The lower bound is the first kept byte, so a text of blanks alone gives an empty range.
  size_t last = decoded.size();
  while (last > first && trimmed(decoded[last - 1])) --last;
  decoded = decoded.substr(first, last - first);
  clean_multi_spaces(decoded);
  text = decode_text(decoded, valid, error);
}

namespace detail {

const std::map<unsigned int, unsigned int>& input_converter_table() {
  static const std::map<unsigned int, unsigned int> table = {
      {0x2018, 0x0027}, {0x201A, 0x002C}, {0x201B, 0x0027}, {0x201C, 0x0022},
      {0x201D, 0x0022}, {0x201E, 0x0022}, {0x201F, 0x0022}, {0x2032, 0x0027},
      {0x2033, 0x0022}, {0x2035, 0x0027}, {0x2036, 0x0022}, {0x204E, 0x002A},
      {0x0141, 0x006C}, {0x0142, 0x006C},
  };
  return table;
}

}  // namespace detail

std::vector<unsigned int> InputCleanupCharTraits::convert(unsigned int c) {
  // Every key in the table lies above this bound, so ASCII skips the lookup. A new key below 0x80
  // would never be found.
  if (c >= 0x80) {
    const auto& table = detail::input_converter_table();
    auto found = table.find(c);
    if (found != table.end()) return {found->second};
  }
  return {c};
}

std::string cleanup_input(const std::string& text) {
  std::string out;
  push_std_string<std::string, InputCleanupCharTraits>(text, out);
  return out;
}

std::string cleanup_input_data(const std::string& text) {
  std::ostringstream out;
  auto it = text.begin();
  while (it != text.end()) {
    const unsigned int c = unicode::next(it, text.end());
    // Only the two single quotation marks become an apostrophe; double ones such as U+201C, which
    // cleanup_input replaces, pass through.
    out << from_uint(c == 0x2018 || c == 0x2019 ? 0x27u : c);
  }
  return out.str();
}

// The status is written only when something is reported, so the caller must set it beforehand.
// "Foo - bar" gives 1 for the spaced dash, and an entry without dash or underscore that
// normalising changed gives 2. A first dash without blanks on both sides leaves it as it was.
std::string cleanup_normalized_entry(const std::string& entry, int& status) {
  std::string result = normalize_word(entry);
  const size_t dash = result.find_first_of("-_");
  if (dash != std::string::npos) {
    // The two position tests come first because a dash at either end of the text has no neighbour
    // to read on that side.
    if (dash != 0 && dash + 1 < result.size() && result[dash - 1] == ' ' &&
        result[dash + 1] == ' ') {
      clean_dashes(result);
      status = 1;
    }
  } else if (result != entry) {
    status = 2;
  }
  return result;
}

}  // namespace string
}  // namespace jov
