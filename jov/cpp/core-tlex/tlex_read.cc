// Reading a saved network for lookups only, straight from its bytes: the header and tables by
// hand, then the arc index stored after the network or two passes over the states into a new
// one. Nothing here calls the network library, so a program that reads its lexicons only this
// way never loads it.
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-tlex/arc_index_builder.h"
#include "core-tlex/arc_index_store.h"
#include "core-tlex/lookup_read.h"
#include "core-tlex/network_bytes.h"
#include "core-tlex/network_header.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace ops {
namespace {

// The first pass of a lookup-only read: finality and targets. False when the bytes end early.
template <typename Source>
bool read_topology(Source& source, std::int64_t states, ArcIndexBuilder& builder) {
  return walk_states(source, states, [&](std::int64_t, float weight, const char* bytes,
                                         std::size_t arcs) {
    // Infinity, the tropical zero, marks a state that is not final.
    builder.add_state(weight != std::numeric_limits<float>::infinity(), bytes, arcs);
    return true;
  });
}

// A weight the library takes for a number: neither NaN nor negative infinity.
bool member(float weight) { return -std::numeric_limits<float>::infinity() < weight; }

// The first pass of a checked read: as read_topology, false also at a weight that is no number,
// a "no label" label (-1) or a target outside the states.
template <typename Source>
bool read_sound_topology(Source& source, std::int64_t states, ArcIndexBuilder& builder) {
  constexpr std::int32_t kNoLabel = -1;
  const auto count = static_cast<std::uint64_t>(states);
  return walk_states(source, states, [&](std::int64_t, float weight, const char* bytes,
                                         std::size_t arcs) {
    if (!member(weight)) return false;
    for (const char* arc = bytes; arc != bytes + arcs * kArcBytes; arc += kArcBytes) {
      std::int32_t fields[4];  // input, output, weight, target
      std::memcpy(fields, arc, sizeof fields);
      float arc_weight = 0;
      std::memcpy(&arc_weight, &fields[2], sizeof arc_weight);
      if (fields[0] == kNoLabel || fields[1] == kNoLabel || !member(arc_weight) ||
          static_cast<std::uint32_t>(fields[3]) >= count) {
        return false;
      }
    }
    builder.add_state(weight != std::numeric_limits<float>::infinity(), bytes, arcs);
    return true;
  });
}

// The second pass: the arcs, over the same bytes.
template <typename Source>
bool read_arcs(Source& source, std::int64_t states, ArcIndexBuilder& builder) {
  return walk_states(source, states, [&](std::int64_t state, float, const char* bytes,
                                         std::size_t arcs) {
    return builder.fill_state(state, bytes, arcs);
  });
}

// The parts of a lookup-only TLex from a saved network of `size` bytes; `make_source(offset,
// left)` gives its bytes from `offset` on, once per pass. `checked`: as read_sound_parts.
template <typename MakeSource>
LookupParts read_parts(std::size_t size, MakeSource make_source, bool checked = false) {
  LookupParts parts;
  auto source = make_source(0, size);
  NetworkHeader header;
  header.library_tables = checked;
  if (!read_network_header(source, header)) return parts;
  // Only the plain layout is taken from the bytes.
  if (!plain_layout(header)) {
    parts.outcome = LookupParts::kOtherLayout;
    return parts;
  }
  if (checked) {
    // The library's error property, taken from the header: its reader refuses such a network.
    constexpr std::uint64_t kErrorProperty = 0x4;
    if ((header.properties & kErrorProperty) != 0) return parts;
    const bool start_sound = header.states == 0 ? header.start == -1
                                                : header.start >= 0 && header.start < header.states;
    if (!header.unique_keys || !start_sound) return parts;
  }
  parts.labelled = (header.flags & NetworkHeader::kHasInputLabels) != 0 &&
                   (header.flags & NetworkHeader::kHasOutputLabels) != 0;
  const std::size_t used = size - source.left();
  const std::int64_t states = header.states;
  if (static_cast<std::uint64_t>(states) > source.left() / kStateBytes) return parts;
  parts.input_labels = std::move(header.input_labels);
  parts.output_labels = std::move(header.output_labels);
  std::vector<InputLabelInfo> input_info;
  input_info.reserve(parts.input_labels.size());
  for (const std::string& text : parts.input_labels) {
    input_info.push_back(classify_input_label(text));
  }
  // Each arc takes kArcBytes of what follows the states' heads, which bounds their count.
  const std::size_t most_arcs =
      (source.left() - static_cast<std::size_t>(states) * kStateBytes) / kArcBytes;
  ArcIndexBuilder builder(states, most_arcs, input_info);
  if (!(checked ? read_sound_topology(source, states, builder)
                : read_topology(source, states, builder))) {
    return parts;
  }
  builder.lay_out(header.start);
  {
    auto second = make_source(used, size - used);
    if (!read_arcs(second, states, builder)) return parts;
    parts.network_bytes = size - second.left();
  }
  parts.final_states = builder.take_final_states();
  parts.index = builder.finish();
  parts.outcome = LookupParts::kDone;
  return parts;
}

}  // namespace

LookupParts build_lookup_parts(const char* data, std::size_t size) {
  return read_parts(size, [&](std::size_t offset, std::size_t left) {
    return MemorySource(data + offset, left);
  });
}

LookupParts read_sound_parts(const char* data, std::size_t size) {
  return read_parts(
      size, [&](std::size_t offset, std::size_t left) { return MemorySource(data + offset, left); },
      true);
}

LookupParts read_lookup_parts(const char* data, std::size_t size) {
  LookupParts parts;
  if (read_stored_index(data, size, parts)) return parts;
  return build_lookup_parts(data, size);
}

LookupParts read_lookup_parts(const std::string& path) {
  if (path.empty()) return LookupParts();
  {
    LookupParts parts;
    if (read_stored_index(path, parts)) return parts;
  }
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return LookupParts();
  const std::streamoff size = file.tellg();
  if (size < 0) return LookupParts();
  std::vector<char> block;  // one for both passes
  return read_parts(static_cast<std::size_t>(size), [&](std::size_t offset, std::size_t left) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return StreamSource(file, left, &block);
  });
}

}  // namespace ops

std::shared_ptr<TLex> TLex::from_parts(ops::LookupParts& parts) {
  return std::shared_ptr<TLex>(new TLex(std::move(parts.input_labels),
                                        std::move(parts.output_labels),
                                        std::move(parts.final_states), std::move(parts.index)));
}

std::shared_ptr<TLex> TLex::read_direct(const char* data, std::size_t size) {
  ops::LookupParts parts = ops::read_lookup_parts(data, size);
  return parts.outcome == ops::LookupParts::kDone ? from_parts(parts) : nullptr;
}

std::shared_ptr<TLex> TLex::read_sound(const char* data, std::size_t size, bool& other_layout) {
  other_layout = false;
  try {
    ops::LookupParts parts = ops::read_sound_parts(data, size);
    other_layout = parts.outcome == ops::LookupParts::kOtherLayout;
    return parts.outcome == ops::LookupParts::kDone ? from_parts(parts) : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

std::shared_ptr<TLex> TLex::read_direct(const std::string& path) {
  ops::LookupParts parts = ops::read_lookup_parts(path);
  if (parts.outcome != ops::LookupParts::kDone) return nullptr;
  std::shared_ptr<TLex> tlex = from_parts(parts);
  tlex->source_file = path;
  return tlex;
}

}  // namespace tlex
}  // namespace jov
