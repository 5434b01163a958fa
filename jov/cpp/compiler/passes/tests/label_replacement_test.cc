// Tests of label replacement: the numbers written, what keeps its index, and the network's
// properties afterwards.
#include "compiler/passes/label_replacement.h"

#include <fst/properties.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/passes/rule_transducer.h"
#include "compiler/passes/tests/rule_networks.h"
#include "core-tlex/builder.h"

namespace jov {
namespace compiler {
namespace {

using namespace testing;

// A chain network over the given (index, text) symbols, one arc per symbol in order.
struct Chain {
  explicit Chain(const std::vector<std::pair<int, std::string>>& arcs) : symbols("lower") {
    symbols.AddSymbol("eps", 0);
    network.AddState();
    network.SetStart(0);
    for (const auto& [index, text] : arcs) {
      symbols.AddSymbol(text, index);
      const int next = network.AddState();
      network.AddArc(next - 1, fst::StdArc(index, 0, fst::TropicalWeight::One(), next));
    }
    network.SetFinal(network.NumStates() - 1, fst::TropicalWeight::One());
    network.SetInputSymbols(&symbols);
  }

  std::vector<unsigned> input_labels() const {
    std::vector<unsigned> labels;
    for (int state = 0; state < network.NumStates(); ++state) {
      for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
        labels.push_back(static_cast<unsigned>(arcs.Value().ilabel));
      }
    }
    return labels;
  }

  fst::SymbolTable symbols;
  fst::StdVectorFst network;
};

TEST(ReplaceRuleIdsTest, KindsOrIndexesAndPlainNumbers) {
  Chain chain({{5, "0x10000005"}, {7, "0x50000000@gender=m"}, {9, "@match=\"shortest\""},
               {4, "0xa0000000+nf"}, {2, "0x90000000"}, {3, "0xc3000000"}});
  const std::set<unsigned> written = replace_rule_ids(chain.network);
  EXPECT_EQ(chain.input_labels(),
            (std::vector<unsigned>{0x10000005, 0x50000007, 9, 0xa0000004, 0x90000000,
                                   0xc3000000}));
  EXPECT_EQ(written, (std::set<unsigned>{0x10000005, 0x90000000, 0xc3000000}));
  // The table is left as it was, so attribute and property payloads stay readable.
  EXPECT_EQ(chain.network.InputSymbols()->Find(7), "0x50000000@gender=m");
  EXPECT_EQ(output_labels(chain.network), (std::set<int>{0}));
}

TEST(ReplaceRuleIdsTest, NetworksWithoutArcsStayAsTheyAre) {
  fst::StdVectorFst empty;
  EXPECT_TRUE(replace_rule_ids(empty).empty());
  EXPECT_EQ(empty.NumStates(), 0);
  Chain single({});
  EXPECT_TRUE(replace_rule_ids(single.network).empty());
  EXPECT_EQ(single.network.NumStates(), 1);
}

TEST(ReplaceRuleIdsTest, TextsThatSpellNoLabelKeepTheirIndex) {
  Chain chain({{2, "0x"}, {3, "0xzz"}, {4, "0x0"}, {5, "token"}});
  EXPECT_TRUE(replace_rule_ids(chain.network).empty());
  EXPECT_EQ(chain.input_labels(), (std::vector<unsigned>{2, 3, 4, 5}));
}

// A lowered rule reads the same before and after replacement, once from its symbol texts and
// once from its numbers; equal texts get equal labels.
TEST(ReplaceRuleIdsTest, LoweredRuleKeepsItsLanguage) {
  Rule rule = rule_of({tok(5, "", {"nf"}), con(3, {{"k", "v"}}), op(RuleOperator::shortest_skip),
                       group({tok(6), op(RuleOperator::alternative), con(4, {{"k", "v"}}, {tok(5)})}),
                       group({tok(7)}, "", true), cap(2, {tok(8, "+")}, {{"a", "b"}})});
  auto builder = std::make_shared<tlex::Builder>();
  ResultStore store;
  const fst::StdVectorFst* network = detail::push_ast_rule(builder, store, rule);
  const Paths before = paths_of(*network, 16);
  const std::set<unsigned> written = replace_rule_ids(*network);
  EXPECT_EQ(paths_of(*network, 16, true), before);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(written.count(0x10000005), 1u);
  EXPECT_EQ(written.count(0x60000002), 1u);
  for (unsigned label : written) EXPECT_NE(label >> 28, 0x5u) << std::hex << label;
  EXPECT_EQ(output_labels(*network), (std::set<int>{0}));
}

// Building sorts arcs by input label and says so; relabelling breaks that order, and library
// calls that trust the cached claim would then go wrong.
TEST(ReplaceRuleIdsTest, CachedPropertiesNoLongerClaimWhatRelabellingBroke) {
  auto builder = std::make_shared<tlex::Builder>();
  builder->open_rule();
  builder->open_group();
  builder->pushArc("0x10000009", "eps");  // index 2, becomes the largest label
  builder->separator("union");
  builder->pushArc("@k=v", "eps");  // index 3, stays 3
  builder->close_group("");
  builder->close_rule();
  const fst::StdVectorFst* network = builder->build(true);
  ASSERT_EQ(network->Properties(fst::kILabelSorted, false), fst::kILabelSorted);
  replace_rule_ids(*network);
  EXPECT_EQ(network->Properties(fst::kILabelSorted | fst::kNotILabelSorted, false), 0u);
  EXPECT_EQ(network->Properties(fst::kILabelSorted, true), 0u);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
