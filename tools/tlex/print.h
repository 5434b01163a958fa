// The walkers behind the shell's "print" and "info".
#pragma once

#include <ostream>

#include "core-tlex/visitor.h"

namespace jov {
namespace tlex {

// One line per arc: source state ("f" when final, "s", number), the labels (symbol texts, or
// hexadecimal numbers when not `symbolic`), the target state, tab-separated. Not thread-safe.
class PrintVisitor : public Visitor {
 public:
  PrintVisitor(const fst::StdVectorFst& network, std::ostream& out, bool symbolic);
  using Visitor::visit;
  void visit(const int& state, const fst::StdArc& arc) override;

 private:
  void state(int state);
  std::ostream& out_;
  bool symbolic_;
};

// "Id:" + state + tab + its number of arcs, one line per state. Not thread-safe.
class PrintNetworkInfoVisitor : public Visitor {
 public:
  PrintNetworkInfoVisitor(const fst::StdVectorFst& network, std::ostream& out);
  using Visitor::visit;
  void visit(const int& state) override;

 private:
  std::ostream& out_;
};

}  // namespace tlex
}  // namespace jov
