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

#include "core-tlex/log_sink.h"

namespace jov {
namespace tlex {
namespace ops {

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
  std::size_t needed = static_cast<std::size_t>(target.NumStates() + added.NumStates());
  std::size_t rounded = 1;
  while (rounded < needed) rounded *= 2;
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

void closure(Network& network, bool plus) {
  LibraryCall call("Closure");
  fst::Closure(&network, plus ? fst::CLOSURE_PLUS : fst::CLOSURE_STAR);
  call.check(has_error(network));
}

void rm_epsilon(Network& network) {
  LibraryCall call("RmEpsilon");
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

void relabel(Network& network, const LabelPairs& input, const LabelPairs& output) {
  LibraryCall call("Relabel");
  fst::Relabel(&network, input, output);
  call.check(has_error(network));
}

namespace {

struct InputOutputCompare {
  bool operator()(const fst::StdArc& a, const fst::StdArc& b) const {
    return a.ilabel != b.ilabel ? a.ilabel < b.ilabel : a.olabel < b.olabel;
  }
  constexpr std::uint64_t Properties(std::uint64_t props) const {
    return fst::ILabelCompare<fst::StdArc>().Properties(props);
  }
};

}  // namespace

void sort_input_labels(Network& network) {
  if (network.Properties(fst::kILabelSorted, false) != 0) return;
  LibraryCall call("ArcSort");
  fst::ArcSort(&network, InputOutputCompare());
  call.check(has_error(network));
}

bool write(const Network& network, const std::string& path) {
  if (path.empty()) return false;
  LibraryCall call("Write");
  return network.Write(path) && !call.logged_error();
}

bool write(const Network& network, std::ostream& stream, const fst::FstWriteOptions& options) {
  LibraryCall call("Write");
  return network.Write(stream, options) && !call.logged_error();
}

bool write_with_tables(const Network& network, std::ostream& stream) {
  return write(network, stream, fst::FstWriteOptions("stream", true, true, true, FLAGS_fst_align));
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
