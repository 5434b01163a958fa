// A lexicon network made ready for lookup: the network with copies of its label texts, a table
// of its final states, the per-label facts the matchers test on every arc and an index of the
// arcs by the character they take.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fst/fst-decl.h>

#include "core-tlex/large_table.h"

namespace jov {
namespace tlex {

using NetworkPtr = std::shared_ptr<fst::StdVectorFst>;

namespace ops {
struct LookupParts;  // what the reader of saved networks gathers for TLex::read
}  // namespace ops

// Label texts indexed by label id: for every id from 0 to the table's symbol count minus one,
// its symbol, or "" when the table has none for that id.
class SymbolTable : public std::vector<std::string> {
 public:
  SymbolTable() = default;
  // A null table gives an empty vector.
  explicit SymbolTable(const fst::SymbolTable* table);
};

// What the matchers need to know of an input label, worked out once per label.
struct InputLabelInfo {
  enum Flag : std::uint16_t {
    kEmpty = 1 << 0,      // no text: the arc is skipped
    kEpsilon = 1 << 1,    // "eps" or "EPS": taken without consuming input
    kAny = 1 << 2,        // "??": any character but a space
    kClass = 1 << 3,      // shaped like a character class (":...:", 5 bytes or more)
    kMarker = 1 << 4,     // 5 bytes or more beginning with "#": consumes nothing
    kEndMarker = 1 << 5,  // a marker beginning with "#end"
    kShort = 1 << 6,      // at most 5 bytes
    kBadUtf8 = 1 << 7,    // the first code point cannot be decoded
  };
  std::uint32_t first = 0;  // first code point (when neither kEmpty nor kBadUtf8)
  std::uint16_t flags = 0;
};

// How the collectors treat an output label.
enum class OutputKind : std::uint8_t {
  kEmpty,    // ""
  kEpsilon,  // "eps"
  kIn,       // "in": the input character at the cursor
  kInput,    // "input": the whole matched input
  kText,     // anything else
};

// A copy of the network laid out for the matchers: one record per state in one flat array of
// 32-bit words, so that entering a state reads one or two cache lines and following an arc
// needs no second table. A record is a head of kHeadWords words (the arc count, with kFinal set
// for a final state; the number of plain entries) and then kEntryWords words per arc: first
// the arcs whose input label is a plain character label, sorted by its first code point, then
// by arc order; then all the others in arc order. A plain label is none of: empty, epsilon,
// "??", class-shaped, marker, not UTF-8.
//
// Entry words: kKey, the first code point of a plain entry's label or the input label of the
// others; kOrder, the arc's position among the state's arcs, with kLongLabel set for a plain
// label of more than 5 bytes; kOutput, the output label; kTarget, the record of the target
// state, or kBadTarget with the index into bad_targets of a target outside the network.
//
// A record is quiet (kQuiet in its first head word) when no input can be consumed from its
// state on: its arcs are all epsilon (or empty) and lead, within the network, only to quiet
// states. A search before the end of its input has nothing to find there.
//
// Lexicon files may hold the index as made at set-up (arc_index_store.h): a change of this
// layout needs a new entry version there.
struct ArcIndex {
  static constexpr std::uint32_t kHeadWords = 2;
  static constexpr std::uint32_t kEntryWords = 4;
  enum EntryWord : std::uint32_t { kKey = 0, kOrder = 1, kOutput = 2, kTarget = 3 };
  static constexpr std::uint32_t kFinal = 1u << 31;
  static constexpr std::uint32_t kQuiet = 1u << 30;
  static constexpr std::uint32_t kArcCount = kQuiet - 1;  // mask of the first head word
  static constexpr std::uint32_t kLongLabel = 1u << 31;
  static constexpr std::uint32_t kBadTarget = 1u << 31;
  static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;

  std::vector<std::uint32_t, LargeTableAllocator<std::uint32_t>> words;
  std::uint32_t start = kNoRecord;  // record of the start state
  std::vector<std::int64_t> bad_targets;
  // The input label of every arc in arc order, for the walkers that need the label of a plain
  // entry (whose key is only its first code point): arc k of the record at r is at
  // (r + kHeadWords) / kEntryWords + k, a place no other record's arcs take.
  std::vector<std::uint32_t> arc_labels;

  bool final_record(std::uint32_t record) const { return (words[record] & kFinal) != 0; }
  std::uint32_t arc_count(std::uint32_t record) const { return words[record] & kArcCount; }
  std::uint32_t order(std::uint32_t entry) const { return words[entry + kOrder] & ~kLongLabel; }
  std::uint32_t input_label(std::uint32_t record, std::uint32_t order) const {
    return arc_labels[(record + kHeadWords) / kEntryWords + order];
  }
};

// Sets kQuiet on the quiet records of a filled index; `input_info` are its labels' facts.
void mark_quiet_records(ArcIndex& index, const std::vector<InputLabelInfo>& input_info);

// The lookup-ready transducer. Built once, never changed afterwards (but for
// write_time_stamp, which only the engine's transducer cache sets), and shared by any number of
// lookups on any number of threads. Every lookup walks its arc index; the network itself is
// kept only when asked for (by whoever builds or edits it).
class TLex {
 public:
  enum class Keep { kIndexOnly, kNetwork };
  // Copies the network's label texts and finality and makes the arc index; with Keep::kNetwork
  // also keeps `network` shared (it must not change afterwards; the index is then made on first
  // use), otherwise lets go of it. A missing input or output symbol table counts as an empty
  // one (every label then lies outside it). Throws std::invalid_argument for a null network.
  explicit TLex(NetworkPtr network, Keep keep = Keep::kIndexOnly);
  ~TLex();
  TLex(const TLex&) = delete;
  TLex& operator=(const TLex&) = delete;

  // Reads a network saved in the library's binary format straight into a TLex without a
  // network: the states and arcs go into the arc index without a library network in between,
  // so loading is quicker and the network's memory is never taken (a format the direct path
  // does not take is read through the library, which is let go of once indexed).
  // nullptr when the bytes or the file cannot be read as a network; read from a file, the TLex
  // names it as its source_file.
  static std::shared_ptr<TLex> read(const std::string& path);
  static std::shared_ptr<TLex> read(const char* data, std::size_t size);
  // The direct path alone: nullptr also for a layout it does not take (the compiler writes
  // the one it takes). Calls nothing of the network library, so a program that reads its
  // lexicons only this way does not have to load it.
  static std::shared_ptr<TLex> read_direct(const std::string& path);
  static std::shared_ptr<TLex> read_direct(const char* data, std::size_t size);
  // The direct path for a network the domain store reads: nullptr for bytes that end early or
  // fail the store's checks (a start state or arc target outside the states, a "no label"
  // label, a weight that is no number, a label table that gives a key twice), with
  // `other_layout` set when the bytes are in a layout the direct path does not take. Whatever
  // it gives equals TLex(network, Keep::kIndexOnly) of the library's read of the same bytes.
  static std::shared_ptr<TLex> read_sound(const char* data, std::size_t size, bool& other_layout);
  // As read(path), but nullptr also for a network saved without an input or an output label
  // table (a lexicon the runtime looks words up in must have both).
  static std::shared_ptr<TLex> read_labelled(const std::string& path);

  bool has_network() const { return network_ != nullptr; }
  // Throws std::logic_error for a TLex that does not keep its network.
  const fst::StdVectorFst& network() const;
  // Null for a TLex that does not keep its network.
  const NetworkPtr& network_ptr() const { return network_; }
  const SymbolTable& input_labels() const { return input_labels_; }
  const SymbolTable& output_labels() const { return output_labels_; }
  // One entry per state: true when its final weight is not positive infinity.
  const std::vector<bool>& final_states() const { return final_states_; }
  bool is_final(std::int64_t state) const {
    return state >= 0 && static_cast<std::uint64_t>(state) < final_states_.size() &&
           final_states_[static_cast<std::size_t>(state)];
  }

  // Parallel to input_labels() and output_labels().
  const std::vector<InputLabelInfo>& input_label_info() const { return input_info_; }
  const std::vector<OutputKind>& output_label_kinds() const { return output_kinds_; }
  // Made at construction, or on first use (thread-safe) by a TLex that keeps its network.
  const ArcIndex& arc_index() const;

  // Seconds since the Unix epoch of the file the network was read from; -1 when unknown.
  std::int64_t write_time_stamp = -1;
  // The file the network was read from, named by the errors of a damaged network; empty when
  // unknown. Set only before the TLex is shared.
  std::string source_file;

 private:
  TLex(SymbolTable input_labels, SymbolTable output_labels, std::vector<bool> final_states,
       std::unique_ptr<ArcIndex> index);
  void classify_labels();
  static std::shared_ptr<TLex> from_parts(ops::LookupParts& parts);

  NetworkPtr network_;
  SymbolTable input_labels_;
  SymbolTable output_labels_;
  std::vector<bool> final_states_;
  std::vector<InputLabelInfo> input_info_;
  std::vector<OutputKind> output_kinds_;
  std::unique_ptr<ArcIndex> make_arc_index() const;

  // The index once made: at construction, or on first use through the once-flag.
  mutable std::once_flag arc_index_once_;
  mutable std::unique_ptr<ArcIndex> arc_index_;
  mutable std::atomic<const ArcIndex*> ready_index_{nullptr};
};

using TLexPtr = std::shared_ptr<TLex>;

// One arc as the walkers that take every arc of a state in stored order read it.
struct OrderedArc {
  std::uint32_t input;   // input label
  std::uint32_t output;  // output label
  std::uint32_t target;  // the target state, in the numbering of the view that gave the arc
};

// A TLex's arc index as states whose arcs come in stored order: the view the guesser and the
// postagger walk (their searches follow every arc, so the index's character order does not
// help them). States are records of the index. Reads the TLex, which must outlive it.
class IndexArcs {
 public:
  static constexpr std::uint32_t kNoState = ArcIndex::kNoRecord;

  explicit IndexArcs(const TLex& tlex)
      : index_(tlex.arc_index()),
        states_(tlex.final_states().size()),
        source_file_(tlex.source_file) {}
  // kNoState for a network without states.
  std::uint32_t start() const { return index_.start; }
  bool inside(std::uint32_t target) const { return (target & ArcIndex::kBadTarget) == 0; }
  bool final(std::uint32_t target) const { return inside(target) && index_.final_record(target); }
  // Throws std::out_of_range naming the state of a target outside the network.
  [[noreturn]] void throw_outside(std::uint32_t target) const;
  // Appends the arcs of `state` (inside the network) to `out`.
  void arcs(std::uint32_t state, std::vector<OrderedArc>& out) const;

 private:
  const ArcIndex& index_;
  std::size_t states_;
  const std::string& source_file_;
};

// The facts of one input label text (exposed for tests).
InputLabelInfo classify_input_label(const std::string& text);
OutputKind classify_output_label(const std::string& text);

}  // namespace tlex
}  // namespace jov
