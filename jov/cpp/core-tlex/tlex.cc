// Building the lookup-ready transducer: label texts, final states and label facts.
#include "core-tlex/tlex.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include <utf8.h>

#include "core-tlex/matchers.h"

namespace jov {
namespace tlex {

SymbolTable::SymbolTable(const fst::SymbolTable* table) {
  if (table == nullptr) return;
  const std::int64_t count = table->NumSymbols();
  reserve(static_cast<std::size_t>(count));
  for (std::int64_t id = 0; id < count; ++id) push_back(table->Find(id));
}

InputLabelInfo classify_input_label(const std::string& text) {
  InputLabelInfo info;
  if (text.empty()) {
    info.flags = InputLabelInfo::kEmpty;
    return info;
  }
  std::uint16_t flags = 0;
  if (text == "eps" || text == "EPS") flags |= InputLabelInfo::kEpsilon;
  if (text == "??") flags |= InputLabelInfo::kAny;
  if (text.size() >= 5 && text.front() == ':' && text.back() == ':') {
    flags |= InputLabelInfo::kClass;
  }
  if (text.size() >= 5 && text.front() == '#') {
    flags |= InputLabelInfo::kMarker;
    if (text.compare(0, 4, "#end") == 0) flags |= InputLabelInfo::kEndMarker;
  }
  if (text.size() <= 5) flags |= InputLabelInfo::kShort;
  auto it = text.begin();
  std::uint32_t code_point = 0;
  if (utf8::internal::validate_next(it, text.end(), code_point) == utf8::internal::UTF8_OK) {
    info.first = code_point;
  } else {
    flags |= InputLabelInfo::kBadUtf8;
  }
  info.flags = flags;
  return info;
}

OutputKind classify_output_label(const std::string& text) {
  if (text.empty()) return OutputKind::kEmpty;
  if (text == "eps") return OutputKind::kEpsilon;
  if (text == "in") return OutputKind::kIn;
  if (text == "input") return OutputKind::kInput;
  return OutputKind::kText;
}

TLex::TLex(NetworkPtr network) : network_(std::move(network)) {
  if (!network_) throw std::invalid_argument("TLex: no network given");
  input_labels_ = SymbolTable(network_->InputSymbols());
  output_labels_ = SymbolTable(network_->OutputSymbols());
  const auto states = network_->NumStates();
  final_states_.reserve(static_cast<std::size_t>(states));
  for (fst::StdArc::StateId state = 0; state < states; ++state) {
    final_states_.push_back(network_->Final(state) != fst::TropicalWeight::Zero());
  }
  input_info_.reserve(input_labels_.size());
  for (const std::string& text : input_labels_) input_info_.push_back(classify_input_label(text));
  output_kinds_.reserve(output_labels_.size());
  for (const std::string& text : output_labels_) {
    output_kinds_.push_back(classify_output_label(text));
  }
}

TLex::~TLex() = default;

const ArcIndex& TLex::arc_index() const {
  std::call_once(arc_index_once_, [this] {
    constexpr std::uint16_t kNotPlain = InputLabelInfo::kEmpty | InputLabelInfo::kEpsilon |
                                        InputLabelInfo::kAny | InputLabelInfo::kClass |
                                        InputLabelInfo::kMarker | InputLabelInfo::kBadUtf8;
    auto index = std::make_unique<ArcIndex>();
    const std::size_t states = final_states_.size();
    std::size_t arc_count = 0;
    for (std::size_t state = 0; state < states; ++state) {
      arc_count += network_->NumArcs(static_cast<int>(state));
    }
    index->plain_begin.reserve(states + 1);
    index->other_begin.reserve(states);
    index->entries.reserve(arc_count);
    index->code_points.reserve(arc_count);
    // (code point, entry) of one state's plain arcs, sorted before they are laid out.
    std::vector<std::pair<std::uint32_t, ArcIndex::Entry>> plain;
    std::vector<ArcIndex::Entry> others;
    for (std::size_t state = 0; state < states; ++state) {
      index->plain_begin.push_back(static_cast<std::uint32_t>(index->entries.size()));
      plain.clear();
      others.clear();
      std::uint32_t position = 0;
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network_, static_cast<int>(state));
           !arcs.Done(); arcs.Next(), ++position) {
        const fst::StdArc& arc = arcs.Value();
        const auto label = arc.ilabel;
        ArcIndex::Entry entry{position, arc.ilabel, arc.olabel, arc.nextstate, false};
        // A label outside the table stays with the others, where the matcher meets it.
        if (label >= 0 && static_cast<std::size_t>(label) < input_info_.size() &&
            (input_info_[static_cast<std::size_t>(label)].flags & kNotPlain) == 0) {
          const InputLabelInfo& info = input_info_[static_cast<std::size_t>(label)];
          entry.long_label = (info.flags & InputLabelInfo::kShort) == 0;
          plain.emplace_back(info.first, entry);
        } else {
          others.push_back(entry);
        }
      }
      std::sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.order < b.second.order;
      });
      for (const auto& arc : plain) {
        index->code_points.push_back(arc.first);
        index->entries.push_back(arc.second);
      }
      index->other_begin.push_back(static_cast<std::uint32_t>(index->entries.size()));
      index->entries.insert(index->entries.end(), others.begin(), others.end());
      index->code_points.resize(index->entries.size(), 0);
    }
    index->plain_begin.push_back(static_cast<std::uint32_t>(index->entries.size()));
    arc_index_ = std::move(index);
  });
  return *arc_index_;
}

void throw_label_out_of_range(const char* side, std::int64_t label, std::size_t count) {
  std::ostringstream message;
  message << "lexicon arc " << side << " label " << label << " lies outside its label table ("
          << count << " labels)";
  throw std::out_of_range(message.str());
}

void throw_state_out_of_range(std::int64_t state, std::size_t count) {
  std::ostringstream message;
  message << "lexicon arc leads to state " << state << " of a network with " << count
          << " states";
  throw std::out_of_range(message.str());
}

void throw_bad_label_utf8(const std::string& text) {
  throw utf8::invalid_utf8(static_cast<std::uint8_t>(text.empty() ? 0 : text[0]));
}

}  // namespace tlex
}  // namespace jov
