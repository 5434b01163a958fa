// Building the lookup-ready transducer: label texts, final states and label facts.
#include "core-tlex/tlex.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <stdexcept>

#include <utf8.h>

#include "core-tlex/arc_index_builder.h"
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
  classify_labels();
}

TLex::TLex(SymbolTable input_labels, SymbolTable output_labels, std::vector<bool> final_states,
           std::unique_ptr<ArcIndex> index)
    : input_labels_(std::move(input_labels)),
      output_labels_(std::move(output_labels)),
      final_states_(std::move(final_states)) {
  classify_labels();
  std::call_once(arc_index_once_, [&] { arc_index_ = std::move(index); });
}

void TLex::classify_labels() {
  input_info_.reserve(input_labels_.size());
  for (const std::string& text : input_labels_) input_info_.push_back(classify_input_label(text));
  output_kinds_.reserve(output_labels_.size());
  for (const std::string& text : output_labels_) {
    output_kinds_.push_back(classify_output_label(text));
  }
}

const fst::StdVectorFst& TLex::network() const {
  if (!network_) throw std::logic_error("TLex: this lexicon was read for lookups only");
  return *network_;
}

TLex::~TLex() = default;

void* allocate_large_table(std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* table = std::aligned_alloc(kHugePageBytes, rounded);
  if (table == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Advice only: where it is refused the table stays on small pages.
  madvise(table, rounded, MADV_HUGEPAGE);
#endif
  return table;
}

void free_large_table(void* table, std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) {
    ::operator delete(table);
  } else {
    std::free(table);
  }
}

namespace {
// fill_state reads the library's arcs in place.
static_assert(sizeof(fst::StdArc) == ArcIndexBuilder::kArcBytes &&
                  offsetof(fst::StdArc, ilabel) == 0 && offsetof(fst::StdArc, olabel) == 4 &&
                  offsetof(fst::StdArc, weight) == 8 && offsetof(fst::StdArc, nextstate) == 12,
              "arcs in memory are not laid out as saved");
}  // namespace

const ArcIndex& TLex::arc_index() const {
  std::call_once(arc_index_once_, [this] {
    const auto states = static_cast<std::int64_t>(final_states_.size());
    std::uint64_t arc_count = 0;
    for (std::int64_t state = 0; state < states; ++state) {
      arc_count += network_->NumArcs(static_cast<int>(state));
    }
    ArcIndexBuilder builder(states, arc_count, input_info_);
    fst::ArcIteratorData<fst::StdArc> arcs;
    for (std::int64_t state = 0; state < states; ++state) {
      network_->InitArcIterator(static_cast<int>(state), &arcs);
      builder.add_state(final_states_[static_cast<std::size_t>(state)],
                        reinterpret_cast<const char*>(arcs.arcs), arcs.narcs);
    }
    builder.lay_out(network_->Start());
    for (std::int64_t state = 0; state < states; ++state) {
      network_->InitArcIterator(static_cast<int>(state), &arcs);
      builder.fill_state(state, reinterpret_cast<const char*>(arcs.arcs), arcs.narcs);
    }
    arc_index_ = builder.finish();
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
