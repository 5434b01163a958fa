// Reading networks in the library's binary format. The library reads a vector network field by
// field through its stream, which makes loading a large lexicon cost more than looking up a
// long word list in it; here the header and symbol tables go through the library and the
// states and arcs are taken from the bytes in one pass. TLex::read tries the lookup-only read
// first and falls back on these.
#include <fst/vector-fst.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "core-tlex/log_sink.h"
#include "core-tlex/lookup_read.h"
#include "core-tlex/network_bytes.h"
#include "core-tlex/network_header.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace ops {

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

// The header and tables of the network that begins at `in`'s position, read byte by byte with
// every count checked against the `size` bytes left; `in` is back at its position after. The
// library's readers believe each count they meet, so no bytes reach them unchecked.
bool sound_header(std::istream& in, std::size_t size, NetworkHeader& header) {
  const std::istream::pos_type begin = in.tellg();
  bool sound = false;
  {
    StreamSource source(in, size);
    sound = read_network_header(source, header);
  }
  in.clear();
  in.seekg(begin);
  return sound && static_cast<bool>(in);
}

// Reads the header and, for the plain layout, the symbol tables; kOther leaves `in` where it
// was, for the library to read the whole network (it refuses any layout but the plain one
// from the header alone, before it reads a state).
PreludeRead read_prelude(std::istream& in, std::size_t size, Prelude& prelude) {
  NetworkHeader checked;
  if (!sound_header(in, size, checked)) return PreludeRead::kBad;
  const fst::FstReadOptions options("memory");
  const std::istream::pos_type begin = in.tellg();
  fst::FstHeader& header = prelude.header;
  if (!header.Read(in, options.source)) return PreludeRead::kBad;
  // The library would believe a negative count of states (its "unknown") and reserve for it;
  // a vector network always counts them.
  if (header.FstType() == "vector" && header.NumStates() < 0) return PreludeRead::kBad;
  // The aligned flag changes nothing in the layout of a vector network's states.
  if (header.FstType() != "vector" || header.ArcType() != fst::StdArc::Type() ||
      header.Version() < 2) {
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
      // A start the library's state ids cannot hold is damage, not a state to cut down to one.
      const auto start = static_cast<fst::StdArc::StateId>(prelude.header.Start());
      if (start != prelude.header.Start()) return nullptr;
      auto source = make_source(prelude.used, size - prelude.used);
      if (!read_states(source, prelude.header.NumStates(), *network)) return nullptr;
      network->SetStart(start);
      // The library takes the properties from the header, trusted as they are.
      network->SetProperties(prelude.header.Properties(), fst::kFstProperties);
      break;
    }
  }
  if (network != nullptr && (call.logged_error() || has_error(*network))) network.reset();
  return network;
}

// A read whose bytes make it ask for more memory than there is ends as an unreadable network,
// as the readers' contracts say.
template <typename Read>
auto read_or_null(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<Network> read(const char* data, std::size_t size) {
  return read_or_null([&] {
    MemoryBuffer buffer(data, size);
    std::istream in(&buffer);
    return read_network(in, size, [&](std::size_t used, std::size_t left) {
      return MemorySource(data + used, left);
    });
  });
}

std::unique_ptr<Network> read(const std::string& path) {
  if (path.empty()) return nullptr;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return nullptr;
  const std::streamoff size = file.tellg();
  if (size < 0 || !file.seekg(0)) return nullptr;
  return read_or_null([&] {
    return read_network(file, static_cast<std::size_t>(size),
                        [&](std::size_t, std::size_t left) { return StreamSource(file, left); });
  });
}

}  // namespace ops

std::shared_ptr<TLex> TLex::read(const char* data, std::size_t size) {
  return ops::read_or_null([&]() -> std::shared_ptr<TLex> {
    ops::LookupParts parts = ops::read_lookup_parts(data, size);
    if (parts.outcome == ops::LookupParts::kDone) return from_parts(parts);
    if (parts.outcome == ops::LookupParts::kBad) return nullptr;
    NetworkPtr network(ops::read(data, size));
    return network ? std::make_shared<TLex>(std::move(network)) : nullptr;
  });
}

std::shared_ptr<TLex> TLex::read(const std::string& path) {
  std::shared_ptr<TLex> tlex = ops::read_or_null([&]() -> std::shared_ptr<TLex> {
    ops::LookupParts parts = ops::read_lookup_parts(path);
    if (parts.outcome == ops::LookupParts::kDone) return from_parts(parts);
    if (parts.outcome == ops::LookupParts::kBad) return nullptr;
    NetworkPtr network(ops::read(path));
    return network ? std::make_shared<TLex>(std::move(network)) : nullptr;
  });
  if (tlex) tlex->source_file = path;
  return tlex;
}

std::shared_ptr<TLex> TLex::read_labelled(const std::string& path) {
  std::shared_ptr<TLex> tlex = ops::read_or_null([&]() -> std::shared_ptr<TLex> {
    ops::LookupParts parts = ops::read_lookup_parts(path);
    if (parts.outcome == ops::LookupParts::kDone) {
      return parts.labelled ? from_parts(parts) : nullptr;
    }
    if (parts.outcome == ops::LookupParts::kBad) return nullptr;
    NetworkPtr network(ops::read(path));
    if (!network || network->InputSymbols() == nullptr || network->OutputSymbols() == nullptr) {
      return nullptr;
    }
    return std::make_shared<TLex>(std::move(network));
  });
  if (tlex) tlex->source_file = path;
  return tlex;
}

}  // namespace tlex
}  // namespace jov
