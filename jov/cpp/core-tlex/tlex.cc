// Building the lookup-ready transducer: label texts, final states and label facts.
#include "core-tlex/tlex.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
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

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocate_large_table(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* table = std::aligned_alloc(kHugePage, rounded);
  if (table == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Advice only: where it is refused the table stays on small pages.
  madvise(table, rounded, MADV_HUGEPAGE);
#endif
  return table;
}

void free_large_table(void* table, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(table);
  } else {
    std::free(table);
  }
}

const ArcIndex& TLex::arc_index() const {
  std::call_once(arc_index_once_, [this] {
    constexpr std::uint16_t kNotPlain = InputLabelInfo::kEmpty | InputLabelInfo::kEpsilon |
                                        InputLabelInfo::kAny | InputLabelInfo::kClass |
                                        InputLabelInfo::kMarker | InputLabelInfo::kBadUtf8;
    auto index = std::make_unique<ArcIndex>();
    const auto states = static_cast<std::int64_t>(final_states_.size());
    // Records are laid out in state order, so each one's place is known before any is filled.
    std::vector<std::uint32_t> records(static_cast<std::size_t>(states));
    std::uint64_t size = 0;
    for (std::int64_t state = 0; state < states; ++state) {
      records[static_cast<std::size_t>(state)] = static_cast<std::uint32_t>(size);
      size += ArcIndex::kHeadWords +
              ArcIndex::kEntryWords * network_->NumArcs(static_cast<int>(state));
      if (size >= ArcIndex::kBadTarget) {
        throw std::length_error("lexicon network too large for lookup: " +
                                std::to_string(states) + " states");
      }
    }
    index->words.reserve(static_cast<std::size_t>(size));
    auto record_of = [&](std::int64_t state) {
      if (state >= 0 && state < states) return records[static_cast<std::size_t>(state)];
      // Kept so that a walk reaching it can name the state.
      index->bad_targets.push_back(state);
      return ArcIndex::kBadTarget | static_cast<std::uint32_t>(index->bad_targets.size() - 1);
    };
    const auto start = network_->Start();
    if (start != fst::kNoStateId) index->start = record_of(start);

    struct Arc {
      std::uint32_t key;
      std::uint32_t order;
      std::uint32_t output;
      std::uint32_t target;
    };
    std::vector<Arc> plain;
    std::vector<Arc> others;
    auto& out = index->words;
    for (std::int64_t state = 0; state < states; ++state) {
      plain.clear();
      others.clear();
      std::uint32_t position = 0;
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network_, static_cast<int>(state));
           !arcs.Done(); arcs.Next(), ++position) {
        const fst::StdArc& arc = arcs.Value();
        const auto label = arc.ilabel;
        const Arc entry{static_cast<std::uint32_t>(label), position,
                        static_cast<std::uint32_t>(arc.olabel), record_of(arc.nextstate)};
        // A label outside the table stays with the others, where the matcher meets it.
        if (label >= 0 && static_cast<std::size_t>(label) < input_info_.size() &&
            (input_info_[static_cast<std::size_t>(label)].flags & kNotPlain) == 0) {
          const InputLabelInfo& info = input_info_[static_cast<std::size_t>(label)];
          const bool long_label = (info.flags & InputLabelInfo::kShort) == 0;
          plain.push_back({info.first, position | (long_label ? ArcIndex::kLongLabel : 0u),
                           entry.output, entry.target});
        } else {
          others.push_back(entry);
        }
      }
      std::sort(plain.begin(), plain.end(), [](const Arc& a, const Arc& b) {
        if (a.key != b.key) return a.key < b.key;
        return (a.order & ~ArcIndex::kLongLabel) < (b.order & ~ArcIndex::kLongLabel);
      });
      out.push_back(position |
                    (final_states_[static_cast<std::size_t>(state)] ? ArcIndex::kFinal : 0u));
      out.push_back(static_cast<std::uint32_t>(plain.size()));
      for (const std::vector<Arc>* part : {&plain, &others}) {
        for (const Arc& arc : *part) out.insert(out.end(), {arc.key, arc.order, arc.output, arc.target});
      }
    }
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
