// The network walker.
#include "core-tlex/visitor.h"

#include <fst/vector-fst.h>

namespace jov {
namespace tlex {

Visitor::Visitor(const fst::StdVectorFst& network)
    : network(network),
      input_symbols(network.InputSymbols()),
      output_symbols(network.OutputSymbols()) {}

Visitor::~Visitor() = default;

void Visitor::travers() {
  const int start = network.Start();
  if (start == fst::kNoStateId) return;
  visit(start);
  // Goes by state number rather than along arcs, so states unreachable from the start are visited
  // too; with start 2 of 4 states the order is 2, 0, 1, 3.
  for (int state = 0; state < network.NumStates(); ++state) {
    if (state != start) visit(state);
  }
}

void Visitor::visit(const int& state) {
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    // Virtual call to the arc overload; an override of the state overload replaces this loop, so
    // it gets no arc calls unless it runs the base version.
    visit(state, arcs.Value());
  }
}

void Visitor::visit(const int&, const fst::StdArc&) {}

}  // namespace tlex
}  // namespace jov
