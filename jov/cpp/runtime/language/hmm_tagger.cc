// Viterbi tagging of sentences in windows.
#include "runtime/language/hmm_tagger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "runtime/document/blackboard.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/core/language_module.h"
#include "util/bytes.h"
#include "format/pos_table.h"

namespace jov {
namespace norvik {
namespace core {
namespace hmm {
namespace {

constexpr double kUnreached = -std::numeric_limits<double>::infinity();
constexpr std::size_t kPunctuationWindow = 30;
constexpr std::size_t kMaxWindow = 50;

const Resource* resource_of(const Blackboard& blackboard) {
  const std::shared_ptr<LanguageModule>& module = blackboard.language_module;
  if (!module || !module->data) return nullptr;
  return &module->data->hmm;
}

bool is_markup(const Token& token) { return token.token_flags.test(8); }

// Out of line: nearly every token has readings.
[[gnu::noinline]] void add_default_reading_to(Token& token) {
  token.add("Nn-Std", token.literal, 1.0);
}

void add_default_reading(Token& token) {
  if (token.readings.empty()) add_default_reading_to(token);
}

uint32_t punctuation_category() {
  static const uint32_t id = jov::language::pos_table::get_root_pos_id("Punct");
  return id;
}

}  // namespace

namespace detail {

double CalculatePermutation::calculate_emission(const std::string& literal,
                                                const std::string& pos) const {
  key_.assign(literal).append("^^").append(pos);
  std::optional<float> found = find_emission(*resource_, key_);
  if (!found) {
    key_.assign("dummy^^").append(pos);
    found = find_emission(*resource_, key_);
    if (!found) return std::log(double{resource_->floor});
  }
  return std::log(double{*found});
}

namespace {

// A view, so that a token's literal is not copied to a string to be searched.
bool has_caret(std::string_view text) { return text.find('^') != std::string_view::npos; }

}  // namespace

// How a token's readings find their emissions: in the word row of the literal (empty when
// it has none), or, for a literal no row can hold, each by calculate_emission.
struct CalculatePermutation::Emissions {
  const LogTables* logs = nullptr;
  LogTables::Row row;
  bool plain = true;
};

inline CalculatePermutation::Emissions CalculatePermutation::emissions_for(
    std::string_view literal) const {
  const LogTables* const logs = resource_->logs.get();
  if (logs == nullptr || literal.size() > LogTables::kMaxWord) return emissions_for(literal, 0);
  return emissions_for(literal, bytes::hash(literal.data(), literal.size()));
}

// `hash` is the literal's bytes::hash, unused for a literal too long for the rows.
inline CalculatePermutation::Emissions CalculatePermutation::emissions_for(
    std::string_view literal, uint32_t hash) const {
  Emissions found;
  found.logs = resource_->logs.get();
  if (found.logs == nullptr) return found;
  // No word of the rows has a caret: a literal with a row has none; one without is searched.
  if (literal.size() <= LogTables::kMaxWord) found.row = found.logs->row(literal, hash);
  found.plain = found.row.empty() && (literal.size() > LogTables::kMaxWord || has_caret(literal));
  return found;
}

// The log emission of a reading, from the word row, the "dummy" row or the floor. `key` is
// compact_pos_key of the reading's POS id.
inline double CalculatePermutation::emission(const Emissions& e, const Token& token,
                                             const jov::norvik::MorphData& r, int key) const {
  if (e.plain) return calculate_emission(token.literal, r.pos);
  const LogTables& logs = *e.logs;
  if (r.pos_id != 0) {
    // Ids name fixed tags one to one.
    for (const LogTables::Emission& x : e.row) {
      if (x.pos_id == r.pos_id) return x.log;
    }
    // A fixed tag with a key is in the keyed row if it is in the row at all.
    if (key > 0 && !logs.has_dummy.empty()) {
      const auto at = static_cast<std::size_t>(key);
      return logs.has_dummy[at] != 0 ? logs.dummy_by_key[at] : logs.floor;
    }
    return dummy_emission(logs, r);
  }
  return other_emission(e, token, r);
}

// A reading of no fixed tag compares its text; one with a caret is looked up as a key.
double CalculatePermutation::other_emission(const Emissions& e, const Token& token,
                                            const jov::norvik::MorphData& r) const {
  if (has_caret(r.pos.str())) return calculate_emission(token.literal, r.pos);
  for (const LogTables::Emission& x : e.row) {
    if (x.pos == r.pos.str()) return x.log;
  }
  return dummy_emission(*e.logs, r);
}

double CalculatePermutation::dummy_emission(const LogTables& logs,
                                            const jov::norvik::MorphData& r) {
  const auto dummy = logs.dummy.find(r.pos);
  return dummy == logs.dummy.end() ? logs.floor : dummy->second;
}

void CalculatePermutation::token_emissions(const Token& token, std::vector<double>& out) const {
  const Emissions e = emissions_for(token.literal.view());
  out.clear();
  for (const jov::norvik::MorphData& r : token.readings) {
    out.push_back(emission(e, token, r, compact_pos_key(r.pos_id)));
  }
}

double CalculatePermutation::start(uint32_t pos_id) const {
  if (const LogTables* logs = resource_->logs.get()) {
    if (logs->dense) return logs->dense_start[logs->dense_index(pos_id)];
    auto found = logs->start.find(pos_id);
    return found == logs->start.end() ? logs->floor : found->second;
  }
  auto found = resource_->start.find(pos_id);
  return std::log(double{found == resource_->start.end() ? resource_->floor : found->second});
}

double CalculatePermutation::transition(uint32_t from, uint32_t to) const {
  if (const LogTables* logs = resource_->logs.get()) {
    if (logs->dense) {
      return logs->dense_transition[logs->dense_index(from) * logs->states +
                                    logs->dense_index(to)];
    }
    auto found = logs->transition.find(make_transition_id(from, to));
    return found == logs->transition.end() ? logs->floor : found->second;
  }
  auto found = resource_->transition.find(make_transition_id(from, to));
  return std::log(
      double{found == resource_->transition.end() ? resource_->floor : found->second});
}

std::size_t CalculatePermutation::find(std::size_t begin, std::size_t end, uint32_t pos) const {
  for (std::size_t i = begin; i < end; ++i) {
    if (states_[i].pos == pos) return i;
  }
  return end;
}

void CalculatePermutation::grow(std::size_t readings) {
  const std::size_t needed = std::max(state_count_, reading_count_) + readings;
  room_ = std::max(needed, 2 * room_);
  states_.resize(room_);
  readings_.resize(room_);
}

template <CalculatePermutation::Scores scores>
inline void CalculatePermutation::list(const Token& token, std::size_t begin,
                                       const Emissions& e) {
  const Readings& readings = token.readings;
  const std::size_t n = readings.size();
  std::size_t count = state_count_;
  std::size_t listed = reading_count_;
  if (std::max(count, listed) + n > room_) grow(n);
  const LogTables* const logs = resource_->logs.get();
  const bool dense = logs != nullptr && logs->dense;
  const uint16_t* const dense_of = dense ? logs->dense_of.data() : nullptr;
  ReadingState* out = readings_.data() + listed;
  State* const states = states_.data();
  const jov::norvik::MorphData* const first = readings.data();
  for (const jov::norvik::MorphData* r = first; r != first + n; ++r, ++out) {
    const uint32_t pos = r->pos_id;
    const int key = compact_pos_key(pos);
    out->pos = pos;
    out->dense = dense && key >= 0 ? dense_of[static_cast<std::size_t>(key)] : 0;
    if constexpr (scores != Scores::kNone) out->emission = emission(e, token, *r, key);
    std::size_t at = begin;
    while (at < count && states[at].pos != pos) ++at;
    out->state = static_cast<uint32_t>(at);
    out->made = at == count;
    if (at == count) {
      // The first reading of a POS wins.
      double probability = kUnreached;
      if constexpr (scores == Scores::kStart) {
        probability = out->emission + (dense ? logs->dense_start[out->dense] : start(pos));
      }
      states[count++] = State{pos, 0, probability};
    }
  }
  state_count_ = count;
  reading_count_ = listed + n;
}

void CalculatePermutation::add_first(Token* token) {
  const auto begin = static_cast<uint32_t>(state_count_);
  const auto first_reading = static_cast<uint32_t>(reading_count_);
  list<Scores::kStart>(*token, begin, emissions_for(token->literal.view()));
  first_without_readings_ = token->readings.empty();
  elements_.push_back(viterbi_element{token, begin, static_cast<uint32_t>(state_count_),
                                      first_reading, static_cast<uint32_t>(reading_count_)});
}

void CalculatePermutation::complete_first(viterbi_element& first) {
  add_default_reading_to(*first.token);
  list<Scores::kNone>(*first.token, first.begin, Emissions());
  first.end = static_cast<uint32_t>(state_count_);
  first.end_reading = static_cast<uint32_t>(reading_count_);
}

inline void CalculatePermutation::list_next(const Token& token) {
  const std::string_view literal = token.literal.view();
  const Readings& readings = token.readings;
  const std::size_t n = readings.size();
  const std::size_t begin = state_count_;
  if (listed_logs_ == nullptr || literal.size() > kListingWord || n > kListingReadings) {
    list<Scores::kUnreached>(token, begin, emissions_for(literal));
    return;
  }
  const uint32_t hash = bytes::hash(literal.data(), literal.size());
  Listing& listing = listings_[hash & (kListings - 1)];
  const jov::norvik::MorphData* const r = readings.data();
  bool same = listing.count == n && listing.hash == hash && listing.length == literal.size() &&
              bytes::same(listing.word, literal.data(), literal.size());
  for (std::size_t i = 0; same && i < n; ++i) same = listing.readings[i].pos == r[i].pos_id;
  if (same) {
    if (std::max(state_count_, reading_count_) + n > room_) grow(n);
    ReadingState* const out = readings_.data() + reading_count_;
    State* const states = states_.data();
    std::size_t count = begin;
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = listing.readings[i];
      out[i].state += static_cast<uint32_t>(begin);
      if (out[i].made) states[count++] = State{out[i].pos, 0, kUnreached};
    }
    state_count_ = count;
    reading_count_ += n;
    return;
  }
  const Emissions e = emissions_for(literal, hash);
  const std::size_t first = reading_count_;
  list<Scores::kUnreached>(token, begin, e);
  listing.count = 0;
  if (e.plain || n == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    // A reading of no fixed tag scores by its text, which the ids do not tell.
    if (r[i].pos_id == 0) return;
    listing.readings[i] = readings_[first + i];
    listing.readings[i].state -= static_cast<uint32_t>(begin);
  }
  listing.hash = hash;
  listing.length = static_cast<uint8_t>(literal.size());
  std::memcpy(listing.word, literal.data(), literal.size());
  listing.count = static_cast<uint8_t>(n);
}

void CalculatePermutation::add(Token* token) {
  if (elements_.empty()) {
    add_first(token);
    return;
  }
  add_default_reading(*token);
  viterbi_element& previous = elements_.back();
  // The window's first token gets its default reading only now: its states and readings are
  // the last ranges of the arrays, so the missing ones join them (its states unreached).
  if (first_without_readings_) {
    complete_first(previous);
    first_without_readings_ = false;
  }
  const uint32_t before_first = previous.first_reading;
  const uint32_t before_end = previous.end_reading;
  // The emission depends on the current reading alone.
  const auto begin = static_cast<uint32_t>(state_count_);
  const auto first_reading = static_cast<uint32_t>(reading_count_);
  list_next(*token);
  const auto end_reading = static_cast<uint32_t>(reading_count_);
  const LogTables* const logs = resource_->logs.get();
  State* const states = states_.data();
  const ReadingState* const all = readings_.data();
  const ReadingState* const current = all + first_reading;
  const ReadingState* const current_end = all + end_reading;
  const ReadingState* const before = all + before_first;
  const ReadingState* const before_last = all + before_end;
  if (logs != nullptr && logs->dense) {
    const double* const transitions = logs->dense_transition.data();
    const std::size_t width = logs->states;
    for (const ReadingState* p = before; p != before_last; ++p) {
      const double probability = states[p->state].probability;
      const double* const row = transitions + std::size_t{p->dense} * width;
      for (const ReadingState* c = current; c != current_end; ++c) {
        const double v = row[c->dense] + probability + c->emission;
        State& mine = states[c->state];
        // The first candidate for a state sets it, whatever it holds; among equal candidates
        // the last in loop order wins.
        if ((p == before && c->made) || v >= mine.probability) {
          mine.predecessor = p->pos;
          mine.probability = v;
        }
      }
    }
  } else {
    for (const ReadingState* p = before; p != before_last; ++p) {
      const double probability = states[p->state].probability;
      for (const ReadingState* c = current; c != current_end; ++c) {
        const double v = transition(p->pos, c->pos) + probability + c->emission;
        State& mine = states[c->state];
        if ((p == before && c->made) || v >= mine.probability) {
          mine.predecessor = p->pos;
          mine.probability = v;
        }
      }
    }
  }
  elements_.push_back(viterbi_element{token, begin, static_cast<uint32_t>(state_count_),
                                      first_reading, end_reading});
}

void CalculatePermutation::reset(const Resource* resource) {
  resource_ = resource;
  const LogTables* const logs = resource != nullptr ? resource->logs.get() : nullptr;
  if (logs != listed_logs_.get()) {
    // Listings hold the emissions of one model's tables.
    listed_logs_ = resource != nullptr ? resource->logs : nullptr;
    listings_.assign(listed_logs_ != nullptr ? kListings : 0, Listing());
  }
  elements_.clear();
  state_count_ = 0;
  reading_count_ = 0;
  first_without_readings_ = false;
}

void CalculatePermutation::keep(Token& token, uint32_t chosen, slot_pool::Local& pool) {
  Readings& readings = token.readings;
  // Read through a const view: readings borrowed from the document's shared copies would be
  // copied by any other access, and most tokens keep theirs unchanged.
  const Readings& view = readings;
  const std::size_t n = view.size();
  const jov::norvik::MorphData* const seen = view.data();
  if (n == 1 && seen->pos_id == chosen) {
    readings.shrink_to_fit();
    return;
  }
  // The readings kept: those of the chosen POS but the ones of the first one's stem after it,
  // which merge into it.
  std::size_t at = 0;
  while (at < n && seen[at].pos_id != chosen) ++at;
  if (at == n) {
    readings.clear();
    return;
  }
  const jov::norvik::MorphData& first = seen[at];
  std::size_t kept = 1;
  bool merges = false;
  for (std::size_t i = at + 1; i < n; ++i) {
    if (seen[i].pos_id != chosen) continue;
    if (seen[i].stem != first.stem) {
      ++kept;
    } else {
      merges = true;
    }
  }
  if (kept == n) {
    readings.shrink_to_fit();
    return;
  }
  // The readings change: from here they are the token's own.
  jov::norvik::MorphData* const all = readings.data();
  if (kept == 1 && !merges) {
    // The one kept reading moves by its bytes, and a default reading takes its place in the
    // old block, whose release so frees nothing twice: no move of each member.
    alignas(jov::norvik::MorphData) unsigned char moved[sizeof(jov::norvik::MorphData)];
    std::memcpy(moved, static_cast<const void*>(all + at), sizeof moved);
    new (all + at) jov::norvik::MorphData();
    readings.assign_bytes(reinterpret_cast<const jov::norvik::MorphData*>(moved), 1, pool);
    return;
  }
  // The kept readings move into a block of their size, in order.
  Readings made;
  made.reserve(kept);
  jov::norvik::MorphData& into = made.emplace_back(std::move(all[at]));  // the block has room
  if (kept > 1 || merges) {
    for (std::size_t i = at + 1; i < n; ++i) {
      jov::norvik::MorphData& r = all[i];
      if (r.pos_id != chosen) continue;
      if (r.stem != into.stem) {
        made.emplace_back(std::move(r));
        continue;
      }
      // As interned texts: equal ones compare by pointer and copy without a lookup.
      for (const InternedText& attribute : r.morpho_syntax) {
        if (std::find(into.morpho_syntax.begin(), into.morpho_syntax.end(), attribute) ==
            into.morpho_syntax.end()) {
          into.morpho_syntax.push_back(attribute);
        }
      }
    }
  }
  readings = std::move(made);
}

void CalculatePermutation::apply_viterbi_algo() {
  const std::size_t n = elements_.size();
  if (n == 0) return;
  // path_[k] is the tag of token k; a last token without states leaves the path one short.
  if (path_.size() < n) path_.resize(std::max(n, kMaxWindow));
  std::size_t top = n;  // where the path begins in path_, counting down
  const viterbi_element& last = elements_.back();
  if (last.begin != last.end) {
    double best = kUnreached;
    for (std::size_t i = last.begin; i < last.end; ++i) {
      best = std::max(best, states_[i].probability);
    }
    // The state of the lowest POS id with the best probability.
    bool found = false;
    uint32_t chosen = 0;
    for (std::size_t i = last.begin; i < last.end; ++i) {
      if (states_[i].probability == best && (!found || states_[i].pos < chosen)) {
        chosen = states_[i].pos;
        found = true;
      }
    }
    if (found) path_[--top] = chosen;
  }
  for (std::size_t k = n - 1; k-- > 0;) {
    const uint32_t current = top == n ? 0 : path_[top];
    const viterbi_element& next = elements_[k + 1];
    const std::size_t at = find(next.begin, next.end, current);
    path_[--top] = at == next.end ? 0 : states_[at].predecessor;
  }
  const std::size_t count = n - top;
  slot_pool::Local* pool = nullptr;  // reached at the first token whose readings change
  for (std::size_t i = 0; i < count; ++i) {
    const Readings& readings = elements_[i].token->readings;
    // Most tokens have one reading, the chosen one, in a block of its size (or borrowed, which
    // a non-const access would copy).
    if (readings.size() == 1 && readings.capacity() == 1 &&
        readings.front().pos_id == path_[top + i]) {
      continue;
    }
    if (pool == nullptr) pool = &slot_pool::here();
    keep(*elements_[i].token, path_[top + i], *pool);
  }
  elements_.clear();
  state_count_ = 0;
  reading_count_ = 0;
  first_without_readings_ = false;
}

// Flattened: the window's steps are inlined into the loop over a sentence's tokens, so that a
// token pays no call into add.
[[gnu::flatten]] void Permutator::run(Sentence& sentence) {
  for (Annotation* a : sentence.collection) {
    if (a->kind != Annotation::kToken) continue;
    auto* token = static_cast<Token*>(a);
    if (is_markup(*token)) continue;
    window_.add(token);
    const std::size_t k = window_.size();
    if ((k >= kPunctuationWindow && has_pos(token, punctuation_category())) || k >= kMaxWindow) {
      window_.apply_viterbi_algo();
    }
  }
  window_.apply_viterbi_algo();
}

bool engine::execute(const Blackboard& blackboard, AnnotationCollection& document) {
  for (Annotation* a : document) {
    if (a->kind == Annotation::kSentence) sentence(blackboard, *static_cast<Sentence*>(a));
  }
  return true;
}

}  // namespace detail

bool can_execute(const Blackboard& blackboard) {
  const Resource* resource = resource_of(blackboard);
  return resource != nullptr && has_model(*resource);
}

EngineInterface& get_store(Blackboard& blackboard) {
  if (!blackboard.hmm_store) blackboard.hmm_store = agent::create(&blackboard);
  return *blackboard.hmm_store;
}

bool execute(Blackboard& blackboard) {
  get_store(blackboard).execute(blackboard, *blackboard.document);
  return true;
}

void sentence(const Blackboard& blackboard, Sentence& sentence) {
  const Resource* resource = resource_of(blackboard);
  if (resource == nullptr) return;
  // One window per thread, so that a sentence does not grow its arrays anew.
  thread_local detail::Permutator permutator(nullptr);
  permutator.reset(resource);
  permutator.run(sentence);
}

namespace agent {
std::shared_ptr<EngineInterface> create(Blackboard* /*blackboard*/) {
  return std::make_shared<detail::engine>();
}
}  // namespace agent

}  // namespace hmm
}  // namespace core
}  // namespace norvik
}  // namespace jov
