// The hidden Markov model of one language: start, emission and transition probabilities read
// from a ".hmm" container (three text entries in a transducer store).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core-tlex/large_table.h"
#include "util/bytes.h"

namespace jov {
namespace norvik {
namespace core {
namespace hmm {

// Transition id (from POS id << 32 | to POS id) -> probability.
using TransitionTableResource = std::unordered_map<uint64_t, float>;

// The tables again as the tagger reads them, every value already its logarithm: the emissions
// grouped by word, so that a token hashes its literal once for all its readings. Only keys
// with a single "^^" are grouped; a word or POS with a '^' is looked up in the plain table.
// Start and transition values also sit in arrays indexed by a small number per POS id, when
// every id of those tables has the shape of the fixed tags (one category bit and an index).
// Rows are views into the tables: neither copied nor moved once made.
struct LogTables {
  struct Emission {
    std::string_view pos;  // into pos_texts
    uint32_t pos_id = 0;  // of pos; 0 when pos is no fixed tag
    float probability = 0;  // as the file gives it; log is its logarithm
    double log = 0;
  };
  // One word's emissions, in the order of their first lines.
  struct Row {
    const Emission* first = nullptr;
    const Emission* last = nullptr;
    const Emission* begin() const { return first; }
    const Emission* end() const { return last; }
    bool empty() const { return first == last; }
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
  };
  // The row of a word; empty when the word has none. Words longer than kMaxWord have no row.
  Row row(std::string_view word) const;
  // The same for a word whose bytes::hash the caller has at hand.
  Row row(std::string_view word, uint32_t hash) const;
  static constexpr std::size_t kMaxWord = 0xFFFF;

  LogTables() = default;
  LogTables(const LogTables&) = delete;
  LogTables& operator=(const LogTables&) = delete;

  // Every word's row, one after the other. This table and word_slots are the model's bulk,
  // touched all over at load: on huge pages, where the system offers them.
  template <typename T>
  using Table = std::vector<T, tlex::LargeTableAllocator<T>>;
  Table<Emission> emissions;
  // Open addressing by the word's hash: a word of up to kInlineWord bytes is kept in its slot,
  // a longer one in long_words (its offset in the slot's first four bytes).
  static constexpr std::size_t kInlineWord = 18;
  struct WordSlot {
    uint32_t hash = 0;
    uint32_t first = 0;   // in emissions
    uint32_t count = 0;   // 0: a free slot
    uint16_t length = 0;
    char text[kInlineWord] = {};
  };
  Table<WordSlot> word_slots;  // a power of two in size, at most half full
  std::string long_words;
  std::deque<std::string> pos_texts;  // each distinct POS text of the rows once
  std::unordered_map<std::string, double> dummy;  // the "dummy" word's row, by POS
  std::unordered_map<uint32_t, double> start;
  std::unordered_map<uint64_t, double> transition;
  double floor = 0;

  // The dense number of a POS id: 0 for ids of no table, 1 .. states-1 for the others.
  // Only meaningful when `dense` is true.
  uint32_t dense_index(uint32_t pos_id) const;
  bool dense = false;
  std::size_t states = 0;
  std::vector<uint16_t> dense_of;        // by compact_pos_key
  std::vector<double> dense_start;       // by dense index, the floor for 0
  std::vector<double> dense_transition;  // from * states + to
  // The "dummy" row again by compact_pos_key of the POS ids, for the fixed tags whose id has
  // a key (has_dummy tells which).
  std::vector<double> dummy_by_key;
  std::vector<uint8_t> has_dummy;
};

// A key below kCompactPosKeys for 0 and for ids of one bit above the low 16 and an index
// below 256 (the fixed tags); -1 for other ids.
constexpr int kCompactPosKeys = 1 + 16 * 256;
inline int compact_pos_key(uint32_t pos_id) {
  if (pos_id == 0) return 0;
  const uint32_t category = pos_id >> 16;
  const uint32_t index = pos_id & 0xFFFFu;
  if (category == 0 || (category & (category - 1)) != 0 || index > 0xFF) return -1;
  return 1 + (__builtin_ctz(category) << 8) + static_cast<int>(index);
}

// Inline: the tagger looks up every token's literal.
inline LogTables::Row LogTables::row(std::string_view word) const {
  if (word_slots.empty()) return {};
  return row(word, bytes::hash(word.data(), word.size()));
}

inline LogTables::Row LogTables::row(std::string_view word, uint32_t hash) const {
  if (word_slots.empty()) return {};
  const std::size_t mask = word_slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const WordSlot& slot = word_slots[i];
    if (slot.count == 0) return {};
    if (slot.hash == hash && slot.length == word.size()) {
      const char* text = slot.text;
      if (slot.length > kInlineWord) {
        uint32_t offset = 0;
        std::memcpy(&offset, slot.text, sizeof offset);
        text = long_words.data() + offset;
      }
      if (bytes::same(text, word.data(), word.size())) {
        const Emission* first = emissions.data() + slot.first;
        return {first, first + slot.count};
      }
    }
  }
}

inline uint32_t LogTables::dense_index(uint32_t pos_id) const {
  const int key = compact_pos_key(pos_id);
  return key < 0 ? 0 : dense_of[static_cast<std::size_t>(key)];
}

// Built once per language by load, read-only afterwards: shared by every analysis of the
// language. Read emissions through find_emission and has_model: load keeps in `emission` only
// the keys the word rows of `logs` cannot hold (those with a caret in word or POS), so that the
// large table is not stored twice.
struct Resource {
  std::unordered_map<std::string, float> emission;  // "word^^POS" -> probability
  std::unordered_map<uint32_t, float> start;        // POS id -> probability
  TransitionTableResource transition;
  float floor = 1e-13f;  // stands in for every value a table does not hold
  // Made by load, or from the tables above by index_tables; null, the tagger reads those
  // tables. Whoever changes the tables afterwards must make it again (or, for tables filled by
  // hand, reset it); a loaded resource without it has lost its regular emissions.
  std::shared_ptr<const LogTables> logs;
};

// The log tables of `resource`'s present tables.
std::shared_ptr<const LogTables> index_tables(const Resource& resource);

// The probability of emission key "word^^POS", from the plain table or the word rows.
std::optional<float> find_emission(const Resource& resource, const std::string& key);

// True when the resource has any emission: the language has a model.
bool has_model(const Resource& resource);

inline uint64_t make_transition_id(uint32_t from, uint32_t to) {
  return (static_cast<uint64_t>(from) << 32) | to;
}

// Reads the container at path. A file that cannot be opened or read as a container gives an
// empty model, with a warning naming the file. Every message names the file by its absolute
// path. Throws jov::Exception "Cannot find start
// resource in hmm file." (and the same for "emission" and "transmission") for a missing or
// empty entry, and for a line without a tab (naming the file, the entry and the line).
// The word rows are read from the container's entry kRowsUri instead of the emission text
// when that entry was made from the emission text as it is now; otherwise (no such entry, a
// changed text, another layout) from the text.
Resource load(const std::string& path);

// The entry store_rows writes.
inline constexpr const char* kRowsUri = "rows-hmm";

// Reads the container at path from its text entries and stores in it, as entry kRowsUri, the
// word rows and plain emissions made from them, with the emission text's size and digest: a
// load then reads them instead of parsing the text. Throws as load does for a broken entry,
// and jov::Exception naming the file when it is no container or cannot be written.
void store_rows(const std::string& path);

namespace detail {

// Each parses "key<TAB>number" lines (the number as strtod reads it, stored as float;
// anything after it ignored) into the table; an existing key keeps its first value. Throws
// jov::Exception naming `where` and the line number for a line without a tab.
void load_emission_table(std::unordered_map<std::string, float>& table,
                         const std::vector<char>& data, const std::string& where = "");
// Keys are POS names, stored as their POS ids (0 for an unknown name).
void load_probalitity_table(std::unordered_map<uint32_t, float>& table,
                            const std::vector<char>& data, const std::string& where = "");
// Keys are "fromPOS toPOS"; a line without the blank before its tab is rejected too.
void load_transition_table(TransitionTableResource& table, const std::vector<char>& data,
                           const std::string& where = "");

// The entry kRowsUri of `resource` (loaded from text) for an emission text of `size` bytes
// whose digest is `digest`, and the reverse: false for bytes that are no such entry or were
// made from another text (the tables are then to be dropped).
std::string encode_rows(const Resource& resource, uint64_t size, uint64_t digest);
// Fills the empty `logs` (its floor set) with the rows and `plain` with the plain emissions.
bool decode_rows(std::string_view bytes, uint64_t size, uint64_t digest, LogTables& logs,
                 std::unordered_map<std::string, float>& plain);
// The digest of a text that the rows entry records.
uint64_t text_digest(const char* data, std::size_t size);

}  // namespace detail
}  // namespace hmm
}  // namespace core
}  // namespace norvik
}  // namespace jov
