// Rule facades, the preselection walk over a rule's bitset transducer and rule collections.
#include "runtime/rules/rule_facade.h"

#include <fst/vector-fst.h>

#include <cstdlib>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "core-tlex/index_walk.h"
#include "core-tlex/transducer_store.h"
#include "format/domain_file_store.h"
#include "runtime/document/annotation.h"
#include "runtime/rules/forward_matcher.h"
#include "runtime/rules/start_tokens.h"
#include "runtime/rules/tlex_matcher.h"
#include "util/environment.h"
#include "util/input_pool.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

namespace {

constexpr std::uint32_t kAnyToken = domain_file::label::kAnyToken;
constexpr std::uint32_t kConceptMark = domain_file::label::kConcept;

// The ids of the token arcs reached from the start through capture-begin arcs alone, sorted,
// each once; none when another kind of arc leaves a state on the way. A walk that needs its
// first token where it begins passes a capture-begin arc without reading anything, and a
// token arc only on a token that has the arc's id, so with such a token missing it ends where
// it began, having found nothing.
std::optional<std::vector<std::uint32_t>> first_token_ids(const tlex::ArcIndex& index) {
  std::vector<std::uint32_t> ids;
  std::vector<int> todo;
  std::vector<int> seen;
  const int start = tlex::index_start(index);
  if (start != tlex::kNoWalkState) todo.push_back(start);
  while (!todo.empty()) {
    const int state = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), state) != seen.end()) continue;
    seen.push_back(state);
    for (tlex::IndexCursor it(index, state); !it.Done(); it.Next()) {
      const tlex::IndexArc arc = it.Value();
      const std::uint32_t kind = domain_file::label::kind_of(arc.ilabel);
      if (kind == domain_file::label::kToken) {
        ids.push_back(domain_file::label::id_of(arc.ilabel));
      } else if (kind == domain_file::label::kCaptureBegin) {
        if (arc.nextstate != tlex::kNoWalkState) todo.push_back(arc.nextstate);
      } else {
        return std::nullopt;
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The labels of a transducer that is a single path: a capture begin, then token, any-token
// and property arcs, then a capture end into a final state (each state with one arc, none
// entered twice); empty for any other transducer.
std::vector<std::uint32_t> chain_labels(const tlex::ArcIndex& index) {
  namespace label = domain_file::label;
  // Far below the walk's round limit, which a longer chain could meet.
  constexpr std::size_t kLongestChain = 64;
  std::vector<std::uint32_t> labels;
  std::vector<int> seen;
  for (int state = tlex::index_start(index); state != tlex::kNoWalkState;) {
    if (labels.size() > kLongestChain ||
        std::find(seen.begin(), seen.end(), state) != seen.end()) {
      break;
    }
    seen.push_back(state);
    tlex::IndexCursor it(index, state);
    if (it.Done()) break;
    const tlex::IndexArc arc = it.Value();
    it.Next();
    if (!it.Done()) break;
    const std::uint32_t kind = label::kind_of(arc.ilabel);
    const bool first = labels.empty();
    labels.push_back(arc.ilabel);
    if (first) {
      if (kind != label::kCaptureBegin) break;
    } else if (kind == label::kCaptureEnd) {
      if (tlex::index_final(index, arc.nextstate)) return labels;
      break;
    } else if (kind != label::kToken && kind != label::kAnyToken && kind != label::kProperties) {
      break;
    }
    state = arc.nextstate;
  }
  return {};
}

// Whether `at` is a token that has one of `ids`.
bool token_with_one_of(const Annotation* at, const std::vector<std::uint32_t>& ids) {
  if (at == nullptr || at->kind != Annotation::kToken) return false;
  for (const std::uint32_t id : ids) {
    if (at->has(id)) return true;
  }
  return false;
}

}  // namespace

const int optimization_level = jov::system::get_environment_int("NORVIK_OPTIMIZATION_LEVEL", 1);

const std::unordered_map<std::string, unsigned> cluster_name_2_id = {
    {"conjecture", 1}, {"grammar", 2},        {"entities", 3},   {"instances", 4},
    {"anaphora", 5},   {"unknown_things", 6}, {"unnamed", 0xFFFF}};

unsigned get_cluster_id(const std::string& name) {
  const auto found = cluster_name_2_id.find(name);
  return found == cluster_name_2_id.end() ? 255 : found->second;
}

RuleCollectionBase::RuleCollectionBase(const std::string& collection_name,
                                       const std::string& collection_group,
                                       RuleCollectionBaseId collection_kind)
    : cluster_id(get_cluster_id(collection_name)),
      name(collection_name),
      group(collection_group),
      kind(collection_kind) {}

namespace {

constexpr std::size_t kMostLabelsTried = 32;

// Whether a final state is reachable from the start without arcs labelled `avoided`.
bool accepts_without(const BitsetArcs& bitset, std::uint32_t avoided) {
  const std::size_t states = bitset.final.size();
  std::vector<bool> seen(states, false);
  std::vector<std::size_t> todo{static_cast<std::size_t>(bitset.start)};
  seen[todo.front()] = true;
  while (!todo.empty()) {
    const std::size_t state = todo.back();
    todo.pop_back();
    if (bitset.final[state]) return true;
    for (std::uint32_t a = bitset.first[state]; a < bitset.first[state + 1]; ++a) {
      const BitsetArc& arc = bitset.arcs[a];
      const auto next = static_cast<std::size_t>(arc.next);
      if (arc.label == avoided || arc.next < 0 || next >= states || seen[next]) continue;
      seen[next] = true;
      todo.push_back(next);
    }
  }
  return false;
}

// The labels every accepting path takes: a sentence without one of them cannot make the rule
// a candidate. Empty when the bitset has too many labels to try or its paths share none.
std::vector<std::uint32_t> required_labels(const BitsetArcs& bitset) {
  std::vector<std::uint32_t> labels;
  for (const BitsetArc& arc : bitset.arcs) labels.push_back(arc.label);
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (labels.size() > kMostLabelsTried) return {};
  labels.erase(std::remove_if(labels.begin(), labels.end(),
                              [&](std::uint32_t label) { return accepts_without(bitset, label); }),
               labels.end());
  return labels;
}

}  // namespace

// Each rule is filed under one label every accepting path of its bitset takes, the one fewest
// rules require (a proxy for the rarest in text), or, when its paths share none, under every
// label leaving the start state (one of which an accepting path takes first).
RuleStartIndex make_rule_start_index(const std::vector<std::shared_ptr<RuleInterface>>& rules) {
  RuleStartIndex index;
  index.rule_count = rules.size();
  std::vector<std::vector<std::uint32_t>> keys(rules.size());
  index.label_first.reserve(rules.size() + 1);
  index.labels_known.assign(rules.size(), false);
  std::vector<bool> start_keys(rules.size(), false);  // keys[n] are start labels
  std::unordered_map<std::uint32_t, std::size_t> requiring;
  std::vector<const BitsetArcs*> bitsets(rules.size(), nullptr);
  for (std::size_t n = 0; n < rules.size(); ++n) {
    index.label_first.push_back(static_cast<std::uint32_t>(index.labels.size()));
    const auto position = static_cast<std::uint32_t>(n);
    const BitsetArcs* bitset = rules[n] ? rules[n]->bitset_walk() : nullptr;
    if (bitset == nullptr) {
      index.always.push_back(position);
      continue;
    }
    const BitsetArcs& flat = *bitset;
    bitsets[n] = bitset;
    index.labels_known[n] = true;
    const auto first_label = static_cast<std::ptrdiff_t>(index.labels.size());
    for (const BitsetArc& arc : flat.arcs) index.labels.push_back(arc.label);
    std::sort(index.labels.begin() + first_label, index.labels.end());
    index.labels.erase(std::unique(index.labels.begin() + first_label, index.labels.end()),
                       index.labels.end());
    const auto start = static_cast<std::size_t>(flat.start);
    if (flat.start == -1 || start >= flat.final.size()) continue;
    if (flat.final[start]) {
      index.always.push_back(position);
      continue;
    }
    keys[n] = required_labels(flat);
    if (!keys[n].empty()) {
      for (const std::uint32_t label : keys[n]) ++requiring[label];
      continue;
    }
    for (std::uint32_t a = flat.first[start]; a < flat.first[start + 1]; ++a) {
      keys[n].push_back(flat.arcs[a].label);
    }
    std::sort(keys[n].begin(), keys[n].end());
    keys[n].erase(std::unique(keys[n].begin(), keys[n].end()), keys[n].end());
    start_keys[n] = true;
  }
  index.label_first.push_back(static_cast<std::uint32_t>(index.labels.size()));
  for (std::size_t n = 0; n < rules.size(); ++n) {
    std::vector<std::uint32_t>& labels = keys[n];
    if (labels.empty()) continue;
    const auto position = static_cast<std::uint32_t>(n);
    if (start_keys[n]) {
      for (const std::uint32_t label : labels) index.by_label[label].push_back(position);
      continue;
    }
    const auto fewer = [&](std::uint32_t a, std::uint32_t b) {
      return requiring[a] < requiring[b];
    };
    const auto rarest = std::min_element(labels.begin(), labels.end(), fewer);
    index.by_label[*rarest].push_back(position);
    // One path over no labels but those gathering tests: gathered is accepted.
    const auto accepted_when_gathered = [&] {
      if (!bitsets[n]->single_path) return;
      if (index.gathered_accepts.empty()) index.gathered_accepts.assign(rules.size(), false);
      index.gathered_accepts[n] = true;
    };
    if (labels.size() < 2) {
      accepted_when_gathered();
      continue;
    }
    // The next rarest: a sentence holding the first often lacks it.
    std::uint32_t second = RuleStartIndex::kNoLabel;
    for (auto label = labels.begin(); label != labels.end(); ++label) {
      if (label == rarest) continue;
      if (second == RuleStartIndex::kNoLabel || fewer(*label, second)) second = *label;
    }
    if (second == RuleStartIndex::kNoLabel) continue;
    if (index.first_label.empty()) {
      index.first_label.assign(rules.size(), RuleStartIndex::kNoLabel);
      index.second_label.assign(rules.size(), RuleStartIndex::kNoLabel);
    }
    index.first_label[n] = *rarest;
    index.second_label[n] = second;
    index.by_second[second].push_back(position);
    if (labels.size() == 2) accepted_when_gathered();
  }
  index.lay_out();
  return index;
}

void RuleStartIndex::lay_out() {
  filed.clear();
  label_slots.clear();
  if (by_label.empty()) return;
  std::size_t size = 2;
  while (size < 2 * by_label.size()) size *= 2;
  label_slots.resize(size);
  const std::size_t mask = size - 1;
  for (const auto& [label, positions] : by_label) {
    if (positions.empty()) continue;
    std::size_t at = slot_of(label) & mask;
    while (label_slots[at].count != 0) at = (at + 1) & mask;
    LabelSlot& slot = label_slots[at];
    slot.label = label;
    slot.first = static_cast<std::uint32_t>(filed.size());
    slot.count = static_cast<std::uint32_t>(positions.size());
    for (const std::uint32_t position : positions) {
      const bool second = position < second_label.size();
      filed.push_back({position, second ? second_label[position] : kNoLabel});
    }
  }
}

bool RuleStartIndex::may_change(std::uint32_t position,
                                const std::vector<std::uint32_t>& added) const {
  if (position >= labels_known.size() || !labels_known[position]) return true;
  for (std::uint32_t k = label_first[position]; k < label_first[position + 1]; ++k) {
    if (std::binary_search(added.begin(), added.end(), labels[k])) return true;
  }
  return false;
}

void RuleCollectionBase::index_rules() {
  start_index = std::make_shared<const RuleStartIndex>(make_rule_start_index(rules));
}

const RuleStartIndex* RuleCollectionBase::current_index() const {
  return start_index && start_index->rule_count == rules.size() ? start_index.get() : nullptr;
}

namespace detail_candidate {

// The scratch of the walks of one thread: the stack of (state, next arc) and a mark per state,
// current when it equals the walk's stamp, so that no walk clears or allocates anything.
struct WalkScratch {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  std::vector<std::uint32_t> entered;
  std::uint32_t stamp = 0;
};

thread_local WalkScratch scratch;

}  // namespace detail_candidate

BitsetArcs::BitsetArcs(const tlex::TLex& network) {
  const tlex::ArcIndex& index = network.arc_index();
  // Records by offset, numbered in their order.
  std::vector<std::uint32_t> records;
  std::unordered_map<std::uint32_t, int> state_of;
  for (std::size_t record = 0; record + tlex::ArcIndex::kHeadWords <= index.words.size();) {
    const auto at = static_cast<std::uint32_t>(record);
    state_of.emplace(at, static_cast<int>(records.size()));
    records.push_back(at);
    record += tlex::ArcIndex::kHeadWords +
              std::size_t{tlex::ArcIndex::kEntryWords} * index.arc_count(at);
  }
  const auto state = [&](int record) {
    const auto found = state_of.find(static_cast<std::uint32_t>(record));
    return record == tlex::kNoWalkState || found == state_of.end() ? -1 : found->second;
  };
  start = state(tlex::index_start(index));
  final.resize(records.size());
  first.reserve(records.size() + 1);
  for (std::size_t n = 0; n < records.size(); ++n) {
    final[n] = index.final_record(records[n]);
    first.push_back(static_cast<std::uint32_t>(arcs.size()));
    for (tlex::IndexCursor it(index, static_cast<int>(records[n])); !it.Done(); it.Next()) {
      const tlex::IndexArc arc = it.Value();
      arcs.push_back({arc.ilabel, state(arc.nextstate)});
    }
  }
  first.push_back(static_cast<std::uint32_t>(arcs.size()));
  // A path longer than this could meet the walk's round limit: such a bitset keeps its walk.
  constexpr std::size_t kLongestPath = 1000;
  const auto states = final.size();
  if (start < 0 || static_cast<std::size_t>(start) >= states) return;
  if (final[static_cast<std::size_t>(start)]) return;
  std::vector<bool> entered(states, false);
  for (auto state = static_cast<std::size_t>(start); path.size() <= kLongestPath;) {
    if (entered[state] || first[state + 1] - first[state] != 1) break;
    entered[state] = true;
    const BitsetArc& arc = arcs[first[state]];
    if (arc.next < 0 || static_cast<std::size_t>(arc.next) >= states) break;
    path.push_back(arc.label);
    if (final[static_cast<std::size_t>(arc.next)]) {
      single_path = path.size() <= kLongestPath;
      break;
    }
    state = static_cast<std::size_t>(arc.next);
  }
  if (!single_path) path.clear();
}

// A depth-first walk over the labels the sentence holds, one arc or one return per round as
// the walk driver counts them. Each state is entered at most once, so a cycle cannot spend the
// round limit: the answer is exact. False with `cut` set when the limit ended the walk.
bool BitsetArcs::accepts(const IdSet& ids, bool& cut) const {
  cut = false;
  if (start == -1) return false;
  const auto first_state = static_cast<std::size_t>(start);
  if (first_state < final.size() && final[first_state]) return true;
  if (single_path) {
    for (const std::uint32_t label : path) {
      if (ids.count(label) == 0) return false;
    }
    return true;
  }
  detail_candidate::WalkScratch& walk = detail_candidate::scratch;
  if (walk.entered.size() < final.size()) walk.entered.resize(final.size(), 0);
  if (++walk.stamp == 0) {
    std::fill(walk.entered.begin(), walk.entered.end(), 0);
    walk.stamp = 1;
  }
  const std::uint32_t stamp = walk.stamp;
  walk.stack.clear();
  if (first_state < final.size()) walk.entered[first_state] = stamp;
  walk.stack.emplace_back(static_cast<std::uint32_t>(start),
                          first_state < final.size() ? first[first_state] : 0);
  for (std::size_t round = 0; !walk.stack.empty(); ++round) {
    if (round == tlex::kMaxWalkRounds) {
      cut = true;
      return false;
    }
    auto& [state, next_arc] = walk.stack.back();
    if (state >= final.size() || next_arc == first[state + 1]) {
      walk.stack.pop_back();
      continue;
    }
    const BitsetArc arc = arcs[next_arc++];
    if (ids.count(arc.label) == 0) continue;
    const auto next = static_cast<std::size_t>(arc.next);
    if (arc.next < 0 || next >= final.size() || walk.entered[next] == stamp) continue;
    walk.entered[next] = stamp;
    if (final[next]) return true;
    walk.stack.emplace_back(static_cast<std::uint32_t>(next), first[next]);
  }
  return false;
}

std::pair<std::string, std::shared_ptr<fst::StdVectorFst>> get_fsm_bitset(
    const std::shared_ptr<sqlite3>& db, const std::string& uri) {
  return domain_file::Reader(db).network_to_convert(domain_file::bitset_row_of(uri));
}

namespace {

// The row's network read straight into a lookup-only TLex, its attribute text into
// `attributes`; std::invalid_argument, as TLex throws for no network, when it cannot be read.
std::shared_ptr<tlex::TLex> read_lookup_network(const std::shared_ptr<sqlite3>& db,
                                                const std::string& row,
                                                std::string* attributes = nullptr) {
  auto [text, network] = domain_file::Reader(db).lookup_network(row);
  if (network == nullptr) throw std::invalid_argument("TLex: no network given");
  if (attributes != nullptr) *attributes = std::move(text);
  return std::move(network);
}

}  // namespace

RuleBaseFacade::RuleBaseFacade(unsigned long type, const std::shared_ptr<sqlite3>& db,
                               const std::string& rule_uri, const RulePairs& rule_attributes)
    : rule_type(type),
      uri(rule_uri),
      attributes(rule_attributes),
      // Only the attribute text is kept: the network goes straight into the walk's arcs.
      bitset_arcs(*read_lookup_network(db, domain_file::bitset_row_of(rule_uri), &bitset.first)) {}

const std::string& RuleBaseFacade::attribute(const std::string& key) const {
  return jov::get_attribute(attributes, key);
}

bool RuleBaseFacade::is_candidate(const Sentence* sentence) const {
  bool cut = false;
  const bool result = bitset_arcs.accepts(sentence->encoded_bits, cut);
  if (cut) {
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& out) {
      out << "[Domain] preselection of rule " << uri << " cut after " << tlex::kMaxWalkRounds
          << " rounds";
    });
  }
  return result;
}

namespace matcher {
namespace tlex {

std::optional<std::vector<unsigned>> read_top_level_ids(const std::string& attribute_text) {
  try {
    const auto document = nlohmann::json::parse(attribute_text);
    if (!document.is_object() || !document.contains(domain_file::kTopLabelsKey)) {
      return std::nullopt;
    }
    const auto& tlb = document[domain_file::kTopLabelsKey];
    if (tlb.is_null() || tlb.empty()) return std::nullopt;
    if (tlb.is_array() && tlb.size() == 1 && tlb[0].is_number() &&
        tlb[0].get<std::uint64_t>() == kAnyToken) {
      return std::nullopt;
    }
    if (!tlb.is_array() && !(tlb.is_object() && tlb.size() > 1)) return std::nullopt;
    std::vector<unsigned> ids;
    for (const auto& value : tlb) {
      if (!value.is_number()) return std::nullopt;
      ids.push_back(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    }
    return ids;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

RuleFacade::RuleFacade(const std::shared_ptr<sqlite3>& db, const std::string& rule_uri,
                       const RulePairs& rule_attributes)
    : RuleBaseFacade(domain_file::kRuleKindTransducer, db, rule_uri, rule_attributes),
      rule_tlex(read_lookup_network(db, rule_uri)),
      rule_index(&rule_tlex->arc_index()),
      top_level_ids(read_top_level_ids(bitset.first)),
      first_token_ids(norvik::first_token_ids(*rule_index)),
      chain(chain_labels(*rule_index)) {
  if (!top_level_ids) return;
  if (std::any_of(top_level_ids->begin(), top_level_ids->end(), matcher::starts_on_concepts)) {
    return;
  }
  start_keys.assign(top_level_ids->begin(), top_level_ids->end());
  std::sort(start_keys.begin(), start_keys.end());
  start_keys.erase(std::unique(start_keys.begin(), start_keys.end()), start_keys.end());
  chain_starts_at_key = chain.size() > 2 &&
                        domain_file::label::kind_of(chain[1]) == domain_file::label::kToken &&
                        start_keys.size() == 1 && start_keys.front() == chain[1];
}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

bool RuleFacade::may_start_at(const Annotation* at) const {
  return !first_token_ids || token_with_one_of(at, *first_token_ids);
}

}  // namespace tlex

namespace forward {

namespace {

// The chain of a rule's transducer with its input labels and final states, all the matcher
// reads of it. Throws std::invalid_argument for a missing or unreadable transducer.
ForwardData collect_rule(const std::shared_ptr<fst::StdVectorFst>& network,
                         jov::tlex::SymbolTable& input_labels, std::vector<bool>& final_states) {
  if (!network) throw std::invalid_argument("forward rule: no network given");
  input_labels = jov::tlex::SymbolTable(network->InputSymbols());
  const auto states = network->NumStates();
  final_states.reserve(static_cast<std::size_t>(states));
  for (fst::StdArc::StateId state = 0; state < states; ++state) {
    final_states.push_back(network->Final(state) != fst::TropicalWeight::Zero());
  }
  return collect_states(network);
}

}  // namespace

RuleFacade::RuleFacade(const std::shared_ptr<sqlite3>& db, const std::string& rule_uri,
                       const RulePairs& rule_attributes)
    : RuleBaseFacade(domain_file::kRuleKindForward, db, rule_uri, rule_attributes),
      forward_data(collect_rule(domain_file::Reader(db).network_to_convert(rule_uri).second,
                                input_labels, final_states)) {
  // A chain without token or concept arcs has no first label; the build makes none.
  if (!forward_data.matched.empty()) {
    top_level_label = static_cast<std::uint32_t>(forward_data.matched.front().ilabel);
  }
  if (has_top_level_id() && !matcher::starts_on_concepts(top_level_label)) {
    start_keys.push_back(top_level_label);
  }
  // The records an attempt reads first: capture begins, which read nothing, then a token test.
  for (const State& record : forward_data.all) {
    const auto label = static_cast<std::uint32_t>(record.ilabel);
    const bool known_next =
        record.nextstate >= 0 && static_cast<std::size_t>(record.nextstate) < final_states.size();
    if (label < domain_file::label::kIdLimit || !known_next) break;
    if (record.kind == domain_file::label::kCaptureBegin) continue;
    if (record.kind == domain_file::label::kToken) first_token_id = record.identifier;
    break;
  }
}

bool RuleFacade::may_start_at(const Annotation* at) const {
  return !first_token_id ||
         (at != nullptr && at->kind == Annotation::kToken && at->has(*first_token_id));
}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

bool RuleFacade::has_top_level_id() const { return top_level_label != kAnyToken; }

bool RuleFacade::contains_top_level_id(const unsigned& id) const {
  if (top_level_label == kAnyToken) return (id & kConceptMark) == 0;
  return id == top_level_label;
}

}  // namespace forward
}  // namespace matcher

std::shared_ptr<RuleInterface> make_rule(const std::shared_ptr<sqlite3>& db,
                                         const std::string& uri,
                                         const std::string& attribute_text) {
  const RulePairs attributes = jov::string2attributes(attribute_text);
  for (const auto& [key, value] : attributes) {
    if (key != domain_file::kRuleKindKey) continue;
    if (std::atol(value.c_str()) == domain_file::kRuleKindForward && optimization_level != 0) {
      return std::make_shared<matcher::forward::RuleFacade>(db, uri, attributes);
    }
    break;
  }
  return std::make_shared<matcher::tlex::RuleFacade>(db, uri, attributes);
}

}  // namespace norvik
}  // namespace jov
