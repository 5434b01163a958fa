// The transducer-library algorithms that determinise: determinisation, minimisation and
// difference. Labels are encoded as input:output pairs first, so ambiguous networks (one input,
// several outputs) become acceptors that the library handles without losing a reading.
#include <fst/arcsort.h>
#include <fst/determinize.h>
#include <fst/difference.h>
#include <fst/encode.h>
#include <fst/minimize.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core-tlex/log_sink.h"
#include "core-tlex/network_ops.h"

namespace jov {
namespace tlex {
namespace ops {

namespace {

using Encoder = fst::EncodeMapper<fst::StdArc>;

// Determinises an acceptor (encoded labels). The acceptor-only form of the library's
// determinisation keeps the transducer variants, which are never needed here, from being
// compiled. No pruning: weight threshold Zero, no state threshold.
void determinize_acceptor(const Network& in, Network& out, std::int32_t subsequential_label) {
  const fst::DeterminizeFstOptions<fst::StdArc> options(fst::CacheOptions(true, 0), kDelta,
                                                        subsequential_label);
  out = fst::DeterminizeFst<fst::StdArc>(in, nullptr, nullptr, options);
}

}  // namespace

bool has_epsilons(const Network& network) {
  for (fst::StateIterator<Network> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<Network> arcs(network, states.Value()); !arcs.Done(); arcs.Next()) {
      if (arcs.Value().ilabel == 0 && arcs.Value().olabel == 0) return true;
    }
  }
  return false;
}

bool deterministic_on_pairs(const Network& network) {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (fst::StateIterator<Network> states(network); !states.Done(); states.Next()) {
    pairs.clear();
    for (fst::ArcIterator<Network> arcs(network, states.Value()); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (arc.ilabel == 0 && arc.olabel == 0) return false;
      pairs.emplace_back(arc.ilabel, arc.olabel);
    }
    if (pairs.size() < 2) continue;
    std::sort(pairs.begin(), pairs.end());
    if (std::adjacent_find(pairs.begin(), pairs.end()) != pairs.end()) return false;
  }
  return true;
}

void determinize(const Network& in, Network& out, std::int32_t subsequential_label) {
  LibraryCall call("Determinize");
  Encoder encoder(fst::kEncodeLabels, fst::ENCODE);
  Network encoded(in);
  fst::Encode(&encoded, &encoder);
  determinize_acceptor(encoded, out, subsequential_label);
  fst::Decode(&out, encoder);
  call.check(has_error(in) || has_error(out));
}

void minimize(Network& network) {
  LibraryCall call("Minimize");
  // Weights are encoded with the labels, so the acceptor minimiser of the library applies and
  // its transducer variants are never compiled.
  Encoder encoder(fst::kEncodeLabels | fst::kEncodeWeights, fst::ENCODE);
  fst::Encode(&network, &encoder);
  if (network.Properties(fst::kIDeterministic, true) == 0) {
    Network deterministic;
    determinize_acceptor(network, deterministic, 0);
    network = deterministic;
  }
  fst::internal::AcceptorMinimize(&network);
  fst::Decode(&network, encoder);
  call.check(has_error(network));
}

void difference(const Network& first, const Network& second, Network& out,
                std::int32_t subsequential_label) {
  LibraryCall call("Difference");
  // One encoder for both sides, so equal pairs get equal labels.
  Encoder encoder(fst::kEncodeLabels, fst::ENCODE);
  Network minuend(first);
  fst::Encode(&minuend, &encoder);
  Network subtrahend(second);
  fst::Encode(&subtrahend, &encoder);
  Network deterministic;
  determinize_acceptor(subtrahend, deterministic, subsequential_label);
  fst::ArcSort(&deterministic, fst::ILabelCompare<fst::StdArc>());
  fst::Difference(minuend, deterministic, &out, fst::DifferenceOptions(true, fst::AUTO_FILTER));
  fst::Decode(&out, encoder);
  call.check(has_error(first) || has_error(second) || has_error(out));
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
