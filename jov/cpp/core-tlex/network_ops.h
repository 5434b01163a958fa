// The transducer-library algorithms the builder uses, each run under a LibraryCall so that the
// library's errors arrive as TLEXException. The template instantiations live in the .cc files.
#pragma once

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
// Sorts arcs by input label unless the network is known to be sorted already.
void sort_input_labels(Network& network);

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

// The library's binary reader; null (nothing thrown, nothing printed) when the file cannot be
// read. An empty path is refused rather than read as standard input.
std::unique_ptr<Network> read(const std::string& path);
// Binary writers; false on failure (an empty path is refused rather than written to standard
// output). Nothing is printed.
bool write(const Network& network, const std::string& path);
bool write(const Network& network, std::ostream& stream, const fst::FstWriteOptions& options);
// Write options: source "stream", header and both symbol tables, the library's alignment flag.
bool write_with_tables(const Network& network, std::ostream& stream);

}  // namespace ops
}  // namespace tlex
}  // namespace jov
