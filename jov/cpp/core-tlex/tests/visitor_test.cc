// The network walker.
#include "core-tlex/visitor.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <vector>

namespace jov {
namespace tlex {
namespace {

// Checks the order in which a visitor walks a network and what it passes to its hooks. Two
// recorders override the arc and state hooks and log each call; the tests build small networks,
// run travers() and compare the logs.
class RecordingVisitor : public Visitor {
 public:
  using Visitor::Visitor;
  using Visitor::visit;
  void visit(const int& state, const fst::StdArc& arc) override {
    arcs.push_back({state, arc.ilabel, &arc});
  }
  struct Seen {
    int state;
    int label;
    // Points into the network's own arc storage, so it is usable only while the network lives and
    // its arcs stay unchanged.
    const fst::StdArc* arc;
  };
  std::vector<Seen> arcs;
};

class StateRecorder : public RecordingVisitor {
 public:
  using RecordingVisitor::RecordingVisitor;
  void visit(const int& state) override {
    states.push_back(state);
    // Resolves only because RecordingVisitor re-exports the base overloads, which its own arc
    // overload would otherwise hide.
    RecordingVisitor::visit(state);
  }
  std::vector<int> states;
};

TEST(VisitorTest, StartStateFirstThenTheOthersInOrder) {
  fst::StdVectorFst network;
  for (int i = 0; i < 4; ++i) network.AddState();
  // A start other than 0 tells start-first order from plain numeric order.
  network.SetStart(2);
  network.AddArc(2, fst::StdArc(5, 5, 0, 0));
  network.AddArc(2, fst::StdArc(3, 3, 0, 1));
  network.AddArc(0, fst::StdArc(7, 7, 0, 3));
  StateRecorder visitor(network);
  visitor.travers();
  EXPECT_EQ(visitor.states, (std::vector<int>{2, 0, 1, 3}));
  ASSERT_EQ(visitor.arcs.size(), 3u);
  // Label 5 before 3 shows arcs come in insertion order, not sorted by label.
  EXPECT_EQ(visitor.arcs[0].label, 5);
  EXPECT_EQ(visitor.arcs[1].label, 3);
  EXPECT_EQ(visitor.arcs[2].state, 0);
  // The stored arc itself is passed, so a derived visitor can relabel in place.
  fst::ArcIterator<fst::StdVectorFst> first(network, 2);
  EXPECT_EQ(visitor.arcs[0].arc, &first.Value());
}

TEST(VisitorTest, NetworkWithoutStartIsNotWalked) {
  fst::StdVectorFst network;
  network.AddState();
  StateRecorder visitor(network);
  visitor.travers();
  EXPECT_TRUE(visitor.states.empty());
}

TEST(VisitorTest, BaseVisitorWalksWithoutEffect) {
  fst::StdVectorFst network;
  // The first state added gets id 0, which the arc below relies on.
  network.SetStart(network.AddState());
  network.AddArc(0, fst::StdArc(1, 1, 0, 0));
  Visitor visitor(network);
  visitor.travers();
  EXPECT_EQ(network.NumArcs(0), 1u);
}

}  // namespace
}  // namespace tlex
}  // namespace jov
