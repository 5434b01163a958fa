// Viterbi tagging of sentences in windows.
#include "runtime/language/hmm_tagger.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void add_default_reading(Token& token) {
  if (token.readings.empty()) token.add("Nn-Std", token.literal, 1.0);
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
  auto found = resource_->emission.find(key_);
  if (found == resource_->emission.end()) {
    key_.assign("dummy^^").append(pos);
    found = resource_->emission.find(key_);
    if (found == resource_->emission.end()) return std::log(double{resource_->floor});
  }
  return std::log(double{found->second});
}

double CalculatePermutation::start(uint32_t pos_id) const {
  auto found = resource_->start.find(pos_id);
  return std::log(double{found == resource_->start.end() ? resource_->floor : found->second});
}

double CalculatePermutation::transition(uint32_t from, uint32_t to) const {
  auto found = resource_->transition.find(make_transition_id(from, to));
  return std::log(
      double{found == resource_->transition.end() ? resource_->floor : found->second});
}

void CalculatePermutation::add(Token* token) {
  if (elements_.empty()) {
    elements_.push_back(viterbi_element{token, {}});
    auto& states = elements_.back().states;
    for (const jov::norvik::MorphData& reading : token->readings) {
      if (states.count(reading.pos_id) != 0) continue;  // the first reading of a POS wins
      states[reading.pos_id] =
          PosData{0, calculate_emission(token->literal, reading.pos) + start(reading.pos_id)};
    }
    return;
  }
  add_default_reading(*token);
  add_default_reading(*elements_.back().token);
  elements_.push_back(viterbi_element{token, {}});
  viterbi_element& previous = elements_[elements_.size() - 2];
  viterbi_element& current = elements_.back();
  for (const jov::norvik::MorphData& p : previous.token->readings) {
    for (const jov::norvik::MorphData& c : token->readings) {
      const double t = transition(p.pos_id, c.pos_id);
      auto at = previous.states.find(p.pos_id);
      if (at == previous.states.end()) at = previous.states.emplace(p.pos_id, PosData{0, kUnreached}).first;
      const double v = t + at->second.probability + calculate_emission(token->literal, c.pos);
      auto mine = current.states.find(c.pos_id);
      if (mine == current.states.end()) {
        current.states.emplace(c.pos_id, PosData{p.pos_id, v});
      } else if (v >= mine->second.probability) {
        // Among equal candidates the last in loop order wins.
        mine->second = PosData{p.pos_id, v};
      }
    }
  }
}

void CalculatePermutation::apply_viterbi_algo() {
  const std::size_t n = elements_.size();
  if (n == 0) return;
  std::vector<uint32_t> path;
  const auto& last = elements_.back().states;
  if (!last.empty()) {
    double best = kUnreached;
    for (const auto& [pos, data] : last) best = std::max(best, data.probability);
    // The first state, in ascending POS id order, with the best probability.
    for (const auto& [pos, data] : last) {
      if (data.probability == best) {
        path.push_back(pos);
        break;
      }
    }
  }
  for (std::size_t k = n - 1; k-- > 0;) {
    const uint32_t current = path.empty() ? 0 : path.front();
    const uint32_t predecessor = elements_[k + 1].states[current].predecessor;
    path.insert(path.begin(), predecessor);
  }
  for (std::size_t i = 0; i < path.size() && i < n; ++i) {
    Token* token = elements_[i].token;
    const uint32_t chosen = path[i];
    token->readings.remove_if([chosen](const jov::norvik::MorphData& r) { return r.pos_id != chosen; });
    if (token->readings.size() < 2) continue;
    jov::norvik::MorphData& first = token->readings.front();
    for (auto it = std::next(token->readings.begin()); it != token->readings.end();) {
      if (it->stem != first.stem) {
        ++it;
        continue;
      }
      for (const std::string& attribute : it->morpho_syntax) {
        if (std::find(first.morpho_syntax.begin(), first.morpho_syntax.end(), attribute) ==
            first.morpho_syntax.end()) {
          first.morpho_syntax.push_back(attribute);
        }
      }
      it = token->readings.erase(it);
    }
  }
  elements_.clear();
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
  return resource != nullptr && !resource->emission.empty();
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
  detail::Permutator(resource).run(sentence);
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
