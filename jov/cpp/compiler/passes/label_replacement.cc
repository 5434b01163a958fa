// Label replacement over a built network.
#include "compiler/passes/label_replacement.h"

#include <fst/properties.h>
#include <fst/vector-fst.h>

#include <charconv>
#include <string>

#include "format/label_encoding.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {
namespace detail {

ReplaceVisitor::ReplaceVisitor(const fst::StdVectorFst& network, std::set<unsigned>& labels)
    : tlex::Visitor(network), labels_(labels) {}

void ReplaceVisitor::visit(const int&, const fst::StdArc& arc) {
  const std::string text =
      input_symbols == nullptr ? std::string() : input_symbols->Find(arc.ilabel);
  if (!string::starts_with(text, "0x")) return;
  // Reading stops at the first character that is no hex digit: "0x50000000@..." reads as the
  // attributes kind.
  unsigned number = 0;
  const auto read = std::from_chars(text.data() + 2, text.data() + text.size(), number, 16);
  // Zero would make an epsilon, which the network's per-state counts do not expect.
  if (read.ec != std::errc() || number == 0) return;
  // The walk hands over the stored arc; the network itself is not const (see replace_rule_ids).
  auto& stored = const_cast<fst::StdArc&>(arc);
  if (number == NVK_ATTRIBUTES || number == NVK_PROPERTIES) {
    stored.ilabel = static_cast<fst::StdArc::Label>(number | static_cast<unsigned>(arc.ilabel));
  } else {
    stored.ilabel = static_cast<fst::StdArc::Label>(number);
    labels_.insert(number);
  }
}

}  // namespace detail

std::set<unsigned> replace_rule_ids(const fst::StdVectorFst& network) {
  std::set<unsigned> labels;
  detail::ReplaceVisitor visitor(network, labels);
  visitor.travers();
  // Sortedness, determinism and the like were computed for the old labels; later library calls
  // trust them, so drop what a relabelling does not keep.
  auto& relabelled = const_cast<fst::StdVectorFst&>(network);
  relabelled.SetProperties(
      fst::RelabelProperties(relabelled.Properties(fst::kFstProperties, false)),
      fst::kFstProperties);
  return labels;
}

}  // namespace compiler
}  // namespace jov
