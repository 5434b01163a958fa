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

#include "core-tlex/arc_index_builder.h"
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

// The byte sources the state walk reads, as a window of bytes [at(), end()) over what is left:
// refill(from, n) drops the bytes before `from` and makes the window hold at least `n` bytes
// from there (false when fewer are left); left(from) is how many are left from `from` on.

// Bytes in memory: the window is all of them.
class MemorySource {
 public:
  MemorySource(const char* data, std::size_t size) : at_(data), end_(data + size) {}
  const char* at() const { return at_; }
  const char* end() const { return end_; }
  std::size_t left(const char* from) const { return static_cast<std::size_t>(end_ - from); }
  bool refill(const char*, std::size_t) { return false; }

 private:
  const char* at_;
  const char* end_;
};

// The rest of a stream of known length, read in large blocks into `block` (which may be
// shared by sources used one after another).
class StreamSource {
 public:
  StreamSource(std::istream& in, std::size_t size, std::vector<char>& block)
      : in_(in), unread_(size), block_(block) {
    if (block_.size() < kBlock) block_.resize(kBlock);
  }
  const char* at() const { return at_; }
  const char* end() const { return end_; }
  std::size_t left(const char* from) const {
    return unread_ + static_cast<std::size_t>(end_ - from);
  }
  bool refill(const char* from, std::size_t n) {
    const std::size_t kept = static_cast<std::size_t>(end_ - from);
    if (n - kept > unread_) return false;
    if (kept != 0) std::memmove(block_.data(), from, kept);
    if (block_.size() < n) block_.resize(n);
    const std::size_t wanted = std::min(block_.size() - kept, unread_);
    in_.read(block_.data() + kept, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(in_.gcount());
    unread_ -= got;
    at_ = block_.data();
    end_ = at_ + kept + got;
    if (got != wanted) unread_ = 0;  // the stream ended before its length
    return kept + got >= n;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  std::istream& in_;
  std::size_t unread_;  // bytes of the stream not yet in the block
  std::vector<char>& block_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

// The states and arcs after the header and tables, as the library lays them out: per state its
// final weight and arc count, then per arc input label, output label, weight and target.
constexpr std::size_t kArcBytes = ArcIndexBuilder::kArcBytes;
constexpr std::size_t kStateBytes = sizeof(float) + sizeof(std::int64_t);
static_assert(kArcBytes == 3 * sizeof(std::int32_t) + sizeof(float), "saved arc size");

// Calls each(state, final weight, arcs, arc count) for the `states` states of the plain
// layout in order, each state's arcs contiguous. False when the bytes end early or `each`
// returns false.
template <typename Source, typename Each>
bool walk_states(Source& source, std::int64_t states, Each each) {
  if (static_cast<std::uint64_t>(states) > source.left(source.at()) / kStateBytes) return false;
  const char* at = source.at();
  const char* end = source.end();
  for (std::int64_t state = 0; state < states; ++state) {
    if (static_cast<std::size_t>(end - at) < kStateBytes) {
      if (!source.refill(at, kStateBytes)) return false;
      at = source.at();
      end = source.end();
    }
    float weight = 0;
    std::int64_t count = 0;
    std::memcpy(&weight, at, sizeof weight);
    std::memcpy(&count, at + sizeof weight, sizeof count);
    const auto arcs = static_cast<std::uint64_t>(count);  // a negative count turns huge
    if (arcs > (static_cast<std::size_t>(end - at) - kStateBytes) / kArcBytes) {
      if (arcs > (source.left(at) - kStateBytes) / kArcBytes ||
          !source.refill(at, kStateBytes + static_cast<std::size_t>(arcs) * kArcBytes)) {
        return false;
      }
      at = source.at();
      end = source.end();
    }
    const char* bytes = at + kStateBytes;
    at = bytes + arcs * kArcBytes;
    if (!each(state, weight, bytes, static_cast<std::size_t>(arcs))) return false;
  }
  return true;
}

// False when the bytes end early.
template <typename Source>
bool read_states(Source& source, std::int64_t states, Network& network) {
  if (static_cast<std::uint64_t>(states) > source.left(source.at()) / kStateBytes) return false;
  network.ReserveStates(static_cast<fst::StdArc::StateId>(states));
  return walk_states(source, states, [&](std::int64_t, float weight, const char* bytes,
                                         std::size_t arcs) {
    const auto id = network.AddState();
    network.SetFinal(id, fst::TropicalWeight(weight));
    network.ReserveArcs(id, arcs);
    for (std::size_t i = 0; i < arcs; ++i, bytes += kArcBytes) {
      fst::StdArc arc;
      float arc_weight = 0;
      std::memcpy(&arc.ilabel, bytes, sizeof(std::int32_t));
      std::memcpy(&arc.olabel, bytes + 4, sizeof(std::int32_t));
      std::memcpy(&arc_weight, bytes + 8, sizeof arc_weight);
      std::memcpy(&arc.nextstate, bytes + 12, sizeof(std::int32_t));
      arc.weight = fst::TropicalWeight(arc_weight);
      network.AddArc(id, arc);
    }
    return true;
  });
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
  return walk_states(source, states, [&](std::int64_t, float weight, const char* bytes,
                                         std::size_t arcs) {
    builder.add_state(fst::TropicalWeight(weight) != fst::TropicalWeight::Zero(), bytes, arcs);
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
  const std::size_t left = size - prelude.used;
  if (static_cast<std::uint64_t>(states) > left / kStateBytes) return parts;
  parts.input_labels = SymbolTable(prelude.input_symbols.get());
  parts.output_labels = SymbolTable(prelude.output_symbols.get());
  prelude.input_symbols.reset();
  prelude.output_symbols.reset();
  std::vector<InputLabelInfo> input_info;
  input_info.reserve(parts.input_labels.size());
  for (const std::string& text : parts.input_labels) {
    input_info.push_back(classify_input_label(text));
  }
  // Each arc takes kArcBytes of what follows the states' heads, which bounds their count.
  const std::size_t most_arcs = (left - static_cast<std::size_t>(states) * kStateBytes) / kArcBytes;
  ArcIndexBuilder builder(states, most_arcs, input_info);
  {
    auto source = make_source(prelude.used, left);
    if (!read_topology(source, states, builder)) return parts;
  }
  builder.lay_out(prelude.header.Start());
  {
    auto source = make_source(prelude.used, left);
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
  std::vector<char> block;
  return read_network(file, static_cast<std::size_t>(size), [&](std::size_t, std::size_t left) {
    return StreamSource(file, left, block);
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
  std::vector<char> block;
  ops::LookupParts parts = ops::read_lookup_parts(
      file, static_cast<std::size_t>(size), [&](std::size_t used, std::size_t left) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(used));
        return ops::StreamSource(file, left, block);
      });
  if (parts.outcome == ops::LookupParts::kDone) return from_parts(parts);
  if (parts.outcome == ops::LookupParts::kBad) return nullptr;
  NetworkPtr network(ops::read(path));
  return network ? std::make_shared<TLex>(std::move(network)) : nullptr;
}

}  // namespace tlex
}  // namespace jov
