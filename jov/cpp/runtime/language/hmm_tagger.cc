// Viterbi tagging of sentences in windows.
#include "runtime/language/hmm_tagger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "runtime/document/blackboard.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/core/language_module.h"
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

void CalculatePermutation::token_emissions(const Token& token, std::vector<double>& out) const {
  const std::string_view literal = token.literal.view();
  const LogTables* logs = resource_->logs.get();
  if (logs == nullptr || has_caret(literal) || literal.size() > LogTables::kMaxWord) {
    out.clear();
    for (const jov::norvik::MorphData& r : token.readings) {
      out.push_back(calculate_emission(token.literal, r.pos));
    }
    return;
  }
  const LogTables::Row row = logs->row(literal);
  out.resize(token.readings.size());
  double* value = out.data();
  for (const jov::norvik::MorphData& r : token.readings) {
    // A fixed tag (an id) has no caret.
    if (r.pos_id == 0 && has_caret(r.pos.str())) {
      *value++ = calculate_emission(token.literal, r.pos);
      continue;
    }
    bool found = false;
    {
      // Ids name fixed tags one to one; a reading of no fixed tag compares its text.
      for (const LogTables::Emission& e : row) {
        if (r.pos_id != 0 ? e.pos_id == r.pos_id : e.pos == r.pos.str()) {
          *value = e.log;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      // A fixed tag with a key is in the keyed row if it is in the row at all.
      const int key = r.pos_id != 0 ? compact_pos_key(r.pos_id) : -1;
      if (key > 0 && !logs->has_dummy.empty()) {
        const auto at = static_cast<std::size_t>(key);
        *value = logs->has_dummy[at] != 0 ? logs->dummy_by_key[at] : logs->floor;
      } else {
        const auto dummy = logs->dummy.find(r.pos);
        *value = dummy == logs->dummy.end() ? logs->floor : dummy->second;
      }
    }
    ++value;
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

void CalculatePermutation::list_readings(const Token& token, std::size_t begin) {
  const LogTables* logs = resource_->logs.get();
  const bool dense = logs != nullptr && logs->dense;
  last_.clear();
  for (const jov::norvik::MorphData& reading : token.readings) {
    const std::size_t at = find(begin, states_.size(), reading.pos_id);
    const bool made = at == states_.size();
    if (made) states_.push_back(State{reading.pos_id, PosData{0, kUnreached}});
    last_.push_back(ReadingState{static_cast<uint32_t>(at), reading.pos_id,
                                 dense ? logs->dense_index(reading.pos_id) : 0, made});
  }
}

void CalculatePermutation::add(Token* token) {
  if (elements_.empty()) {
    const std::size_t begin = states_.size();
    token_emissions(*token, emissions_);
    std::size_t i = 0;
    for (const jov::norvik::MorphData& reading : token->readings) {
      const double emission = emissions_[i++];
      // The first reading of a POS wins.
      if (find(begin, states_.size(), reading.pos_id) != states_.size()) continue;
      states_.push_back(State{reading.pos_id, PosData{0, emission + start(reading.pos_id)}});
    }
    elements_.push_back(viterbi_element{token, begin, states_.size()});
    list_readings(*token, begin);
    return;
  }
  add_default_reading(*token);
  add_default_reading(*elements_.back().token);
  viterbi_element& previous = elements_.back();
  if (previous.token->readings.size() != last_.size()) {
    // The previous token got its default reading only now: its states are the last range of
    // the array, so the missing ones join it as unreached.
    list_readings(*previous.token, previous.begin);
    previous.end = states_.size();
  }
  before_.swap(last_);
  // The emission depends on the current reading alone.
  token_emissions(*token, emissions_);
  const std::size_t begin = states_.size();
  list_readings(*token, begin);
  const LogTables* logs = resource_->logs.get();
  const bool dense = logs != nullptr && logs->dense;
  const std::size_t count = last_.size();
  for (std::size_t j = 0; j < before_.size(); ++j) {
    const ReadingState& p = before_[j];
    const double probability = states_[p.state].data.probability;
    const double* row =
        dense ? logs->dense_transition.data() + std::size_t{p.dense} * logs->states : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      const ReadingState& c = last_[i];
      const double t = dense ? row[c.dense] : transition(p.pos, c.pos);
      const double v = t + probability + emissions_[i];
      PosData& mine = states_[c.state].data;
      // The first candidate for a state sets it, whatever it holds; among equal candidates
      // the last in loop order wins.
      if ((j == 0 && c.made) || v >= mine.probability) mine = PosData{p.pos, v};
    }
  }
  elements_.push_back(viterbi_element{token, begin, states_.size()});
}

void CalculatePermutation::reset(const Resource* resource) {
  resource_ = resource;
  elements_.clear();
  states_.clear();
}

void CalculatePermutation::apply_viterbi_algo() {
  const std::size_t n = elements_.size();
  if (n == 0) return;
  // path_[k] is the tag of token k; a last token without states leaves the path one short.
  path_.assign(n, 0);
  std::size_t top = n;  // where the path begins in path_, counting down
  const viterbi_element& last = elements_.back();
  if (last.begin != last.end) {
    double best = kUnreached;
    for (std::size_t i = last.begin; i < last.end; ++i) {
      best = std::max(best, states_[i].data.probability);
    }
    // The state of the lowest POS id with the best probability.
    bool found = false;
    uint32_t chosen = 0;
    for (std::size_t i = last.begin; i < last.end; ++i) {
      if (states_[i].data.probability == best && (!found || states_[i].pos < chosen)) {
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
    path_[--top] = at == next.end ? 0 : states_[at].data.predecessor;
  }
  const std::size_t count = n - top;
  for (std::size_t i = 0; i < count; ++i) {
    Token* token = elements_[i].token;
    const uint32_t chosen = path_[top + i];
    // Most tokens have one reading, the chosen one.
    if (token->readings.size() == 1 && token->readings.front().pos_id == chosen) {
      token->readings.shrink_to_fit();
      continue;
    }
    token->readings.remove_if([chosen](const jov::norvik::MorphData& r) { return r.pos_id != chosen; });
    if (token->readings.size() < 2) {
      token->readings.shrink_to_fit();
      continue;
    }
    jov::norvik::MorphData& first = token->readings.front();
    for (auto it = std::next(token->readings.begin()); it != token->readings.end();) {
      if (it->stem != first.stem) {
        ++it;
        continue;
      }
      // As interned texts: equal ones compare by pointer and copy without a lookup.
      for (const InternedText& attribute : it->morpho_syntax) {
        if (std::find(first.morpho_syntax.begin(), first.morpho_syntax.end(), attribute) ==
            first.morpho_syntax.end()) {
          first.morpho_syntax.push_back(attribute);
        }
      }
      it = token->readings.erase(it);
    }
    token->readings.shrink_to_fit();
  }
  elements_.clear();
  states_.clear();
}

void Permutator::run(Sentence& sentence) {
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
