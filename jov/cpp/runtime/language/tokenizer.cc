// The sentence tokenizer over the blackboard's break iterator and the language's token map.
#include "runtime/language/tokenizer.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include "runtime/document/blackboard.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/tokenizer_facade.h"
#include "util/case_mapping.h"
#include "util/exception.h"
#include "util/regex.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {
namespace {

constexpr int kUrlStatus = 621;

// Break rules may look far ahead before they fall back to a short token (an e-mail rule
// scanning a run of name characters for its "@"), so one long run without white space costs
// time quadratic in its length. A text longer than kWindowFrom units is therefore handed to
// the iterator in windows of kWindow units; a boundary closer than kMargin to a window's end
// (not the text's) is not trusted, and the next window starts at the last boundary trusted. A
// window without a trusted boundary grows, so a long token still comes out whole. Only a token
// whose rules looked more than kMargin units ahead can come out differently. The splitter cuts
// runs without white space into sentences of about 2 kB, so windows start well below that: a
// 2 kB sentence of such tokens handed over whole cost a scan to its end for every token.
constexpr int32_t kWindow = 256;
constexpr int32_t kWindowFrom = 2 * kWindow;
constexpr int32_t kMargin = 64;

thread_local int32_t longest_span = 0;

// The boundaries of the break iterator over a text, in units of the whole text.
class Boundaries {
 public:
  Boundaries(const TokenizerFacade& facade, const icu::UnicodeString& text)
      : iterator_(*facade.iterator),
        rules_(facade.rule_iterator),
        text_(text),
        length_(text.length()),
        windowed_(text.length() > kWindowFrom) {}

  ~Boundaries() {
    if (windowed_) utext_close(&window_);
  }

  // The first boundary (0).
  int32_t first() {
    if (!windowed_) {
      iterator_.setText(text_);
      longest_span = std::max(longest_span, length_);
      return iterator_.first();
    }
    open(0, kWindow);
    return 0;
  }

  // The boundary after the last one, or DONE after the text's end.
  int32_t next() {
    if (!windowed_) return iterator_.next();
    for (;;) {
      const int32_t found = iterator_.next();
      if (found == icu::BreakIterator::DONE) return found;  // only the last window ends so
      const int32_t at = begin_ + found;
      if (end_ == length_ || at <= end_ - kMargin) {
        current_ = at;
        status_ = rules_ ? rules_->getRuleStatus() : 0;
        return at;
      }
      open(current_, current_ == begin_ ? 2 * (end_ - begin_) : kWindow);
    }
  }

  // The rule status of the last boundary; 0 without rules.
  int status() const {
    if (!windowed_) return rules_ ? rules_->getRuleStatus() : 0;
    return status_;
  }

 private:
  void open(int32_t from, int32_t size) {
    begin_ = current_ = from;
    end_ = size >= length_ - from ? length_ : from + size;
    if (end_ < length_ && U16_IS_LEAD(text_.charAt(end_ - 1))) --end_;  // keep a pair whole
    UErrorCode error = U_ZERO_ERROR;
    longest_span = std::max(longest_span, end_ - from);
    utext_openUChars(&window_, text_.getBuffer() + from, end_ - from, &error);
    iterator_.setText(&window_, error);
    if (U_FAILURE(error)) {
      std::ostringstream message;
      message << "Cannot tokenize: the break iterator refused the text (" << u_errorName(error)
              << ")";
      throw jov::Exception(message);
    }
    iterator_.first();
  }

  icu::BreakIterator& iterator_;
  icu::RuleBasedBreakIterator* const rules_;
  const icu::UnicodeString& text_;
  const int32_t length_;
  const bool windowed_;
  UText window_ = UTEXT_INITIALIZER;
  int32_t begin_ = 0;    // the window, [begin_, end_)
  int32_t end_ = 0;
  int32_t current_ = 0;  // the last boundary trusted
  int status_ = 0;
};


const TokenMap& token_map_of(const Blackboard& blackboard) {
  const std::shared_ptr<LanguageModule>& module = blackboard.language_module;
  if (module && module->data) return module->data->token_map;
  return init_token_map();
}

Sentence* last_sentence(Blackboard& blackboard) {
  Annotation* last = blackboard.document ? blackboard.document->last() : nullptr;
  if (last == nullptr || last->kind != Annotation::kSentence) {
    std::ostringstream message;
    message << "Cannot tokenize: the document does not end with a sentence";
    throw jov::Exception(message);
  }
  return static_cast<Sentence*>(last);
}

bool is_measurement_status(int status) {
  return status == 100 || status == 200 || status == 511 || status == 514 || status == 700;
}

bool starts_alphabetic(std::string_view literal) {
  const char* it = literal.data();
  if (literal.empty()) return false;
  // Asked of every word token (letters report a measurement status): ASCII needs no decoder.
  const auto first = static_cast<unsigned char>(*it);
  if (first < 0x80) return (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
  return u_isUAlphabetic(
      static_cast<UChar32>(jov::string::unicode::next(it, literal.data() + literal.size())));
}

// The literal up to its third '/', the whole literal when it has fewer.
std::string url_stem(const std::string& literal) {
  size_t at = std::string::npos;
  for (int n = 0; n < 3; ++n) {
    at = literal.find('/', at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return literal;
  }
  return literal.substr(0, at);
}

// Compared in place: this runs for every token, and building the two words as strings each
// time cost more than the comparison.
bool is_http(const char16_t* units, int32_t start, int32_t end) {
  const int32_t length = end - start;
  if (length != 4 && length != 5) return false;
  static const char16_t kHttps[] = u"https";
  for (int32_t i = 0; i < length; ++i) {
    if (units[start + i] != kHttps[i]) return false;
  }
  return true;
}

// Whether the units [first, end) are all white space. The units are read from the buffer:
// this is asked of every piece, and charAt checks its index each time.
bool space_only(const char16_t* units, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    const char16_t unit = units[i];
    // In ASCII the white space is \t to \r, \x1C to \x1F and the space.
    if (unit < 0x80 ? !((unit >= 0x09 && unit <= 0x0D) || (unit >= 0x1C && unit <= 0x20))
                    : !u_isspace(unit)) {
      return false;
    }
  }
  return true;
}

// Makes `token` the first part of a split: its new text, its end moved to match.
int32_t make_first_part(Token* token, const std::string& text) {
  const int32_t end = token->end;
  token->literal = text;
  token->end = std::min(end, token->begin + static_cast<int32_t>(text.size()));
  return end;
}

// A new part after `previous`, beginning where it ends; `last` parts end at `limit`.
Token* add_part(Sentence* sentence, Token* previous, const std::string& text, int32_t limit,
                bool last) {
  const int32_t begin = previous->end;
  const int32_t end = last ? limit : std::min(limit, begin + static_cast<int32_t>(text.size()));
  auto* part = new Token(begin, end, text);
  sentence->collection.insert(previous->next, part);
  return part;
}

void apply_status(Blackboard& blackboard, const TokenMap& map, Sentence* sentence, Token* token,
                  int status) {
  if (blackboard.measures && is_measurement_status(status)) {
    // Letters report a measurement status too: they are told apart before the literal is copied.
    bool measured = false;
    if (!starts_alphabetic(token->literal.view())) {
      jov::SMatch match;
      const std::string literal(token->literal);  // the match points into it
      measured = blackboard.measures->regex_match(literal, match);
      if (measured) apply_measurement(sentence, token, match);
    }
    if (!measured && status == 511) token->token_flags.set(token_flag::readings_final);
  }
  if (status == kUrlStatus) {
    token->add("Url", url_stem(token->literal), 100.0);
    token->token_flags.set(token_flag::readings_final);
    token->properties.insert("internet");
    token->properties.erase("nf");
    return;
  }
  const auto rows = map.equal_range(status);
  if (rows.first == rows.second) {
    if (status > 999) token->properties.insert("prop_" + std::to_string(status));
    return;
  }
  for (auto row = rows.first; row != rows.second; ++row) {
    set_property_lookup_flag(sentence, token, static_cast<unsigned long>(status));
    const std::string& action = row->second;
    if (!action.empty() && action[0] == '+') {
      token->add(std::string_view(action).substr(1), token->literal, 1.0);
    } else if (!action.empty() && action[0] == '-') {
      const std::string pos = action.substr(1);
      auto found = std::find_if(token->readings.begin(), token->readings.end(),
                                [&](const MorphData& m) { return m.pos == pos; });
      if (found != token->readings.end()) token->readings.erase(found);
      token->properties.insert("nf");
    } else {
      token->properties.insert(action);
    }
  }
}

// Puts the "Sentence" concept before the first token and the end markers after the last.
bool finish_sentence(Sentence* sentence) {
  AnnotationCollection& collection = sentence->collection;
  Annotation* first = nullptr;
  for (Annotation* a : collection) {
    if (a->kind == Annotation::kToken) {
      first = a;
      break;
    }
  }
  if (first == nullptr) return false;
  sentence->begin = first->begin;
  sentence->end = collection.last()->end;
  auto* own = new Concept(sentence->begin, sentence->end, "Sentence", Attributes());
  collection.insert(first, own);
  auto* marker = new EndAnnotation(sentence->end);
  marker->add(own);
  own->end_annotation = marker;
  collection.push_back(marker);
  collection.push_back(new EndOfStream(sentence->end));
  return true;
}

// One sentence in UTF-16 with its offsets (as get_offset_mapping_table makes them).
struct SentenceUnits {
  icu::UnicodeString text;
  std::vector<unsigned> utf16_to_byte;

  // Throws utfcpp's decoding exception for invalid UTF-8, never reading past `end`.
  void assign(const char* begin, const char* end) {
    utf16_to_byte.assign(static_cast<size_t>(end - begin) + 1, 0);
    text.truncate(0);
    append_utf16_offsets(begin, end, text, utf16_to_byte);
  }
};

// Writes the token literal of units [start, end) into `out`: get_substring_data's text in
// UTF-8. Units below U+0300 are neither combining marks nor charmap keys, so such a literal is
// encoded directly, on the stack when short (most are: a string made for each cost more).
void set_literal(CompactString& out, const icu::UnicodeString& text, int32_t start,
                 int32_t end) {
  const char16_t* units = text.getBuffer() + start;
  const int32_t length = end - start;
  constexpr int32_t kShort = 32;
  char short_room[2 * kShort];  // two bytes a unit at most
  std::string long_room;
  char* at = short_room;
  if (length > kShort) {
    long_room.resize(2 * static_cast<size_t>(length));
    at = long_room.data();
  }
  const char* const begin = at;
  for (int32_t i = 0; i < length; ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      *at++ = static_cast<char>(unit);
    } else if (unit < 0x300) {
      *at++ = static_cast<char>(0xC0 | (unit >> 6));
      *at++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      std::string composed;
      get_substring_data(text, static_cast<unsigned>(start), static_cast<unsigned>(length))
          .toUTF8String(composed);
      out.assign(composed);
      return;
    }
  }
  out.assign(begin, static_cast<size_t>(at - begin));
}

bool tokenize_units(Blackboard& blackboard, const icu::UnicodeString& text,
                    const std::vector<unsigned>& utf16_to_byte);

}  // namespace

const std::map<char16_t, char16_t> charmap = {
    {u'\u2018', u'\''}, {u'\u2019', u'\''}, {u'\u2013', u'-'}};
const std::map<char16_t, char16_t>::const_iterator charmap_end = charmap.end();

const TokenMap& init_token_map() {
  static const TokenMap map = {
      {100, "+Num"},          {101, "breakline"},
      {400, "+Punct-Header"}, {400, "hdr-prefix"},
      {500, "+Punct"},        {501, "+Punct-Sent"},
      {502, "+Punct-Comma"},  {503, "+Punct-Quote"},
      {504, "+Punct-Open"},   {505, "+Punct-Close"},
      {506, "+Punct-Line"},   {510, "abbrev"},
      {511, "+Num"},          {511, "_not_a_noun_"},
      {512, "markup"},        {513, "+Punct-Quote"},
      {514, "+Nn-Sym"},       {514, "currency"},
      {515, "+Num"},          {515, "_not_a_noun_"},
      {516, "+Nn-Sym"},       {520, "e-mail"},
      {521, "separator"},     {522, "emoticon"},
      {523, "alphanum"},      {524, "ipaddress"},
      {525, "code-block"},    {527, "sequence"},
      {600, "+Prop-Std"},     {600, "nf"},
      {621, "internet"},      {630, "e-mail"},
      {700, "+Num"},          {700, "measure"},
      {700, "_not_a_noun_"},  {1900, "uuid"},
      {2000, "tag"},
  };
  return map;
}

bool tokenize(Blackboard& blackboard, const char* begin, const char* end) {
  // Kept between sentences, so that the UTF-16 text and the offsets are not allocated anew
  // for each; one per thread, as a blackboard is used by one thread at a time. A long
  // sentence gets buffers of its own, so that a thread does not keep them afterwards.
  constexpr std::ptrdiff_t kKeptBytes = 1 << 14;
  thread_local SentenceUnits kept;
  SentenceUnits own;
  SentenceUnits& units = end - begin > kKeptBytes ? own : kept;
  units.assign(begin, end);
  return tokenize_units(blackboard, units.text, units.utf16_to_byte);
}

int32_t longest_break_span() { return longest_span; }

bool tokenize(Blackboard& blackboard, const icu::UnicodeString& text,
              const std::shared_ptr<OffsetTable16>& table) {
  static const std::vector<unsigned> kNone;
  return tokenize_units(blackboard, text, table ? table->utf16_to_byte : kNone);
}

namespace {

bool tokenize_units(Blackboard& blackboard, const icu::UnicodeString& text,
                    const std::vector<unsigned>& utf16_to_byte) {
  longest_span = 0;
  Sentence* sentence = last_sentence(blackboard);
  if (!blackboard.tokenizer || !blackboard.tokenizer->iterator) {
    std::ostringstream message;
    message << "Cannot tokenize: the document has no tokenizer for the language ["
            << blackboard.language << "]";
    throw jov::Exception(message);
  }
  const TokenizerFacade& facade = *blackboard.tokenizer;
  Boundaries iterator(facade, text);
  const char16_t* const units = text.getBuffer();  // boundaries stay within the text
  const TokenMap& map = token_map_of(blackboard);
  std::deque<OnDotEndingCandidate>& queue = blackboard.dot_candidates;
  const int32_t base = sentence->begin;
  auto byte_at = [&](int32_t x) -> int64_t {
    if (x >= 0 && static_cast<size_t>(x) < utf16_to_byte.size()) {
      return base + static_cast<int64_t>(utf16_to_byte[x]);
    }
    return static_cast<int64_t>(base) + x;
  };
  auto rule_status = [&]() { return iterator.status(); };
  constexpr int32_t kDone = icu::BreakIterator::DONE;

  int32_t start = iterator.first();
  int32_t end = iterator.next();
  while (end != kDone) {
    if (space_only(units, start, end)) {
      start = end;
      end = iterator.next();
      continue;
    }
    int32_t token_end = end;
    int status = rule_status();
    bool text_done = false;  // the iterator has passed the last boundary
    int32_t resume = kDone;  // start of the piece after a joined URL's closing white space

    // Keep a span the splitter marked as one token; a span running past the text is dropped.
    std::bitset<2> candidate_flags;
    const int64_t token_begin = byte_at(start);
    while (!queue.empty() && queue.front().begin < token_begin) queue.pop_front();
    if (!queue.empty() && queue.front().begin == token_begin) {
      const OnDotEndingCandidate candidate = queue.front();
      queue.pop_front();
      while (byte_at(token_end) < candidate.end) {
        const int32_t next = iterator.next();
        if (next == kDone) {
          text_done = true;
          break;
        }
        token_end = next;
        status = rule_status();
      }
      if (!text_done) candidate_flags = candidate.flags;
    }

    bool joined_url = false;
    if (!text_done && is_http(units, start, token_end)) {
      joined_url = true;
      for (;;) {
        const int32_t next = iterator.next();
        if (next == kDone) {
          text_done = true;
          break;
        }
        if (space_only(units, token_end, next)) {
          resume = next;
          break;
        }
        token_end = next;
        status = rule_status();
      }
    }

    auto* token = new Token(static_cast<int32_t>(byte_at(start)),
                            static_cast<int32_t>(byte_at(token_end)), std::string());
    sentence->collection.push_back(token);
    set_literal(token->literal, text, start, token_end);
    if (candidate_flags[0]) token->token_flags.set(token_flag::abbreviation);
    if (candidate_flags[1]) token->token_flags.set(token_flag::header_prefix);
    add_properties(token);

    if (!facade.rule_iterator) status = joined_url ? kUrlStatus : 0;
    if (status != 0) apply_status(blackboard, map, sentence, token, status);

    if (text_done) break;
    start = resume != kDone ? resume : token_end;
    end = iterator.next();
  }
  return finish_sentence(sentence);
}

}  // namespace

void set_property_lookup_flag(Sentence* sentence, Token* token, unsigned long status) {
  if (status >= 2000 && status <= 2999) {
    token->token_flags.set(token_flag::property_lookup);
  } else if (status == 500 || status == 503) {
    token->token_flags.set(token_flag::punctuation);
    token->token_flags.set(token_flag::plain_punctuation);
  } else if (status == 501 || status == 502 || (status >= 504 && status <= 509) ||
             (status >= 3000 && status <= 4000)) {
    token->token_flags.set(token_flag::punctuation);
  } else if (status == 512) {
    token->token_flags.set(token_flag::markup);
  } else if (status == 513) {
    token->token_flags.set(token_flag::apostrophe);
    sentence->tokenizer_flags.set(sentence_flag::apostrophe_repair);
  }
}

icu::UnicodeString get_substring_data(const icu::UnicodeString& text, unsigned start,
                                      unsigned length) {
  icu::UnicodeString piece(text, static_cast<int32_t>(start), static_cast<int32_t>(length));
  if (jov::string::is_decomposed(piece)) piece = jov::string::compose(piece);
  const char16_t lowest = charmap.begin()->first;
  const char16_t highest = charmap.rbegin()->first;
  for (int32_t i = 0; i < piece.length(); ++i) {
    const char16_t unit = piece.charAt(i);
    if (unit < lowest || unit > highest) continue;
    auto found = charmap.find(unit);
    if (found != charmap_end) piece.setCharAt(i, found->second);
  }
  return piece;
}

bool is_space_section(int first, int end, const icu::UnicodeString& text) {
  if (first >= end) return true;
  if (first < 0 || end > text.length()) return false;  // charAt's U+FFFF is no space
  return space_only(text.getBuffer(), first, end);
}

bool is_punctuation(const Blackboard& blackboard, icu::RuleBasedBreakIterator* iterator) {
  if (iterator == nullptr) return false;
  const auto rows = token_map_of(blackboard).equal_range(iterator->getRuleStatus());
  return std::any_of(rows.first, rows.second, [](const TokenMap::value_type& row) {
    return row.second.compare(0, 6, "+Punct") == 0;
  });
}

bool remove_token_property(Token* token, const std::string& property) {
  return token->properties.erase(property) > 0;
}

void apply_measurement(Sentence* sentence, Token* token, const jov::SMatch& match) {
  auto took_part = [&](size_t group) { return group < match.size() && match[group].matched; };
  size_t count = 0;
  for (size_t group = 1; group < match.size(); ++group) count += match[group].matched ? 1 : 0;
  if (count == 3) {
    apply_3part_measurement(sentence, token, match);
  } else if (count == 2 && took_part(1)) {
    if (took_part(2)) apply_measurement_unit_value(sentence, token, match[1], match[2]);
  } else if (count == 2) {
    if (took_part(2) && took_part(3)) {
      apply_measurement_value_unit(sentence, token, match[2], match[3]);
    }
  }
}

void apply_3part_measurement(Sentence* sentence, Token* token, const jov::SMatch& match) {
  if (match.size() < 4 || !match[1].matched || !match[2].matched || !match[3].matched) return;
  const std::string unit = match[1].str;  // copies: the groups point into the literal
  const std::string value = match[2].str;
  const std::string last = match[3].str;
  const int32_t limit = make_first_part(token, unit);
  token->readings.clear();
  token->add("Nn-Sym", unit, 1.0);
  token->properties.erase("nf");
  token->properties.erase("alphanum");
  token->token_flags.set(token_flag::readings_final);
  token->properties.insert("currency");
  Token* number = add_part(sentence, token, value, limit, false);
  number->add("Num", value, 1.0);
  number->token_flags.set(token_flag::readings_final);
  Token* trailing = add_part(sentence, number, last, limit, true);
  trailing->properties.insert("measure");
  trailing->token_flags.set(token_flag::ambiguous_measurement);
  trailing->token_flags.set(token_flag::last_of_three_parts);
  sentence->tokenizer_flags.set(sentence_flag::measurement_repair);
}

void apply_measurement_unit_value(Sentence* sentence, Token* token, const jov::SubMatch& unit,
                                  const jov::SubMatch& value) {
  const std::string unit_text = unit.str;
  const std::string value_text = value.str;
  const int32_t limit = make_first_part(token, unit_text);
  token->add("Nn-Sym", unit_text, 1.0);
  token->properties.clear();
  token->token_flags.set(token_flag::readings_final);
  Token* number = add_part(sentence, token, value_text, limit, true);
  number->add("Num", value_text, 1.0);
  number->token_flags.set(token_flag::readings_final);
}

void apply_measurement_value_unit(Sentence* sentence, Token* token, const jov::SubMatch& value,
                                  const jov::SubMatch& unit) {
  const std::string value_text = value.str;
  const std::string unit_text = unit.str;
  const int32_t limit = make_first_part(token, value_text);
  token->add("Num", value_text, 1.0);
  token->properties.clear();
  Token* part = add_part(sentence, token, unit_text, limit, true);
  if (unit_text == "m") {
    // "m" may be metres or millions: the measurement repair settles it.
    part->token_flags.set(token_flag::ambiguous_measurement);
    part->properties.insert("_mc_");
    sentence->tokenizer_flags.set(sentence_flag::measurement_repair);
    return;
  }
  token->token_flags.set(token_flag::readings_final);
  if (unit_text == "k" || unit_text == "bn" || unit_text == "tn") {
    part->add("Num", unit_text, 1.0);
    part->properties.insert("measure");
    part->properties.insert("_mc_");
  } else {
    part->add("Nn-Sym", unit_text, 1.0);
    part->properties.insert("unit");
    part->token_flags.set(token_flag::readings_final);
  }
}

}  // namespace norvik
}  // namespace jov
