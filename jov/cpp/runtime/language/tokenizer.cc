// The sentence tokenizer over the blackboard's break iterator and the language's token map.
#include "runtime/language/tokenizer.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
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
#include "runtime/document/shared_readings.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/tokenizer_facade.h"
#include "util/bytes.h"
#include "util/case_mapping.h"
#include "util/exception.h"
#include "util/regex.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {

// The rows of a token map read once, so that a token takes its status's actions without
// walking the rows or reading their texts: the readings to add or remove in row order, the
// properties to add, the lookup flags the status sets.
struct CompiledTokenMap {
  struct Reading {
    InternedText pos;     // X of "+X" or "-X"
    uint32_t pos_id = 0;  // its part-of-speech table id, as MorphData::set_pos finds it
    bool remove = false;  // "-X": the first reading of tag X goes (and "nf" is added)
  };
  struct Status {
    bool rows = false;                    // the map has rows of the status
    bool measurement = false;             // values with units are split off
    bool url = false;                     // a joined URL's: the rows are not read
    std::vector<Reading> readings;
    size_t adds = 0;                      // readings without `remove`
    TokenProperties properties;           // "nf" for a removal
    unsigned long long token_flags = 0;   // set_property_lookup_flag's, as bits of token_flag
    std::bitset<64> sentence_flags;       // its bits of sentence_flag
    bool punctuation = false;             // some row begins with "+Punct"
  };

  // What `status` does; null when nothing but the "prop_" property of a status past 999.
  const Status* find(int status) const {
    if (status >= 0 && static_cast<size_t>(status) < dense.size()) {
      const uint32_t at = dense[static_cast<size_t>(status)];
      return at != 0 ? &statuses[at - 1] : nullptr;
    }
    const auto found = std::lower_bound(
        sparse.begin(), sparse.end(), status,
        [](const std::pair<int, uint32_t>& entry, int wanted) { return entry.first < wanted; });
    return found != sparse.end() && found->first == status ? &statuses[found->second] : nullptr;
  }

  std::vector<Status> statuses;
  std::vector<uint32_t> dense;                   // status -> 1 + index in statuses; 0: no rows
  std::vector<std::pair<int, uint32_t>> sparse;  // statuses past `dense`, in order: index
};

namespace {

constexpr int kUrlStatus = 621;
// Statuses below this are found by index; rule statuses are small numbers.
constexpr int kDenseStatuses = 1 << 12;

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


std::shared_ptr<const CompiledTokenMap> compile_token_map(const TokenMap& map) {
  std::map<int, CompiledTokenMap::Status> statuses;
  for (int status : {100, 200, 511, 514, 700}) statuses[status].measurement = true;
  statuses[kUrlStatus].url = true;
  for (auto row = map.begin(); row != map.end();) {
    const int status = row->first;
    CompiledTokenMap::Status& rows = statuses[status];
    rows.rows = true;
    Sentence sentence(0, 0);
    Token token(0, 0, std::string());
    set_property_lookup_flag(&sentence, &token, static_cast<unsigned long>(status));
    rows.token_flags = token.token_flags.to_ullong();
    rows.sentence_flags = sentence.tokenizer_flags;
    for (; row != map.end() && row->first == status; ++row) {
      const std::string& action = row->second;
      if (action.compare(0, 6, "+Punct") == 0) rows.punctuation = true;
      if (action.empty() || (action[0] != '+' && action[0] != '-')) {
        rows.properties.insert(action);
        continue;
      }
      const std::string pos = action.substr(1);
      const bool remove = action[0] == '-';
      const MorphData reading(pos, "", 1.0);  // the tag as a reading made of it reads it
      rows.readings.push_back({reading.pos, reading.pos_id, remove});
      if (remove) {
        rows.properties.insert("nf");
      } else {
        ++rows.adds;
      }
    }
  }
  auto compiled = std::make_shared<CompiledTokenMap>();
  for (auto& [status, actions] : statuses) {
    const auto index = static_cast<uint32_t>(compiled->statuses.size());
    compiled->statuses.push_back(std::move(actions));
    if (status >= 0 && status < kDenseStatuses) {
      if (compiled->dense.size() <= static_cast<size_t>(status)) {
        compiled->dense.resize(static_cast<size_t>(status) + 1, 0);
      }
      compiled->dense[static_cast<size_t>(status)] = index + 1;
    } else {
      compiled->sparse.emplace_back(status, index);  // in order of status, as the map is
    }
  }
  return compiled;
}

// The module's token map, compiled on the module's first sentence; the built-in one without a
// module.
const CompiledTokenMap& token_map_of(const Blackboard& blackboard) {
  const std::shared_ptr<LanguageModule>& module = blackboard.language_module;
  if (module && module->data) return module->data->compiled_token_map(&compile_token_map);
  static const std::shared_ptr<const CompiledTokenMap> built_in =
      compile_token_map(init_token_map());
  return *built_in;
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
  // In ASCII the white space is \t to \r, \x1C to \x1F and the space.
  constexpr uint64_t kAsciiSpace = 0x1F0003E00ull;
  for (const char16_t *unit = units + first, *const last = units + end; unit < last; ++unit) {
    if (*unit <= 0x20 ? ((kAsciiSpace >> *unit) & 1) == 0 : *unit < 0x80 || !u_isspace(*unit)) {
      return false;
    }
  }
  return true;
}

// space_only for a piece the break iterator gave (start < end): most pieces are a word, which
// its first unit tells, or a single space.
bool space_piece(const char16_t* units, int32_t start, int32_t end) {
  const char16_t first = units[start];
  if (first > 0x20 && first < 0x80) return false;
  if (first == ' ' && end - start == 1) return true;
  return space_only(units, start, end);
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

// Adds the properties and lookup flags of a status's rows.
void apply_row_flags(const CompiledTokenMap::Status& rows, Sentence* sentence, Token* token) {
  for (unsigned long long bits = rows.token_flags; bits != 0; bits &= bits - 1) {
    token->token_flags.set(static_cast<size_t>(__builtin_ctzll(bits)));
  }
  sentence->tokenizer_flags |= rows.sentence_flags;
  for (const InternedText& property : rows.properties) token->properties.insert_interned(property);
}

// Adds the readings, properties and lookup flags of a status's rows.
void apply_rows(const CompiledTokenMap::Status& rows, Sentence* sentence, Token* token) {
  // Room for the readings added at once: emplace_back then makes each in place.
  if (rows.adds != 0) token->readings.reserve(token->readings.size() + rows.adds);
  for (const CompiledTokenMap::Reading& step : rows.readings) {
    if (step.remove) {
      auto found = std::find_if(token->readings.begin(), token->readings.end(),
                                [&](const MorphData& m) { return m.pos == step.pos; });
      if (found != token->readings.end()) token->readings.erase(found);
      continue;
    }
    MorphData& reading = token->readings.emplace_back();
    reading.pos = step.pos;
    reading.pos_id = step.pos_id;
    reading.stem = CompactString(token->literal);
    reading.weight = 1.0;
  }
  apply_row_flags(rows, sentence, token);
}

// The readings a status's rows give a token that had none, as the document's store keeps
// them: they depend on the status and the literal alone, and the marks of a text repeat, so a
// thread keeps the store's copies of recent ones instead of making and hashing them again.
// Valid for one store and one token map; not shared between threads.
class RowReadings {
 public:
  static constexpr size_t kLongest = 15;  // bytes of a kept literal

  // This thread's copies for the blackboard's store and token map; null without a store.
  static RowReadings* of(const Blackboard& blackboard, const CompiledTokenMap& map) {
    thread_local RowReadings kept;
    const std::shared_ptr<SharedReadings>& store = blackboard.shared_readings;
    if (!store) return nullptr;
    // The same store, module and map.
    const std::shared_ptr<LanguageModule>& module = blackboard.language_module;
    if (kept.map_ != &map || !same(kept.store_, store) || !same(kept.module_, module)) {
      kept.store_ = store;
      kept.module_ = module;
      kept.map_ = &map;
      if (++kept.generation_ == 0) ++kept.generation_;
    }
    return &kept;
  }

  // The kept readings of the status and literal, or null.
  const Readings* find(int status, std::string_view literal) const {
    const Entry& entry = entries_[slot(status, literal)];
    if (entry.generation != generation_ || entry.status != status ||
        entry.length != literal.size() ||
        std::memcmp(entry.literal, literal.data(), literal.size()) != 0) {
      return nullptr;
    }
    return &entry.readings;
  }

  // Keeps readings that borrow the store's copy.
  void keep(int status, std::string_view literal, const Readings& shared) {
    Entry& entry = entries_[slot(status, literal)];
    entry.generation = generation_;
    entry.status = status;
    entry.length = static_cast<uint8_t>(literal.size());
    std::memcpy(entry.literal, literal.data(), literal.size());
    entry.readings.borrow(shared);
  }

 private:
  static constexpr size_t kEntries = 512;

  struct Entry {
    uint32_t generation = 0;  // 0: unused
    int status = 0;
    uint8_t length = 0;
    char literal[kLongest];
    Readings readings;  // borrows the store's copy
  };

  // Whether `kept` was taken from `now` (both empty included): the weak pointer keeps the
  // control block, which no later object can share.
  template <class T>
  static bool same(const std::weak_ptr<T>& kept, const std::shared_ptr<T>& now) {
    return !kept.owner_before(now) && !now.owner_before(kept);
  }

  static size_t slot(int status, std::string_view literal) {
    return (jov::bytes::hash(literal.data(), literal.size()) ^
            static_cast<uint32_t>(status) * 0x9E3779B9u) &
           (kEntries - 1);
  }

  // Which store, module and map the entries of this generation belong to.
  std::weak_ptr<SharedReadings> store_;
  std::weak_ptr<LanguageModule> module_;
  const CompiledTokenMap* map_ = nullptr;
  uint32_t generation_ = 0;
  std::array<Entry, kEntries> entries_;
};

// The measurement regex's match of the whole literal: the same numbers come back over and
// over, and a match costs thousands of instructions, so a thread keeps those of recent short
// literals. Valid until the next call on the thread.
struct MeasureMatch {
  jov::Regex regex;     // default-made while the slot is unused
  std::string literal;  // the subject, which the groups point into
  jov::SMatch match;
  bool matched = false;
};

const MeasureMatch& match_measure(const jov::Regex& regex, std::string_view literal) {
  constexpr size_t kSlots = 256;
  constexpr size_t kLongest = 32;
  thread_local std::array<MeasureMatch, kSlots + 1> kept;  // the last one for longer literals
  const bool keep = literal.size() <= kLongest;
  MeasureMatch& slot =
      keep ? kept[jov::bytes::hash(literal.data(), literal.size()) & (kSlots - 1)] : kept[kSlots];
  if (keep && slot.regex == regex && slot.literal == literal) return slot;
  slot.regex = jov::Regex();  // unused until the match is made
  slot.literal.assign(literal);
  slot.match.clear();
  slot.matched = regex.regex_match(slot.literal, slot.match);
  slot.regex = regex;
  return slot;
}

// Splits a value with a unit off a token of a measurement status.
void apply_measure(const jov::Regex& measures, Sentence* sentence, Token* token, int status) {
  // Letters report a measurement status too: they are told apart before the literal is matched.
  bool measured = false;
  if (!starts_alphabetic(token->literal.view())) {
    const MeasureMatch& found = match_measure(measures, token->literal.view());
    measured = found.matched;
    if (measured) apply_measurement(sentence, token, found.match);
  }
  if (!measured && status == 511) token->token_flags.set(token_flag::readings_final);
}

void apply_url(Token* token) {
  token->add("Url", url_stem(token->literal), 100.0);
  token->token_flags.set(token_flag::readings_final);
  token->properties.insert("internet");
  token->properties.erase("nf");
}

void add_status_property(Token* token, int status) {
  token->properties.insert("prop_" + std::to_string(status));
}

void apply_status(const Blackboard& blackboard, const CompiledTokenMap& map, RowReadings* kept,
                  Sentence* sentence, Token* token, int status) {
  const CompiledTokenMap::Status* actions = map.find(status);
  if (actions == nullptr) {
    if (status > 999) add_status_property(token, status);
    return;
  }
  if (actions->measurement && blackboard.measures) {
    apply_measure(*blackboard.measures, sentence, token, status);
  }
  if (actions->url) {
    apply_url(token);
  } else if (actions->rows) {
    const std::string_view literal = token->literal.view();
    const bool keeps = kept != nullptr && token->readings.empty() &&
                       literal.size() <= RowReadings::kLongest;
    if (keeps) {
      if (const Readings* readings = kept->find(status, literal)) {
        token->readings.borrow(*readings);
        apply_row_flags(*actions, sentence, token);
        return;
      }
    }
    apply_rows(*actions, sentence, token);
    // Marks get their readings here, and a text of marks would hold them all at once until
    // the lookups reach them: the token borrows the document's copy at once.
    if (blackboard.shared_readings) {
      blackboard.shared_readings->share(*token);
      if (keeps && token->readings.borrowed()) kept->keep(status, literal, token->readings);
    }
  } else if (status > 999) {
    add_status_property(token, status);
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
  static const std::string kName = "Sentence";
  static const Attributes kNone;
  auto* own = new Concept(sentence->begin, sentence->end, kName, kNone);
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
    const auto bytes = static_cast<size_t>(end - begin);
    text.truncate(0);
    // Copied unit for byte as if ASCII, which most text is, and seen whether it was.
    const auto length = static_cast<int32_t>(bytes);
    char16_t* out = text.getBuffer(length);
    if (out == nullptr) throw std::bad_alloc();
    unsigned char seen = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const auto byte = static_cast<unsigned char>(begin[i]);
      seen |= byte;
      out[i] = byte;
    }
    if (seen < 0x80) {
      // Unit i is byte i: the offsets need no table (past the table, a unit is its byte).
      utf16_to_byte.clear();
      text.releaseBuffer(length);
      return;
    }
    text.releaseBuffer(0);
    utf16_to_byte.assign(bytes + 1, 0);
    append_utf16_offsets(begin, end, text, utf16_to_byte);
  }
};

// Writes units [0, length) in UTF-8 to `out`, which has room for two bytes a unit, and reads
// their shape into `shape`; null at a unit from U+0300 on, which may be a combining mark or a
// charmap key.
char* encode_units(const char16_t* units, int32_t length, char* out, LiteralShape& shape) {
  // The classes some unit has and every unit has, in locals: stores through `out` could alias
  // the caller's shape.
  unsigned any = 0;
  unsigned every = ~0u;
  for (int32_t i = 0; i < length; ++i) {
    const char16_t unit = units[i];
    unsigned classes;
    if (unit < 0x80) {
      *out++ = static_cast<char>(unit);
      classes = LiteralShape::of_ascii(static_cast<unsigned char>(unit));
    } else if (unit < 0x300) {
      *out++ = static_cast<char>(0xC0 | (unit >> 6));
      *out++ = static_cast<char>(0x80 | (unit & 0x3F));
      classes = LiteralShape::of_other(u_isupper(unit));
    } else {
      return nullptr;
    }
    any |= classes;
    every &= classes;
  }
  LiteralShape read;
  if (length > 0) {
    // The first unit's classes are read again rather than told apart in the loop. After them,
    // `any` adds what the others have and `every` (within `any`) takes away what one lacks.
    const char16_t first = units[0];
    read.first(first < 0x80 ? LiteralShape::of_ascii(static_cast<unsigned char>(first))
                            : LiteralShape::of_other(u_isupper(first)));
    read.next(any);
    read.next(every);
  }
  shape = read;
  return out;
}

// Room for the literal of a token: most are short and written on the stack.
struct LiteralRoom {
  static constexpr int32_t kShort = 32;  // units
  char bytes[2 * kShort];                // two bytes a unit at most
  std::string spill;                     // a longer literal, or one composed
};

// The token literal of units [start, stop) of `text` (whose units are at `units`):
// get_substring_data's text in UTF-8, written into `room`, valid while it is. A literal
// without units from U+0300 on is encoded directly and `shape` then holds its shape (`shaped`).
std::string_view literal_of(const icu::UnicodeString& text, const char16_t* units,
                            int32_t start, int32_t stop, LiteralRoom& room, LiteralShape& shape,
                            bool& shaped) {
  const int32_t length = stop - start;
  shaped = true;
  char* out = room.bytes;
  if (length > LiteralRoom::kShort) {
    room.spill.assign(2 * static_cast<size_t>(length), '\0');
    out = room.spill.data();
  }
  // One call, so that the encoder is inlined here.
  if (const char* done = encode_units(units + start, length, out, shape)) {
    return std::string_view(out, static_cast<size_t>(done - out));
  }
  shaped = false;
  room.spill.clear();
  get_substring_data(text, static_cast<unsigned>(start), static_cast<unsigned>(length))
      .toUTF8String(room.spill);
  return room.spill;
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
  // Two, taken in turn: the break iterator keeps a share of the last text's buffer, which
  // writing the next text into it would copy first.
  thread_local SentenceUnits kept[2];
  thread_local bool second = false;
  if (end - begin > kKeptBytes) {
    SentenceUnits own;
    own.assign(begin, end);
    return tokenize_units(blackboard, own.text, own.utf16_to_byte);
  }
  second = !second;
  SentenceUnits& units = kept[second];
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
  shared_readings_of(blackboard);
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
  const CompiledTokenMap& map = token_map_of(blackboard);
  RowReadings* const kept_readings = RowReadings::of(blackboard, map);
  std::deque<OnDotEndingCandidate>& queue = blackboard.dot_candidates;
  const int32_t base = sentence->begin;
  // By value: the stores of the loop could otherwise change them, for all the compiler knows.
  const unsigned* const table = utf16_to_byte.data();
  const size_t table_size = utf16_to_byte.size();
  auto byte_at = [base, table, table_size](int32_t x) -> int64_t {
    // One comparison: a negative x converts to a size past any table.
    if (static_cast<size_t>(x) < table_size) return base + static_cast<int64_t>(table[x]);
    return static_cast<int64_t>(base) + x;
  };
  auto rule_status = [&]() { return iterator.status(); };
  constexpr int32_t kDone = icu::BreakIterator::DONE;
  LiteralRoom room;

  int32_t start = iterator.first();
  int32_t end = iterator.next();
  while (end != kDone) {
    if (space_piece(units, start, end)) {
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
        if (space_piece(units, token_end, next)) {
          resume = next;
          break;
        }
        token_end = next;
        status = rule_status();
      }
    }

    LiteralShape shape;
    bool shaped = false;
    const std::string_view literal =
        literal_of(text, units, start, token_end, room, shape, shaped);
    auto* token = new Token(static_cast<int32_t>(token_begin),
                            static_cast<int32_t>(byte_at(token_end)), literal.data(),
                            literal.size());
    sentence->collection.push_back(token);
    if (shaped) {
      shape.add_properties(token, token->literal.size());
    } else {
      add_properties(token);
    }
    if (candidate_flags[0]) token->token_flags.set(token_flag::abbreviation);
    if (candidate_flags[1]) token->token_flags.set(token_flag::header_prefix);

    if (!facade.rule_iterator) status = joined_url ? kUrlStatus : 0;
    if (status != 0) apply_status(blackboard, map, kept_readings, sentence, token, status);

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
  const CompiledTokenMap::Status* rows = token_map_of(blackboard).find(iterator->getRuleStatus());
  return rows != nullptr && rows->punctuation;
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
