// Reading networks in the library's binary format. The library reads a vector network field by
// field through its stream, which makes loading a large lexicon cost more than looking up a
// long word list in it; here the header and symbol tables go through the library and the
// states and arcs are taken from the bytes in one pass.
#include <fst/vector-fst.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <vector>

#include "core-tlex/log_sink.h"
#include "core-tlex/network_ops.h"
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
};

namespace {

// Bytes in memory as a read-only stream buffer, without a copy.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const char* data, std::size_t size) {
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
  }
  std::size_t position() const { return static_cast<std::size_t>(gptr() - eback()); }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                   std::ios_base::openmode) override {
    char* at = dir == std::ios_base::beg ? eback() : dir == std::ios_base::cur ? gptr() : egptr();
    if (offset < eback() - at || offset > egptr() - at) return pos_type(off_type(-1));
    setg(eback(), at + offset, egptr());
    return pos_type(gptr() - eback());
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode mode) override {
    return seekoff(off_type(position), std::ios_base::beg, mode);
  }
};

// Bytes in memory.
class MemorySource {
 public:
  MemorySource(const char* data, std::size_t size) : at_(data), end_(data + size) {}
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
  // The next `n` bytes, taken; nullptr when fewer are left.
  const char* need(std::size_t n) {
    if (left() < n) return nullptr;
    const char* bytes = at_;
    at_ += n;
    return bytes;
  }

 private:
  const char* at_;
  const char* end_;
};

// The rest of a stream of known length, read in large blocks.
class StreamSource {
 public:
  StreamSource(std::istream& in, std::size_t size) : in_(in), left_(size), block_(1 << 16) {}
  std::size_t left() const { return left_; }
  // The next `n` bytes, contiguous in the block and taken; nullptr when the stream has fewer.
  const char* need(std::size_t n) {
    if (left_ < n) return nullptr;
    if (static_cast<std::size_t>(end_ - at_) < n && !refill(n)) return nullptr;
    const char* bytes = at_;
    at_ += n;
    left_ -= n;
    return bytes;
  }

 private:
  // Keeps the bytes not yet taken and reads on until `n` are there.
  bool refill(std::size_t n) {
    const std::size_t kept = static_cast<std::size_t>(end_ - at_);
    if (kept != 0) std::memmove(block_.data(), at_, kept);
    if (block_.size() < n) block_.resize(n);
    const std::size_t wanted = std::min(block_.size() - kept, left_ - kept);
    in_.read(block_.data() + kept, static_cast<std::streamsize>(wanted));
    at_ = block_.data();
    end_ = at_ + kept + static_cast<std::size_t>(in_.gcount());
    return static_cast<std::size_t>(end_ - at_) >= n;
  }

  std::istream& in_;
  std::size_t left_;
  std::vector<char> block_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

// The states and arcs after the header and tables, as the library lays them out: per state its
// final weight and arc count, then per arc input label, output label, weight and target.
constexpr std::size_t kArcBytes = 3 * sizeof(std::int32_t) + sizeof(float);
constexpr std::size_t kStateBytes = sizeof(float) + sizeof(std::int64_t);

// One state's head in the plain layout: its final weight and arc count.
template <typename Source>
const char* state_arcs(Source& source, float& weight, std::int64_t& arcs) {
  const char* head = source.need(kStateBytes);
  if (head == nullptr) return nullptr;
  std::memcpy(&weight, head, sizeof weight);
  std::memcpy(&arcs, head + sizeof weight, sizeof arcs);
  if (arcs < 0 || static_cast<std::uint64_t>(arcs) > source.left() / kArcBytes) return nullptr;
  return source.need(static_cast<std::size_t>(arcs) * kArcBytes);
}

// False when the bytes end early.
template <typename Source>
bool read_states(Source& source, std::int64_t states, Network& network) {
  if (static_cast<std::uint64_t>(states) > source.left() / kStateBytes) return false;
  network.ReserveStates(static_cast<fst::StdArc::StateId>(states));
  for (std::int64_t state = 0; state < states; ++state) {
    float weight = 0;
    std::int64_t arcs = 0;
    const char* bytes = state_arcs(source, weight, arcs);
    if (bytes == nullptr) return false;
    const auto id = network.AddState();
    network.SetFinal(id, fst::TropicalWeight(weight));
    network.ReserveArcs(id, static_cast<std::size_t>(arcs));
    for (std::int64_t i = 0; i < arcs; ++i, bytes += kArcBytes) {
      fst::StdArc arc;
      float arc_weight = 0;
      std::memcpy(&arc.ilabel, bytes, sizeof(std::int32_t));
      std::memcpy(&arc.olabel, bytes + 4, sizeof(std::int32_t));
      std::memcpy(&arc_weight, bytes + 8, sizeof arc_weight);
      std::memcpy(&arc.nextstate, bytes + 12, sizeof(std::int32_t));
      arc.weight = fst::TropicalWeight(arc_weight);
      network.AddArc(id, arc);
    }
  }
  return true;
}

// What precedes the states in the plain layout.
struct Prelude {
  fst::FstHeader header;
  std::unique_ptr<fst::SymbolTable> input_symbols;
  std::unique_ptr<fst::SymbolTable> output_symbols;
  std::size_t used = 0;  // bytes of the header and tables
};

enum class PreludeRead { kPlain, kOther, kBad };

// Reads the header and, for the plain layout, the symbol tables; kOther leaves `in` where it
// was, for the library to read the whole network.
PreludeRead read_prelude(std::istream& in, std::size_t size, Prelude& prelude) {
  const fst::FstReadOptions options("memory");
  const std::istream::pos_type begin = in.tellg();
  fst::FstHeader& header = prelude.header;
  if (!header.Read(in, options.source)) return PreludeRead::kBad;
  // Only the plain layout is taken from the bytes; the library reads anything else.
  if (header.FstType() != "vector" || header.ArcType() != fst::StdArc::Type() ||
      header.Version() < 2 || header.NumStates() < 0 ||
      (header.GetFlags() & fst::FstHeader::IS_ALIGNED) != 0) {
    in.seekg(begin);
    return PreludeRead::kOther;
  }
  for (const int flag : {fst::FstHeader::HAS_ISYMBOLS, fst::FstHeader::HAS_OSYMBOLS}) {
    if ((header.GetFlags() & flag) == 0) continue;
    std::unique_ptr<fst::SymbolTable> table(fst::SymbolTable::Read(in, options.source));
    if (table == nullptr) return PreludeRead::kBad;
    (flag == fst::FstHeader::HAS_ISYMBOLS ? prelude.input_symbols : prelude.output_symbols) =
        std::move(table);
  }
  const std::streamoff used = in.tellg() - begin;
  if (!in || used < 0 || static_cast<std::size_t>(used) > size) return PreludeRead::kBad;
  prelude.used = static_cast<std::size_t>(used);
  return PreludeRead::kPlain;
}

// Reads a network from `in`, whose bytes end `size` bytes after its position; `make_source`
// gives the states once the header and tables are read.
template <typename MakeSource>
std::unique_ptr<Network> read_network(std::istream& in, std::size_t size,
                                      MakeSource make_source) {
  LibraryCall call("Read");
  Prelude prelude;
  std::unique_ptr<Network> network;
  switch (read_prelude(in, size, prelude)) {
    case PreludeRead::kBad:
      return nullptr;
    case PreludeRead::kOther:
      network.reset(Network::Read(in, fst::FstReadOptions("memory")));
      break;
    case PreludeRead::kPlain: {
      network = std::make_unique<Network>();
      if (prelude.input_symbols) network->SetInputSymbols(prelude.input_symbols.get());
      if (prelude.output_symbols) network->SetOutputSymbols(prelude.output_symbols.get());
      auto source = make_source(prelude.used, size - prelude.used);
      if (!read_states(source, prelude.header.NumStates(), *network)) return nullptr;
      network->SetStart(static_cast<fst::StdArc::StateId>(prelude.header.Start()));
      // The library takes the properties from the header, trusted as they are.
      network->SetProperties(prelude.header.Properties(), fst::kFstProperties);
      break;
    }
  }
  if (network != nullptr && (call.logged_error() || has_error(*network))) network.reset();
  return network;
}

// The first pass of a lookup-only read: finality and targets. False when the bytes end early.
template <typename Source>
bool read_topology(Source& source, std::int64_t states, ArcIndexBuilder& builder) {
  if (static_cast<std::uint64_t>(states) > source.left() / kStateBytes) return false;
  for (std::int64_t state = 0; state < states; ++state) {
    float weight = 0;
    std::int64_t arcs = 0;
    const char* bytes = state_arcs(source, weight, arcs);
    if (bytes == nullptr) return false;
    builder.add_state(fst::TropicalWeight(weight) != fst::TropicalWeight::Zero());
    for (std::int64_t i = 0; i < arcs; ++i, bytes += kArcBytes) {
      std::int32_t target = 0;
      std::memcpy(&target, bytes + kArcBytes - sizeof target, sizeof target);
      builder.add_target(target);
    }
  }
  return true;
}

// The second pass: the arcs, over the same bytes.
template <typename Source>
bool read_arcs(Source& source, std::int64_t states, ArcIndexBuilder& builder) {
  std::vector<ArcIndexBuilder::Arc> arcs;
  for (std::int64_t state = 0; state < states; ++state) {
    float weight = 0;
    std::int64_t count = 0;
    const char* bytes = state_arcs(source, weight, count);
    if (bytes == nullptr) return false;
    if (arcs.size() < static_cast<std::size_t>(count)) arcs.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i, bytes += kArcBytes) {
      std::int32_t fields[4];  // input, output, weight (unused), target
      std::memcpy(fields, bytes, sizeof fields);
      arcs[static_cast<std::size_t>(i)] = {fields[0], fields[1], fields[3]};
    }
    if (!builder.fill_state(state, arcs.data(), static_cast<std::size_t>(count))) return false;
  }
  return true;
}

// The parts of a lookup-only TLex from `in` (as read_network); `make_source` is called once
// per pass.
template <typename MakeSource>
LookupParts read_lookup_parts(std::istream& in, std::size_t size, MakeSource make_source) {
  LookupParts parts;
  Prelude prelude;
  {
    LibraryCall call("Read");
    const PreludeRead kind = read_prelude(in, size, prelude);
    if (call.logged_error() || kind == PreludeRead::kBad) return parts;
    if (kind == PreludeRead::kOther) {
      parts.outcome = LookupParts::kOtherLayout;
      return parts;
    }
  }
  const std::int64_t states = prelude.header.NumStates();
  if (static_cast<std::uint64_t>(states) > (size - prelude.used) / kStateBytes) return parts;
  parts.input_labels = SymbolTable(prelude.input_symbols.get());
  parts.output_labels = SymbolTable(prelude.output_symbols.get());
  prelude.input_symbols.reset();
  prelude.output_symbols.reset();
  std::vector<InputLabelInfo> input_info;
  input_info.reserve(parts.input_labels.size());
  for (const std::string& text : parts.input_labels) {
    input_info.push_back(classify_input_label(text));
  }
  ArcIndexBuilder builder(states, input_info);
  {
    auto source = make_source(prelude.used, size - prelude.used);
    if (!read_topology(source, states, builder)) return parts;
  }
  builder.lay_out(prelude.header.Start());
  {
    auto source = make_source(prelude.used, size - prelude.used);
    if (!read_arcs(source, states, builder)) return parts;
  }
  parts.final_states = builder.take_final_states();
  parts.index = builder.finish();
  parts.outcome = LookupParts::kDone;
  return parts;
}

}  // namespace

std::unique_ptr<Network> read(const char* data, std::size_t size) {
  MemoryBuffer buffer(data, size);
  std::istream in(&buffer);
  return read_network(in, size, [&](std::size_t used, std::size_t left) {
    return MemorySource(data + used, left);
  });
}

std::unique_ptr<Network> read(const std::string& path) {
  if (path.empty()) return nullptr;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return nullptr;
  const std::streamoff size = file.tellg();
  if (size < 0 || !file.seekg(0)) return nullptr;
  return read_network(file, static_cast<std::size_t>(size), [&](std::size_t, std::size_t left) {
    return StreamSource(file, left);
  });
}

}  // namespace ops

std::shared_ptr<TLex> TLex::from_parts(ops::LookupParts& parts) {
  return std::shared_ptr<TLex>(new TLex(std::move(parts.input_labels),
                                        std::move(parts.output_labels),
                                        std::move(parts.final_states), std::move(parts.index)));
}

std::shared_ptr<TLex> TLex::read(const char* data, std::size_t size) {
  ops::MemoryBuffer buffer(data, size);
  std::istream in(&buffer);
  ops::LookupParts parts = ops::read_lookup_parts(in, size, [&](std::size_t used, std::size_t left) {
    return ops::MemorySource(data + used, left);
  });
  if (parts.outcome == ops::LookupParts::kDone) return from_parts(parts);
  if (parts.outcome == ops::LookupParts::kBad) return nullptr;
  NetworkPtr network(ops::read(data, size));
  return network ? std::make_shared<TLex>(std::move(network)) : nullptr;
}

std::shared_ptr<TLex> TLex::read(const std::string& path) {
  if (path.empty()) return nullptr;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return nullptr;
  const std::streamoff size = file.tellg();
  if (size < 0 || !file.seekg(0)) return nullptr;
  ops::LookupParts parts = ops::read_lookup_parts(
      file, static_cast<std::size_t>(size), [&](std::size_t used, std::size_t left) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(used));
        return ops::StreamSource(file, left);
      });
  if (parts.outcome == ops::LookupParts::kDone) return from_parts(parts);
  if (parts.outcome == ops::LookupParts::kBad) return nullptr;
  NetworkPtr network(ops::read(path));
  return network ? std::make_shared<TLex>(std::move(network)) : nullptr;
}

}  // namespace tlex
}  // namespace jov
