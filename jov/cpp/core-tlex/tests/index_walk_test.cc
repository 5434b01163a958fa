// Walks over a TLex's arc index: the cursor against the network it was made from, the stacks
// and the driver over tiny transducers built here.
#include "core-tlex/index_walk.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace jov {
namespace tlex {
namespace {

using Text = std::string::const_iterator;

// A transducer from (from, input, to) arcs, output = input + 1000; labels below the table's
// size are its texts.
NetworkPtr make_index_network(int states, const std::vector<std::vector<std::uint32_t>>& arcs,
                        const std::set<int>& finals, const std::vector<std::string>& texts,
                        int start = 0) {
  auto network = std::make_shared<fst::StdVectorFst>();
  for (int i = 0; i < states; ++i) network->AddState();
  network->SetStart(start);
  for (const auto& arc : arcs) {
    const auto label = static_cast<int>(arc[1]);
    network->AddArc(static_cast<int>(arc[0]),
                    fst::StdArc(label, label + 1000, 0, static_cast<int>(arc[2])));
  }
  for (int final_state : finals) network->SetFinal(final_state, 0);
  fst::SymbolTable symbols;
  for (const std::string& text : texts) symbols.AddSymbol(text);
  network->SetInputSymbols(&symbols);
  network->SetOutputSymbols(&symbols);
  return network;
}

// Every state the start reaches, read through the cursor, has the network's arcs in its arc
// order, the same finality, and targets that are the records of the same states: also where
// the index keeps plain labels ahead of the others and sorted by their text.
TEST(IndexWalk, CursorReadsEveryStateInArcOrder) {
  const std::vector<std::string> texts = {"<eps>", "z", "b", "@res", "a"};
  struct Case {
    const char* name;
    int states;
    std::vector<std::vector<std::uint32_t>> arcs;
    std::set<int> finals;
    int start;
  };
  const Case cases[] = {
      // Plain labels after numeric ones and out of their text order, a loop, a shared target.
      {"mixed", 4,
       {{0, 0x10000005, 1}, {0, 1, 2}, {0, 4, 1}, {0, 0x60000001, 3}, {0, 2, 2},
        {1, 3, 3}, {1, 0x90000000, 1}, {2, 4, 3}, {2, 1, 3}},
       {3},
       0},
      // The start is not state 0; a final state with arcs; a state with none.
      {"start_later", 4, {{2, 0x10000001, 0}, {0, 0x10000002, 3}, {0, 2, 1}}, {0, 1}, 2},
      {"single", 1, {}, {0}, 0},
  };
  for (const Case& c : cases) {
    const NetworkPtr network = make_index_network(c.states, c.arcs, c.finals, texts, c.start);
    const TLex tlex(network, TLex::Keep::kNetwork);
    const ArcIndex& index = tlex.arc_index();
    std::map<int, int> record_of{{c.start, index_start(index)}};
    std::vector<int> todo{c.start};
    std::set<int> records;
    while (!todo.empty()) {
      const int state = todo.back();
      todo.pop_back();
      const int record = record_of.at(state);
      EXPECT_TRUE(records.insert(record).second) << c.name << ": one record per state";
      EXPECT_EQ(index_final(index, record), c.finals.count(state) != 0) << c.name << state;
      IndexCursor cursor(index, record);
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network, state); !arcs.Done();
           arcs.Next()) {
        ASSERT_FALSE(cursor.Done()) << c.name << " state " << state;
        const fst::StdArc& expected = arcs.Value();
        const IndexArc arc = cursor.Value();
        EXPECT_EQ(cursor.Position(), arcs.Position());
        EXPECT_EQ(arc.ilabel, static_cast<std::uint32_t>(expected.ilabel)) << c.name;
        EXPECT_EQ(arc.olabel, static_cast<std::uint32_t>(expected.olabel)) << c.name;
        const auto [known, added] = record_of.emplace(expected.nextstate, arc.nextstate);
        EXPECT_EQ(known->second, arc.nextstate) << c.name << ": the same target record";
        if (added) todo.push_back(expected.nextstate);
        cursor.Next();
      }
      EXPECT_TRUE(cursor.Done()) << c.name << " state " << state;
    }
    EXPECT_EQ(records.size(), record_of.size()) << c.name;
  }
}

TEST(IndexWalk, NoStateAndTargetsOutsideTheNetwork) {
  // 0 -7-> 5, where state 5 does not exist.
  const NetworkPtr network = make_index_network(1, {{0, 0x10000007, 5}}, {}, {"<eps>"});
  const TLex tlex(network, TLex::Keep::kIndexOnly);
  IndexCursor cursor(tlex.arc_index(), index_start(tlex.arc_index()));
  ASSERT_FALSE(cursor.Done());
  EXPECT_EQ(cursor.Value().nextstate, kNoWalkState);
  EXPECT_TRUE(IndexCursor(tlex.arc_index(), kNoWalkState).Done());
  EXPECT_FALSE(index_final(tlex.arc_index(), kNoWalkState));
  auto empty = std::make_shared<fst::StdVectorFst>();
  const TLex none(empty, TLex::Keep::kIndexOnly);
  EXPECT_EQ(index_start(none.arc_index()), kNoWalkState);
}

// Follows every arc, one character per arc; records the label path of each final state
// reached. Items save the input from before the arc that led to them.
using IndexWalkStack = IndexStateStack<InputState<Text>, std::uint32_t>;
class IndexPathCollector : public IndexWalker<IndexPathCollector, IndexWalkStack, Text> {
 public:
  explicit IndexPathCollector(const TLex& tlex) : IndexWalker(this, tlex) {}

  void check(const int&, const IndexArc& arc, InputState<Text>& input) {
    stack_.back().aiter.Next();
    ++checks;
    if (input.exhausted()) return;
    const InputState<Text> before = input;
    ++input.current;
    if (is_final(arc.nextstate)) {
      std::string path;
      for (std::size_t i = 1; i < stack_.size(); ++i) path += std::to_string(stack_[i].value) + ".";
      reached.push_back(path + std::to_string(arc.ilabel));
    }
    stack_.push(arc.nextstate, before, arc.ilabel);
  }
  void begin(InputState<Text>& input) {
    stack_.push(start_state(), input, 0);
    sub_matcher(input);
  }

  IndexWalkStack& stack() { return stack_; }
  std::vector<std::string> reached;
  std::size_t checks = 0;
};

TEST(IndexWalk, DriverWalksDepthFirstInArcOrderAndRewindsInput) {
  // 0 -1-> 1 -2-> 2 (final), 0 -3-> 2, 1 -4-> 1: every path of up to three characters.
  const NetworkPtr network =
      make_index_network(3, {{0, 1, 1}, {1, 2, 2}, {1, 4, 1}, {0, 3, 2}}, {2}, {"<eps>"});
  const TLex tlex(network, TLex::Keep::kIndexOnly);
  IndexPathCollector walker(tlex);
  const std::string text = "abc";
  InputState<Text> input{text.begin(), text.end(), text.begin()};
  walker.begin(input);
  EXPECT_EQ(walker.reached, (std::vector<std::string>{"1.2", "1.4.2", "3"}));
  EXPECT_TRUE(walker.stack().empty());
  EXPECT_EQ(input.current, text.begin());  // each pop gave back what its item saved
  EXPECT_EQ(walker.cut_walks(), 0u);

  // The round limit empties the whole stack, an item below the walk included, and counts.
  const NetworkPtr loop = make_index_network(1, {{0, 1, 0}}, {}, {"<eps>"});
  const TLex looping(loop, TLex::Keep::kIndexOnly);
  IndexPathCollector stuck(looping);
  const std::string long_text(2 * kMaxWalkRounds, 'x');
  InputState<Text> long_input{long_text.begin(), long_text.end(), long_text.begin()};
  stuck.stack().push(0, long_input, 9);
  stuck.begin(long_input);
  EXPECT_EQ(stuck.checks, kMaxWalkRounds);
  EXPECT_TRUE(stuck.stack().empty());
  EXPECT_EQ(stuck.cut_walks(), 1u);
}

TEST(IndexWalk, PathStackKeepsWhatEachStateSaved) {
  PathStack<int, std::uint32_t> path;
  EXPECT_TRUE(path.empty());
  path.push(4, 10, 1);
  path.push(8, 11, 2);
  EXPECT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].state, 4);
  EXPECT_EQ(path.back().input, 11);
  EXPECT_EQ(path.back().value, 2u);
  path.pop();
  EXPECT_EQ(path.back().state, 4);
  path.clear();
  EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace tlex
}  // namespace jov
