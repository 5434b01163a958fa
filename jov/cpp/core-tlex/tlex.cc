// Building the lookup-ready transducer: label texts, final states and label facts.
#include "core-tlex/tlex.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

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

// Each text lands at the position equal to its label id, which the lookups by label rely on. Ids
// are taken to run from 0 to count - 1, and a null table leaves the list empty.
SymbolTable::SymbolTable(const fst::SymbolTable* table) {
  if (table == nullptr) return;
  const std::int64_t count = table->NumSymbols();
  reserve(static_cast<std::size_t>(count));
  for (std::int64_t id = 0; id < count; ++id) push_back(table->Find(id));
}

InputLabelInfo classify_input_label(const std::string& text) {
  InputLabelInfo info;
  // Leaving here keeps kEmpty the sole flag; otherwise the size test below would also call an
  // empty text short.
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
  // The size counts bytes, not characters: two three-byte characters make 6 and are not short.
  if (text.size() <= 5) flags |= InputLabelInfo::kShort;
  auto it = text.begin();
  std::uint32_t code_point = 0;
  // Only the first code point is checked, so broken bytes further on do not set kBadUtf8.
  if (utf8::internal::validate_next(it, text.end(), code_point) == utf8::internal::UTF8_OK) {
    info.first = code_point;
  } else {
    flags |= InputLabelInfo::kBadUtf8;
  }
  info.flags = flags;
  return info;
}

// Matches are exact and differ from the input side: "EPS" is an epsilon there but plain text here.
OutputKind classify_output_label(const std::string& text) {
  if (text.empty()) return OutputKind::kEmpty;
  if (text == "eps") return OutputKind::kEpsilon;
  if (text == "in") return OutputKind::kIn;
  if (text == "input") return OutputKind::kInput;
  return OutputKind::kText;
}

// Everything needed later is copied out of the network first, because kIndexOnly releases it at
// the end. Labels must be classified before the index is made, as the builder reads input_info_.
TLex::TLex(NetworkPtr network, Keep keep) : network_(std::move(network)) {
  if (!network_) throw std::invalid_argument("TLex: no network given");
  input_labels_ = SymbolTable(network_->InputSymbols());
  output_labels_ = SymbolTable(network_->OutputSymbols());
  const auto states = network_->NumStates();
  final_states_.reserve(static_cast<std::size_t>(states));
  for (fst::StdArc::StateId state = 0; state < states; ++state) {
    // Zero is the tropical infinity, meaning "not final"; a final state of weight 0.0 differs from
    // it and counts as final.
    final_states_.push_back(network_->Final(state) != fst::TropicalWeight::Zero());
  }
  classify_labels();
  if (keep == Keep::kIndexOnly) {
    // Not shared yet: no once-flag needed (its first pass costs a system call, and a domain
    // makes such networks by the ten thousand).
    arc_index_ = make_arc_index();
    // With this pointer set, arc_index() returns at once and never tries to build from the network
    // dropped on the next line.
    ready_index_.store(arc_index_.get(), std::memory_order_release);
    network_.reset();
  }
}

// Takes a finished index and has no network, so network() throws. The index must not be null, or
// arc_index() would set out to build one from the absent network.
TLex::TLex(SymbolTable input_labels, SymbolTable output_labels, std::vector<bool> final_states,
           std::unique_ptr<ArcIndex> index)
    : input_labels_(std::move(input_labels)),
      output_labels_(std::move(output_labels)),
      final_states_(std::move(final_states)) {
  classify_labels();
  arc_index_ = std::move(index);
  ready_index_.store(arc_index_.get(), std::memory_order_release);
}

// Fills vectors parallel to the label tables, so input_info_[label] describes
// input_labels_[label]. It appends, so it may run only once per object.
void TLex::classify_labels() {
  input_info_.reserve(input_labels_.size());
  for (const std::string& text : input_labels_) input_info_.push_back(classify_input_label(text));
  output_kinds_.reserve(output_labels_.size());
  for (const std::string& text : output_labels_) {
    output_kinds_.push_back(classify_output_label(text));
  }
}

const fst::StdVectorFst& TLex::network() const {
  if (!network_) throw std::logic_error("TLex: this lexicon keeps no network, only its index");
  return *network_;
}

TLex::~TLex() = default;

namespace {
// The builder reads the library's arcs in place.
static_assert(sizeof(fst::StdArc) == ArcIndexBuilder::kArcBytes &&
                  offsetof(fst::StdArc, ilabel) == 0 && offsetof(fst::StdArc, olabel) == 4 &&
                  offsetof(fst::StdArc, weight) == 8 && offsetof(fst::StdArc, nextstate) == 12,
              "arcs in memory are not laid out as saved");
}  // namespace

// Builds the index on first use. The acquire load pairs with the release store, so a thread that
// sees the pointer also sees the finished index. Threads arriving during the build wait in
// call_once; if the build throws, the flag stays unset and the next call tries again.
const ArcIndex& TLex::arc_index() const {
  if (const ArcIndex* ready = ready_index_.load(std::memory_order_acquire)) return *ready;
  std::call_once(arc_index_once_, [this] {
    arc_index_ = make_arc_index();
    ready_index_.store(arc_index_.get(), std::memory_order_release);
  });
  return *arc_index_;
}

// Goes over the states twice: add_state gets every state's arcs before lay_out, and fill_state
// comes after it. The first pass passes no state number, so states must be added in ascending
// order.
std::unique_ptr<ArcIndex> TLex::make_arc_index() const {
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
  return builder.finish();
}

// Here state is the word offset of a record, not a network state number. Entries need not be
// stored in arc order, so each goes to the slot its order names: with 3 arcs already in out, the
// entry of order 1 lands in out[4]. Targets are copied as they are, kBadTarget bit included.
void IndexArcs::arcs(std::uint32_t state, std::vector<OrderedArc>& out) const {
  const std::size_t at = out.size();
  const std::uint32_t count = index_.arc_count(state);
  out.resize(at + count);
  const std::uint32_t* const words = index_.words.data();
  const std::uint32_t first = state + ArcIndex::kHeadWords;
  for (std::uint32_t entry = first; entry != first + count * ArcIndex::kEntryWords;
       entry += ArcIndex::kEntryWords) {
    const std::uint32_t order = index_.order(entry);
    out[at + order] = OrderedArc{index_.input_label(state, order),
                                 words[entry + ArcIndex::kOutput],
                                 words[entry + ArcIndex::kTarget]};
  }
}

// Without the kBadTarget bit, the target is a position in bad_targets, which holds the state
// number to report.
void IndexArcs::throw_outside(std::uint32_t target) const {
  throw_state_out_of_range(index_.bad_targets[target & ~ArcIndex::kBadTarget], states_,
                           source_file_);
}

// Finds the records from which epsilon arcs lead to candidates only, by first assuming all
// candidates quiet and then spreading loudness backwards. For A to B to C by epsilon, with a text
// arc in C, C is no candidate, B turns loud in the scan and A through the work list.
void mark_quiet_records(ArcIndex& index, const std::vector<InputLabelInfo>& input_info) {
  std::uint32_t* const words = index.words.data();
  const std::size_t size = index.words.size();
  // Records whose arcs are all epsilon or empty, to targets within the network, in record
  // order; each is quiet unless an epsilon arc leads to a record that is not.
  std::vector<std::uint32_t> candidates;
  // Records vary in length and follow one another directly, so the next offset comes from this
  // record's arc count.
  for (std::size_t record = 0; record + ArcIndex::kHeadWords <= size;) {
    const std::uint32_t arcs = words[record] & ArcIndex::kArcCount;
    const std::size_t first = record + ArcIndex::kHeadWords;
    const std::size_t end = first + std::size_t{ArcIndex::kEntryWords} * arcs;
    bool candidate = words[record + 1] == 0;
    for (std::size_t entry = first; candidate && entry < end; entry += ArcIndex::kEntryWords) {
      const std::uint32_t label = words[entry + ArcIndex::kKey];
      // The range check also covers the later scan, which looks up candidates' labels without
      // checking.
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
  // The walk collected offsets in ascending order, so binary search works. A result of
  // candidates.size() means "not a candidate".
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
      // Arcs with an empty label do not pass loudness on, wherever they lead.
      if (input_info[words[entry + ArcIndex::kKey]].flags & InputLabelInfo::kEmpty) continue;
      const std::size_t target = candidate_of(words[entry + ArcIndex::kTarget]);
      if (target == candidates.size()) {
        // Testing before setting queues a record once, even with several arcs to non-candidates.
        if (!loud[i]) work.push_back(static_cast<std::uint32_t>(i));
        loud[i] = 1;
      } else {
        reached_from.emplace_back(static_cast<std::uint32_t>(target), static_cast<std::uint32_t>(i));
      }
    }
  }
  // Sorting puts all sources of one target side by side; the search then starts from source 0, the
  // lowest possible.
  std::sort(reached_from.begin(), reached_from.end());
  while (!work.empty()) {
    const std::uint32_t target = work.back();
    work.pop_back();
    for (auto at = std::lower_bound(reached_from.begin(), reached_from.end(),
                                    std::make_pair(target, std::uint32_t{0}));
         at != reached_from.end() && at->first == target; ++at) {
      // Skipping loud sources means none is queued twice, so the loop ends even where epsilon arcs
      // form a cycle.
      if (loud[at->second]) continue;
      loud[at->second] = 1;
      work.push_back(at->second);
    }
  }
  // Candidates in an epsilon cycle with no way to a non-candidate were never reached, and so are
  // marked quiet.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!loud[i]) words[candidates[i]] |= ArcIndex::kQuiet;
  }
}

void throw_label_out_of_range(const char* side, std::int64_t label, std::size_t count,
                              const std::string& file) {
  std::ostringstream message;
  message << "lexicon arc " << side << " label " << label << " lies outside its label table ("
          << count << " labels)";
  if (!file.empty()) message << " in " << file;
  throw std::out_of_range(message.str());
}

void throw_state_out_of_range(std::int64_t state, std::size_t count, const std::string& file) {
  std::ostringstream message;
  message << "lexicon arc leads to state " << state << " of a network with " << count
          << " states";
  if (!file.empty()) message << " in " << file;
  throw std::out_of_range(message.str());
}

// The exception carries just the first byte of the text, or 0 for an empty one, even when the
// broken byte comes later.
void throw_bad_label_utf8(const std::string& text) {
  throw utf8::invalid_utf8(static_cast<std::uint8_t>(text.empty() ? 0 : text[0]));
}

}  // namespace tlex
}  // namespace jov
