// Test helpers for the lookups: lexicons built from lexicon lines, and small networks written
// arc by arc for shapes the builder does not make (cycles, labels outside the tables).
#pragma once

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace testing {

// One rule per line, united and built (Builder::build with `optimise`); the TLex keeps its
// network, which the tests walk as a reference.
inline TLexPtr lexicon_from_lines(const std::vector<std::string>& lines, bool optimise = true) {
  Builder builder;
  for (const std::string& line : lines) {
    builder.open_rule();
    EXPECT_EQ(push_arcs_line(builder, line), kLinePushed) << line;
    builder.close_rule();
  }
  builder.applyUnion(0);
  builder.build(optimise);
  return std::make_shared<TLex>(builder.simple_copy(), TLex::Keep::kNetwork);
}

// Lower-cases ASCII letters: a converter for lookups that must not depend on ICU's tables.
class AsciiLower : public ILookupConverter {
 public:
  std::string operator()(const std::string& word) const override {
    std::string out = word;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
};

struct ArcSpec {
  int from;
  int to;
  std::string input;   // a symbol text, added to the input table
  std::string output;  // a symbol text, added to the output table
};

// A network of `states` states (0 the start) with the given arcs and final states; both tables
// begin with "eps" (0) and "EPS" (1).
inline NetworkPtr network_from_arcs(int states, const std::vector<ArcSpec>& arcs,
                                    const std::vector<int>& finals) {
  auto network = std::make_shared<fst::StdVectorFst>();
  fst::SymbolTable lower("lower");
  fst::SymbolTable upper("upper");
  for (fst::SymbolTable* table : {&lower, &upper}) {
    table->AddSymbol("eps");
    table->AddSymbol("EPS");
  }
  for (int i = 0; i < states; ++i) network->AddState();
  network->SetStart(0);
  for (const ArcSpec& arc : arcs) {
    network->AddArc(arc.from, fst::StdArc(static_cast<int>(lower.AddSymbol(arc.input)),
                                          static_cast<int>(upper.AddSymbol(arc.output)), 0,
                                          arc.to));
  }
  for (int state : finals) network->SetFinal(state, 0);
  network->SetInputSymbols(&lower);
  network->SetOutputSymbols(&upper);
  return network;
}

inline TLexPtr tlex_from_arcs(int states, const std::vector<ArcSpec>& arcs,
                              const std::vector<int>& finals) {
  return std::make_shared<TLex>(network_from_arcs(states, arcs, finals), TLex::Keep::kNetwork);
}

// The network itself as the walkers' arc view (IndexArcs' counterpart): states are state ids.
class NetworkArcs {
 public:
  static constexpr std::uint32_t kNoState = 0xFFFFFFFFu;
  explicit NetworkArcs(const TLex& tlex) : network_(tlex.network()) {}
  std::uint32_t start() const {
    return network_.Start() == fst::kNoStateId ? kNoState
                                               : static_cast<std::uint32_t>(network_.Start());
  }
  bool inside(std::uint32_t state) const {
    return state < static_cast<std::uint32_t>(network_.NumStates());
  }
  bool final(std::uint32_t state) const {
    return inside(state) && network_.Final(static_cast<int>(state)) != fst::TropicalWeight::Zero();
  }
  [[noreturn]] void throw_outside(std::uint32_t state) const {
    throw std::out_of_range("state " + std::to_string(static_cast<std::int32_t>(state)));
  }
  void arcs(std::uint32_t state, std::vector<OrderedArc>& out) const {
    for (fst::ArcIterator<fst::StdVectorFst> it(network_, static_cast<int>(state)); !it.Done();
         it.Next()) {
      const fst::StdArc& arc = it.Value();
      out.push_back({static_cast<std::uint32_t>(arc.ilabel), static_cast<std::uint32_t>(arc.olabel),
                     static_cast<std::uint32_t>(arc.nextstate)});
    }
  }

 private:
  const fst::StdVectorFst& network_;
};

// A random network over the given label texts: 1 to `most_states` states, up to `most_arcs`
// arcs between them (when `acyclic`, each to a higher state), about a third of the states final.
inline NetworkPtr random_network(std::mt19937& random, const std::vector<std::string>& inputs,
                                 const std::vector<std::string>& outputs, int most_states,
                                 int most_arcs, bool acyclic = false) {
  const int states = 1 + static_cast<int>(random() % most_states);
  std::vector<ArcSpec> arcs;
  for (int i = static_cast<int>(random() % (most_arcs + 1)); i > 0; --i) {
    const int from = static_cast<int>(random() % states);
    if (acyclic && from + 1 == states) continue;
    const int to = acyclic ? from + 1 + static_cast<int>(random() % (states - from - 1))
                           : static_cast<int>(random() % states);
    arcs.push_back({from, to, inputs[random() % inputs.size()], outputs[random() % outputs.size()]});
  }
  std::vector<int> finals;
  for (int state = 0; state < states; ++state) {
    if (random() % 3 == 0) finals.push_back(state);
  }
  return network_from_arcs(states, arcs, finals);
}

}  // namespace testing
}  // namespace tlex
}  // namespace jov
