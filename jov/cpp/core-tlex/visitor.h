// A walker over the states and arcs of one network, the base of the compiler's label passes and
// the shell's print commands.
#pragma once

#include <fst/fst-decl.h>

namespace jov {
namespace tlex {

// Holds the network and its symbol tables (either may be null) as they were at construction;
// the network must outlive the visitor and stay unchanged in shape during a walk.
// Thread-compatible: one thread at a time.
class Visitor {
 public:
  explicit Visitor(const fst::StdVectorFst& network);

  // Visits the start state, then every other state in increasing order; nothing when the
  // network has no start state.
  void travers();

  // Calls visit(state, arc) for each arc of the state in arc order, passing the stored arc.
  virtual void visit(const int& state);
  // Does nothing; derived visitors override it.
  virtual void visit(const int& state, const fst::StdArc& arc);
  virtual ~Visitor();

 protected:
  const fst::StdVectorFst& network;
  const fst::SymbolTable* input_symbols;
  const fst::SymbolTable* output_symbols;
};

}  // namespace tlex
}  // namespace jov
