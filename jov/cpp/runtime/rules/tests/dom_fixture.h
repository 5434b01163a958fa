// Hand-made domain files for rule and engine tests: rule rows with their bitset rows, the
// identifier tables and the version row, written through the domain file's writer; rule and
// bitset transducers built from label chains or small graphs.
#pragma once

#include <fst/vector-fst.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/compiler_tables.h"
#include "format/domain_file_store.h"

namespace jov {
namespace norvik {
namespace testing {

struct FixtureArc {
  int from;
  std::uint32_t label;
  int to;
};

// A transducer from its arcs (input and output label alike); start -1 leaves it without one.
inline fst::StdVectorFst make_graph(int states, const std::vector<FixtureArc>& arcs,
                                    const std::set<int>& finals, int start = 0) {
  fst::StdVectorFst network;
  for (int i = 0; i < states; ++i) network.AddState();
  if (start >= 0) network.SetStart(start);
  for (const FixtureArc& arc : arcs) {
    const auto label = static_cast<int>(arc.label);
    network.AddArc(arc.from, fst::StdArc(label, label, 0, arc.to));
  }
  for (int final_state : finals) network.SetFinal(final_state, 0);
  return network;
}

// A chain whose states are numbered along it, the last one final.
inline fst::StdVectorFst make_chain(const std::vector<std::uint32_t>& labels) {
  std::vector<FixtureArc> arcs;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    arcs.push_back({static_cast<int>(i), labels[i], static_cast<int>(i + 1)});
  }
  return make_graph(static_cast<int>(labels.size()) + 1, arcs,
                    {static_cast<int>(labels.size())});
}

// A rule identifier as the domain build shapes it.
inline std::string rule_id(const std::string& ns, const std::string& name,
                           const std::string& group = "") {
  std::string id = domain_file::rule_row(ns + "_$MCF:src.nvk__l1_");
  if (!group.empty()) id += "$GRUUID:" + group + "_";
  return id + "rule:" + name;
}

// Writes one domain file (replacing an older one) and commits it on commit().
class DomWriter {
 public:
  explicit DomWriter(const std::filesystem::path& path)
      : path_((std::filesystem::create_directories(path.parent_path()),
               std::filesystem::remove(path), path)),
        writer_(path.string()) {}

  const std::filesystem::path& path() const { return path_; }

  // A rule row and its bitset row ({"tlb": [...]} when `tlb` is not empty).
  void rule(const std::string& id, const std::string& attributes,
            const fst::StdVectorFst& network, const fst::StdVectorFst& bitset,
            const std::string& bitset_attributes = top_labels({domain_file::label::kAnyToken})) {
    writer_.put_network(id, network, attributes);
    writer_.put_network(domain_file::bitset_row_of(id), bitset, bitset_attributes);
  }
  // The attribute text of a bitset row naming the labels a match can begin with.
  static std::string top_labels(const std::vector<std::uint32_t>& labels) {
    std::string text = std::string("{\"") + domain_file::kTopLabelsKey + "\":[";
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i != 0) text += ",";
      text += std::to_string(labels[i]);
    }
    return text + "]}";
  }
  // A rule of one token id that is a candidate for every sentence. (The store refuses labels
  // from 0x80000000 up, which it reads as negative.)
  void rule(const std::string& id, const std::string& attributes = "") {
    rule(id, attributes, make_chain({domain_file::label::kToken | 1u}), make_graph(1, {}, {0}));
  }
  void text(const std::string& uri, const std::string& text) { writer_.put_text(uri, text); }
  void version(const std::string& text = "1.0.0") { this->text(domain_file::kVersionRow, text); }
  void ids(const std::string& row, const std::vector<std::pair<std::string, unsigned>>& names) {
    compiler::Id2Info table;
    for (const auto& [name, id] : names) table[name].id = id;
    writer_.put_object(row, table);
  }
  void definitions(const compiler::AttributeCollectionMap& table) {
    writer_.put_object(domain_file::kConceptDefinitionsRow, table);
  }
  // With the completion mark a build writes last (listing no rows, so none is checked).
  void commit() {
    text(domain_file::kCompleteRow, "{}");
    writer_.commit();
  }

 private:
  std::filesystem::path path_;
  domain_file::Writer writer_;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
