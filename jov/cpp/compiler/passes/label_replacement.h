// Label replacement: turns the symbolic input labels of a built rule or pre-filter transducer
// into the numeric labels the rule runtime reads.
#pragma once

#include <set>

#include <fst/fst-decl.h>

#include "core-tlex/visitor.h"

namespace jov {
namespace compiler {
namespace detail {

// Rewrites each arc whose input text begins with "0x": attribute and property texts become
// their kind OR-ed with the arc's symbol index, every other such text the number it spells
// (which is added to `labels`). Other arcs ("eps", capture attributes) keep their index; so
// does a text that reads as no non-zero number. Thread-compatible: one walk at a time.
class ReplaceVisitor : public tlex::Visitor {
 public:
  ReplaceVisitor(const fst::StdVectorFst& network, std::set<unsigned>& labels);

  using tlex::Visitor::visit;
  void visit(const int& state, const fst::StdArc& arc) override;

 private:
  std::set<unsigned>& labels_;
};

}  // namespace detail

// Relabels the input side of `network` in place (it is a built network holding the builder's
// input table; the parameter is read-only only in name); output labels, weights, states and
// symbol tables stay. The network's cached properties keep only what relabelling preserves.
// Returns the labels written from plain numbers (not attributes or properties).
// Thread-compatible: nothing else may use the network meanwhile.
std::set<unsigned> replace_rule_ids(const fst::StdVectorFst& network);

}  // namespace compiler
}  // namespace jov
