// The transducer-library algorithms the builder uses, each run under a LibraryCall so that the
// library's errors arrive as TLEXException. The template instantiations live in the .cc files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/fst-decl.h>

namespace fst {
struct FstWriteOptions;
}

namespace jov {
namespace tlex {
namespace ops {

using Network = fst::StdVectorFst;
using LabelPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Fixed options: quantisation delta of determinisation, minimisation and epsilon removal.
constexpr float kDelta = 1.0f / 1024.0f;

// Each function throws TLEXException when the library reports an error or leaves an error
// property on its result.

bool has_error(const Network& network);  // the library's error property
// Makes the last (highest-numbered) state final with weight 0; nothing without states.
void set_last_final(Network& network);

void concat(Network& first, const Network& second);  // in place on `first`
void union_into(Network& accumulator, const Network& member);
void closure(Network& network, bool plus);  // star or plus
void rm_epsilon(Network& network);          // connected
void reverse(const Network& in, Network& out);
void invert(Network& network);
void relabel(Network& network, const LabelPairs& input, const LabelPairs& output);
// Sorts arcs by input label, then output label, unless the network is known to be sorted by
// input label already. The second key makes the order of equal inputs independent of how the
// network was made.
void sort_input_labels(Network& network);

// A copy numbered in a fixed order: the symbols of both tables (but key 0) by their text, the
// states breadth first from the start, each state's arcs by input text, output text, then
// target. A network that is minimal and deterministic on pairs thus gives the same copy, byte
// for byte, however it was united. Unreachable states are left out.
std::unique_ptr<Network> canonical_copy(const Network& network);

// True when some arc is a true epsilon (both labels 0).
bool has_epsilons(const Network& network);
// True when no arc is a true epsilon and no state has two arcs with the same label pair.
bool deterministic_on_pairs(const Network& network);

// One (input, output) label pair as a symbol: input in the high half.
using PairSymbol = std::uint64_t;
// Strings of pair symbols, one after another: string i is symbols[begins[i], begins[i + 1]).
struct PairStrings {
  std::vector<PairSymbol> symbols;
  std::vector<std::size_t> begins;
  // Where known: the first string of each run of strings already in order (as
  // string_set_network orders them), ascending; the last run goes to the end. Empty: no order.
  std::vector<std::size_t> runs;
};
// Appends the pairs of a chain network (states 0..n, one arc from each state to the next,
// weight 0, only the last state final) to `out`, true epsilons left out; false (and `out` as it
// was) for any other network.
bool chain_pairs(const Network& network, std::vector<PairSymbol>& out);
// Appends every pair string of an acyclic network with weights 0 (true epsilons left out) to
// `out`, one string per path, in the order of the arcs; false (and `out` as it was) for a
// cyclic network, other weights, or more than `limit` paths, so that a small network of many
// paths costs no more than the check.
bool acyclic_pairs(const Network& network, PairStrings& out, std::size_t limit);
// The minimal deterministic network of the strings (duplicates allowed), built in one pass over
// them sorted: start 0, arcs of a state ordered by pair, and the one state without arcs (for a
// non-empty set) last. `out` is emptied first; its tables are left as they are. Runs already in
// order are merged rather than sorted again. With `order`, it receives the string numbers in
// the order taken.
void string_set_network(const PairStrings& strings, Network& out,
                        std::vector<std::uint32_t>* order = nullptr);

// Determinises `in` into `out` as an acceptor of input:output pairs (encode, determinise,
// decode), which handles networks with several outputs for one input.
void determinize(const Network& in, Network& out, std::int32_t subsequential_label);
// Minimises in place, also as an acceptor of pairs; a network that is not deterministic on
// pairs is determinised first.
void minimize(Network& network);

void compose(const Network& first, Network& second, Network& out);    // sorts `second`
void intersect(const Network& first, Network& second, Network& out);  // sorts `second`
// The pairs of `first` that `second` lacks; `second` is determinised inside.
void difference(const Network& first, const Network& second, Network& out,
                std::int32_t subsequential_label);
// The library's replacement with epsilon-on-replace; `parts` pairs a label with a network,
// the first pair being the root.
void replace(const std::vector<std::pair<std::int32_t, const Network*>>& parts, Network& out);

// Readers of the library's binary format; null (nothing thrown, nothing printed) when the file
// or the bytes cannot be read. An empty path is refused rather than read as standard input.
// The states and arcs of a vector network are taken straight from the bytes; the result is
// what the library's own reader gives (other network types go through it).
std::unique_ptr<Network> read(const std::string& path);
std::unique_ptr<Network> read(const char* data, std::size_t size);
// Binary writers; false on failure (an empty path is refused rather than written to standard
// output). Nothing is printed.
bool write(const Network& network, const std::string& path);
bool write(const Network& network, std::ostream& stream, const fst::FstWriteOptions& options);
// Write options: source "stream", header and both symbol tables, the library's alignment flag.
bool write_with_tables(const Network& network, std::ostream& stream);

}  // namespace ops
}  // namespace tlex
}  // namespace jov
