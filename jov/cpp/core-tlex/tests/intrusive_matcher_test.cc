// Drivers of the depth-first walk templates over tiny transducers built here.
#include "core-tlex/intrusive_matcher.h"

#include <fst/const-fst.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>
#include <utf8.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace jov {
namespace tlex {
namespace {

using Arc = fst::StdArc;
using Text = std::string::const_iterator;

// A transducer from (from, label, to) arcs; `finals` are final states.
fst::StdVectorFst make_network(int states, const std::vector<std::vector<int>>& arcs,
                               const std::set<int>& finals, int start = 0) {
  fst::StdVectorFst network;
  // States are numbered from 0 as they are added, and all of them must exist before an arc or a
  // final mark names one.
  for (int i = 0; i < states; ++i) network.AddState();
  if (start >= 0) network.SetStart(start);
  for (const auto& arc : arcs) network.AddArc(arc[0], Arc(arc[1], arc[1], 0, arc[2]));
  for (int final_state : finals) network.SetFinal(final_state, 0);
  return network;
}

// A chain of n arcs has n + 1 states, the last one final. Labels start at 1 because OpenFst keeps
// 0 for epsilon: make_chain(2) is 0 -1-> 1 -2-> 2.
fst::StdVectorFst make_chain(int length) {
  std::vector<std::vector<int>> arcs;
  for (int i = 0; i < length; ++i) arcs.push_back({i, i + 1, i + 1});
  return make_network(length + 1, arcs, {length});
}

// Follows every arc, reading one character per arc; records the label path of every final
// state reached. Each item saves the input from before the arc that led to it.
using WalkStack = StateStack<Arc, InputState<Text>, int>;
class PathCollector
    : public IntrusiveMatcherPointers<PathCollector, WalkStack, Text, SymbolTable> {
 public:
  using Base = IntrusiveMatcherPointers<PathCollector, WalkStack, Text, SymbolTable>;
  // The base is given addresses, so the network, labels and finals must outlive the collector.
  PathCollector(const fst::Fst<Arc>& network, const SymbolTable& labels,
                const std::vector<bool>& finals)
      : Base(this, &network, &labels, &labels, &finals) {}

  void check(const int&, const Arc& arc, InputState<Text>& input) {
    // Moves on before the early return and before the push: after a push, back() is the new item,
    // and an iterator left in place would offer the same arc again.
    stack_.back().aiter.Next();
    ++checks;
    if (input.exhausted()) return;
    const InputState<Text> before = input;
    ++input.current;
    if ((*final_states_)[arc.nextstate]) {
      std::string path;
      // Item 0 is the start item, which no arc led to, so the path begins at 1. The current arc is
      // not pushed yet, so its label is added at the end: with label 1 on the stack and arc 4 at
      // hand, the path is "1.4".
      for (std::size_t i = 1; i < stack_.size(); ++i) path += std::to_string(stack_[i].value) + ".";
      reached.push_back(path + std::to_string(arc.ilabel));
    }
    stack_.push(arc.nextstate, before, static_cast<int>(arc.ilabel));
    max_depth = std::max(max_depth, stack_.size() - 1);
  }

  // The walk works on the top item, so the start item must be pushed first. It saves the untouched
  // input, which is what the last pop gives back.
  void start(InputState<Text>& input) {
    stack_.push(network_->Start(), input, 0);
    sub_matcher(input);
  }

  WalkStack& stack() { return stack_; }

  std::size_t checks = 0;
  std::size_t max_depth = 0;
  std::vector<std::string> reached;
};

// Members are initialised in the order declared: finals is made from the network member, since n
// has been moved from by then, and the collector comes last because it points at the other three.
// A copy of the fixture would still point into the original.
struct WalkFixture {
  explicit WalkFixture(fst::StdVectorFst n)
      : network(std::move(n)), finals(make_table(network)), collector(network, labels, finals) {}
  fst::StdVectorFst network;
  SymbolTable labels;
  std::vector<bool> finals;
  PathCollector collector;
};

TEST(IntrusiveMatcher, EmptyStackTouchesNothing) {
  WalkFixture walk(make_chain(3));
  const std::string text = "abc";
  InputState<Text> input{text.begin(), text.end(), text.begin() + 1};
  walk.collector.sub_matcher(input);
  EXPECT_EQ(walk.collector.checks, 0u);
  EXPECT_TRUE(input.current == text.begin() + 1);
  EXPECT_EQ(walk.collector.cut_walks(), 0u);
}

TEST(IntrusiveMatcher, DeepWalkGrowsPastTheReservedItemsAndRewindsInput) {
  WalkFixture walk(make_chain(120));
  EXPECT_GE(walk.collector.stack().capacity(), kReservedStackItems);
  const std::string text(120, 'x');
  InputState<Text> input{text.begin(), text.end(), text.begin()};
  walk.collector.start(input);
  EXPECT_EQ(walk.collector.max_depth, 120u);
  ASSERT_EQ(walk.collector.reached.size(), 1u);
  EXPECT_TRUE(walk.collector.stack().empty());
  // Every pop restored the input saved with its item: back at the start.
  EXPECT_TRUE(input.current == text.begin());
  EXPECT_EQ(walk.collector.cut_walks(), 0u);
}

TEST(IntrusiveMatcher, AllAlternativesDepthFirstInArcOrder) {
  // 0 -a-> 1 (final), 0 -b-> 2, 2 -c-> 3 (final), 1 -d-> 3
  WalkFixture walk(make_network(4, {{0, 1, 1}, {0, 2, 2}, {2, 3, 3}, {1, 4, 3}}, {1, 3}));
  const std::string text = "ABC";
  InputState<Text> input{text.begin(), text.end(), text.begin()};
  // From 0, arc 1 reaches final state 1, and the walk goes deeper by arc 4 before it returns for
  // arc 2; hence "1.4" comes before "2.3". State 2 is not final and records nothing.
  walk.collector.start(input);
  EXPECT_EQ(walk.collector.reached, (std::vector<std::string>{"1", "1.4", "2.3"}));
}

// A client that never advances its cursor: the walk would never end.
class Stuck : public IntrusiveMatcher<Stuck, WalkStack, Text, SymbolTable> {
 public:
  using Base = IntrusiveMatcher<Stuck, WalkStack, Text, SymbolTable>;
  explicit Stuck(const fst::Fst<Arc>& network) : Base(*this, network) {}
  // The iterator stays on the first arc, so each round offers it again and checks counts the
  // rounds.
  void check(const int&, const Arc&, InputState<Text>&) { ++checks; }
  WalkStack& stack() { return stack_; }
  std::size_t checks = 0;
};

TEST(IntrusiveMatcher, RoundLimitEmptiesTheWholeStackAndReportsTheCut) {
  const fst::StdVectorFst network = make_chain(2);
  Stuck stuck(network);
  const std::string text = "ab";
  InputState<Text> input{text.begin(), text.end(), text.begin()};
  // A walk that ends normally leaves the items below its own, as the nested walk further down
  // shows; one cut at the limit removes them too.
  stuck.stack().push(0, input, 1);  // an outer item below the walk
  stuck.stack().push(0, input, 2);
  stuck.sub_matcher(input);
  EXPECT_EQ(stuck.checks, kMaxWalkRounds);
  EXPECT_TRUE(stuck.stack().empty());
  EXPECT_EQ(stuck.cut_walks(), 1u);
  // A later walk has rounds of its own.
  stuck.stack().push(0, input, 3);
  stuck.sub_matcher(input);
  EXPECT_EQ(stuck.checks, 2 * kMaxWalkRounds);
  EXPECT_EQ(stuck.cut_walks(), 2u);
}

// At the first arc of the start state, runs a nested walk from state 1 and records what it
// left behind.
class Nesting : public IntrusiveMatcher<Nesting, WalkStack, Text, SymbolTable> {
 public:
  using Base = IntrusiveMatcher<Nesting, WalkStack, Text, SymbolTable>;
  explicit Nesting(const fst::Fst<Arc>& network) : Base(*this, network) {}

  void check(const int& state, const Arc& arc, InputState<Text>& input) {
    stack_.back().aiter.Next();
    trace.push_back(state);
    if (state == 0 && !nested_done) {
      nested_done = true;
      const std::size_t before = stack_.size();
      // The nested item saves position 1, after the character taken here. Its value 7 marks it for
      // pop as the one that restores the input.
      ++input.current;
      stack_.push(arc.nextstate, input, 7);
      sub_matcher(input);
      size_after_nested = stack_.size();
      depth_before_nested = before;
      top_value_after_nested = stack_.back().value;
      input_after_nested = static_cast<int>(input.current - input.begin);
      return;
    }
    if (!input.exhausted()) ++input.current;
    stack_.push(arc.nextstate, input, 0);
  }

  // Rewinds only nested items, so the outer input stays as the nested pops left it.
  void pop(const int& state, InputState<Text>& input) {
    popped.push_back(state);
    // The saved input has to be read before the item is removed. The walk ends when its items are
    // gone, so this replacement for the default pop must remove the item itself.
    if (stack_.back().value == 7) input = stack_.back().input;
    stack_.pop();
  }

  WalkStack& stack() { return stack_; }
  bool nested_done = false;
  std::size_t size_after_nested = 0;
  std::size_t depth_before_nested = 0;
  int top_value_after_nested = -1;
  int input_after_nested = -1;
  std::vector<int> trace;
  std::vector<int> popped;
};

TEST(IntrusiveMatcher, NestedWalkReturnsAfterItsStartItemIsPopped) {
  // 0 -1-> 1 -2-> 2, 0 -3-> 2
  const fst::StdVectorFst network = make_network(3, {{0, 1, 1}, {1, 2, 2}, {0, 3, 2}}, {2});
  Nesting nesting(network);
  const std::string text = "abc";
  InputState<Text> input{text.begin(), text.end(), text.begin()};
  nesting.stack().push(0, input, 5);
  // In the nested walk arc 2 moves the input from 1 to 2, popping state 2 leaves it there, and
  // popping the item with value 7 sets it back to 1. State 2 has no arcs, so it shows up in popped
  // but not in trace.
  nesting.sub_matcher(input);
  EXPECT_EQ(nesting.depth_before_nested, 1u);
  EXPECT_EQ(nesting.size_after_nested, 1u);
  EXPECT_EQ(nesting.top_value_after_nested, 5);
  EXPECT_EQ(nesting.input_after_nested, 1);  // the nested start item's saved input
  // Nested: state 1 then 2 popped, then 1; outer: arc 3 to state 2, pops 2 and 0.
  EXPECT_EQ(nesting.trace, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(nesting.popped, (std::vector<int>{2, 1, 2, 0}));
  EXPECT_TRUE(nesting.stack().empty());
}

// The final table has one flag per state, and weight 1.5 counts as final just as 0 does elsewhere.
// In a symbol table the label is the index: "a" has label 1, and at(2) is the first past the end.
TEST(IntrusiveMatcher, TablesOfTheTransducer) {
  fst::StdVectorFst network = make_network(3, {{0, 1, 1}}, {});
  EXPECT_EQ(make_table(network), (std::vector<bool>{false, false, false}));
  network.SetFinal(2, 1.5);
  EXPECT_EQ(make_table(network), (std::vector<bool>{false, false, true}));

  fst::SymbolTable empty("empty");
  EXPECT_TRUE(SymbolTable(&empty).empty());
  fst::SymbolTable symbols("labels");
  symbols.AddSymbol("<eps>", 0);
  symbols.AddSymbol("a", 1);
  network.SetInputSymbols(&symbols);
  Stuck stuck(network);
  const SymbolTable table(network.InputSymbols());
  EXPECT_EQ(table, (std::vector<std::string>{"<eps>", "a"}));
  EXPECT_THROW(table.at(2), std::out_of_range);
}

// Follows every arc over a UTF-8 input, saving only the position with each item.
using Utf8 = utf8::iterator<const char*>;
using PositionStack = StateStack<Arc, Utf8, int>;
class Utf8Walker : public IntrusiveMatcher<Utf8Walker, PositionStack, Utf8, SymbolTable> {
 public:
  using Base = IntrusiveMatcher<Utf8Walker, PositionStack, Utf8, SymbolTable>;
  explicit Utf8Walker(const fst::Fst<Arc>& network) : Base(*this, network) {}
  void check(const int&, const Arc& arc, InputState<Utf8>& input) {
    stack_.back().aiter.Next();
    if (input.current == stop) return;  // may compare iterators of different ranges
    if (input.exhausted()) return;
    read.push_back(*input.current);
    ++input.current;
    // Saved after the step, unlike in PathCollector: popping an item gives the position at which
    // its state was entered.
    stack_.push(arc.nextstate, input.current, 0);
  }
  PositionStack& stack() { return stack_; }
  Utf8 stop;
  std::vector<std::uint32_t> read;
};

TEST(IntrusiveMatcher, DefaultPopRewindsAPositionAndUtf8ErrorsPassThrough) {
  const fst::StdVectorFst network = make_chain(2);
  const std::string text = "\xC3\xA9z";
  const char* b = text.data();
  const char* e = b + text.size();
  Utf8Walker walker(network);
  walker.stop = Utf8(e, b, e);
  InputState<Utf8> input{Utf8(b, b, e), Utf8(e, b, e), Utf8(b, b, e)};
  walker.stack().push(0, input.current, 0);
  // The pops give back byte offsets 3, 2 and 0: é takes bytes 0 and 1, z takes byte 2.
  walker.sub_matcher(input);
  EXPECT_EQ(walker.read, (std::vector<std::uint32_t>{0xE9, 'z'}));
  EXPECT_TRUE(input.current == input.begin);

  const std::string other = "q";
  // stop now lies in another string, so the first comparison in check throws, and the walk must
  // let the error out.
  walker.stop = Utf8(other.data(), other.data(), other.data() + 1);
  walker.stack().push(0, input.current, 0);
  EXPECT_THROW(walker.sub_matcher(input), std::logic_error);
  EXPECT_THROW(Utf8(e + 1, b, e), std::out_of_range);
}

TEST(IntrusiveMatcher, OtherTransducerKindsWalkAlike) {
  const fst::StdVectorFst vector = make_network(4, {{0, 1, 1}, {0, 2, 2}, {2, 3, 3}}, {1, 3});
  const fst::StdConstFst constant(vector);
  // The labels can stay empty, as the collector writes out label numbers and reads no texts.
  const SymbolTable labels;
  const std::vector<bool> finals = make_table(constant);
  PathCollector from_const(constant, labels, finals);
  const std::string text = "xyz";
  InputState<Text> input{text.begin(), text.end(), text.begin()};
  from_const.start(input);
  WalkFixture from_vector(vector);
  InputState<Text> input2{text.begin(), text.end(), text.begin()};
  from_vector.collector.start(input2);
  EXPECT_EQ(from_const.reached, from_vector.collector.reached);
  // The fixed list is checked too, since two empty results would also be equal.
  EXPECT_EQ(from_const.reached, (std::vector<std::string>{"1", "2.3"}));
}

}  // namespace
}  // namespace tlex
}  // namespace jov
