// Test helpers: lexicon entries pushed onto a builder, and the language of a network as a set
// of "input:output" strings, so tests compare languages instead of state numbers.
#pragma once

#include <fst/vector-fst.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/builder.h"

namespace jov {
namespace tlex {
namespace testing {

using Language = std::set<std::string>;

// The text of a label: its symbol, "" for epsilon, "<0x...>" for a label without a symbol.
inline std::string label_text(const fst::SymbolTable* table, int label) {
  if (label == 0) return std::string();
  if (table != nullptr) {
    std::string symbol = table->Find(label);
    if (!symbol.empty()) return symbol;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "<0x%x>", static_cast<unsigned>(label));
  return buffer;
}

inline void collect(const fst::StdVectorFst& network, int state, const std::string& input,
                    const std::string& output, size_t depth, Language& language) {
  if (network.Final(state) != fst::TropicalWeight::Zero()) {
    language.insert(input + ":" + output);
  }
  if (depth == 0) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    const fst::StdArc& arc = arcs.Value();
    collect(network, arc.nextstate, input + label_text(network.InputSymbols(), arc.ilabel),
            output + label_text(network.OutputSymbols(), arc.olabel), depth - 1, language);
  }
}

// Every accepted pair reached within `max_arcs` arcs (epsilons included), labels read through
// the network's own symbol tables.
inline Language language_of(const fst::StdVectorFst& network, size_t max_arcs = 24) {
  Language language;
  if (network.Start() != fst::kNoStateId) {
    collect(network, network.Start(), "", "", max_arcs, language);
  }
  return language;
}

// The language of one of the builder's networks read through the builder's current tables
// (networks keep the table copies of their creation, which may predate later symbols).
inline Language language_in(const Builder& builder, const fst::StdVectorFst& network,
                            size_t max_arcs = 24) {
  fst::StdVectorFst copy(network);
  copy.SetInputSymbols(builder.lower_table.get());
  copy.SetOutputSymbols(builder.upper_table.get());
  return language_of(copy, max_arcs);
}

// The language of the builder's current network.
inline Language language_of(const Builder& builder, size_t max_arcs = 24) {
  return language_in(builder, *builder.current->network, max_arcs);
}

// The pairs whose input has at most `length` characters.
inline Language up_to(const Language& language, size_t length) {
  Language kept;
  for (const std::string& pair : language) {
    if (pair.find(':') <= length) kept.insert(pair);
  }
  return kept;
}

// Pushes `word` letter by letter on both sides, then each tag as an output-only symbol.
inline void push_entry(Builder& builder, const std::string& word,
                       const std::vector<std::string>& tags = {}) {
  for (char c : word) builder.pushArc(std::string(1, c));
  for (const std::string& tag : tags) builder.pushArc("eps", tag);
}

// One rule per entry: open_rule, the entry, close_rule.
inline void add_rule(Builder& builder, const std::string& word,
                     const std::vector<std::string>& tags = {}) {
  builder.open_rule();
  push_entry(builder, word, tags);
  builder.close_rule();
}

// True when no state has two arcs with the same input:output pair.
inline bool deterministic_on_pairs(const fst::StdVectorFst& network) {
  for (int state = 0; state < network.NumStates(); ++state) {
    std::set<std::pair<int, int>> seen;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      if (!seen.emplace(arcs.Value().ilabel, arcs.Value().olabel).second) return false;
    }
  }
  return true;
}

inline bool has_epsilon_arc(const fst::StdVectorFst& network) {
  for (int state = 0; state < network.NumStates(); ++state) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      if (arcs.Value().ilabel == 0 && arcs.Value().olabel == 0) return true;
    }
  }
  return false;
}

}  // namespace testing
}  // namespace tlex
}  // namespace jov
