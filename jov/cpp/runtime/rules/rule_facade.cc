// Rule facades, the preselection walk over a rule's bitset transducer and rule collections.
#include "runtime/rules/rule_facade.h"

#include <fst/vector-fst.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core-tlex/intrusive_matcher.h"
#include "core-tlex/transducer_store.h"
#include "runtime/document/annotation.h"
#include "runtime/rules/forward_matcher.h"
#include "runtime/rules/tlex_matcher.h"
#include "util/environment.h"
#include "util/input_pool.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

namespace {

constexpr std::uint32_t kAnyToken = 0x90000000u;
constexpr std::uint32_t kConceptMark = 0x20000000u;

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

RuleStartIndex make_rule_start_index(const std::vector<std::shared_ptr<RuleInterface>>& rules) {
  RuleStartIndex index;
  index.rule_count = rules.size();
  for (std::size_t n = 0; n < rules.size(); ++n) {
    const auto position = static_cast<std::uint32_t>(n);
    const std::shared_ptr<tlex::TLex> bitset = rules[n] ? rules[n]->bitset_fsm() : nullptr;
    if (!bitset || !bitset->has_network()) {
      index.always.push_back(position);
      continue;
    }
    const auto& network = bitset->network();
    const int start = network.Start();
    if (start == fst::kNoStateId) continue;
    if (bitset->is_final(start)) {
      index.always.push_back(position);
      continue;
    }
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, start); !arcs.Done(); arcs.Next()) {
      const auto label = static_cast<std::uint32_t>(arcs.Value().ilabel);
      std::vector<std::uint32_t>& list = index.by_label[label];
      if (list.empty() || list.back() != position) list.push_back(position);
    }
  }
  return index;
}

void RuleCollectionBase::index_rules() {
  start_index = std::make_shared<const RuleStartIndex>(make_rule_start_index(rules));
}

const RuleStartIndex* RuleCollectionBase::current_index() const {
  return start_index && start_index->rule_count == rules.size() ? start_index.get() : nullptr;
}

namespace detail_candidate {

using Text = std::string::const_iterator;
using Stack = tlex::StateStack<fst::StdArc, Text, void*>;

const std::string empty_text;
// The preselection reads no text: every walk starts from this empty input.
const tlex::InputState<Text> ipt_st{empty_text.begin(), empty_text.end(), empty_text.begin()};

// Walks the bitset transducer over the labels the sentence holds. Each state is entered at
// most once per walk, so a cycle cannot spend the round limit: the answer is exact.
class BitMatcher
    : public tlex::IntrusiveMatcherPointers<BitMatcher, Stack, Text, tlex::SymbolTable> {
 public:
  using Base = tlex::IntrusiveMatcherPointers<BitMatcher, Stack, Text, tlex::SymbolTable>;
  BitMatcher(const tlex::TLex& bitset, const Sentence* s)
      : Base(this, bitset), sentence(s), entered(bitset.final_states().size(), false) {}

  bool run(int start) {
    entered[static_cast<std::size_t>(start)] = true;
    tlex::InputState<Text> input = ipt_st;
    stack_.push(start, input.current, nullptr);
    sub_matcher(input);
    return result;
  }

  void check(const int&, const fst::StdArc& arc, tlex::InputState<Text>& input) {
    stack_.back().aiter.Next();
    if (sentence->encoded_bits.count(static_cast<std::uint32_t>(arc.ilabel)) == 0) return;
    const auto next = static_cast<std::size_t>(arc.nextstate);
    if (next >= entered.size() || entered[next]) return;
    entered[next] = true;
    if ((*final_states_)[next]) {
      result = true;
      stack_.clear();
      return;
    }
    stack_.push(arc.nextstate, input.current, nullptr);
  }

  const Sentence* sentence;
  bool result = false;
  std::vector<bool> entered;
};

}  // namespace detail_candidate

std::pair<std::string, std::shared_ptr<fst::StdVectorFst>> get_fsm_bitset(
    const std::shared_ptr<sqlite3>& db, const std::string& uri) {
  return tlex::serialization::get_fsm_attr(db, "bitset_" + uri.substr(5));
}

RuleBaseFacade::RuleBaseFacade(unsigned long type, const std::shared_ptr<sqlite3>& db,
                               const std::string& rule_uri, const RulePairs& rule_attributes)
    : rule_type(type),
      uri(rule_uri),
      attributes(rule_attributes),
      bitset(get_fsm_bitset(db, rule_uri)),
      bitset_tlex(std::make_shared<tlex::TLex>(bitset.second, tlex::TLex::Keep::kNetwork)) {}

const std::string& RuleBaseFacade::attribute(const std::string& key) const {
  return jov::get_attribute(attributes, key);
}

bool RuleBaseFacade::is_candidate(const Sentence* sentence) const {
  const auto& network = bitset_tlex->network();
  const int start = network.Start();
  if (start == fst::kNoStateId) return false;
  if (bitset_tlex->is_final(start)) return true;
  detail_candidate::BitMatcher matcher(*bitset_tlex, sentence);
  const bool result = matcher.run(start);
  if (matcher.cut_walks() != 0) {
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
    if (!document.is_object() || !document.contains("tlb")) return std::nullopt;
    const auto& tlb = document["tlb"];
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
    : RuleBaseFacade(1, db, rule_uri, rule_attributes),
      rule_tlex(std::make_shared<jov::tlex::TLex>(jov::tlex::serialization::get_fsm(db, rule_uri),
                                                  jov::tlex::TLex::Keep::kNetwork)),
      top_level_ids(read_top_level_ids(bitset.first)) {}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

bool RuleFacade::contains_top_level_id(const unsigned& id) const {
  if (!top_level_ids) return false;
  for (unsigned candidate : *top_level_ids) {
    if (candidate == id) return true;
  }
  return false;
}

}  // namespace tlex

namespace forward {

RuleFacade::RuleFacade(const std::shared_ptr<sqlite3>& db, const std::string& rule_uri,
                       const RulePairs& rule_attributes)
    : RuleBaseFacade(2, db, rule_uri, rule_attributes),
      rule_tlex(std::make_shared<jov::tlex::TLex>(jov::tlex::serialization::get_fsm(db, rule_uri),
                                                  jov::tlex::TLex::Keep::kNetwork)),
      forward_data(collect_states(rule_tlex->network_ptr())) {
  // A chain without token or concept arcs has no first label; the build makes none.
  if (!forward_data.matched.empty()) {
    top_level_label = static_cast<std::uint32_t>(forward_data.matched.front().ilabel);
  }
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
    if (key != "rt") continue;
    if (std::atol(value.c_str()) == 2 && optimization_level != 0) {
      return std::make_shared<matcher::forward::RuleFacade>(db, uri, attributes);
    }
    break;
  }
  return std::make_shared<matcher::tlex::RuleFacade>(db, uri, attributes);
}

}  // namespace norvik
}  // namespace jov
