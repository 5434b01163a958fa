// The structural transducer-library algorithms (joining, closures, epsilons, labels, files).
#include "core-tlex/network_ops.h"

#include <fst/arcsort.h>
#include <fst/closure.h>
#include <fst/concat.h>
#include <fst/invert.h>
#include <fst/relabel.h>
#include <fst/reverse.h>
#include <fst/rmepsilon.h>
#include <fst/union.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "core-tlex/log_sink.h"

namespace jov {
namespace tlex {
namespace ops {

// Runs the library's structural algorithms on networks, mostly in place, and makes a canonically
// numbered copy. The wrappers open a LibraryCall before the library runs, so that it covers the
// whole call, and afterwards pass the stored error property to check(); the writers return false
// instead. That property is read without computing anything, so the test is cheap. canonical_copy
// first renumbers the symbol tables, then walks the states breadth first, translating labels
// through the key maps.
bool has_error(const Network& network) { return network.Properties(fst::kError, false) != 0; }

void set_last_final(Network& network) {
  const int last = network.NumStates() - 1;
  if (last >= 0) network.SetFinal(last, fst::TropicalWeight::One());
}

namespace {

// The library reserves exactly the states a concatenation or union needs, which makes a long
// series of them into one network quadratic. Reserving the next power of two first keeps the
// growth geometric: the same request again is free, and so is the library's own.
void reserve_for(Network& target, const Network& added) {
  // With 5 states and 4 added, needed is 9 and rounded goes 1, 2, 4, 8, 16. Requests stay at 16
  // until the sum passes it.
  std::size_t needed = static_cast<std::size_t>(target.NumStates() + added.NumStates());
  std::size_t rounded = 1;
  while (rounded < needed) rounded *= 2;
  // This changes capacity only; the number of states stays as it was.
  target.ReserveStates(static_cast<int>(rounded));
}

}  // namespace

void concat(Network& first, const Network& second) {
  reserve_for(first, second);
  LibraryCall call("Concat");
  fst::Concat(&first, second);
  call.check(has_error(first));
}

void union_into(Network& accumulator, const Network& member) {
  reserve_for(accumulator, member);
  LibraryCall call("Union");
  fst::Union(&accumulator, member);
  call.check(has_error(accumulator));
}

// Plus loops back from the final states to the start; star also accepts the empty string.
void closure(Network& network, bool plus) {
  LibraryCall call("Closure");
  fst::Closure(&network, plus ? fst::CLOSURE_PLUS : fst::CLOSURE_STAR);
  call.check(has_error(network));
}

void rm_epsilon(Network& network) {
  LibraryCall call("RmEpsilon");
  // The Zero weight and kNoStateId switch off pruning by weight and by state count, so no path is
  // lost to a threshold; `true` trims states that lie on no complete path.
  fst::RmEpsilon(&network, true, fst::TropicalWeight::Zero(), fst::kNoStateId, kDelta);
  call.check(has_error(network));
}

void reverse(const Network& in, Network& out) {
  LibraryCall call("Reverse");
  fst::Reverse(in, &out);
  call.check(has_error(in) || has_error(out));
}

void invert(Network& network) {
  LibraryCall call("Invert");
  fst::Invert(&network);
  call.check(has_error(network));
}

// The pairs are (old, new), and labels not listed stay. Each label is looked up once, so 1 to 2
// together with 2 to 1 swaps them.
void relabel(Network& network, const LabelPairs& input, const LabelPairs& output) {
  LibraryCall call("Relabel");
  fst::Relabel(&network, input, output);
  call.check(has_error(network));
}

namespace {

// Arcs labelled (3,7), (2,9), (3,2) come out as (2,9), (3,2), (3,7).
struct InputOutputCompare {
  bool operator()(const fst::StdArc& a, const fst::StdArc& b) const {
    return a.ilabel != b.ilabel ? a.ilabel < b.ilabel : a.olabel < b.olabel;
  }
  // ArcSort asks the comparator which properties the result has. Order by input, then output, is
  // also order by input, so the library's own answer for input sorting holds here.
  constexpr std::uint64_t Properties(std::uint64_t props) const {
    return fst::ILabelCompare<fst::StdArc>().Properties(props);
  }
};

}  // namespace

void sort_input_labels(Network& network) {
  // Only the stored property is consulted: a network not known to be sorted is sorted anyway, and
  // one known to be sorted keeps its present order among equal inputs.
  if (network.Properties(fst::kILabelSorted, false) != 0) return;
  LibraryCall call("ArcSort");
  fst::ArcSort(&network, InputOutputCompare());
  call.check(has_error(network));
}

bool write(const Network& network, const std::string& path) {
  if (path.empty()) return false;
  LibraryCall call("Write");
  // The log is asked after the write, so an error that was only logged also makes the result
  // false.
  return network.Write(path) && !call.logged_error();
}

bool write(const Network& network, std::ostream& stream, const fst::FstWriteOptions& options) {
  LibraryCall call("Write");
  return network.Write(stream, options) && !call.logged_error();
}

bool write_with_tables(const Network& network, std::ostream& stream) {
  // With the alignment flag on, the header carries the aligned bit, and plain_layout then refuses
  // the bytes.
  return write(network, stream, fst::FstWriteOptions("stream", true, true, true, FLAGS_fst_align));
}


namespace {

// New keys: 0 keeps its symbol, the others follow in the byte order of their texts.
std::vector<std::int64_t> sorted_keys(const fst::SymbolTable* table,
                                      std::unique_ptr<fst::SymbolTable>& sorted) {
  // Indexed by old key, holding the new key or -1. With 0 present, "b" at 4 and "a" at 7, there
  // are eight entries: keys[7] = 1, keys[4] = 2. Without a table it stays empty, and mapped() then
  // changes nothing.
  std::vector<std::int64_t> keys;
  if (table == nullptr) return keys;
  std::map<std::string, std::int64_t> by_text;
  std::string zero;
  bool has_zero = false;
  std::int64_t largest = 0;
  for (fst::SymbolTable::iterator it = table->begin(); it != table->end(); ++it) {
    largest = std::max<std::int64_t>(largest, it->Label());
    if (it->Label() == 0) {
      zero = it->Symbol();
      has_zero = true;
    } else {
      by_text.emplace(it->Symbol(), it->Label());
    }
  }
  keys.assign(static_cast<std::size_t>(largest) + 1, -1);
  sorted = std::make_unique<fst::SymbolTable>(table->Name());
  if (has_zero) {
    sorted->AddSymbol(zero, 0);
    keys[0] = 0;
  }
  // Numbering starts at 1 even when the table has no symbol at 0, because label 0 means epsilon to
  // the library.
  std::int64_t next = 1;
  for (const auto& [text, old_key] : by_text) {
    sorted->AddSymbol(text, next);
    keys[static_cast<std::size_t>(old_key)] = next++;
  }
  return keys;
}

std::int64_t mapped(const std::vector<std::int64_t>& keys, std::int64_t label) {
  // Labels outside the table keep their number.
  if (label < 0 || static_cast<std::size_t>(label) >= keys.size() ||
      keys[static_cast<std::size_t>(label)] < 0) {
    return label;
  }
  return keys[static_cast<std::size_t>(label)];
}

}  // namespace

std::unique_ptr<Network> canonical_copy(const Network& network) {
  auto copy = std::make_unique<Network>();
  std::unique_ptr<fst::SymbolTable> input_table;
  std::unique_ptr<fst::SymbolTable> output_table;
  const std::vector<std::int64_t> input_keys = sorted_keys(network.InputSymbols(), input_table);
  const std::vector<std::int64_t> output_keys =
      sorted_keys(network.OutputSymbols(), output_table);
  // The network keeps its own copy of the table, so the local one may go at return.
  if (input_table) copy->SetInputSymbols(input_table.get());
  if (output_table) copy->SetOutputSymbols(output_table.get());
  const fst::StdArc::StateId start = network.Start();
  // Without a start state nothing is reachable: the copy has its tables but no states.
  if (start == fst::kNoStateId) return copy;

  // Maps old state numbers to new ones; kNoStateId marks a state not reached yet.
  std::vector<fst::StdArc::StateId> order(static_cast<std::size_t>(network.NumStates()),
                                          fst::kNoStateId);
  std::deque<fst::StdArc::StateId> queue{start};
  order[static_cast<std::size_t>(start)] = copy->AddState();
  copy->SetStart(0);
  std::vector<fst::StdArc> arcs;
  while (!queue.empty()) {
    const fst::StdArc::StateId state = queue.front();
    queue.pop_front();
    arcs.clear();
    for (fst::ArcIterator<Network> it(network, state); !it.Done(); it.Next()) {
      fst::StdArc arc = it.Value();
      arc.ilabel = static_cast<fst::StdArc::Label>(mapped(input_keys, arc.ilabel));
      arc.olabel = static_cast<fst::StdArc::Label>(mapped(output_keys, arc.olabel));
      arcs.push_back(arc);
    }
    // Labels are already translated here, so the order follows the symbols' texts rather than
    // their old keys. Arcs equal in both labels and weight keep their source order.
    std::stable_sort(arcs.begin(), arcs.end(), [](const fst::StdArc& a, const fst::StdArc& b) {
      return std::make_tuple(a.ilabel, a.olabel, a.weight.Value()) <
             std::make_tuple(b.ilabel, b.olabel, b.weight.Value());
    });
    const fst::StdArc::StateId from = order[static_cast<std::size_t>(state)];
    copy->SetFinal(from, network.Final(state));
    for (fst::StdArc& arc : arcs) {
      // A state is numbered when first met, in sorted arc order: from start 5 with arcs to 2 and
      // then 9, the new numbers are 0, 1 and 2. The old number must be queued before arc.nextstate
      // is overwritten below.
      fst::StdArc::StateId& target = order[static_cast<std::size_t>(arc.nextstate)];
      if (target == fst::kNoStateId) {
        target = copy->AddState();
        queue.push_back(arc.nextstate);
      }
      arc.nextstate = target;
      copy->AddArc(from, arc);
    }
  }
  return copy;
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
