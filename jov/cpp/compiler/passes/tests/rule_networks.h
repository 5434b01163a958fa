// Test helpers: rule trees with identifiers set by hand (beside the front end's builders), a stand-in result store, and the input
// label sequences a rule network accepts, written short ("<1" capture 1 begins, "t5" token 5,
// "c3(" ... ")c3" concept 3 with nested items, "[k=v]" attributes, "+p" property, ".." shortest
// match, "_" any token, "!", "!m", "!e", "!c" the negation arcs, "@k=v" capture attributes).
#pragma once

#include <fst/vector-fst.h>

#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "compiler/frontend/syntax_tree.h"
#include "compiler/frontend/tests/tree_builders.h"

namespace jov {
namespace compiler {

// The lowering passes only carry the domain build's result store; an empty object will do.
class ResultStore {};

namespace testing {

using namespace ast::node;
using Paths = std::set<std::string>;

inline RuleToken tok(Id id, std::string closure = "", TextSet properties = {}) {
  RuleToken token;
  token.literal = "w" + std::to_string(id);
  token.id = id;
  token.closure = std::move(closure);
  token.properties = std::move(properties);
  return token;
}

// A token that names nothing to match.
inline RuleToken any_tok(std::string closure = "") {
  RuleToken token;
  token.closure = std::move(closure);
  return token;
}

inline RuleCapture cap(Id id, RuleItems items, PairList attributes = {}, std::string uri = "C") {
  RuleCapture result;
  result.id = id;
  result.items = std::move(items);
  result.annotation = AssignCaptureGroup(std::move(uri), std::move(attributes));
  return result;
}

inline RuleConcept con(Id id, PairList attributes = {}, RuleItems items = {},
                       bool leading = false, bool trailing = false) {
  RuleConcept result;
  result.uri = "concept" + std::to_string(id);
  result.id = id;
  result.attributes = std::move(attributes);
  result.items = std::move(items);
  if (leading) result.leading_marker = std::string("^");
  if (trailing) result.trailing_marker = std::string("^");
  return result;
}

// A rule whose top-level capture has identifier 1.
inline Rule rule_of(RuleItems items, PairList attributes = {}) {
  Rule result;
  result.capture = cap(1, std::move(items), std::move(attributes), "R");
  result.line = 3;
  return result;
}

// The short form of a label; `rest` is what follows its hex digits in the symbol text.
inline std::string describe(std::uint32_t label, const std::string& rest) {
  const std::string id = std::to_string(label & 0xffffffu);
  switch (label) {
    case 0x80000000u: return "..";
    case 0x90000000u: return "_";
    case 0xc0000000u: return "!";
    case 0xc1000000u: return "!m";
    case 0xc2000000u: return "!c";
    case 0xc3000000u: return "!e";
    default: break;
  }
  switch (label >> 28) {
    case 0x1: return "t" + id;
    case 0x2: return "c" + id;
    case 0x3: return "c" + id + "(";
    case 0x4: return ")c" + id;
    case 0x5: return "[" + (rest.empty() ? std::string() : rest.substr(1)) + "]";
    case 0x6: return "<" + id;
    case 0x7: return ">" + id;
    case 0xa: return rest;
    default: break;
  }
  char hex[16];
  const auto end = std::to_chars(hex, hex + sizeof hex, label, 16).ptr;
  return "?0x" + std::string(hex, end) + rest;
}

// A symbol text "0x<hex><rest>" read back as (number, rest); other texts as (0, text).
inline std::pair<std::uint32_t, std::string> split_symbol(const std::string& text) {
  if (text.rfind("0x", 0) != 0) return {0, text};
  std::uint32_t number = 0;
  const auto read = std::from_chars(text.data() + 2, text.data() + text.size(), number, 16);
  return {number, std::string(read.ptr, text.data() + text.size())};
}

// The short form of an arc's input label: read from its symbol text before label replacement
// (`numeric` false), from the label number after it (`numeric` true).
inline std::string arc_name(const fst::StdVectorFst& network, int ilabel, bool numeric) {
  const fst::SymbolTable* symbols = network.InputSymbols();
  const auto find = [symbols](std::int64_t key) {
    return symbols == nullptr ? std::string() : symbols->Find(key);
  };
  const auto label = static_cast<std::uint32_t>(ilabel);
  if (!numeric) {
    const std::string text = find(ilabel);
    if (text.empty()) return describe(label, "");  // a raw label the builder wrote
    const auto [number, rest] = split_symbol(text);
    return number == 0 ? rest : describe(number, rest);
  }
  if (label < 0x1000000u) return find(label);
  const std::uint32_t kind = label >> 28;
  if (kind == 0x5 || kind == 0xa) return describe(label, split_symbol(find(label & 0xffffffu)).second);
  return describe(label, "");
}

inline void collect_paths(const fst::StdVectorFst& network, int state, const std::string& prefix,
                          size_t arcs_left, bool numeric, Paths& paths) {
  if (network.Final(state) != fst::TropicalWeight::Zero()) paths.insert(prefix);
  if (arcs_left == 0) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    const fst::StdArc& arc = arcs.Value();
    std::string next = prefix;
    if (arc.ilabel != 0) {
      if (!next.empty()) next += ' ';
      next += arc_name(network, arc.ilabel, numeric);
    }
    collect_paths(network, arc.nextstate, next, arcs_left - 1, numeric, paths);
  }
}

// The accepted input sequences of at most `max_arcs` arcs, each label in its short form.
inline Paths paths_of(const fst::StdVectorFst& network, size_t max_arcs, bool numeric = false) {
  Paths paths;
  if (network.Start() != fst::kNoStateId) {
    collect_paths(network, network.Start(), "", max_arcs, numeric, paths);
  }
  return paths;
}

// The output labels of every arc, as a set.
inline std::set<int> output_labels(const fst::StdVectorFst& network) {
  std::set<int> labels;
  for (int state = 0; state < network.NumStates(); ++state) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      labels.insert(arcs.Value().olabel);
    }
  }
  return labels;
}

}  // namespace testing
}  // namespace compiler
}  // namespace jov
