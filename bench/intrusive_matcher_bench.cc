// States visited per second by the shared-table walk driver with a client that follows every
// arc, against a hand-written depth-first loop over the same arc iterators, on generated
// transducers: a root whose children each carry a random tree, one walk per child.
#include <benchmark/benchmark.h>
#include <fst/vector-fst.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/intrusive_matcher.h"

namespace {

using Arc = fst::StdArc;
using Text = std::string::const_iterator;
using Stack = jov::tlex::StateStack<Arc, Text, void*>;

constexpr int kTreeArcs = 100;  // per child of the root: far below the round limit

// The arc from the root counts towards the total, so a full tree is that arc plus 99 inner ones:
// 1000 arcs give ten children, each with 99 states below it. The fixed seed gives both benchmarks
// the same network.
fst::StdVectorFst generate(int arcs) {
  std::mt19937 random(11);
  fst::StdVectorFst network;
  const int root = network.AddState();
  network.SetStart(root);
  for (int made = 0; made < arcs;) {
    std::vector<int> tree{network.AddState()};
    network.AddArc(root, Arc(1, 1, 0, tree[0]));
    ++made;
    for (int i = 1; i < kTreeArcs && made < arcs; ++i, ++made) {
      // The parent is a state already in this tree and the child is new, so each state has one
      // incoming arc. There are no cycles, and a walk meets each state once.
      const int parent = tree[random() % tree.size()];
      const int child = network.AddState();
      network.AddArc(parent, Arc(2 + static_cast<int>(random() % 50), 0, 0, child));
      tree.push_back(child);
    }
  }
  return network;
}

// Passes itself to the base as the client, along with the addresses of the network, labels and
// finals, so these must outlive it; BM_Driver declares them first.
class Follower
    : public jov::tlex::IntrusiveMatcherPointers<Follower, Stack, Text, jov::tlex::SymbolTable> {
 public:
  using Base = jov::tlex::IntrusiveMatcherPointers<Follower, Stack, Text, jov::tlex::SymbolTable>;
  Follower(const fst::StdVectorFst& network, const jov::tlex::SymbolTable& labels,
           const std::vector<bool>& finals)
      : Base(this, &network, &labels, &labels, &finals) {}

  // Follows the arc without comparing its label or moving the input, which is why an empty text is
  // enough. The iterator on top is advanced before the push, because afterwards the top is the
  // child and the parent would offer the same arc again.
  void check(const int&, const Arc& arc, jov::tlex::InputState<Text>& input) {
    stack_.back().aiter.Next();
    ++visited;
    stack_.push(arc.nextstate, input.current, nullptr);
  }

  void walk(int state, jov::tlex::InputState<Text>& input) {
    stack_.push(state, input.current, nullptr);
    sub_matcher(input);
  }

  // Counts arcs followed, summed over all walks and iterations; the state a walk starts from is
  // not counted.
  std::size_t visited = 0;
};

std::vector<int> root_children(const fst::StdVectorFst& network) {
  std::vector<int> children;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, network.Start()); !arcs.Done();
       arcs.Next()) {
    children.push_back(arcs.Value().nextstate);
  }
  return children;
}

void BM_Driver(benchmark::State& state) {
  const fst::StdVectorFst network = generate(static_cast<int>(state.range(0)));
  const jov::tlex::SymbolTable labels;
  const std::vector<bool> finals = jov::tlex::make_table(network);
  const std::vector<int> children = root_children(network);
  const std::string text;
  Follower follower(network, labels, finals);
  for (auto _ : state) {
    jov::tlex::InputState<Text> input{text.begin(), text.end(), text.begin()};
    for (int child : children) follower.walk(child, input);
  }
  benchmark::DoNotOptimize(follower.visited);
  state.counters["states/s"] =
      benchmark::Counter(static_cast<double>(follower.visited), benchmark::Counter::kIsRate);
}

void BM_HandLoop(benchmark::State& state) {
  const fst::StdVectorFst network = generate(static_cast<int>(state.range(0)));
  const std::vector<int> children = root_children(network);
  // Through the base class reference the arc iterators are the generic ones, set up by a virtual
  // call, not those specialised for the vector type.
  const fst::Fst<Arc>& generic = network;
  std::vector<fst::ArcIterator<fst::Fst<Arc>>*> stack;
  std::size_t visited = 0;
  for (auto _ : state) {
    for (int child : children) {
      stack.push_back(new fst::ArcIterator<fst::Fst<Arc>>(generic, child));
      while (!stack.empty()) {
        auto* top = stack.back();
        if (top->Done()) {
          // The stack owns its iterators. A leaf is done at once, and the stack is empty again
          // before the next child.
          delete top;
          stack.pop_back();
          continue;
        }
        // Taken before Next, which moves the iterator off this arc.
        const int next = top->Value().nextstate;
        top->Next();
        ++visited;
        stack.push_back(new fst::ArcIterator<fst::Fst<Arc>>(generic, next));
      }
    }
  }
  benchmark::DoNotOptimize(visited);
  state.counters["states/s"] =
      benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsRate);
}

// With 100000 arcs, one iteration walks 1000 children and adds 99000 to the count.
BENCHMARK(BM_Driver)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_HandLoop)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
