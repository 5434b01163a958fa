// Plain-string networks: finding chain networks, and the minimal deterministic acyclic network of
// a set of label-pair strings built in one pass over the sorted strings.
#include <fst/vector-fst.h>

#include <algorithm>
#include <unordered_set>

#include "core-tlex/network_ops.h"

namespace jov {
namespace tlex {
namespace ops {

namespace {

constexpr PairSymbol pair_symbol(std::int32_t input, std::int32_t output) {
  return (static_cast<PairSymbol>(static_cast<std::uint32_t>(input)) << 32) |
         static_cast<std::uint32_t>(output);
}
constexpr std::int32_t input_of(PairSymbol symbol) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(symbol >> 32));
}
constexpr std::int32_t output_of(PairSymbol symbol) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(symbol));
}

// The incremental construction over sorted strings: states on the path of the last string added
// stay open; once a string leaves that path, the states it left behind are replaced by an equal
// state already kept (the register) or kept themselves. Each kept state is final, a sink or both,
// or has arcs into kept states only, so equal states are found by comparing arcs.
class SortedStringBuilder {
 public:
  SortedStringBuilder() {
    start_ = new_state();
    path_.push_back(start_);
  }

  void add(const PairSymbol* begin, const PairSymbol* end) {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    std::size_t common = 0;
    while (common < length && common + 1 < path_.size() &&
           states_[path_[common]].arcs.back().first == begin[common]) {
      ++common;
    }
    close_path(common);
    for (std::size_t i = common; i < length; ++i) {
      const int next = new_state();
      states_[path_.back()].arcs.emplace_back(begin[i], next);
      path_.push_back(next);
    }
    states_[path_.back()].final = true;
  }

  // Closes the open path and writes the network: the start is state 0 and, for a non-empty set,
  // the sink (the one state without arcs) is the last state, so it stays the chain's end.
  void write(Network& out) {
    close_path(0);
    out.DeleteStates();
    std::vector<int> number(states_.size(), -1);
    std::vector<int> order;
    order.reserve(register_.size() + 1);
    order.push_back(start_);
    number[static_cast<std::size_t>(start_)] = 0;
    int sink = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (const auto& arc : states_[static_cast<std::size_t>(order[i])].arcs) {
        const auto target = static_cast<std::size_t>(arc.second);
        if (number[target] >= 0) continue;
        if (states_[target].arcs.empty()) {
          sink = arc.second;
          number[target] = -2;
          continue;
        }
        number[target] = static_cast<int>(order.size());
        order.push_back(arc.second);
      }
    }
    if (sink >= 0) {
      number[static_cast<std::size_t>(sink)] = static_cast<int>(order.size());
      order.push_back(sink);
    }
    out.ReserveStates(static_cast<int>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) out.AddState();
    out.SetStart(0);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const State& state = states_[static_cast<std::size_t>(order[i])];
      const int from = static_cast<int>(i);
      if (state.final) out.SetFinal(from, fst::TropicalWeight::One());
      out.ReserveArcs(from, state.arcs.size());
      for (const auto& arc : state.arcs) {
        out.AddArc(from, fst::StdArc(input_of(arc.first), output_of(arc.first),
                                     fst::TropicalWeight::One(),
                                     number[static_cast<std::size_t>(arc.second)]));
      }
    }
  }

 private:
  struct State {
    std::vector<std::pair<PairSymbol, int>> arcs;
    bool final = false;
  };

  struct StateHash {
    const std::vector<State>* states;
    std::size_t operator()(int id) const {
      const State& state = (*states)[static_cast<std::size_t>(id)];
      std::size_t hash = state.final ? 0x9e3779b97f4a7c15ull : 0;
      for (const auto& arc : state.arcs) {
        hash ^= arc.first + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
        hash ^= static_cast<std::size_t>(arc.second) + 0x9e3779b97f4a7c15ull + (hash << 6) +
                (hash >> 2);
      }
      return hash;
    }
  };
  struct StateEqual {
    const std::vector<State>* states;
    bool operator()(int a, int b) const {
      const State& x = (*states)[static_cast<std::size_t>(a)];
      const State& y = (*states)[static_cast<std::size_t>(b)];
      return x.final == y.final && x.arcs == y.arcs;
    }
  };

  int new_state() {
    if (!free_.empty()) {
      const int id = free_.back();
      free_.pop_back();
      return id;
    }
    states_.emplace_back();
    return static_cast<int>(states_.size() - 1);
  }

  // Replaces or keeps the open states after the first `keep` symbols of the path, deepest first.
  void close_path(std::size_t keep) {
    while (path_.size() > keep + 1) {
      const int child = path_.back();
      path_.pop_back();
      auto found = register_.find(child);
      if (found != register_.end()) {
        states_[static_cast<std::size_t>(path_.back())].arcs.back().second = *found;
        State& dropped = states_[static_cast<std::size_t>(child)];
        dropped.arcs.clear();
        dropped.final = false;
        free_.push_back(child);
      } else {
        register_.insert(child);
      }
    }
  }

  std::vector<State> states_;
  std::vector<int> free_;
  std::vector<int> path_;  // path_[i]: the open state after i symbols of the last string
  int start_ = 0;
  std::unordered_set<int, StateHash, StateEqual> register_{0, StateHash{&states_},
                                                          StateEqual{&states_}};
};

}  // namespace

bool chain_pairs(const Network& network, std::vector<PairSymbol>& out) {
  const int states = network.NumStates();
  if (states == 0 || network.Start() != 0) return false;
  const std::size_t before = out.size();
  for (int state = 0; state < states; ++state) {
    const bool last = state == states - 1;
    const fst::TropicalWeight final = network.Final(state);
    if (last ? final != fst::TropicalWeight::One() : final != fst::TropicalWeight::Zero()) {
      out.resize(before);
      return false;
    }
    if (network.NumArcs(state) != (last ? 0u : 1u)) {
      out.resize(before);
      return false;
    }
    if (last) break;
    fst::ArcIterator<Network> arcs(network, state);
    const fst::StdArc& arc = arcs.Value();
    if (arc.nextstate != state + 1 || arc.weight != fst::TropicalWeight::One()) {
      out.resize(before);
      return false;
    }
    // A true epsilon adds nothing to the pair string.
    if (arc.ilabel != 0 || arc.olabel != 0) out.push_back(pair_symbol(arc.ilabel, arc.olabel));
  }
  return true;
}

void string_set_network(PairStrings& strings, Network& out) {
  const std::vector<PairSymbol>& symbols = strings.symbols;
  std::vector<std::uint32_t> order(strings.begins.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto begin_of = [&](std::uint32_t i) { return symbols.data() + strings.begins[i]; };
  const auto end_of = [&](std::uint32_t i) {
    return symbols.data() + (i + 1 < strings.begins.size() ? strings.begins[i + 1] : symbols.size());
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::lexicographical_compare(begin_of(a), end_of(a), begin_of(b), end_of(b));
  });
  SortedStringBuilder builder;
  const PairSymbol* previous_begin = nullptr;
  const PairSymbol* previous_end = nullptr;
  for (std::uint32_t i : order) {
    const PairSymbol* begin = begin_of(i);
    const PairSymbol* end = end_of(i);
    if (previous_begin != nullptr && std::equal(begin, end, previous_begin, previous_end)) continue;
    builder.add(begin, end);
    previous_begin = begin;
    previous_end = end;
  }
  builder.write(out);
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
