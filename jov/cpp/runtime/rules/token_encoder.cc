// The token-id stream encoder: a depth-first walk of the domain's token-encoder transducer over
// each token's literal, readings and properties, and the concept-id lookup.
#include "runtime/rules/token_encoder.h"

#include <fst/fst.h>
#include <utf8.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-tlex/intrusive_matcher.h"
#include "format/domain_file.h"
#include "runtime/document/blackboard.h"
#include "util/char_classes.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace idstrm {

const std::string eps = "eps";
const std::string property_dummy = "dummy";

namespace {

using Arc = fst::StdArc;
using TextIterator = utf8::iterator<const char*>;
using LiveInput = jov::tlex::InputState<TextIterator>;
using EncoderStack = jov::tlex::StateStack<Arc, LiveInput, const void*>;

constexpr unsigned kTokenBit = domain_file::label::kToken;
constexpr unsigned kConceptBit = domain_file::label::kConcept;
// Rounds one token's walk may take, nested walks included. A wide encoder costs a round per arc
// looked at, so the bound is far above the plain walk's; it only has to end cycles of arcs that
// read nothing.
constexpr std::size_t kMaxEncoderRounds = 100000;

LiveInput input_over(std::string_view text, bool exhausted) {
  const char* b = text.data();
  const char* e = b + text.size();
  return LiveInput{TextIterator(b, b, e), TextIterator(e, b, e),
                   TextIterator(exhausted ? e : b, b, e)};
}

// The live input after a property match, made once per thread.
LiveInput& property_input_state() {
  thread_local LiveInput state = input_over(property_dummy, true);
  return state;
}

// What an input label of the encoder asks for, worked out once per label.
struct Action {
  enum Kind : std::uint8_t {
    kEmit,
    kReadLiteral,
    kReadStems,
    kReadPos,
    kProperty,
    kReadAllStems,
    kReadHeadStem,
    kBoundary,
    kPosCategory,
    kLength,
    kAnyCharacter,
    kCharacterClass,
    kCharacter,
    kNothing,  // a label that can never match (no text, a malformed emit)
  };
  Kind kind = kNothing;
  std::uint32_t a = 0;  // emit: the id; POS category: P; length: A; character: the code point
  std::uint32_t b = 0;  // length: B (A when only one is given)
  std::string key;      // property key
};

// What the walk needs to know of one arc to pass it without a look: an arc that cannot act on
// the live input only costs its round.
struct ArcFilter {
  enum : std::uint8_t {
    kIdleWhenExhausted = 1,  // does nothing once the input is read to its end
    kIdleWhenLive = 2,       // does nothing while input is left
    kCharacterArc = 4,       // while input is left, acts only on the code point `cp`
  };
  std::uint32_t cp = 0;
  std::uint8_t flags = 0;  // 0: always looked at (also for labels outside the tables)
};

ArcFilter filter_of(const Action& action) {
  ArcFilter filter;
  switch (action.kind) {
    case Action::kReadLiteral:
    case Action::kReadStems:
    case Action::kReadPos:
    case Action::kProperty:
    case Action::kReadAllStems:
    case Action::kReadHeadStem:
    case Action::kPosCategory:
      filter.flags = ArcFilter::kIdleWhenLive;
      break;
    case Action::kAnyCharacter:
    case Action::kCharacterClass:
      filter.flags = ArcFilter::kIdleWhenExhausted;
      break;
    case Action::kCharacter:
      filter.flags = ArcFilter::kIdleWhenExhausted | ArcFilter::kCharacterArc;
      filter.cp = action.a;
      break;
    case Action::kNothing:
      filter.flags = ArcFilter::kIdleWhenExhausted | ArcFilter::kIdleWhenLive;
      break;
    case Action::kEmit:
    case Action::kBoundary:
    case Action::kLength:
      break;
  }
  return filter;
}

// The code points of a label text; stops at the first bytes that are not UTF-8.
std::vector<std::uint32_t> code_points(const std::string& text) {
  std::vector<std::uint32_t> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    std::uint32_t c = 0;
    if (utf8::internal::validate_next(p, end, c) != utf8::internal::UTF8_OK) break;
    out.push_back(c);
  }
  return out;
}

Action classify(const std::string& text) {
  Action action;
  if (text == "??") {
    action.kind = Action::kAnyCharacter;
    return action;
  }
  if (text.size() > 1 && text[0] == ':') {
    action.kind = Action::kCharacterClass;
    return action;
  }
  const std::vector<std::uint32_t> cps = code_points(text);
  if (cps.empty()) return action;
  // Each of the action code points is three bytes long in UTF-8.
  const std::string rest = text.size() >= 3 ? text.substr(3) : std::string();
  switch (cps[0]) {
    case domain_file::marker::kTokenId: {
      unsigned id = 0;
      const char* b = rest.data();
      const char* e = b + rest.size();
      const auto parsed = std::from_chars(b, e, id);
      if (rest.empty() || parsed.ec != std::errc() || parsed.ptr != e) return action;
      action.kind = Action::kEmit;
      action.a = id;
      return action;
    }
    case domain_file::marker::kLiteral: action.kind = Action::kReadLiteral; return action;
    case domain_file::marker::kStem: action.kind = Action::kReadStems; return action;
    case domain_file::marker::kPos: action.kind = Action::kReadPos; return action;
    case domain_file::marker::kProperty:
      action.kind = Action::kProperty;
      action.key = rest;
      return action;
    case domain_file::marker::kComponent: action.kind = Action::kReadAllStems; return action;
    case domain_file::marker::kComponentHead: action.kind = Action::kReadHeadStem; return action;
    case domain_file::marker::kSectionEnd: action.kind = Action::kBoundary; return action;
    case domain_file::marker::kPosId:
      if (cps.size() < 2) return action;
      action.kind = Action::kPosCategory;
      action.a = cps[1];
      return action;
    case domain_file::marker::kLength:
      if (cps.size() < 2) return action;
      action.kind = Action::kLength;
      action.a = cps[1];
      action.b = cps.size() > 2 ? cps[2] : cps[1];
      return action;
    default:
      action.kind = Action::kCharacter;
      action.a = cps[0];
      return action;
  }
}

}  // namespace

class EncoderTables {
 public:
  explicit EncoderTables(const fst::StdFst& network)
      : network_(network),
        input_labels_(network.InputSymbols()),
        output_labels_(network.OutputSymbols()),
        final_states_(jov::tlex::make_table(network)),
        serial_(next_serial()) {
    actions_.reserve(input_labels_.size());
    for (const std::string& text : input_labels_) actions_.push_back(classify(text));
    for (const Action& action : actions_) {
      switch (action.kind) {
        case Action::kEmit:
          id_bound_ = std::max<std::size_t>(id_bound_, std::size_t{action.a} + 1);
          break;
        case Action::kProperty:
          property_keys_.push_back(action.key);
          reads_readings_ = true;
          break;
        case Action::kReadAllStems:
        case Action::kReadHeadStem:
          reads_components_ = true;
          reads_readings_ = true;
          break;
        case Action::kReadStems:
        case Action::kReadPos:
        case Action::kPosCategory:
          reads_readings_ = true;
          break;
        default:
          break;
      }
    }
    // States are numbered densely in iteration order, as for the final-state table.
    for (fst::StateIterator<fst::StdFst> states(network); !states.Done(); states.Next()) {
      arc_begins_.push_back(filters_.size());
      for (fst::ArcIterator<fst::StdFst> arcs(network, states.Value()); !arcs.Done();
           arcs.Next()) {
        const Arc& arc = arcs.Value();
        const bool known = arc.ilabel >= 0 &&
                           static_cast<std::size_t>(arc.ilabel) < actions_.size() &&
                           arc.olabel >= 0 &&
                           static_cast<std::size_t>(arc.olabel) < output_labels_.size();
        filters_.push_back(known ? filter_of(actions_[arc.ilabel]) : ArcFilter());
      }
    }
    arc_begins_.push_back(filters_.size());
    std::sort(property_keys_.begin(), property_keys_.end());
    property_keys_.erase(std::unique(property_keys_.begin(), property_keys_.end()),
                         property_keys_.end());
  }

  const fst::StdFst& network() const { return network_; }
  const jov::tlex::SymbolTable& input_labels() const { return input_labels_; }
  const jov::tlex::SymbolTable& output_labels() const { return output_labels_; }
  const std::vector<bool>& final_states() const { return final_states_; }
  const std::vector<Action>& actions() const { return actions_; }

  // The filters of the arcs of `state` from `position` on, into [first, last); empty for a
  // state these tables do not know.
  void arc_filters(int state, std::size_t position, const ArcFilter*& first,
                   const ArcFilter*& last) const {
    first = last = nullptr;
    if (state < 0 || static_cast<std::size_t>(state) + 1 >= arc_begins_.size()) return;
    const std::size_t begin = arc_begins_[state] + position;
    const std::size_t end = arc_begins_[state + 1];
    if (begin >= end) return;
    first = filters_.data() + begin;
    last = filters_.data() + end;
  }

  // Tells these tables from every other tables of the process, also from ones made later at
  // the same address: the per-thread encodings are kept under it.
  std::uint64_t serial() const { return serial_; }

  // True when no label reads more of a token than its literal (no readings, no properties):
  // the literal is then the whole key, and make_key need not run.
  bool literal_keys() const { return !reads_readings_ && property_keys_.empty(); }

  // Whether a token's readings can stand in its key by their address (token_key): readings
  // borrowed from the document's store of shared readings are one block for every token that
  // holds them, unchanged while the document is encoded.
  bool keys_readings_by_address(const Token& token) const {
    return reads_readings_ && token.readings.borrowed();
  }

  // The key of make_key with the readings' address in place of their texts: equal within one
  // encoding of a document, for tokens that keys_readings_by_address accepts.
  std::string_view make_token_key(const Token& token, std::vector<char>& key) const {
    std::size_t room = kSizeRoom + token.literal.size() + kSizeRoom * token.properties.size() + 1 +
                       sizeof(const void*) + kSizeRoom;
    if (key.size() < room) key.resize(room);
    char* at = key.data();
    at = put_text(at, token.literal);
    for (const std::string& name : token.properties) at = put_property(at, name);
    *at++ = '\0';
    const MorphData* readings = token.readings.data();
    std::memcpy(at, &readings, sizeof readings);
    at += sizeof readings;
    at = put_size(at, token.readings.size());
    return {key.data(), static_cast<std::size_t>(at - key.data())};
  }

  // Writes into `key` everything of the token the walk can read: two tokens with the same key
  // get the same ids. Properties and extra attributes count only when a label asks for them,
  // readings only when a label reads them.
  std::string_view make_key(const Token& token, std::vector<char>& key) const {
    // Room for the longest key first, then plain writes: a size takes at most 10 bytes.
    std::size_t room = kSizeRoom + token.literal.size() + kSizeRoom * token.properties.size() + 1;
    if (reads_readings_) {
      room += kSizeRoom;
      for (const MorphData& reading : token.readings) {
        room += reading_room(reading) + kSizeRoom * reading.morpho_syntax.size() + 1;
        if (!reads_components_) continue;
        room += kSizeRoom;
        for (const MorphData& component : reading.components) room += reading_room(component);
      }
    }
    if (key.size() < room) key.resize(room);
    char* at = key.data();
    at = put_text(at, token.literal);
    for (const std::string& name : token.properties) at = put_property(at, name);
    *at++ = '\0';
    if (reads_readings_) {
      at = put_size(at, token.readings.size());
      for (const MorphData& reading : token.readings) {
        at = put_reading(at, reading);
        for (const auto& extra : reading.morpho_syntax) at = put_property(at, extra.str());
        *at++ = '\0';
        if (!reads_components_) continue;
        at = put_size(at, reading.components.size());
        for (const MorphData& component : reading.components) at = put_reading(at, component);
      }
    }
    return {key.data(), static_cast<std::size_t>(at - key.data())};
  }

  // One more than the largest id an emit label gives.
  std::size_t id_bound() const { return id_bound_; }

 private:
  static constexpr std::size_t kSizeRoom = 10;  // 7 bits a byte of a 64-bit size

  static std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }

  static std::size_t reading_room(const MorphData& reading) {
    return 2 * kSizeRoom + reading.stem.size() + reading.pos.str().size() + sizeof(std::uint32_t);
  }
  static char* put_size(char* at, std::size_t n) {
    while (n >= 0x80) {
      *at++ = static_cast<char>(0x80 | (n & 0x7F));
      n >>= 7;
    }
    *at++ = static_cast<char>(n);
    return at;
  }
  static char* put_text(char* at, std::string_view text) {
    at = put_size(at, text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  static char* put_reading(char* at, const MorphData& reading) {
    at = put_text(at, reading.stem);
    at = put_text(at, reading.pos.str());
    const std::uint32_t id = reading.pos_id;
    std::memcpy(at, &id, sizeof id);
    return at + sizeof id;
  }
  // The key's position among the property labels' keys, plus one; nothing for a name no
  // label asks for.
  char* put_property(char* at, std::string_view name) const {
    const auto found = std::lower_bound(
        property_keys_.begin(), property_keys_.end(), name,
        [](const std::string& a, std::string_view b) { return a < b; });
    if (found == property_keys_.end() || *found != name) return at;
    return put_size(at, static_cast<std::size_t>(found - property_keys_.begin()) + 1);
  }

  const fst::StdFst& network_;
  jov::tlex::SymbolTable input_labels_;
  jov::tlex::SymbolTable output_labels_;
  std::vector<bool> final_states_;
  std::vector<Action> actions_;
  std::vector<std::size_t> arc_begins_;  // by state, the first of its arcs in filters_
  std::vector<ArcFilter> filters_;       // every arc's, state after state
  std::uint64_t serial_;
  std::vector<std::string> property_keys_;  // sorted, unique
  bool reads_readings_ = false;
  bool reads_components_ = false;
  std::size_t id_bound_ = 0;
};

namespace {

// The n < 8 bytes at p as one word, every byte in it: for one n, different bytes give
// different words.
std::uint64_t short_word(const char* p, std::size_t n) {
  if (n >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return static_cast<std::uint64_t>(first) | (static_cast<std::uint64_t>(last) << 32);
  }
  if (n == 0) return 0;
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
  };
  return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
}

// The hash of a key: words recur, and a key is mostly a short word, hashed eight bytes at a time.
std::uint64_t key_hash(std::string_view key) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = key.data();
  std::size_t n = key.size();
  std::uint64_t h = static_cast<std::uint64_t>(n) * kMul;
  auto mix = [&](std::uint64_t word) {
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  };
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (n != 0) mix(short_word(p, n));
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

// The ids a walk gave a token, and whether it was cut at the round limit.
struct Encoding {
  const std::uint32_t* ids = nullptr;
  std::size_t size = 0;
  bool cut = false;
};

// One thread's encodings of one encoder's tokens by key: the same words recur, and a walk
// costs a round per arc it looks at, so a token equal to one walked before (same literal, and
// the same readings and properties as far as the labels read them) gets that walk's ids, its
// sentence their bits and, for a cut walk, the same warning. An open-addressing table over one
// array that holds each key with its ids behind it, so that a found token costs two cache
// lines, not a node chase. At most a few megabytes per thread and encoder: emptied when it
// outgrows them.
class EncodingCache {
 public:
  explicit EncodingCache(std::uint64_t serial) : serial_(serial), slots_(kFirstSlots) {}
  std::uint64_t serial() const { return serial_; }

  // Whether the token id is met for the first time since next_sentence: a sentence's id set
  // needs one look-up per id, not one per token holding it. Ids from `bound` on (see
  // mark_ids_below) are always new.
  bool first_in_sentence(std::uint32_t id) {
    if (id >= marks_.size()) return true;
    if (marks_[id] == mark_) return false;
    marks_[id] = mark_;
    return true;
  }
  void next_sentence() {
    if (++mark_ != 0) return;
    std::fill(marks_.begin(), marks_.end(), 0);
    mark_ = 1;
  }
  void mark_ids_below(std::size_t bound) {
    bound = std::min(bound, kMarkedIds);
    if (marks_.size() < bound) marks_.resize(bound);
  }

  // The encoding kept under `key` (whose hash is `hash`) into `out`, valid until the next add;
  // false when there is none.
  bool find(std::string_view key, std::uint64_t hash, Encoding& out) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.at == kEmpty) return false;
      if (slot.hash != hash || slot.key_size != key.size()) continue;
      const std::uint32_t* entry = arena_.data() + slot.at;
      // A key of up to eight bytes is all in `head`: the arena is read for ids only.
      if (key.size() <= sizeof slot.head ? slot.head != head_of(key)
                                         : std::memcmp(entry, key.data(), key.size()) != 0) {
        continue;
      }
      out.ids = entry + words(key.size());
      out.size = slot.id_count;
      out.cut = slot.cut != 0;
      return true;
    }
  }

  // Asks for the place `hash` starts at to be read ahead of its find.
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1)));
  }

  // Keeps the ids [first, last) under `key`, which find did not have.
  template <typename It>
  void add(std::string_view key, std::uint64_t hash, It first, It last, bool cut) {
    const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
    const std::size_t size = words(key.size()) + count;
    if (size * 4 > kBudgetBytes / 64) return;  // a token of many kilobytes is not worth its room
    if ((arena_.size() + size) * 4 + slots_.size() * sizeof(Slot) > kBudgetBytes) clear();
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t at = arena_.size();
    arena_.resize(at + size);
    std::memcpy(arena_.data() + at, key.data(), key.size());
    std::copy(first, last, arena_.data() + at + words(key.size()));
    Slot slot;
    slot.hash = hash;
    slot.head = head_of(key);
    slot.at = static_cast<std::uint32_t>(at);
    slot.key_size = static_cast<std::uint32_t>(key.size());
    slot.id_count = static_cast<std::uint32_t>(count);
    slot.cut = cut ? 1 : 0;
    place(slots_, slot);
    ++count_;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t head = 0;     // head_of the key
    std::uint32_t at = kEmpty;  // the entry's first word in the arena
    std::uint32_t key_size = 0;
    std::uint32_t id_count = 0;
    std::uint32_t cut = 0;
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kFirstSlots = 1024;  // a power of two, as every size after it
  static constexpr std::size_t kBudgetBytes = std::size_t{8} << 20;
  static constexpr std::size_t kMarkedIds = std::size_t{1} << 18;

  static std::size_t words(std::size_t bytes) { return (bytes + 3) / 4; }
  // A word that tells keys of up to eight bytes of one size apart (and is some word of a
  // longer key's first bytes).
  static std::uint64_t head_of(std::string_view key) {
    if (key.size() < 8) return short_word(key.data(), key.size());
    std::uint64_t head;
    std::memcpy(&head, key.data(), sizeof head);
    return head;
  }

  static void place(std::vector<Slot>& slots, const Slot& slot) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots[i].at != kEmpty) i = (i + 1) & mask;
    slots[i] = slot;
  }
  void grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    for (const Slot& slot : slots_) {
      if (slot.at != kEmpty) place(bigger, slot);
    }
    slots_.swap(bigger);
  }
  void clear() {
    arena_.clear();
    std::fill(slots_.begin(), slots_.end(), Slot());
    count_ = 0;
  }

  std::uint64_t serial_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> arena_;  // each entry: its key's bytes, padded to a word, its ids
  std::size_t count_ = 0;
  std::vector<std::uint32_t> marks_;  // by token id, the mark of the last sentence it went to
  std::uint32_t mark_ = 1;
};

// The calling thread's cache for the tables of `serial`. A thread keeps those of the last few
// encoders it ran; the oldest goes first.
EncodingCache& thread_cache(std::uint64_t serial) {
  constexpr std::size_t kKept = 4;
  thread_local std::vector<std::unique_ptr<EncodingCache>> caches;
  for (std::size_t i = 0; i < caches.size(); ++i) {
    if (caches[i]->serial() != serial) continue;
    if (i != 0) std::rotate(caches.begin(), caches.begin() + static_cast<std::ptrdiff_t>(i),
                            caches.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return *caches.front();
  }
  if (caches.size() == kKept) caches.pop_back();
  caches.insert(caches.begin(), std::make_unique<EncodingCache>(serial));
  return *caches.front();
}

}  // namespace

// Walks the token-encoder transducer over one token at a time. The tables (and their
// transducer) must outlive it. Not thread-safe.
class TokenEncoder
    : public jov::tlex::IntrusiveMatcherPointers<TokenEncoder, EncoderStack, TextIterator,
                                                 jov::tlex::SymbolTable> {
 public:
  using Base = jov::tlex::IntrusiveMatcherPointers<TokenEncoder, EncoderStack, TextIterator,
                                                   jov::tlex::SymbolTable>;

  TokenEncoder(std::shared_ptr<const EncoderTables> tables, const std::string& domain)
      : Base(this, *tables), domain_(domain), tables_(std::move(tables)),
        actions_(tables_->actions()), cache_(thread_cache(tables_->serial())) {
    cache_.mark_ids_below(tables_->id_bound());
    literal_keys_ = tables_->literal_keys();
  }

  void set_sentence(Sentence* sentence) {
    sentence_ = sentence;
    cache_.next_sentence();
  }

  // The token to be encoded after the current one: where its literal is its whole key, its
  // place in the kept encodings is read ahead, as the place is mostly not in the CPU's caches.
  void look_ahead(const Token& next) {
    if (!literal_keys_) return;
    Ahead& ahead = ahead_[next_ahead_];
    next_ahead_ ^= 1;
    ahead.token = &next;
    ahead.hash = key_hash(next.literal);
    cache_.prefetch(ahead.hash);
  }

  void operator()(const Token& t) {
    token_ = const_cast<Token*>(&t);
    token_->ids.clear();
    reading_ = nullptr;
    pos_text_ = false;
    rounds_ = 0;
    const int start = network_->Start();
    if (start == fst::kNoStateId) return;
    const bool literal_key = literal_keys_;
    std::string_view key;
    if (literal_key) key = token_->literal;
    // Tokens holding the same shared readings first look for their encoding under the
    // readings' address, which spares writing the readings into the key.
    std::string_view token_key;
    std::uint64_t token_hash = 0;
    if (tables_->keys_readings_by_address(*token_)) {
      token_key = tables_->make_token_key(*token_, token_key_);
      token_hash = key_hash(token_key);
      Encoding known;
      if (by_address_ && by_address_->find(token_key, token_hash, known)) {
        replay(known);
        return;
      }
      if (!by_address_) by_address_.emplace(0);
    }
    if (!literal_key) {
      key = tables_->make_key(*token_, key_);
    }
    const std::uint64_t hash = &t == ahead_[0].token   ? ahead_[0].hash
                               : &t == ahead_[1].token ? ahead_[1].hash
                                                       : key_hash(key);
    Encoding known;
    if (cache_.find(key, hash, known)) {
      if (!token_key.empty()) by_address_->add(token_key, token_hash, known.ids,
                                               known.ids + known.size, known.cut);
      replay(known);
      return;
    }
    LiveInput input = input_over(token_->literal, true);
    stack_.clear();
    stack_.push(start, input, &eps);
    sub_matcher(input);
    stack_.clear();
    const bool cut = rounds_ > kMaxEncoderRounds;
    if (cut) warn_cut();
    const std::uint32_t* ids = std::as_const(token_->ids).begin();
    const std::size_t count = token_->ids.size();
    cache_.add(key, hash, ids, ids + count, cut);
    if (!token_key.empty()) by_address_->add(token_key, token_hash, ids, ids + count, cut);
  }

  // The walk loop of every nested walk; ends when the item pushed before the call is popped.
  void sub_matcher(LiveInput& input) override {
    const std::size_t depth = stack_.size();
    while (!stack_.empty() && stack_.size() >= depth) {
      if (++rounds_ > kMaxEncoderRounds) {
        stack_.clear();
        return;
      }
      auto& top = stack_.back();
      const int state = top.state;
      if (state != -1 && !top.aiter.Done()) {
        const std::size_t idle = idle_arcs(state, top.aiter.Position(), input);
        if (idle != 0) {
          // Each passed arc still costs the round it would have taken.
          rounds_ += idle - 1;
          if (rounds_ > kMaxEncoderRounds) {
            rounds_ = kMaxEncoderRounds + 1;
            stack_.clear();
            return;
          }
          top.aiter.Skip(idle);
          continue;
        }
        const Arc arc = top.aiter.Value();
        check(state, arc, input);
      } else {
        input = top.input;
        stack_.pop();
      }
    }
  }

  void check(const int&, const Arc& arc, LiveInput& input) {
    if (arc.olabel < 0 || static_cast<std::size_t>(arc.olabel) >= output_labels_->size()) {
      throw std::out_of_range("token encoder: output label " + std::to_string(arc.olabel) +
                              " outside the output symbol table");
    }
    if (arc.ilabel < 0 || static_cast<std::size_t>(arc.ilabel) >= input_labels_->size()) {
      throw std::out_of_range("token encoder: input label " + std::to_string(arc.ilabel) +
                              " outside the input symbol table");
    }
    stack_.back().aiter.Next();
    const Action& action = actions_[arc.ilabel];
    const std::string* output = &(*output_labels_)[arc.olabel];
    const bool exhausted = input.exhausted();
    const int next = arc.nextstate;
    switch (action.kind) {
      case Action::kEmit:
        if (exhausted || *input.current == '-') {
          token_->push(action.a);
          push_bit(action.a);
        }
        break;
      case Action::kReadLiteral:
        if (exhausted) {
          stack_.push(next, input, &token_->literal);
          input = input_over(token_->literal, false);
        }
        break;
      case Action::kReadStems:
        if (exhausted) {
          for (const MorphData& reading : std::as_const(token_->readings)) {
            reading_ = &reading;
            run(next, reading.stem);
            reading_ = nullptr;
          }
        }
        break;
      case Action::kReadPos:
        if (!exhausted) break;
        if (reading_ != nullptr) {
          pos_text_ = true;
          run(next, reading_->pos.str());
          pos_text_ = false;
        } else {
          for (const MorphData& reading : std::as_const(token_->readings)) {
            pos_text_ = true;
            run(next, reading.pos.str());
            pos_text_ = false;
            if (!reading.pos.empty() && reading.pos[0] == '-') input.current = input.end;
          }
        }
        break;
      case Action::kProperty:
        if (!exhausted) break;
        if (token_->properties.count(action.key) != 0) {
          run_exhausted(next, input);
        } else {
          for (const MorphData& reading : std::as_const(token_->readings)) {
            for (const std::string& extra : reading.morpho_syntax) {
              if (extra == action.key) run_exhausted(next, input);
            }
          }
        }
        break;
      case Action::kReadAllStems:
        if (exhausted) {
          foreach_morph_data_recursive(*token_, [&](const MorphData& m) {
            reading_ = &m;
            run(next, m.stem);
            reading_ = nullptr;
            return false;
          });
        }
        break;
      case Action::kReadHeadStem:
        if (exhausted) {
          for (const MorphData& reading : std::as_const(token_->readings)) {
            const CompactString& text =
                reading.components.empty() ? reading.stem : reading.components.back().stem;
            reading_ = &reading;
            run(next, text);
            reading_ = nullptr;
          }
        }
        break;
      case Action::kBoundary:
        if (exhausted || (pos_text_ && *input.current == '-')) {
          stack_.push(next, input, &eps);
          input.current = input.end;
        }
        break;
      case Action::kPosCategory: {
        if (!exhausted) break;
        const std::uint32_t wanted = action.a << 16;
        if (reading_ != nullptr) {
          if ((reading_->pos_id & 0xFFFF0000u) == wanted) {
            stack_.push(next, input, &eps);
            input.current = input.end;
          }
        } else {
          for (const MorphData& reading : std::as_const(token_->readings)) {
            if ((reading.pos_id & 0xFFFF0000u) != wanted) continue;
            stack_.push(next, input, &eps);
            input.current = input.end;
          }
        }
        break;
      }
      case Action::kLength: {
        const std::size_t length = token_->literal.size();
        if (action.a <= length && length <= action.b) stack_.push(next, input, &eps);
        break;
      }
      case Action::kAnyCharacter:
        if (!exhausted) {
          stack_.push(next, input, &token_->literal);
          ++input.current;
        }
        break;
      case Action::kCharacterClass:
        if (!exhausted && jov::string::check_character_class(static_cast<int>(*input.current),
                                                             (*input_labels_)[arc.ilabel])) {
          stack_.push(next, input, output);
          ++input.current;
        }
        break;
      case Action::kCharacter:
        if (!exhausted && *input.current == action.a) {
          stack_.push(next, input, output);
          ++input.current;
        }
        break;
      case Action::kNothing:
        break;
    }
  }

 private:
  // How many arcs of `state` from `position` on in a row would do nothing on `input`. The
  // live code point is read only at a character arc, where check would read it too.
  std::size_t idle_arcs(int state, std::size_t position, const LiveInput& input) const {
    const ArcFilter* first = nullptr;
    const ArcFilter* last = nullptr;
    tables_->arc_filters(state, position, first, last);
    const ArcFilter* at = first;
    if (input.exhausted()) {
      while (at != last && (at->flags & ArcFilter::kIdleWhenExhausted) != 0) ++at;
      return static_cast<std::size_t>(at - first);
    }
    bool decoded = false;
    std::uint32_t cp = 0;
    for (; at != last; ++at) {
      if ((at->flags & ArcFilter::kIdleWhenLive) != 0) continue;
      if ((at->flags & ArcFilter::kCharacterArc) == 0) break;
      if (!decoded) {
        cp = *input.current;
        decoded = true;
      }
      if (at->cp == cp) break;
    }
    return static_cast<std::size_t>(at - first);
  }

  // A nested walk from `next` over `text`, the outer live input left alone.
  void run(int next, std::string_view text) {
    LiveInput nested = input_over(text, false);
    stack_.push(next, nested, &eps);
    sub_matcher(nested);
  }

  // Gives the token the ids a walk gave an equal one, as that walk did.
  [[gnu::always_inline]] void replay(const Encoding& known) {
    token_->ids.assign_bytes(known.ids, known.size);
    if (sentence_ != nullptr) {
      for (std::size_t i = 0; i < known.size; ++i) push_bit(known.ids[i]);
    }
    if (known.cut) warn_cut();
  }

  // Adds the token id to the current sentence's set.
  void push_bit(std::uint32_t id) {
    if (sentence_ != nullptr && cache_.first_in_sentence(id)) sentence_->push_bit(id | kTokenBit);
  }

  void warn_cut() const {
    output::err() << "Domain:Warning: the token encoder of domain " << domain_ << " stopped after "
                  << kMaxEncoderRounds << " rounds on the token \"" << token_->literal << "\"\n";
  }

  // Goes on from `next` with nothing left to read.
  void run_exhausted(int next, const LiveInput& input) {
    stack_.push(next, input, &eps);
    LiveInput& exhausted = property_input_state();
    exhausted.current = exhausted.end;
    sub_matcher(exhausted);
  }

  const std::string domain_;
  std::shared_ptr<const EncoderTables> tables_;
  const std::vector<Action>& actions_;
  EncodingCache& cache_;
  // This document's encodings by make_token_key, made on first use: the addresses mean
  // nothing beyond one encoding.
  std::optional<EncodingCache> by_address_;
  std::vector<char> key_;  // the current token's, its room kept from token to token
  std::vector<char> token_key_;
  // The tokens look_ahead was last given (the current one and the next) with their keys' hashes.
  struct Ahead {
    const Token* token = nullptr;
    std::uint64_t hash = 0;
  };
  Ahead ahead_[2];
  int next_ahead_ = 0;
  bool literal_keys_ = false;
  Token* token_ = nullptr;
  const MorphData* reading_ = nullptr;
  Sentence* sentence_ = nullptr;
  bool pos_text_ = false;
  std::size_t rounds_ = 0;
};

void ConceptEncoder::operator()(const Concept& c) {
  concept_ = &c;
  auto found = ids_->find(c.uri);
  if (found != ids_->end()) {
    const_cast<Concept&>(c).push(found->second);
    if (sentence_ != nullptr) sentence_->push_bit(found->second | kConceptBit);
  }
  concept_ = nullptr;
}

}  // namespace idstrm

DispatchVisitor::DispatchVisitor(std::shared_ptr<idstrm::TokenEncoder> tokens,
                                 std::shared_ptr<idstrm::ConceptEncoder> concepts)
    : Visitor<DispatchVisitor>(this), tokens_(std::move(tokens)), concepts_(std::move(concepts)) {}

DispatchVisitor::~DispatchVisitor() = default;

void DispatchVisitor::visit(const Sentence& s) {
  auto* sentence = const_cast<Sentence*>(&s);
  if (tokens_) tokens_->set_sentence(sentence);
  if (concepts_) concepts_->set_sentence(sentence);
}

void DispatchVisitor::visit(const Token& t) {
  if (tokens_) (*tokens_)(t);
}

void DispatchVisitor::visit(const Concept& c) {
  if (concepts_) (*concepts_)(c);
}

std::shared_ptr<const idstrm::EncoderTables> make_encoder_tables(const fst::StdFst& network) {
  return std::make_shared<const idstrm::EncoderTables>(network);
}

namespace {

// The encoding walk: the DispatchVisitor's order and steps, with the clearing of
// clear_encoded_stream folded in when `fresh` is set.
class StreamWalk {
 public:
  StreamWalk(idstrm::TokenEncoder* tokens, idstrm::ConceptEncoder* concepts, bool fresh)
      : tokens_(tokens), concepts_(concepts), fresh_(fresh) {}

  void list(AnnotationCollection& annotations) {
    for (Annotation* a = annotations.front(); a != nullptr; a = a->next) {
      if (tokens_ != nullptr && a->next != nullptr && a->next->kind == Annotation::kToken) {
        tokens_->look_ahead(*static_cast<const Token*>(a->next));
      }
      try {
        one(a);
      } catch (...) {
        if (fresh_) {
          ClearEncodedStreamVisitor clear;
          for (Annotation* rest = a->next; rest != nullptr; rest = rest->next) clear.visit(rest);
        }
        throw;
      }
    }
  }

 private:
  void one(Annotation* a) {
    switch (a->kind) {
      case Annotation::kSentence: {
        auto* sentence = static_cast<Sentence*>(a);
        if (fresh_) {
          sentence->encoded_bits.clear();
          sentence->extra_bits.clear();
        }
        if (tokens_ != nullptr) tokens_->set_sentence(sentence);
        if (concepts_ != nullptr) concepts_->set_sentence(sentence);
        list(sentence->collection);
        break;
      }
      case Annotation::kToken:
        if (tokens_ != nullptr) {
          (*tokens_)(*static_cast<Token*>(a));  // empties the ids first
        } else if (fresh_) {
          static_cast<Token*>(a)->ids.clear();
        }
        break;
      case Annotation::kConcept:
        if (fresh_) static_cast<Concept*>(a)->encoded_id = 0;
        if (concepts_ != nullptr) (*concepts_)(*static_cast<Concept*>(a));
        break;
      default:
        break;
    }
  }

  idstrm::TokenEncoder* tokens_;
  idstrm::ConceptEncoder* concepts_;
  bool fresh_;
};

bool encode(AnnotationCollection& annotations, const RuleDomainInterface& domain, bool fresh) {
  std::optional<idstrm::TokenEncoder> tokens;
  std::optional<idstrm::ConceptEncoder> concepts;
  if (const fst::StdFst* network = domain.get_encoder_network()) {
    std::shared_ptr<const idstrm::EncoderTables> tables = domain.get_encoder_tables();
    if (!tables || &tables->network() != network) tables = make_encoder_tables(*network);
    tokens.emplace(std::move(tables), domain.name());
  }
  if (!domain.get_concept_ids().empty()) concepts.emplace(&domain.get_concept_ids());
  StreamWalk(tokens ? &*tokens : nullptr, concepts ? &*concepts : nullptr, fresh)
      .list(annotations);
  return true;
}

}  // namespace

bool encode_stream(AnnotationCollection& annotations, const RuleDomainInterface& domain) {
  return encode(annotations, domain, false);
}

bool clear_and_encode_stream(AnnotationCollection& annotations,
                             const RuleDomainInterface& domain) {
  return encode(annotations, domain, true);
}

bool encode_stream(Blackboard& document,
                   const std::shared_ptr<const RuleDomainInterface>& domain) {
  if (!domain || !document.document) return true;
  return encode_stream(*document.document, *domain);
}

void ClearEncodedStreamVisitor::visit(const Sentence& s) {
  auto& sentence = const_cast<Sentence&>(s);
  sentence.encoded_bits.clear();
  sentence.extra_bits.clear();
}

void ClearEncodedStreamVisitor::visit(const Token& t) { const_cast<Token&>(t).ids.clear(); }

void ClearEncodedStreamVisitor::visit(const Concept& c) {
  const_cast<Concept&>(c).encoded_id = 0;
}

void clear_encoded_stream(AnnotationCollection& annotations) {
  ClearEncodedStreamVisitor visitor;
  visitor.visit(annotations);
}

void clear_encoded_stream(Blackboard& document) {
  if (document.document) clear_encoded_stream(*document.document);
}

}  // namespace norvik
}  // namespace jov
