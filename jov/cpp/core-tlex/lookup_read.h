// The lookup-only read of a saved network: its label tables, final states and arc index,
// taken from the bytes without the network library. Internal to the readers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace ops {

// What a lookup-only read gives a TLex.
struct LookupParts {
  enum { kDone, kOtherLayout, kBad } outcome = kBad;
  SymbolTable input_labels;
  SymbolTable output_labels;
  std::vector<bool> final_states;
  std::unique_ptr<ArcIndex> index;
  bool labelled = false;  // the saved network had both label tables
  std::size_t network_bytes = 0;  // of a done read: the saved network's, header to last arc
};

// kOtherLayout for a saved network that is not in the plain layout (the library's reader may
// take it), kBad for bytes that are not a saved network or end early. The arc index stored
// after the network (arc_index_store.h) is taken when it was made from these bytes and is
// whole; it is built otherwise.
LookupParts read_lookup_parts(const char* data, std::size_t size);
LookupParts read_lookup_parts(const std::string& path);
// As build_lookup_parts, with the checks the domain store makes of a network it reads: kBad
// also for a header with the library's error property, a start state or an arc target
// outside the states, a "no label" label (-1), a
// weight that is no number (NaN, negative infinity) and a label table with a key given twice;
// the tables are taken as the library's reader takes them (NetworkHeader::library_tables).
LookupParts read_sound_parts(const char* data, std::size_t size);
// As read_lookup_parts, always building the index.
LookupParts build_lookup_parts(const char* data, std::size_t size);

}  // namespace ops
}  // namespace tlex
}  // namespace jov
