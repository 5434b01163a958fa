// Reading ".hmm" containers.
#include "runtime/language/core/hmm_resource.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core-tlex/tlex_exception.h"
#include "core-tlex/transducer_store.h"
#include "format/pos_table.h"
#include "util/bytes.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace core {
namespace hmm {
namespace detail {
namespace {

[[noreturn]] void fail(const std::string& what, std::size_t number, const std::string& where) {
  std::ostringstream message;
  message << "Invalid hmm line " << number << " (" << what << ")";
  if (!where.empty()) message << " in " << where;
  throw Exception(message);
}

// Calls f(key, value text, line number) for every line of data; the last line may lack its
// line feed, and an empty text after the final line feed is no line. The views point into data.
template <typename F>
void for_each_line(std::string_view data, const std::string& where, F&& f) {
  const char* const first = data.data();
  const char* const last = first + data.size();
  const char* begin = first;
  std::size_t number = 0;
  while (begin < last) {
    const char* end = static_cast<const char*>(std::memchr(begin, '\n', last - begin));
    if (end == nullptr) end = last;
    ++number;
    const char* tab = static_cast<const char*>(std::memchr(begin, '\t', end - begin));
    if (tab == nullptr) fail("no tab", number, where);
    f(std::string_view(begin, tab - begin), std::string_view(tab + 1, end - tab - 1), number);
    begin = end + 1;
  }
}

// The lines of data, for reserving a table before it is filled.
std::size_t line_count(std::string_view data) {
  std::size_t count = 0;
  const char* at = data.data();
  const char* const last = at + data.size();
  // An empty vector may hold no buffer at all, which memchr must not see.
  while (at != last &&
         (at = static_cast<const char*>(std::memchr(at, '\n', last - at))) != nullptr) {
    ++count;
    ++at;
  }
  if (!data.empty() && data.back() != '\n') ++count;
  return count;
}

// The probability the value text holds: a finite number, not negative, that fills the text but
// for trailing blanks (a carriage return of a Windows line end among them).
// The value of a plain decimal ("0.000159509", "1.20805e-05") followed by nothing but trailing
// blanks, when it is exactly m * 10^e with m below 2^53 and |e| at most 22: a single correctly
// rounded operation then gives what from_chars would. False for anything else.
bool plain_decimal(std::string_view text, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* at = text.data();
  const char* const last = at + text.size();
  uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  for (; at != last && *at >= '0' && *at <= '9'; ++at, ++digits) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
  }
  if (at != last && *at == '.') {
    for (++at; at != last && *at >= '0' && *at <= '9'; ++at, ++digits, --exponent) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
    }
  }
  if (digits == 0 || digits > 19 || mantissa > (uint64_t{1} << 53)) return false;
  if (at != last && (*at == 'e' || *at == 'E')) {
    ++at;
    const bool negative = at != last && *at == '-';
    if (at != last && (*at == '-' || *at == '+')) ++at;
    int power = 0;
    int power_digits = 0;
    for (; at != last && *at >= '0' && *at <= '9' && power_digits < 4; ++at, ++power_digits) {
      power = power * 10 + (*at - '0');
    }
    if (power_digits == 0 || (at != last && *at >= '0' && *at <= '9')) return false;
    exponent += negative ? -power : power;
  }
  while (at != last && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  if (at != last || exponent < -22 || exponent > 22) return false;
  const auto m = static_cast<double>(mantissa);
  value = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
  return true;
}

float to_float(std::string_view text, std::size_t number, const std::string& where) {
  double plain = 0;
  if (plain_decimal(text, plain)) {
    const float single = static_cast<float>(plain);
    if (std::isfinite(single)) return single;
  }
  // Most values are plain decimals: read in place. Anything else (a sign, leading blanks, hex,
  // out of range) goes the strtod way below, as it always did.
  double fast = 0;
  const char* const last = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), last, fast);
  if (error == std::errc() && stop != text.data()) {
    const char* rest = stop;
    while (rest != last && (*rest == ' ' || *rest == '\t' || *rest == '\r')) ++rest;
    const float single = static_cast<float>(fast);
    if (rest == last && std::isfinite(single) && single >= 0) return single;
  }
  // strtod needs a terminated text; values are short, so most fit the buffer on the stack.
  char buffer[64];
  std::string long_text;
  const char* begin = buffer;
  if (text.size() < sizeof buffer) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  } else {
    long_text.assign(text);
    begin = long_text.c_str();
  }
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  while (end != begin && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
  const float single = static_cast<float>(value);
  // A NUL inside the text ends strtod's view of it but not the line.
  if (end == begin || end != begin + text.size() || !std::isfinite(single) || !(single >= 0)) {
    // Control bytes would cut the message short where it is read as C text.
    std::string excerpt(text.substr(0, 40));
    for (char& c : excerpt) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    fail("not a probability: " + excerpt, number, where);
  }
  return single;
}

}  // namespace

void load_emission_table(std::unordered_map<std::string, float>& table,
                         const std::vector<char>& data, const std::string& where) {
  const std::string_view text(data.data(), data.size());
  table.reserve(table.size() + line_count(text));
  for_each_line(text, where, [&](std::string_view key, std::string_view value, std::size_t number) {
    table.emplace(key, to_float(value, number, where));
  });
}

void load_probalitity_table(std::unordered_map<uint32_t, float>& table,
                            const std::vector<char>& data, const std::string& where) {
  const std::string_view text(data.data(), data.size());
  for_each_line(text, where, [&](std::string_view key, std::string_view value, std::size_t number) {
    table.emplace(jov::language::pos_table::id(std::string(key)), to_float(value, number, where));
  });
}

void load_transition_table(TransitionTableResource& table, const std::vector<char>& data,
                           const std::string& where) {
  const std::string_view text(data.data(), data.size());
  table.reserve(table.size() + line_count(text));
  for_each_line(text, where, [&](std::string_view key, std::string_view value, std::size_t number) {
    const std::size_t blank = key.find(' ');
    if (blank == std::string_view::npos) fail("no blank before the tab", number, where);
    const uint32_t from = jov::language::pos_table::id(std::string(key.substr(0, blank)));
    const uint32_t to = jov::language::pos_table::id(std::string(key.substr(blank + 1)));
    table.emplace(make_transition_id(from, to), to_float(value, number, where));
  });
}

}  // namespace detail

namespace {

[[noreturn]] void no_entry(const char* missing, const std::string& path) {
  std::ostringstream message;
  message << missing << " " << path;
  throw Exception(message);
}

std::vector<char> entry(sqlite3* db, const char* uri, const char* missing,
                        const std::string& path) {
  std::vector<char> data = tlex::serialization::get_binary_data(db, uri).second;
  if (data.empty()) no_entry(missing, path);
  return data;
}

void warn_unreadable(const std::string& path, const std::string& reason) {
  wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& os) {
    os << "Cannot read hmm file " << path << ": " << reason << " (no hmm tagging)";
  });
}

}  // namespace

namespace {

// The arrays of LogTables::dense, when every id fits (else `dense` stays false).
void make_dense(LogTables& logs) {
  std::vector<uint32_t> ids;
  for (const auto& [pos, log] : logs.start) ids.push_back(pos);
  for (const auto& [id, log] : logs.transition) {
    ids.push_back(static_cast<uint32_t>(id >> 32));
    ids.push_back(static_cast<uint32_t>(id));
  }
  logs.dense_of.assign(kCompactPosKeys, 0);
  std::size_t states = 1;
  for (uint32_t id : ids) {
    const int key = compact_pos_key(id);
    if (key < 0 || states > 0xFFFF) {
      logs.dense_of.clear();
      return;
    }
    uint16_t& index = logs.dense_of[static_cast<std::size_t>(key)];
    if (index == 0) index = static_cast<uint16_t>(states++);
  }
  logs.states = states;
  logs.dense_start.assign(states, logs.floor);
  for (const auto& [pos, log] : logs.start) logs.dense_start[logs.dense_index(pos)] = log;
  logs.dense_transition.assign(states * states, logs.floor);
  for (const auto& [id, log] : logs.transition) {
    const std::size_t from = logs.dense_index(static_cast<uint32_t>(id >> 32));
    const std::size_t to = logs.dense_index(static_cast<uint32_t>(id));
    logs.dense_transition[from * states + to] = log;
  }
  logs.dense = true;
}

}  // namespace

namespace {

// Where a regular key "word^^POS" (one "^^", no other caret) splits; npos for other keys.
std::size_t regular_split(std::string_view key) {
  const char* const first = key.data();
  const char* const last = first + key.size();
  const auto* caret = static_cast<const char*>(std::memchr(first, '^', key.size()));
  if (caret == nullptr || last - caret < 2 || caret[1] != '^' ||
      std::memchr(caret + 2, '^', last - caret - 2) != nullptr) {
    return std::string_view::npos;
  }
  return static_cast<std::size_t>(caret - first);
}

uint32_t word_hash(std::string_view word) { return bytes::hash(word.data(), word.size()); }

std::string_view word_of(const LogTables& logs, const LogTables::WordSlot& slot) {
  if (slot.length <= LogTables::kInlineWord) return std::string_view(slot.text, slot.length);
  uint32_t offset = 0;
  std::memcpy(&offset, slot.text, sizeof offset);
  return std::string_view(logs.long_words).substr(offset, slot.length);
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && bytes::same(a.data(), b.data(), a.size());
}

// A line of the emission table: where it begins and ends (its line feed, or the data's end),
// its first tab (null when it has none) and its first caret before the tab; `regular` when
// the carets before the tab are exactly two adjacent ones (regular_split's keys).
struct LineScan {
  const char* begin = nullptr;
  const char* end = nullptr;
  const char* tab = nullptr;
  const char* caret = nullptr;
  bool regular = false;
};

// The lines of a text one after the other, as for_each_line splits them. The line feeds, tabs
// and carets of each 64 bytes are found at once, as bit masks, so that a line costs a few bit
// operations whatever its length.
class LineScanner {
 public:
  explicit LineScanner(std::string_view data) : data_(data.data()), size_(data.size()) {}

  // The next line; false after the last. Without kTabs only the line's end and its first
  // caret are found (the caret then counts anywhere in the line).
  template <bool kTabs = true>
  bool next(LineScan& line) {
    if (at_ >= size_) return false;
    std::size_t at = at_;
    std::size_t end = size_;
    std::size_t tab = kNone;
    std::size_t caret = kNone;
    int carets = 0;  // before the tab, counted up to three a block
    for (;;) {
      const std::size_t block = at >> 6;
      if (block != block_) load(block);
      const uint64_t from = ~uint64_t{0} << (at & 63);
      const uint64_t feeds = feeds_ & from;
      if constexpr (!kTabs) {
        if (caret == kNone) {
          uint64_t carets_here = carets_ & from;
          if (feeds != 0) carets_here &= (feeds & (0 - feeds)) - 1;
          if (carets_here != 0) {
            caret = (block << 6) + static_cast<std::size_t>(__builtin_ctzll(carets_here));
          }
        }
      } else if (tab == kNone) {
        uint64_t tabs = tabs_ & from;
        uint64_t carets_here = carets_ & from;
        if (feeds != 0) {
          const uint64_t before = (feeds & (0 - feeds)) - 1;
          tabs &= before;
          carets_here &= before;
        }
        if (tabs != 0) {
          carets_here &= (tabs & (0 - tabs)) - 1;
          tab = (block << 6) + static_cast<std::size_t>(__builtin_ctzll(tabs));
        }
        if (carets_here != 0) {
          if (caret == kNone) {
            caret = (block << 6) + static_cast<std::size_t>(__builtin_ctzll(carets_here));
          }
          const uint64_t rest = carets_here & (carets_here - 1);
          carets += 1 + (rest != 0) + ((rest & (rest - 1)) != 0);
        }
      }
      if (feeds != 0) {
        end = (block << 6) + static_cast<std::size_t>(__builtin_ctzll(feeds));
        break;
      }
      at = (block + 1) << 6;
      if (at >= size_) break;
    }
    line.begin = data_ + at_;
    line.end = data_ + end;
    line.tab = tab == kNone ? nullptr : data_ + tab;
    line.caret = caret == kNone ? nullptr : data_ + caret;
    // Two carets before the tab, the first followed by one: the second.
    line.regular = carets == 2 && data_[caret + 1] == '^';
    at_ = end + 1;
    return true;
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};

  // The masks of the 64 bytes from block * 64 on (zero bytes past the data's end).
  void load(std::size_t block) {
    block_ = block;
    const std::size_t first = block << 6;
    const char* bytes = data_ + first;
    char padded[64];
    if (size_ - first < 64) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, bytes, size_ - first);
      bytes = padded;
    }
#if defined(__SSE2__)
    uint64_t feeds = 0;
    uint64_t tabs = 0;
    uint64_t carets = 0;
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i caret = _mm_set1_epi8('^');
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
      const int shift = 16 * i;
      feeds |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)))} << shift;
      tabs |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)))} << shift;
      carets |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, caret)))}
                << shift;
    }
    feeds_ = feeds;
    tabs_ = tabs;
    carets_ = carets;
#else
    feeds_ = tabs_ = carets_ = 0;
    for (int i = 0; i < 64; ++i) {
      const uint64_t bit = uint64_t{1} << i;
      if (bytes[i] == '\n') feeds_ |= bit;
      if (bytes[i] == '\t') tabs_ |= bit;
      if (bytes[i] == '^') carets_ |= bit;
    }
#endif
  }

  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;  // where the next line begins
  std::size_t block_ = kNone;
  uint64_t feeds_ = 0;
  uint64_t tabs_ = 0;
  uint64_t carets_ = 0;
};

// A hash of a short text (a value, a tag) for a small table: cheaper than bytes::hash for
// texts of up to 16 bytes, which it reads eight bytes at a time.
uint32_t short_hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  uint64_t a = 0;
  uint64_t b = 0;
  if (n >= 8) {
    a = bytes::load8(p);
    b = bytes::load8(p + n - 8);
  } else if (n >= 4) {
    a = bytes::load4(p);
    b = bytes::load4(p + n - 4);
  } else if (n > 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    a = u[0] | uint64_t{u[n / 2]} << 8 | uint64_t{u[n - 1]} << 16;
  }
  const uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
  return static_cast<uint32_t>((h ^ (h >> 29)) >> 16);
}

// The probabilities of value texts read before, and their logarithms: a model has far fewer
// distinct values than lines. A text of at most kText bytes is kept in the slot its hash
// names, replacing what was there.
class ValueCache {
 public:
  ValueCache() : slots_(kSlots) {}

  bool find(std::string_view text, float& value, double& log) const {
    if (text.size() > kText) return false;
    const Slot& slot = slots_[short_hash(text) & (kSlots - 1)];
    if (slot.length != text.size() || !bytes::same(slot.text, text.data(), text.size())) {
      return false;
    }
    value = slot.value;
    log = slot.log;
    return true;
  }

  void put(std::string_view text, float value, double log) {
    if (text.size() > kText) return;
    Slot& slot = slots_[short_hash(text) & (kSlots - 1)];
    std::memcpy(slot.text, text.data(), text.size());
    slot.length = static_cast<uint32_t>(text.size());
    slot.value = value;
    slot.log = log;
  }

 private:
  static constexpr std::size_t kText = 16;
  static constexpr std::size_t kSlots = 4096;
  struct Slot {
    char text[kText] = {};
    uint32_t length = kText + 1;  // no text
    float value = 0;
    double log = 0;
  };
  std::vector<Slot> slots_;
};

// The lines of data, and the runs of lines that start with the same text before their first
// caret: the words of a file that groups each word's lines, more for one that does not.
struct Shape {
  std::size_t lines = 0;
  std::size_t groups = 0;
};
Shape shape_of(std::string_view data) {
  Shape shape;
  std::string_view last;
  LineScanner lines(data);
  for (LineScan line; lines.next<false>(line);) {
    const std::string_view word(line.begin,
                                (line.caret == nullptr ? line.end : line.caret) - line.begin);
    if (shape.lines++ == 0 || !same_text(word, last)) ++shape.groups;
    last = word;
  }
  return shape;
}

// The "dummy" word's emission, also by POS key.
void add_dummy(LogTables& logs, const LogTables::Emission& emission) {
  logs.dummy.emplace(emission.pos, emission.log);
  const int key = compact_pos_key(emission.pos_id);
  if (key > 0) {
    logs.dummy_by_key.resize(kCompactPosKeys, 0);
    logs.has_dummy.resize(kCompactPosKeys, 0);
    logs.dummy_by_key[static_cast<std::size_t>(key)] = emission.log;
    logs.has_dummy[static_cast<std::size_t>(key)] = 1;
  }
}

// Puts word (of at most kMaxWord bytes) with its hash in a free slot.
void fill_slot(LogTables& logs, LogTables::WordSlot& slot, uint32_t hash, std::string_view word) {
  slot.hash = hash;
  slot.length = static_cast<uint16_t>(word.size());
  if (word.size() <= LogTables::kInlineWord) {
    std::memcpy(slot.text, word.data(), word.size());
  } else {
    const auto offset = static_cast<uint32_t>(logs.long_words.size());
    std::memcpy(slot.text, &offset, sizeof offset);
    logs.long_words.append(word);
  }
}

// The size of a word table for `words` words: a power of two, at most half full.
std::size_t slots_for(std::size_t words) {
  std::size_t slots = 1024;
  while (slots < 2 * (words + 1)) slots *= 2;
  return slots;
}

// Adds a regular key to the word rows; false, and nothing added, for any other key. A key the
// rows hold already keeps its first value, as the plain table does. While rows are built a
// slot's `first` is its word's number; finish puts each word's lines together.
class RowBuilder {
 public:
  // Room for `lines` lines of about `words` words, so that the tables need not grow while
  // they are filled (what they grow through is fresh memory, each page of it a fault).
  RowBuilder(LogTables& logs, std::size_t lines, std::size_t words) : logs_(logs) {
    logs_.word_slots.resize(slots_for(words));
    logs_.emissions.reserve(lines);
    next_.reserve(lines);
    words_.reserve(words);
    heads_.reserve(words);
    tails_.reserve(words);
  }

  bool add(std::string_view key, float value) {
    return add(key, regular_split(key), value, std::log(double{value}));
  }

  // The same for a key split at `at` (regular_split's answer) whose value has logarithm `log`.
  [[gnu::always_inline]] bool add(std::string_view key, std::size_t at, float value, double log) {
    if (at == std::string_view::npos || at > LogTables::kMaxWord) return false;
    const std::string_view word = key.substr(0, at);
    const std::string_view pos = key.substr(at + 2);
    // The file groups a word's lines: most lines find their word without hashing.
    if (words_.empty() || !same_text(word_of(logs_, logs_.word_slots[words_[last_]]), word)) {
      const uint32_t found = find_or_add(word);
      if (found != words_.size() - 1 && found != last_) contiguous_ = false;
      last_ = found;
    }
    const auto [text, pos_id] = intern(pos);
    for (uint32_t e = heads_[last_]; e != kNone; e = next_[e]) {
      if (logs_.emissions[e].pos.data() == text.data()) return true;
    }
    LogTables::Emission emission;
    emission.pos = text;
    emission.pos_id = pos_id;
    emission.probability = value;
    emission.log = log;
    if (word == "dummy") add_dummy(logs_, emission);
    const auto index = static_cast<uint32_t>(logs_.emissions.size());
    logs_.emissions.push_back(emission);
    next_.push_back(kNone);
    if (heads_[last_] == kNone) {
      heads_[last_] = index;
    } else {
      if (tails_[last_] != index - 1) contiguous_ = false;
      next_[tails_[last_]] = index;
    }
    tails_[last_] = index;
    ++logs_.word_slots[words_[last_]].count;
    return true;
  }

  // Gives every slot its row.
  void finish() {
    if (!contiguous_) {
      LogTables::Table<LogTables::Emission> ordered;
      ordered.reserve(logs_.emissions.size());
      for (uint32_t w = 0; w < words_.size(); ++w) {
        const auto first = static_cast<uint32_t>(ordered.size());
        for (uint32_t e = heads_[w]; e != kNone; e = next_[e]) ordered.push_back(logs_.emissions[e]);
        heads_[w] = first;
      }
      logs_.emissions = std::move(ordered);
    }
    for (uint32_t w = 0; w < words_.size(); ++w) logs_.word_slots[words_[w]].first = heads_[w];
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The number of word, added when new.
  uint32_t find_or_add(std::string_view word) {
    const uint32_t hash = word_hash(word);
    if (2 * (words_.size() + 1) > logs_.word_slots.size()) grow();
    const std::size_t mask = logs_.word_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      LogTables::WordSlot& slot = logs_.word_slots[i];
      if (slot.count == 0) {  // a word is added with its first line
        fill_slot(logs_, slot, hash, word);
        slot.first = static_cast<uint32_t>(words_.size());
        words_.push_back(static_cast<uint32_t>(i));
        heads_.push_back(kNone);
        tails_.push_back(kNone);
        return slot.first;
      }
      if (slot.hash == hash && word_of(logs_, slot) == word) return slot.first;
    }
  }

  void grow() {
    LogTables::Table<LogTables::WordSlot> old(logs_.word_slots.size() * 2);
    old.swap(logs_.word_slots);
    const std::size_t mask = logs_.word_slots.size() - 1;
    for (uint32_t& at : words_) {
      std::size_t i = old[at].hash & mask;
      while (logs_.word_slots[i].count != 0) i = (i + 1) & mask;
      logs_.word_slots[i] = old[at];
      at = static_cast<uint32_t>(i);
    }
  }

  // The stored text of a POS and its id, each distinct text read once.
  std::pair<std::string_view, uint32_t> intern(std::string_view pos) {
    // A file has a few dozen tags: most lines find theirs in a slot of a small table, without
    // the map's hashing.
    std::pair<std::string_view, uint32_t>& recent = recent_[recent_slot(pos)];
    if (recent.first.data() != nullptr && same_text(recent.first, pos)) return recent;
    const auto found = pos_.find(pos);
    if (found != pos_.end()) return recent = found->second;
    const std::string& stored = logs_.pos_texts.emplace_back(pos);
    const std::pair<std::string_view, uint32_t> value(stored, jov::language::pos_table::id(stored));
    pos_.emplace(stored, value);
    return recent = value;
  }
  static std::size_t recent_slot(std::string_view pos) { return short_hash(pos) % kRecent; }
  static constexpr std::size_t kRecent = 128;
  std::pair<std::string_view, uint32_t> recent_[kRecent] = {};

  // Scratch tables of a few hundred KiB each, touched once: on huge pages too.
  using Scratch = std::vector<uint32_t, tlex::LargeTableAllocator<uint32_t, 256 * 1024>>;
  LogTables& logs_;
  Scratch words_;  // by word number, its slot
  Scratch heads_;  // by word number, its first and last line in emissions
  Scratch tails_;
  Scratch next_;   // by line, the word's next line
  std::unordered_map<std::string_view, std::pair<std::string_view, uint32_t>> pos_;
  uint32_t last_ = 0;
  bool contiguous_ = true;
};

// The start and transition logs of `resource`, and the dense arrays.
void add_start_and_transition(LogTables& logs, const Resource& resource) {
  for (const auto& [pos, value] : resource.start) logs.start.emplace(pos, std::log(double{value}));
  logs.transition.reserve(resource.transition.size());
  for (const auto& [id, value] : resource.transition) {
    logs.transition.emplace(id, std::log(double{value}));
  }
  make_dense(logs);
}

}  // namespace

std::shared_ptr<const LogTables> index_tables(const Resource& resource) {
  auto logs = std::make_shared<LogTables>();
  logs->floor = std::log(double{resource.floor});
  RowBuilder rows(*logs, resource.emission.size(), resource.emission.size());
  for (const auto& [key, value] : resource.emission) rows.add(key, value);
  rows.finish();
  add_start_and_transition(*logs, resource);
  return logs;
}

std::optional<float> find_emission(const Resource& resource, const std::string& key) {
  const auto found = resource.emission.find(key);
  if (found != resource.emission.end()) return found->second;
  const std::size_t at = regular_split(key);
  if (resource.logs == nullptr || at == std::string::npos) return std::nullopt;
  const std::string_view pos = std::string_view(key).substr(at + 2);
  for (const LogTables::Emission& e : resource.logs->row(std::string_view(key).substr(0, at))) {
    if (e.pos == pos) return e.probability;
  }
  return std::nullopt;
}

bool has_model(const Resource& resource) {
  return !resource.emission.empty() ||
         (resource.logs != nullptr && !resource.logs->emissions.empty());
}

namespace {

// The rows entry: a header ("nvk-hmm-rows", the layout's version, a byte-order mark, the
// emission text's size and digest, the digest of what follows the header), then the POS texts,
// the distinct values, the words with their row lengths, each row's emissions (POS and value
// numbers) and the plain emissions. Numbers are 32-bit, sizes of texts too, in the machine's
// byte order. A damaged entry is refused as a whole: its rows are read from the text instead.
constexpr char kRowsMagic[12] = {'n', 'v', 'k', '-', 'h', 'm', 'm', '-', 'r', 'o', 'w', 's'};
constexpr uint32_t kRowsVersion = 1;
constexpr uint32_t kByteOrder = 0x01020304u;

class RowsWriter {
 public:
  void u32(uint32_t value) { out_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void u64(uint64_t value) { out_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void text(std::string_view text) {
    u32(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }
  void bytes(const char* data, std::size_t size) { out_.append(data, size); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads what RowsWriter wrote; every read past the end fails, and so do all after it.
class RowsReader {
 public:
  explicit RowsReader(std::string_view bytes) : at_(bytes.data()), end_(at_ + bytes.size()) {}

  bool u32(uint32_t& value) { return copy(&value, sizeof value); }
  bool u64(uint64_t& value) { return copy(&value, sizeof value); }
  bool text(std::string_view& text) {
    uint32_t size = 0;
    if (!u32(size) || static_cast<std::size_t>(end_ - at_) < size) return ok_ = false;
    text = std::string_view(at_, size);
    at_ += size;
    return true;
  }
  bool bytes(std::string_view& view, std::size_t size) {
    if (!ok_ || static_cast<std::size_t>(end_ - at_) < size) return ok_ = false;
    view = std::string_view(at_, size);
    at_ += size;
    return true;
  }
  // A count of items of at least `least` bytes each: no more than the bytes left can hold.
  bool count(uint32_t& value, std::size_t least) {
    return u32(value) && static_cast<std::size_t>(end_ - at_) / least >= value;
  }
  bool done() const { return ok_ && at_ == end_; }
  std::string_view rest() const {
    return std::string_view(at_, static_cast<std::size_t>(end_ - at_));
  }

 private:
  [[gnu::always_inline]] bool copy(void* value, std::size_t size) {
    if (!ok_ || static_cast<std::size_t>(end_ - at_) < size) return ok_ = false;
    std::memcpy(value, at_, size);
    at_ += size;
    return true;
  }

  const char* at_;
  const char* end_;
  bool ok_ = true;
};

uint32_t float_bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float bits_float(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

namespace detail {

uint64_t text_digest(const char* data, std::size_t size) { return bytes::digest(data, size); }

std::string encode_rows(const Resource& resource, uint64_t size, uint64_t digest) {
  RowsWriter out;
  static const LogTables empty;
  const LogTables& logs = resource.logs != nullptr ? *resource.logs : empty;

  std::unordered_map<const char*, uint32_t> pos_numbers;
  out.u32(static_cast<uint32_t>(logs.pos_texts.size()));
  for (const std::string& pos : logs.pos_texts) {
    pos_numbers.emplace(pos.data(), static_cast<uint32_t>(pos_numbers.size()));
    out.text(pos);
  }
  std::unordered_map<uint32_t, uint32_t> value_numbers;
  std::vector<uint32_t> values;
  for (const LogTables::Emission& e : logs.emissions) {
    if (value_numbers.emplace(float_bits(e.probability), values.size()).second) {
      values.push_back(float_bits(e.probability));
    }
  }
  out.u32(static_cast<uint32_t>(values.size()));
  for (uint32_t bits : values) out.u32(bits);

  // The words in the order of their rows, which is the order of their first lines.
  std::vector<const LogTables::WordSlot*> words;
  for (const LogTables::WordSlot& slot : logs.word_slots) {
    if (slot.count != 0) words.push_back(&slot);
  }
  std::sort(words.begin(), words.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  out.u32(static_cast<uint32_t>(words.size()));
  for (const LogTables::WordSlot* slot : words) {
    out.text(word_of(logs, *slot));
    out.u32(slot->count);
  }
  out.u32(static_cast<uint32_t>(logs.emissions.size()));
  for (const LogTables::WordSlot* slot : words) {
    for (uint32_t e = slot->first; e < slot->first + slot->count; ++e) {
      const LogTables::Emission& emission = logs.emissions[e];
      out.u32(pos_numbers.at(emission.pos.data()));
      out.u32(value_numbers.at(float_bits(emission.probability)));
    }
  }
  out.u32(static_cast<uint32_t>(resource.emission.size()));
  for (const auto& [key, value] : resource.emission) {
    out.text(key);
    out.u32(float_bits(value));
  }
  const std::string body = out.take();
  RowsWriter header;
  header.bytes(kRowsMagic, sizeof kRowsMagic);
  header.u32(kRowsVersion);
  header.u32(kByteOrder);
  header.u64(size);
  header.u64(digest);
  header.u64(text_digest(body.data(), body.size()));
  header.bytes(body.data(), body.size());
  return header.take();
}

bool decode_rows(std::string_view bytes, uint64_t size, uint64_t digest, LogTables& logs,
                 std::unordered_map<std::string, float>& plain) {
  RowsReader in(bytes);
  std::string_view magic;
  uint32_t version = 0;
  uint32_t order = 0;
  uint64_t made_size = 0;
  uint64_t made_digest = 0;
  uint64_t body_digest = 0;
  if (!in.bytes(magic, sizeof kRowsMagic) ||
      std::memcmp(magic.data(), kRowsMagic, sizeof kRowsMagic) != 0 || !in.u32(version) ||
      version != kRowsVersion || !in.u32(order) || order != kByteOrder || !in.u64(made_size) ||
      !in.u64(made_digest) || made_size != size || made_digest != digest ||
      !in.u64(body_digest)) {
    return false;
  }
  const std::string_view body = in.rest();
  if (text_digest(body.data(), body.size()) != body_digest) return false;

  uint32_t count = 0;
  if (!in.count(count, 4)) return false;
  std::vector<std::pair<std::string_view, uint32_t>> poses;
  poses.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view pos;
    if (!in.text(pos)) return false;
    const std::string& stored = logs.pos_texts.emplace_back(pos);
    poses.emplace_back(stored, jov::language::pos_table::id(stored));
  }
  if (!in.count(count, 4)) return false;
  std::vector<std::pair<float, double>> values(count);
  for (auto& [value, log] : values) {
    uint32_t bits = 0;
    in.u32(bits);
    value = bits_float(bits);
    if (!std::isfinite(value) || !(value >= 0)) return false;  // as the text's reader refuses
    log = std::log(double{value});
  }

  if (!in.count(count, 8)) return false;
  logs.word_slots.resize(slots_for(count));
  const std::size_t mask = logs.word_slots.size() - 1;
  uint64_t total = 0;
  uint64_t dummy_first = 0;  // the "dummy" word's row
  uint64_t dummy_last = 0;
  for (uint32_t w = 0; w < count; ++w) {
    std::string_view word;
    uint32_t length = 0;
    if (!in.text(word) || !in.u32(length) || length == 0 || word.size() > LogTables::kMaxWord) {
      return false;
    }
    const uint32_t hash = word_hash(word);
    std::size_t i = hash & mask;
    for (; logs.word_slots[i].count != 0; i = (i + 1) & mask) {
      const LogTables::WordSlot& slot = logs.word_slots[i];
      if (slot.hash == hash && same_text(word_of(logs, slot), word)) return false;  // twice
    }
    LogTables::WordSlot& slot = logs.word_slots[i];
    fill_slot(logs, slot, hash, word);
    slot.first = static_cast<uint32_t>(total);
    slot.count = length;
    if (word == "dummy") {
      dummy_first = total;
      dummy_last = total + length;
    }
    total += length;
  }
  std::string_view run;
  if (!in.count(count, 8) || count != total || !in.bytes(run, 8 * std::size_t{count})) return false;
  logs.emissions.resize(count);
  LogTables::Emission* emission = logs.emissions.data();
  for (const char* at = run.data(); at != run.data() + run.size(); at += 8, ++emission) {
    const uint32_t pos = bytes::load4(at);
    const uint32_t value = bytes::load4(at + 4);
    if (pos >= poses.size() || value >= values.size()) return false;
    emission->pos = poses[pos].first;
    emission->pos_id = poses[pos].second;
    emission->probability = values[value].first;
    emission->log = values[value].second;
  }
  for (uint64_t e = dummy_first; e < dummy_last; ++e) add_dummy(logs, logs.emissions[e]);
  if (!in.count(count, 8)) return false;
  plain.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view key;
    uint32_t bits = 0;
    if (!in.text(key) || !in.u32(bits)) return false;
    const float value = bits_float(bits);
    if (!std::isfinite(value) || !(value >= 0)) return false;
    plain.emplace(key, value);
  }
  return in.done();
}

}  // namespace detail

namespace {

// Reads the emission text into the word rows of `logs` (regular keys) and `plain` (the others).
void read_emission_text(const char* bytes, std::size_t size, const std::string& emission_where,
                        LogTables& logs, std::unordered_map<std::string, float>& plain) {
  const std::string_view emissions(bytes, size);
  const Shape shape = shape_of(emissions);
  RowBuilder rows(logs, shape.lines, shape.groups);
  ValueCache values;
  // As detail::for_each_line reads lines, with the marks of each found in one pass.
  LineScanner lines(emissions);
  LineScan line;
  for (std::size_t number = 1; lines.next(line); ++number) {
    if (line.tab == nullptr) detail::fail("no tab", number, emission_where);
    const char* const at = line.begin;
    const std::string_view key(at, line.tab - at);
    const std::string_view value(line.tab + 1, line.end - line.tab - 1);
    float probability = 0;
    double log = 0;
    if (!values.find(value, probability, log)) {
      probability = detail::to_float(value, number, emission_where);
      log = std::log(double{probability});
      values.put(value, probability, log);
    }
    const std::size_t split =
        line.regular ? static_cast<std::size_t>(line.caret - at) : std::string_view::npos;
    if (!rows.add(key, split, probability, log)) {
      plain.emplace(key, probability);
    }
  }
  rows.finish();
}

}  // namespace

Resource load(const std::string& given) {
  // Messages name the file absolute, as the language's other files are named; a name relative
  // to the working folder says little in a log.
  std::error_code no_folder;
  const std::filesystem::path absolute = std::filesystem::absolute(given, no_folder);
  const std::string path = no_folder ? given : absolute.lexically_normal().string();
  Resource resource;
  try {
    tlex::serialization::Database db = tlex::serialization::open_shared_db_read(path);
    if (!db) return resource;
    // Each page is read once: a page cache as small as SQLite allows is one that needs no
    // fresh memory (a fault a page) as the emissions pass through it.
    tlex::serialization::sql_exec(db.get(), "PRAGMA cache_size = 10;");
    const std::string where = path + " [";
    detail::load_probalitity_table(
        resource.start, entry(db.get(), "start-hmm", "Cannot find start resource in hmm file.", path),
        where + "start-hmm]");
    // Regular emissions go straight to the word rows; only the others to the plain table.
    auto logs = std::make_shared<LogTables>();
    logs->floor = std::log(double{resource.floor});
    // Read where SQLite holds it: the largest entry, not copied; the rows made from it at
    // set-up, when there are any, likewise.
    const std::string emission_where = where + "emission-hmm]";
    bool read = false;
    auto read_emissions = [&](std::string_view made) {
      read = tlex::serialization::read_binary_data(
          db.get(), "emission-hmm", [&](const char* bytes, std::size_t size) {
            if (!made.empty()) {
              if (detail::decode_rows(made, size, detail::text_digest(bytes, size), *logs,
                                      resource.emission)) {
                return;
              }
              logs = std::make_shared<LogTables>();  // made from another text: read this one
              logs->floor = std::log(double{resource.floor});
              resource.emission.clear();
            }
            read_emission_text(bytes, size, emission_where, *logs, resource.emission);
          });
    };
    if (!tlex::serialization::read_binary_data(
            db.get(), kRowsUri,
            [&](const char* made, std::size_t size) { read_emissions({made, size}); })) {
      read_emissions({});
    }
    if (!read) no_entry("Cannot find emission resource in hmm file.", path);
    detail::load_transition_table(
        resource.transition,
        entry(db.get(), "transmission-hmm", "Cannot find transmission resource in hmm file.", path),
        where + "transmission-hmm]");
    add_start_and_transition(*logs, resource);
    resource.logs = std::move(logs);
  } catch (const tlex::serialization::FileFormatException& e) {
    warn_unreadable(path, e.what());
    return Resource();
  }
  return resource;
}

void store_rows(const std::string& path) {
  auto fail = [&path](const std::string& reason) {
    std::ostringstream message;
    message << "Cannot store hmm rows in " << path << ": " << reason;
    throw Exception(message);
  };
  std::string rows;
  try {
    tlex::serialization::Database db = tlex::serialization::open_shared_db_read(path);
    if (!db) fail("no hmm container");
    uint64_t size = 0;
    uint64_t digest = 0;
    if (!tlex::serialization::read_binary_data(
            db.get(), "emission-hmm", [&](const char* bytes, std::size_t n) {
              size = n;
              digest = detail::text_digest(bytes, n);
            })) {
      no_entry("Cannot find emission resource in hmm file.", path);
    }
    // From the text as it is, whatever rows the container holds already.
    Resource resource = load(path);
    if (!has_model(resource)) fail("no hmm container");
    rows = detail::encode_rows(resource, size, digest);
  } catch (const tlex::serialization::FileFormatException& e) {
    fail(e.what());
  }
  try {
    tlex::serialization::StoreWriter writer(path);
    writer.store(kRowsUri, "", rows.data(), rows.size());
    writer.commit();
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
}

}  // namespace hmm
}  // namespace core
}  // namespace norvik
}  // namespace jov
