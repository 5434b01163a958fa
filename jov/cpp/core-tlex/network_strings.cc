// Plain-string networks: finding chain networks, and the minimal deterministic acyclic network of
// a set of label-pair strings built in one pass over the sorted strings.
#include <fst/vector-fst.h>

#include <algorithm>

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
// or has arcs into kept states only, so equal states are found by comparing arcs. Kept states
// live in flat arrays and the open ones reuse their arc vectors, so a state costs no allocation
// of its own.
class SortedStringBuilder {
 public:
  SortedStringBuilder() { open_.emplace_back(); }

  void add(const PairSymbol* begin, const PairSymbol* end) {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    std::size_t common = 0;
    while (common < length && common < depth_ &&
           open_[common].arcs.back().symbol == begin[common]) {
      ++common;
    }
    close_path(common);
    if (open_.size() < length + 1) open_.resize(length + 1);
    for (std::size_t i = common; i < length; ++i) open_[i].arcs.push_back({begin[i], -1});
    depth_ = length;
    open_[length].final = true;
  }

  // Closes the open path and writes the network: the start is state 0 and, for a non-empty set,
  // the sink (the one state without arcs) is the last state, so it stays the chain's end.
  void write(Network& out) {
    close_path(0);
    out.DeleteStates();
    const std::size_t kept = kept_.size();
    // Kept states are numbered from 1 in the order a breadth-first walk from the start meets
    // them; 0 in `number` is "not met yet".
    std::vector<int> number(kept, 0);
    std::vector<int> order;  // kept state ids, in their output order (the start is not kept)
    order.reserve(kept);
    int sink = -1;
    const auto visit = [&](const Arc* arcs, std::size_t count) {
      for (std::size_t a = 0; a < count; ++a) {
        const auto target = static_cast<std::size_t>(arcs[a].target);
        if (number[target] != 0) continue;
        if (kept_[target].count == 0) {
          sink = arcs[a].target;
          number[target] = -1;
          continue;
        }
        order.push_back(arcs[a].target);
        number[target] = static_cast<int>(order.size());
      }
    };
    const Open& start = open_[0];
    visit(start.arcs.data(), start.arcs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Kept& state = kept_[static_cast<std::size_t>(order[i])];
      visit(arcs_.data() + state.begin, state.count);
    }
    if (sink >= 0) {
      order.push_back(sink);
      number[static_cast<std::size_t>(sink)] = static_cast<int>(order.size());
    }
    out.ReserveStates(static_cast<int>(order.size() + 1));
    for (std::size_t i = 0; i <= order.size(); ++i) out.AddState();
    out.SetStart(0);
    const auto emit = [&](int from, bool final, const Arc* arcs, std::size_t count) {
      if (final) out.SetFinal(from, fst::TropicalWeight::One());
      out.ReserveArcs(from, count);
      for (std::size_t a = 0; a < count; ++a) {
        out.AddArc(from, fst::StdArc(input_of(arcs[a].symbol), output_of(arcs[a].symbol),
                                     fst::TropicalWeight::One(),
                                     number[static_cast<std::size_t>(arcs[a].target)]));
      }
    };
    emit(0, start.final, start.arcs.data(), start.arcs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Kept& state = kept_[static_cast<std::size_t>(order[i])];
      emit(static_cast<int>(i + 1), state.final, arcs_.data() + state.begin, state.count);
    }
  }

 private:
  struct Arc {
    PairSymbol symbol;
    int target;  // a kept state; -1 on the last arc of an open state (the next open state)
    bool operator==(const Arc& other) const {
      return symbol == other.symbol && target == other.target;
    }
  };
  struct Open {
    std::vector<Arc> arcs;
    bool final = false;
  };
  struct Kept {
    std::size_t begin;  // into arcs_
    std::uint32_t count;
    bool final;
    std::size_t hash;
  };

  static std::size_t hash_of(const Open& state) {
    std::size_t hash = state.final ? 0x9e3779b97f4a7c15ull : 0;
    for (const Arc& arc : state.arcs) {
      hash ^= arc.symbol + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
      hash ^= static_cast<std::size_t>(arc.target) + 0x9e3779b97f4a7c15ull + (hash << 6) +
              (hash >> 2);
    }
    // The slots are taken from the low bits, so those must depend on every bit.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
  }

  bool equal(const Kept& kept, const Open& state, std::size_t hash) const {
    return kept.hash == hash && kept.final == state.final && kept.count == state.arcs.size() &&
           std::equal(state.arcs.begin(), state.arcs.end(), arcs_.begin() + kept.begin);
  }

  // The kept state equal to `state`, kept now if there is none. Open addressing over kept ids.
  int find_or_keep(const Open& state) {
    const std::size_t hash = hash_of(state);
    if ((kept_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const int id = slots_[slot];
      if (id < 0) {
        const int kept = static_cast<int>(kept_.size());
        kept_.push_back({arcs_.size(), static_cast<std::uint32_t>(state.arcs.size()), state.final,
                         hash});
        arcs_.insert(arcs_.end(), state.arcs.begin(), state.arcs.end());
        slots_[slot] = kept;
        return kept;
      }
      if (equal(kept_[static_cast<std::size_t>(id)], state, hash)) return id;
    }
  }

  void grow() {
    std::vector<int> slots(slots_.empty() ? 1024 : slots_.size() * 2, -1);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t id = 0; id < kept_.size(); ++id) {
      std::size_t slot = kept_[id].hash & mask;
      while (slots[slot] >= 0) slot = (slot + 1) & mask;
      slots[slot] = static_cast<int>(id);
    }
    slots_.swap(slots);
  }

  // Replaces or keeps the open states after the first `keep` symbols of the path, deepest first.
  void close_path(std::size_t keep) {
    for (; depth_ > keep; --depth_) {
      Open& child = open_[depth_];
      open_[depth_ - 1].arcs.back().target = find_or_keep(child);
      child.arcs.clear();
      child.final = false;
    }
  }

  std::vector<Open> open_;  // open_[i]: the open state after i symbols of the last string
  std::size_t depth_ = 0;   // symbols of the last string: open_[0..depth_] are open
  std::vector<Kept> kept_;
  std::vector<Arc> arcs_;
  std::vector<int> slots_;  // kept ids or -1, a power of two long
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

bool acyclic_pairs(const Network& network, PairStrings& out, std::size_t limit) {
  using StateId = fst::StdArc::StateId;
  const StateId states = network.NumStates();
  const StateId start = network.Start();
  if (start == fst::kNoStateId) return true;
  // Paths from each state to a final state, counted after its successors (depth first); a
  // state met again while open closes a cycle.
  enum : unsigned char { kNew, kOpen, kDone };
  std::vector<unsigned char> mark(static_cast<std::size_t>(states), kNew);
  std::vector<std::size_t> paths(static_cast<std::size_t>(states), 0);
  std::vector<std::pair<StateId, std::size_t>> stack{{start, 0}};
  mark[static_cast<std::size_t>(start)] = kOpen;
  while (!stack.empty()) {
    const StateId state = stack.back().first;
    const std::size_t next = stack.back().second;
    if (next < network.NumArcs(state)) {
      ++stack.back().second;
      fst::ArcIterator<Network> arcs(network, state);
      arcs.Seek(next);
      const fst::StdArc& arc = arcs.Value();
      if (arc.weight != fst::TropicalWeight::One()) return false;
      const auto to = static_cast<std::size_t>(arc.nextstate);
      if (mark[to] == kOpen) return false;
      if (mark[to] == kNew) {
        mark[to] = kOpen;
        stack.emplace_back(arc.nextstate, 0);
      }
      continue;
    }
    const auto at = static_cast<std::size_t>(state);
    const fst::TropicalWeight final = network.Final(state);
    if (final != fst::TropicalWeight::Zero() && final != fst::TropicalWeight::One()) return false;
    std::size_t count = final == fst::TropicalWeight::One() ? 1 : 0;
    for (fst::ArcIterator<Network> arcs(network, state); !arcs.Done(); arcs.Next()) {
      count += paths[static_cast<std::size_t>(arcs.Value().nextstate)];
      if (count > limit) return false;
    }
    paths[at] = count;
    mark[at] = kDone;
    stack.pop_back();
  }
  // Each path written once: the prefix is kept while the walk goes down and cut on the way up.
  std::vector<PairSymbol> prefix;
  std::vector<std::pair<StateId, std::size_t>> walk{{start, 0}};
  if (network.Final(start) == fst::TropicalWeight::One()) out.begins.push_back(out.symbols.size());
  while (!walk.empty()) {
    const StateId state = walk.back().first;
    const std::size_t next = walk.back().second;
    if (next == network.NumArcs(state)) {
      walk.pop_back();
      if (!walk.empty()) prefix.pop_back();
      continue;
    }
    ++walk.back().second;
    fst::ArcIterator<Network> arcs(network, state);
    arcs.Seek(next);
    const fst::StdArc& arc = arcs.Value();
    // A true epsilon takes a place in the prefix but none in the string.
    prefix.push_back(arc.ilabel != 0 || arc.olabel != 0 ? pair_symbol(arc.ilabel, arc.olabel)
                                                        : ~PairSymbol{0});
    walk.emplace_back(arc.nextstate, 0);
    if (network.Final(arc.nextstate) == fst::TropicalWeight::One()) {
      out.begins.push_back(out.symbols.size());
      for (const PairSymbol symbol : prefix) {
        if (symbol != ~PairSymbol{0}) out.symbols.push_back(symbol);
      }
    }
  }
  return true;
}

void string_set_network(const PairStrings& strings, Network& out,
                        std::vector<std::uint32_t>* sorted) {
  const std::vector<PairSymbol>& symbols = strings.symbols;
  std::vector<std::uint32_t> own_order;
  std::vector<std::uint32_t>& order = sorted != nullptr ? *sorted : own_order;
  order.resize(strings.begins.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto begin_of = [&](std::uint32_t i) { return symbols.data() + strings.begins[i]; };
  const auto end_of = [&](std::uint32_t i) {
    return symbols.data() + (i + 1 < strings.begins.size() ? strings.begins[i + 1] : symbols.size());
  };
  // One test a symbol along the common prefix, which sorted neighbours make long.
  const auto less = [&](std::uint32_t a, std::uint32_t b) {
    const PairSymbol* x = begin_of(a);
    const PairSymbol* y = begin_of(b);
    const std::size_t common =
        std::min(static_cast<std::size_t>(end_of(a) - x), static_cast<std::size_t>(end_of(b) - y));
    for (std::size_t i = 0; i < common; ++i) {
      if (x[i] != y[i]) return x[i] < y[i];
    }
    return end_of(a) - x < end_of(b) - y;
  };
  if (strings.runs.empty()) {
    std::sort(order.begin(), order.end(), less);
  } else {
    // Neighbouring runs merged pairwise until one is left.
    std::vector<std::size_t> bounds;
    if (strings.runs.front() != 0) bounds.push_back(0);
    bounds.insert(bounds.end(), strings.runs.begin(), strings.runs.end());
    bounds.push_back(order.size());
    while (bounds.size() > 2) {
      std::vector<std::size_t> merged;
      std::size_t k = 0;
      for (; k + 2 < bounds.size(); k += 2) {
        merged.push_back(bounds[k]);
        std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                           order.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                           order.begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]), less);
      }
      for (; k + 1 < bounds.size(); ++k) merged.push_back(bounds[k]);
      merged.push_back(order.size());
      bounds = std::move(merged);
    }
  }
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
