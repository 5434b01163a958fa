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
    const auto states = static_cast<std::int64_t>(final_states_.size());
    ArcIndexBuilder builder(states, input_info_);
    for (std::int64_t state = 0; state < states; ++state) {
      builder.add_state(final_states_[static_cast<std::size_t>(state)]);
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network_, static_cast<int>(state));
           !arcs.Done(); arcs.Next()) {
        builder.add_target(arcs.Value().nextstate);
      }
    }
    builder.lay_out(network_->Start());
    std::vector<ArcIndexBuilder::Arc> arcs;
    for (std::int64_t state = 0; state < states; ++state) {
      arcs.clear();
      for (fst::ArcIterator<fst::StdVectorFst> it(*network_, static_cast<int>(state));
           !it.Done(); it.Next()) {
        const fst::StdArc& arc = it.Value();
        arcs.push_back({arc.ilabel, arc.olabel, arc.nextstate});
      }
      builder.fill_state(state, arcs.data(), arcs.size());
    }
    arc_index_ = builder.finish();
  });
  return *arc_index_;
}

ArcIndexBuilder::ArcIndexBuilder(std::int64_t states, const std::vector<InputLabelInfo>& input_info)
    : input_info_(input_info), states_(states < 0 ? 0 : states) {
  finals_.reserve(static_cast<std::size_t>(states_));
  first_target_.reserve(static_cast<std::size_t>(states_) + 1);
}

void ArcIndexBuilder::add_state(bool final) {
  finals_.push_back(final);
  first_target_.push_back(static_cast<std::uint32_t>(targets_.size()));
}

void ArcIndexBuilder::add_target(std::int64_t target) {
  if (targets_.size() >= ArcIndex::kBadTarget / ArcIndex::kEntryWords) {
    throw std::length_error("lexicon network too large for lookup: more than " +
                            std::to_string(targets_.size()) + " arcs");
  }
  targets_.push_back(target >= 0 && target < states_ ? static_cast<std::int32_t>(target) : -1);
}

void ArcIndexBuilder::lay_out(std::int64_t start) {
  const auto states = static_cast<std::size_t>(states_);
  first_target_.push_back(static_cast<std::uint32_t>(targets_.size()));
  // Depth first in arc order, so that a state's first successor usually follows its record.
  std::vector<std::int32_t> order;
  order.reserve(states);
  {
    std::vector<bool> seen(states, false);
    std::vector<std::pair<std::int32_t, std::uint32_t>> stack;  // state, next arc
    if (start >= 0 && start < states_) {
      seen[static_cast<std::size_t>(start)] = true;
      order.push_back(static_cast<std::int32_t>(start));
      stack.emplace_back(static_cast<std::int32_t>(start), first_target_[start]);
    }
    while (!stack.empty()) {
      auto& [state, next] = stack.back();
      if (next == first_target_[static_cast<std::size_t>(state) + 1]) {
        stack.pop_back();
        continue;
      }
      const std::int32_t target = targets_[next++];
      if (target < 0 || seen[static_cast<std::size_t>(target)]) continue;
      seen[static_cast<std::size_t>(target)] = true;
      order.push_back(target);
      stack.emplace_back(target, first_target_[static_cast<std::size_t>(target)]);
    }
    for (std::size_t state = 0; state < states; ++state) {
      if (!seen[state]) order.push_back(static_cast<std::int32_t>(state));
    }
  }
  records_.assign(states, 0);
  std::uint64_t size = 0;
  for (const std::int32_t state : order) {
    const auto s = static_cast<std::size_t>(state);
    records_[s] = static_cast<std::uint32_t>(size);
    size += ArcIndex::kHeadWords +
            std::uint64_t{ArcIndex::kEntryWords} * (first_target_[s + 1] - first_target_[s]);
    if (size >= ArcIndex::kBadTarget) {
      throw std::length_error("lexicon network too large for lookup: " +
                              std::to_string(states_) + " states");
    }
  }
  // The targets are not needed again; their memory goes before the index takes its own.
  std::vector<std::int32_t>().swap(targets_);
  std::vector<std::int32_t>().swap(order);
  index_ = std::make_unique<ArcIndex>();
  index_->words.resize(static_cast<std::size_t>(size));
  if (start != fst::kNoStateId) index_->start = record_of(start);
}

std::uint32_t ArcIndexBuilder::record_of(std::int64_t state) {
  if (state >= 0 && state < states_) return records_[static_cast<std::size_t>(state)];
  // Kept so that a walk reaching it can name the state.
  index_->bad_targets.push_back(state);
  return ArcIndex::kBadTarget | static_cast<std::uint32_t>(index_->bad_targets.size() - 1);
}

bool ArcIndexBuilder::fill_state(std::int64_t state, const Arc* arcs, std::size_t count) {
  constexpr std::uint16_t kNotPlain = InputLabelInfo::kEmpty | InputLabelInfo::kEpsilon |
                                      InputLabelInfo::kAny | InputLabelInfo::kClass |
                                      InputLabelInfo::kMarker | InputLabelInfo::kBadUtf8;
  if (state < 0 || state >= states_) return false;
  const auto s = static_cast<std::size_t>(state);
  if (count != first_target_[s + 1] - first_target_[s]) return false;
  plain_.clear();
  others_.clear();
  for (std::uint32_t position = 0; position < count; ++position) {
    const Arc& arc = arcs[position];
    const auto label = arc.ilabel;
    const std::uint32_t target = record_of(arc.target);
    // A label outside the table stays with the others, where the matcher meets it.
    if (label >= 0 && static_cast<std::size_t>(label) < input_info_.size() &&
        (input_info_[static_cast<std::size_t>(label)].flags & kNotPlain) == 0) {
      const InputLabelInfo& info = input_info_[static_cast<std::size_t>(label)];
      const bool long_label = (info.flags & InputLabelInfo::kShort) == 0;
      plain_.push_back({info.first, position | (long_label ? ArcIndex::kLongLabel : 0u),
                        static_cast<std::uint32_t>(arc.olabel), target});
    } else {
      others_.push_back({static_cast<std::uint32_t>(label), position,
                         static_cast<std::uint32_t>(arc.olabel), target});
    }
  }
  const auto before = [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return (a.order & ~ArcIndex::kLongLabel) < (b.order & ~ArcIndex::kLongLabel);
  };
  // Arcs sorted by label usually come sorted by character too.
  if (!std::is_sorted(plain_.begin(), plain_.end(), before)) {
    std::sort(plain_.begin(), plain_.end(), before);
  }
  std::uint32_t* out = index_->words.data() + records_[s];
  *out++ = static_cast<std::uint32_t>(count) | (finals_[s] ? ArcIndex::kFinal : 0u);
  *out++ = static_cast<std::uint32_t>(plain_.size());
  for (const std::vector<Entry>* part : {&plain_, &others_}) {
    for (const Entry& entry : *part) {
      *out++ = entry.key;
      *out++ = entry.order;
      *out++ = entry.output;
      *out++ = entry.target;
    }
  }
  return true;
}

std::unique_ptr<ArcIndex> ArcIndexBuilder::finish() {
  mark_quiet_records(*index_, input_info_);
  return std::move(index_);
}

void mark_quiet_records(ArcIndex& index, const std::vector<InputLabelInfo>& input_info) {
  std::uint32_t* const words = index.words.data();
  const std::size_t size = index.words.size();
  // Records whose arcs are all epsilon or empty, to targets within the network, in record
  // order; each is quiet unless an epsilon arc leads to a record that is not.
  std::vector<std::uint32_t> candidates;
  for (std::size_t record = 0; record + ArcIndex::kHeadWords <= size;) {
    const std::uint32_t arcs = words[record] & ArcIndex::kArcCount;
    const std::size_t first = record + ArcIndex::kHeadWords;
    const std::size_t end = first + std::size_t{ArcIndex::kEntryWords} * arcs;
    bool candidate = words[record + 1] == 0;
    for (std::size_t entry = first; candidate && entry < end; entry += ArcIndex::kEntryWords) {
      const std::uint32_t label = words[entry + ArcIndex::kKey];
      if (label >= input_info.size() || (words[entry + ArcIndex::kTarget] & ArcIndex::kBadTarget)) {
        candidate = false;
      } else {
        const std::uint16_t flags = input_info[label].flags;
        candidate = (flags & (InputLabelInfo::kEmpty | InputLabelInfo::kEpsilon)) != 0;
      }
    }
    if (candidate) candidates.push_back(static_cast<std::uint32_t>(record));
    record = end;
  }
  if (candidates.empty()) return;
  const auto candidate_of = [&](std::uint32_t record) -> std::size_t {
    const auto at = std::lower_bound(candidates.begin(), candidates.end(), record);
    return at != candidates.end() && *at == record ? static_cast<std::size_t>(at - candidates.begin())
                                                   : candidates.size();
  };
  // Loudness runs backwards along epsilon arcs, from the candidates with an arc to a record
  // that is not one.
  std::vector<char> loud(candidates.size(), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reached_from;  // (target, source) candidates
  std::vector<std::uint32_t> work;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::uint32_t record = candidates[i];
    const std::size_t first = record + ArcIndex::kHeadWords;
    const std::size_t end =
        first + std::size_t{ArcIndex::kEntryWords} * (words[record] & ArcIndex::kArcCount);
    for (std::size_t entry = first; entry < end; entry += ArcIndex::kEntryWords) {
      if (input_info[words[entry + ArcIndex::kKey]].flags & InputLabelInfo::kEmpty) continue;
      const std::size_t target = candidate_of(words[entry + ArcIndex::kTarget]);
      if (target == candidates.size()) {
        if (!loud[i]) work.push_back(static_cast<std::uint32_t>(i));
        loud[i] = 1;
      } else {
        reached_from.emplace_back(static_cast<std::uint32_t>(target), static_cast<std::uint32_t>(i));
      }
    }
  }
  std::sort(reached_from.begin(), reached_from.end());
  while (!work.empty()) {
    const std::uint32_t target = work.back();
    work.pop_back();
    for (auto at = std::lower_bound(reached_from.begin(), reached_from.end(),
                                    std::make_pair(target, std::uint32_t{0}));
         at != reached_from.end() && at->first == target; ++at) {
      if (loud[at->second]) continue;
      loud[at->second] = 1;
      work.push_back(at->second);
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!loud[i]) words[candidates[i]] |= ArcIndex::kQuiet;
  }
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
