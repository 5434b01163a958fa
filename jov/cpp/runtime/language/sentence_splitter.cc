// The rule-based sentence splitter over a document's UTF-8 text.
#include "runtime/language/sentence_splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "runtime/document/blackboard.h"
#include "runtime/language/expression_answers.h"
#include "runtime/language/tokenizer.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/string_utils.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {

const char sentyziser[] = "sentyziser";
const char tokenizer_locale[] = "tokenizer_locale";
const char resolve_hyphen[] = "resolve_hyphen";

const char header_prefix_pattern_nr[] = "(:?[0-9]{1,2}[a-z]?[.)]){1,4}";
const char header_prefix_pattern_letters[] = "(:?[a-z][1-9]?[.)]){1,4}";

std::string get_header_prefix() {
  return std::string("(:?") + header_prefix_pattern_nr + "|" + header_prefix_pattern_letters +
         "|" + "[XIVxiv]{1,5}[.)]" + "|" + "#{1,6}" + ")";
}

const jov::Regex header_prefix_pattern = jov::nvk_regex(get_header_prefix());

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }
bool closes_prefix(char c) { return c == '.' || c == ')'; }
bool is_roman(char c) {
  return c == 'X' || c == 'I' || c == 'V' || c == 'x' || c == 'i' || c == 'v';
}

// One to four parts [first, last) whole, each read by `part`, which moves p past one or fails.
template <class Part>
bool parts(const char* p, const char* last, Part part) {
  for (int n = 0; n < 4; ++n) {
    if (!part(p, last)) return false;
    if (p == last) return true;
  }
  return false;
}

// The parts of a header prefix; each may open with a colon.
bool number_part(const char*& p, const char* end) {
  if (p < end && *p == ':') ++p;
  if (p == end || !is_digit(*p)) return false;
  ++p;
  if (p < end && is_digit(*p)) ++p;
  if (p < end && is_lower_ascii(*p)) ++p;
  if (p == end || !closes_prefix(*p)) return false;
  ++p;
  return true;
}

bool letter_part(const char*& p, const char* end) {
  if (p < end && *p == ':') ++p;
  if (p == end || !is_lower_ascii(*p)) return false;
  ++p;
  if (p < end && *p >= '1' && *p <= '9') ++p;
  if (p == end || !closes_prefix(*p)) return false;
  ++p;
  return true;
}

}  // namespace

bool is_header_prefix(const char* first, const char* last) {
  const std::ptrdiff_t length = last - first;
  if (length <= 0 || length > 21) return false;  // two colons, four parts of five bytes at most
  if (*first == '#') {
    return length <= 6 && std::all_of(first, last, [](char c) { return c == '#'; });
  }
  if (length >= 2 && length <= 6 && closes_prefix(last[-1]) &&
      std::all_of(first, last - 1, is_roman)) {
    return true;
  }
  // The optional colon that opens the whole pattern belongs to its first alternative only.
  return parts(first, last, letter_part) || parts(first, last, number_part) ||
         (*first == ':' && parts(first + 1, last, number_part));
}

bool has_internet_sym(unsigned int c) { return c == '/' || c == '@'; }
bool has_dots(unsigned int c) { return c == '.'; }
bool abbrev_end(unsigned int c) {
  return c == '.' || c == '/' || c == '@' || u_isalnum(static_cast<UChar32>(c));
}
bool abbrev_allowed_abbrev(unsigned int c) {
  const UChar32 u = static_cast<UChar32>(c);
  return u_islower(u) || u_isupper(u) || u_isdigit(u) || c == '-' || c == '.' || c == '/' ||
         c == ':' || c == '@';
}
bool abbrev_begin(unsigned int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_bullet_point(unsigned int c) { return c == '*' || c == '+' || c == '-'; }
bool is_ellipsis(unsigned int c) { return c == 0x2026; }
bool end_of_sentence(unsigned int c) { return c == '!' || c == '.' || c == '?' || c == 0x2026; }
bool end_of_sentence_QE(unsigned int c) { return c == '?' || c == '!'; }
bool end_of_sentence_crfl(unsigned int c, bool line_feed) { return c == '.' && line_feed; }

namespace {

constexpr std::ptrdiff_t kCutAtLineAfter = 1024;    // bytes before a long sentence is cut
constexpr std::ptrdiff_t kLineStartWithin = 1023;   // how far back that cut may fall
constexpr std::ptrdiff_t kCutRunAfter = 2048;       // bytes before a run is cut at white space
constexpr std::ptrdiff_t kLabelWithin = 40;         // a label ":" stands this near the start
constexpr int kMaxHeaderChars = 101;
constexpr int kHeaderDotFrom = 7;
constexpr int kMaxHeaderIndent = 3;                 // spaces or tabs before a "#" header
constexpr int kMaxHyphenBlanks = 6;
constexpr int kMaxHyphenLineFeeds = 2;
constexpr std::ptrdiff_t kLongestRemembered = 24;  // bytes of a word whose abbreviation test is kept

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_line_break(char c) { return c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Decodes the code point at p (p < end) and moves p past it; throws utfcpp's exception for
// invalid UTF-8. Most text is ASCII, which needs no decoder.
inline unsigned int decode(const char*& p, const char* end) {
  const auto byte = static_cast<unsigned char>(*p);
  if (byte < 0x80) {
    ++p;
    return byte;
  }
  return jov::string::unicode::next(p, end);
}
// The code point at p (p < end).
unsigned int peek(const char* p, const char* end) { return decode(p, end); }
// Just after the code point at p (p < end).
const char* step(const char* p, const char* end) {
  decode(p, end);
  return p;
}

// The character classes the splitter asks of every character; for ASCII read from a table
// filled at start-up from the same functions, so both always agree.
enum AsciiClass : uint8_t {
  kWhite = 1,        // jov::string::is_whitespace
  kSpace = 2,        // u_isspace
  kPunct = 4,        // u_ispunct
  kUpper = 8,        // u_isupper
  kAbbrevEnd = 16,   // abbrev_end
  kAbbrevPart = 32,  // abbrev_allowed_abbrev
  kPlain = 64,       // on_character only counts it: neither white space, punctuation nor "`"
};

struct AsciiClasses {
  uint8_t of[256];  // the bytes of multi-byte characters have none
  AsciiClasses() : of() {
    for (unsigned int c = 0; c < 128; ++c) {
      const auto u = static_cast<UChar32>(c);
      of[c] = static_cast<uint8_t>((jov::string::is_whitespace(c) ? kWhite : 0) |
                                   (u_isspace(u) ? kSpace : 0) | (u_ispunct(u) ? kPunct : 0) |
                                   (u_isupper(u) ? kUpper : 0) | (abbrev_end(c) ? kAbbrevEnd : 0) |
                                   (abbrev_allowed_abbrev(c) ? kAbbrevPart : 0));
      if ((of[c] & (kWhite | kPunct)) == 0 && c != '`') of[c] |= kPlain;
    }
  }
};

const AsciiClasses ascii_classes;

inline bool is_plain(char byte) {
  return (ascii_classes.of[static_cast<unsigned char>(byte)] & kPlain) != 0;
}
// The first position in [p, limit) whose byte is not plain, or limit. On locals: a store to
// the splitter's cursor at each byte might change what the next byte read is, for all the
// compiler knows.
inline const char* skip_plain(const char* p, const char* limit) {
  for (; limit - p >= 2; p += 2) {  // two bytes a test of the limit
    if (!is_plain(p[0])) return p;
    if (!is_plain(p[1])) return p + 1;
  }
  if (p < limit && is_plain(*p)) ++p;
  return p;
}
inline bool is_white(unsigned int c) {
  return c < 128 ? (ascii_classes.of[c] & kWhite) != 0 : jov::string::is_whitespace(c);
}
inline bool is_space(unsigned int c) {
  return c < 128 ? (ascii_classes.of[c] & kSpace) != 0 : u_isspace(static_cast<UChar32>(c));
}
inline bool is_punct(unsigned int c) {
  return c < 128 ? (ascii_classes.of[c] & kPunct) != 0 : u_ispunct(static_cast<UChar32>(c));
}
inline bool is_upper(unsigned int c) {
  return c < 128 ? (ascii_classes.of[c] & kUpper) != 0 : u_isupper(static_cast<UChar32>(c));
}
inline bool ends_abbrev(unsigned int c) {
  return c < 128 ? (ascii_classes.of[c] & kAbbrevEnd) != 0 : abbrev_end(c);
}
inline bool in_abbrev(unsigned int c) {
  return c < 128 ? (ascii_classes.of[c] & kAbbrevPart) != 0 : abbrev_allowed_abbrev(c);
}
// The start of the code point that ends at p (p > floor), never before floor.
const char* step_back(const char* p, const char* floor) {
  const char* q = p - 1;
  for (int n = 0; n < 3 && q > floor && (static_cast<unsigned char>(*q) & 0xC0) == 0x80; ++n) {
    --q;
  }
  return q;
}

// The first position at or after p whose character fails `keep`, or end.
template <class Keep>
const char* skip_forward(const char* p, const char* end, Keep keep) {
  while (p < end) {
    const char* q = p;
    if (!keep(decode(q, end))) break;
    p = q;
  }
  return p;
}

// The white space after a punctuation mark: where it ends, that character, and whether it held
// a line feed.
struct Lookahead {
  const char* next;
  unsigned int next_char;
  bool line_feed;
};

Lookahead look_ahead(const char* p, const char* end) {
  Lookahead out{p, 0, false};
  while (out.next < end) {
    const char* q = out.next;
    const unsigned int c = decode(q, end);
    if (!is_white(c)) {
      out.next_char = c;
      return out;
    }
    if (c == '\n') out.line_feed = true;
    out.next = q;
  }
  return out;
}

bool holds(const char* first, const char* last, char c) {
  return first < last && std::memchr(first, c, static_cast<size_t>(last - first)) != nullptr;
}

bool holds_internet_sym(const char* first, const char* last) {
  return holds(first, last, '/') || holds(first, last, '@');
}

// in_abbrev_sentence_begin_condition with the word's "/" or "@" already looked for.
const char* abbrev_split(const char* cursor, const char* word_start, const char* word_end,
                         const char* next, unsigned int next_char, bool line_feed,
                         const char* text_end, bool word_has_internet_sym) {
  const unsigned int last = peek(step_back(word_end, word_start), text_end);
  if (end_of_sentence_crfl(last, line_feed)) return word_end;
  if (u_isdigit(static_cast<UChar32>(last)) || last == 0x00B0) return text_end;
  if (jov::string::is_quote(next_char)) return text_end;
  if (has_dots(last)) {
    const unsigned int before =
        next == word_end ? last : peek(step_back(next, word_end), text_end);
    const bool starts =
        is_white(before) && jov::string::sentence_begin(next_char);
    return starts ? word_end : text_end;
  }
  // The dot sits inside the word ("end.Next", "example.com/Page").
  if (cursor < word_end && is_upper(peek(cursor, text_end))) {
    const char* after = step(cursor, text_end);
    return word_has_internet_sym || holds(after, word_end, '.') ? text_end : cursor;
  }
  return jov::string::inverted_sentence_begin(next_char) ? word_end : text_end;
}

// The abbreviation expressions' answers for short words.
ExpressionAnswers<bool>& remembered_abbreviations() {
  thread_local ExpressionAnswers<bool> remembered;
  return remembered;
}

// The state of one pass; positions point into the text.
class Splitter {
 public:
  Splitter(Blackboard& blackboard, char* text, size_t length, const SentenceOptions& options,
           bool hyphen_repair)
      : bb_(blackboard),
        text_(text),
        begin_(text),
        end_(text + length),
        cursor_(text),
        pos_(text),
        word_start_(text),
        line_start_(text),
        max_line_breaks_(options.max_line_breaks),
        hyphen_repair_(hyphen_repair) {
    sentence_start_ = skip_forward(begin_, end_, is_white);
    set_run_limit();
  }

  void run() {
    while (cursor_ < end_) {
      // A run of letters and digits needs nothing but the length check, so it is passed at
      // once; the last of them is read below as any character.
      cursor_ = skip_plain(cursor_, run_limit_);
      pos_ = cursor_;
      // A space between words, the most common stop, as on_white_space takes it short of the
      // cut of a long sentence.
      if (*cursor_ == ' ' && cursor_ + 1 - sentence_start_ <= kCutAtLineAfter) {
        word_start_ = ++cursor_;
        continue;
      }
      const unsigned int c = decode(cursor_, end_);
      if (is_white(c)) {
        on_white_space(c);
      } else {
        on_character(c);
      }
      if (split_ != nullptr && cursor_ < end_) {
        create_sentence_obj(bb_, sentence_start_, split_, begin_, end_);
        set_run_limit();
        word_start_ = cursor_;
        split_ = nullptr;
        line_breaks_ = 0;
      }
    }
    if (sentence_start_ < end_) {
      const char* split = end_;
      create_sentence_obj(bb_, sentence_start_, split, begin_, end_);
    }
  }

 private:
  // Where a run of plain characters stops being passed at once: before the text's last byte,
  // and where the sentence reaches the run length's cut.
  void set_run_limit() {
    if (begin_ == end_) {
      run_limit_ = end_;
    } else {
      run_limit_ = end_ - sentence_start_ > kCutRunAfter ? sentence_start_ + kCutRunAfter
                                                          : end_ - 1;
    }
  }

  void on_white_space(unsigned int c) {
    word_start_ = cursor_;
    if (c == '\n' || c == '\r') {
      on_line_break();
      return;
    }
    if (cursor_ - sentence_start_ <= kCutAtLineAfter) return;
    // Too long: cut at a line start close enough, else after the next word.
    for (const char* q = pos_; q > sentence_start_;) {
      --q;
      if (!is_line_break(*q)) continue;
      if (cursor_ - (q + 1) <= kLineStartWithin) {
        split_ = q + 1;
        return;
      }
      break;
    }
    split_at_next_space();
  }

  // Moves the cursor to the next white space and splits there; at the cursor when the text
  // ends first.
  // A text without spaces to its end is scanned once: the cut comes back every run length.
  void split_at_next_space() {
    if (no_space_from_ == nullptr || cursor_ < no_space_from_) {
      const char* space =
          skip_forward(cursor_, end_, [](unsigned int c) { return !is_space(c); });
      if (space < end_) {
        cursor_ = space;
      } else {
        no_space_from_ = cursor_;
      }
    }
    split_ = cursor_;
  }

  void on_line_break() {
    // A line that ends on neither a hyphen nor white space has no hyphen to rejoin.
    if (hyphen_repair_ && pos_ > sentence_start_ &&
        (pos_[-1] == '-' || is_ascii_space(pos_[-1]))) {
      char* resume = rewrite_hyphen(sentence_start_, writable(pos_), writable(end_));
      if (resume != nullptr) {
        forget();
        cursor_ = resume;
        return;
      }
    }
    const char* ended_line = line_start_;
    int line_feeds = *pos_ == '\n' ? 1 : 0;
    const char* run_end = cursor_;
    for (; run_end < end_ && is_line_break(*run_end); ++run_end) line_feeds += *run_end == '\n';
    cursor_ = word_start_ = line_start_ = run_end;
    if (code_block_ || line_feeds >= 2 || line_breaks_ >= max_line_breaks_) {
      split_ = pos_;
      return;
    }
    cursor_ = skip_forward(cursor_, end_, is_space);
    if (cursor_ < end_ && is_bullet_point(static_cast<unsigned char>(*cursor_)) &&
        cursor_ + 1 < end_ && cursor_[1] != *cursor_) {
      split_ = pos_;
      return;
    }
    if (run_end - ended_line > 1) ++line_breaks_;
  }

  void on_character(unsigned int c) {
    switch (c) {
      case '!':
      case '?':
      case 0x00A1:
      case 0x00BF:
        on_final_punctuation();
        return;
      case '.':
        on_dot();
        return;
      case ')':
        on_closing_parenthesis();
        return;
      case '#':
        on_hash();
        return;
      case ':':
        on_colon();
        return;
      case '`':
        if (end_ - cursor_ > 2 && cursor_[0] == '`' && cursor_[1] == '`') {
          code_block_ = !code_block_;
          cursor_ += 2;
        }
        return;
      case 0x2026: {
        const Lookahead ahead = look_ahead(cursor_, end_);
        const char* at = sentence_begin_condition(c, cursor_, ahead.next, ahead.next_char,
                                                  ahead.line_feed, end_);
        if (at != end_) split_ = at;
        word_start_ = cursor_;
        return;
      }
      default:
        break;
    }
    if (is_punct(c)) {
      word_start_ = cursor_;
    } else if (cursor_ - sentence_start_ > kCutRunAfter) {
      split_at_next_space();
    }
  }

  void on_final_punctuation() {
    while (cursor_ < end_ && end_of_sentence(peek(cursor_, end_))) {
      pos_ = cursor_;
      cursor_ = step(cursor_, end_);
    }
    const Lookahead ahead = look_ahead(cursor_, end_);
    const char* at = sentence_begin_condition(peek(pos_, end_), cursor_, ahead.next,
                                              ahead.next_char, ahead.line_feed, end_);
    if (at != end_) split_ = at;
    word_start_ = cursor_;
  }

  void on_dot() {
    const char* word_start = dotted_word_start();
    const char* word_end = skip_forward(cursor_, end_, ends_abbrev);
    word_start_ = word_start;
    while (line_start_ < end_ && abbrev_begin(static_cast<unsigned char>(*line_start_))) {
      ++line_start_;
    }
    bool test_end = true;
    if (word_end - word_start > 1) {
      const bool abbreviation = is_abbreviation(word_start, word_end);
      const bool header =
          word_start == line_start_ && is_header_prefix(word_start, word_end);
      if (abbreviation) {
        queue(word_start, word_end, header ? 0b11 : 0b01);
        if (header) split_ = word_start;
        test_end = false;
      } else if (header) {
        split_ = line_start_;
        queue(line_start_, word_end, 0b10);
        test_end = false;
      }
    }
    if (test_end) {
      const Lookahead ahead = look_ahead(word_end, end_);
      const bool internet = run_has_internet_sym_ || holds_internet_sym(cursor_, word_end);
      const char* at = abbrev_split(cursor_, word_start, word_end, ahead.next, ahead.next_char,
                                    ahead.line_feed, end_, internet);
      if (at != end_) split_ = at;
    }
    cursor_ = word_start_ = word_end;
  }

  // The first character of the run of abbrev_allowed_abbrev characters that ends with the dot
  // at pos_. The run found last is remembered (with whether it holds "/" or "@"), so a
  // stretch of dotted words is walked back once rather than once per dot.
  const char* dotted_word_start() {
    const char* q = pos_;
    bool internet = false;
    while (q > begin_) {
      if (q == run_end_) {
        q = run_start_;
        internet = internet || run_has_internet_sym_;
        break;
      }
      const char* p = step_back(q, begin_);
      const unsigned int c = peek(p, end_);
      if (!in_abbrev(c)) break;
      internet = internet || has_internet_sym(c);
      q = p;
    }
    run_start_ = q;
    run_end_ = cursor_;
    run_has_internet_sym_ = internet;
    return q;
  }

  // Whether the language's abbreviation expression matches [first, last) whole.
  bool is_abbreviation(const char* first, const char* last) {
    if (!bb_.abbreviations) return false;
    const jov::Regex& expression = *bb_.abbreviations;
    if (last - first > kLongestRemembered) return expression.regex_match(first, last);
    return abbreviations_.get(expression, first, last,
                              [&] { return expression.regex_match(first, last); });
  }

  // Forgets what was remembered about the text after the hyphen repair changed it.
  void forget() {
    run_start_ = run_end_ = nullptr;
    run_has_internet_sym_ = false;
    lf_searched_from_ = lf_found_ = colon_line_ = no_space_from_ = nullptr;
  }

  void on_closing_parenthesis() {
    if (cursor_ < end_ && is_line_break(*cursor_) && cursor_ + 1 < end_ &&
        is_upper(peek(cursor_ + 1, end_))) {
      split_ = cursor_;
      return;
    }
    if (word_start_ < end_ && is_line_break(*word_start_)) {
      while (word_start_ < end_ && abbrev_begin(static_cast<unsigned char>(*word_start_))) {
        ++word_start_;
      }
    }
    if (word_start_ != sentence_start_ || word_start_ > pos_ ||
        !is_header_prefix(word_start_, cursor_)) {
      return;
    }
    const std::pair<bool, const char*> header = find_end_of_header(cursor_, end_);
    if (!header.first) return;
    queue(word_start_, cursor_, 0b10);
    cursor_ = split_ = header.second;
  }

  void on_hash() {
    if (pos_ != sentence_start_) return;
    int indent = 0;
    for (const char* p = pos_; p > begin_ && is_blank(p[-1]) && indent <= kMaxHeaderIndent; --p) {
      ++indent;
    }
    if (indent > kMaxHeaderIndent) return;
    const char* space = skip_forward(pos_, end_, jov::string::no_withespace);
    if (!is_header_prefix(pos_, space)) return;
    const std::pair<bool, const char*> header = find_end_of_header(space, end_);
    if (!header.first) return;
    queue(word_start_, space, 0b10);
    cursor_ = split_ = header.second;
  }

  // A label line ("Subject:") close to the sentence start: when the next line is another
  // label or starts upper case, the next single line break ends the sentence.
  void on_colon() {
    if (cursor_ - sentence_start_ > kLabelWithin || cursor_ >= end_ ||
        (*cursor_ != ' ' && !is_line_break(*cursor_))) {
      return;
    }
    const char* p = cursor_;
    while (p < end_ && is_blank(*p)) ++p;
    if (p == end_ || *p == '\n') return;
    const char* line_feed = next_line_feed(p);
    if (line_feed == end_) return;
    const char* line = line_feed + 1;
    const char* first = line;
    while (first < end_ && is_blank(*first)) ++first;
    if (first == end_) return;
    if (line_holds_colon(line) || is_upper(peek(first, end_))) {
      line_breaks_ = max_line_breaks_;
    }
  }

  // The first line feed at or after p, or end; remembered, so that many labels on one long
  // line search it once.
  const char* next_line_feed(const char* p) {
    if (lf_searched_from_ == nullptr || p < lf_searched_from_ || p > lf_found_) {
      const void* found = std::memchr(p, '\n', static_cast<size_t>(end_ - p));
      lf_found_ = found ? static_cast<const char*>(found) : end_;
    }
    lf_searched_from_ = p;
    return lf_found_;
  }

  bool line_holds_colon(const char* line) {
    if (line != colon_line_) {
      const char* line_end = next_line_feed_from(line);
      colon_line_ = line;
      colon_in_line_ = holds(line, line_end, ':');
    }
    return colon_in_line_;
  }

  const char* next_line_feed_from(const char* p) const {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end_ - p));
    return found ? static_cast<const char*>(found) : end_;
  }

  void queue(const char* first, const char* last, unsigned long flags) {
    OnDotEndingCandidate candidate;
    candidate.begin = static_cast<uint32_t>(first - begin_);
    candidate.end = static_cast<uint32_t>(last - begin_);
    candidate.flags = std::bitset<2>(flags);
    bb_.dot_candidates.push_back(candidate);
  }

  char* writable(const char* p) const { return text_ + (p - begin_); }

  Blackboard& bb_;
  char* const text_;
  const char* const begin_;
  const char* const end_;
  const char* cursor_;
  const char* pos_;
  const char* word_start_;
  const char* line_start_;
  const char* sentence_start_;
  const char* run_limit_ = nullptr;
  const char* split_ = nullptr;
  int line_breaks_ = 0;
  bool code_block_ = false;
  const int max_line_breaks_;
  const bool hyphen_repair_;
  // The last dotted-word run, [run_start_, run_end_).
  const char* run_start_ = nullptr;
  const char* run_end_ = nullptr;
  bool run_has_internet_sym_ = false;
  // The last line-feed search and the last line tested for a colon.
  const char* lf_searched_from_ = nullptr;
  const char* lf_found_ = nullptr;
  const char* colon_line_ = nullptr;
  bool colon_in_line_ = false;
  // Where a search found no space up to the end of the text.
  const char* no_space_from_ = nullptr;
  ExpressionAnswers<bool>& abbreviations_ = remembered_abbreviations();
};

}  // namespace

void SentenceOptions::set_options(const std::string& value) {
  if (value.empty()) return;
  const std::vector<std::string> items = jov::string::split_vector(value, ',', false);
  const std::string first = items.empty() ? std::string() : items.front();
  try {
    max_line_breaks = std::stoi(first, nullptr, 10);
  } catch (const std::invalid_argument&) {
    wlog::log(wlog::kRuntimeComponent, wlog::kError,
              [&](std::ostream& out) { out << "Cannot convert option to int:" << first; });
  }
}

void split_sentences(Blackboard& blackboard, char* text, std::size_t length,
                     const std::string& sentyziser_value, bool hyphen_repair) {
  try {
    if (length > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
      throw std::length_error("the text is longer than 2147483647 bytes");
    }
    if (!blackboard.document) throw std::logic_error("the blackboard has no document");
    SentenceOptions options;
    options.set_options(sentyziser_value);
    Splitter(blackboard, text, length, options, hyphen_repair).run();
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << "Could not process document: " << e.what();
    throw jov::Exception(message);
  }
}

void create_sentence_obj(Blackboard& blackboard, const char*& sentence_start,
                         const char*& split, const char* text_begin, const char* text_end) {
  const char* stop = split;
  if (split < text_end && is_ascii_space(*split)) {
    while (stop > text_begin) {
      const char* p = step_back(stop, text_begin);
      if (!is_white(peek(p, text_end))) break;
      stop = p;
    }
  }
  if (sentence_start < stop) {
    const auto begin = static_cast<int32_t>(sentence_start - text_begin);
    auto* sentence = new Sentence(begin, static_cast<int32_t>(stop - text_begin));
    blackboard.document->push_back(sentence);
    bool made = false;
    try {
      made = tokenize(blackboard, sentence_start, stop);
    } catch (...) {
      Annotation::destroy(blackboard.document->unlink(sentence));
      throw;
    }
    if (made) {
      blackboard.sentences.emplace_back(static_cast<uint32_t>(begin), SentenceInfo(sentence));
    } else {
      Annotation::destroy(blackboard.document->unlink(sentence));
    }
  }
  split = sentence_start = skip_forward(split, text_end, is_white);
}

const char* sentence_begin_condition(unsigned int last, const char* cursor, const char* next,
                                     unsigned int next_char, bool line_feed,
                                     const char* text_end) {
  if (cursor == text_end) return text_end;
  if (end_of_sentence_QE(last)) {
    const bool starts = jov::string::sentence_begin(next_char) || end_of_sentence_QE(next_char);
    return starts ? cursor : text_end;
  }
  if (end_of_sentence_crfl(last, line_feed)) return cursor;
  if (jov::string::is_quote(next_char)) return text_end;
  if (last == '.' && next == cursor && is_upper(next_char)) {
    return text_end;
  }
  // Between cursor and next there is only white space.
  const unsigned int before = next == cursor ? last : peek(step_back(next, cursor), text_end);
  if (!is_white(before)) return text_end;
  return jov::string::sentence_begin(next_char) ? cursor : text_end;
}

const char* in_abbrev_sentence_begin_condition(const char* cursor, const char* word_start,
                                               const char* word_end, const char* next,
                                               unsigned int next_char, bool line_feed,
                                               const char* text_end) {
  return abbrev_split(cursor, word_start, word_end, next, next_char, line_feed, text_end,
                      holds_internet_sym(word_start, word_end));
}

std::pair<bool, const char*> find_end_of_header(const char* start, const char* text_end) {
  const char* p = start;
  for (int read = 1; p < text_end; ++read) {
    const char* after = p;
    const unsigned int c = decode(after, text_end);
    if (c == '\n' || c == '\r') return {true, p};
    if (c == '.' && read >= kHeaderDotFrom && after < text_end &&
        (*after == ' ' || is_line_break(*after))) {
      return {true, after};
    }
    if (read >= kMaxHeaderChars) return {false, start};
    p = after;
  }
  return {true, text_end};
}

char* rewrite_hyphen(const char* floor, char* line_break, char* text_end) {
  char* p = line_break;
  while (p > floor && is_ascii_space(p[-1])) --p;
  if (p - floor < 2) return nullptr;  // no hyphen, or one with nothing of the sentence before
  char* const hyphen = p - 1;
  if (*hyphen != '-' || hyphen[-1] == '-') return nullptr;
  char* q = hyphen + 1;
  for (int n = 0; n < kMaxHyphenBlanks && q < text_end && is_blank(*q); ++n) ++q;
  if (q == text_end) return nullptr;
  q += step(q, text_end) - q;
  int line_feeds = 0;
  for (; q < text_end && is_line_break(*q); ++q) {
    if (*q == '\n' && ++line_feeds > kMaxHyphenLineFeeds) return nullptr;
  }
  if (q == text_end || *q < 'a' || *q > 'z') return nullptr;
  char* const word = q;
  q += skip_forward(q, text_end, [](unsigned int c) { return u_isalpha(static_cast<UChar32>(c)); }) - q;
  if (q < text_end) q += step(q, text_end) - q;
  // The word and the character after it move to the hyphen; spaces fill the rest.
  const size_t kept = static_cast<size_t>(q - word);
  std::memmove(hyphen, word, kept);
  std::memset(hyphen + kept, ' ', static_cast<size_t>(q - hyphen) - kept);
  return hyphen;
}

}  // namespace norvik
}  // namespace jov
