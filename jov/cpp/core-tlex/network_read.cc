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

// Bytes in memory.
class MemorySource {
 public:
  MemorySource(const char* data, std::size_t size) : at_(data), end_(data + size) {}
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
  template <typename T>
  bool take(T& value) {
    if (left() < sizeof value) return false;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return true;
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
  template <typename T>
  bool take(T& value) {
    if (left_ < sizeof value) return false;
    char* out = reinterpret_cast<char*>(&value);
    for (std::size_t wanted = sizeof value; wanted > 0;) {
      if (at_ == end_ && !refill()) return false;
      const std::size_t n = std::min(wanted, static_cast<std::size_t>(end_ - at_));
      std::memcpy(out, at_, n);
      at_ += n;
      out += n;
      wanted -= n;
    }
    left_ -= sizeof value;
    return true;
  }

 private:
  bool refill() {
    in_.read(block_.data(), static_cast<std::streamsize>(std::min(block_.size(), left_)));
    at_ = block_.data();
    end_ = at_ + in_.gcount();
    return at_ != end_;
  }

  std::istream& in_;
  std::size_t left_;
  std::vector<char> block_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

// The states and arcs after the header and tables, as the library lays them out: per state its
// final weight and arc count, then per arc input label, output label, weight and target.
// False when the bytes end early.
template <typename Source>
bool read_states(Source& source, std::int64_t states, Network& network) {
  constexpr std::size_t kArcBytes = 3 * sizeof(std::int32_t) + sizeof(float);
  constexpr std::size_t kStateBytes = sizeof(float) + sizeof(std::int64_t);
  if (static_cast<std::uint64_t>(states) > source.left() / kStateBytes) return false;
  network.ReserveStates(static_cast<fst::StdArc::StateId>(states));
  for (std::int64_t state = 0; state < states; ++state) {
    float weight = 0;
    std::int64_t arcs = 0;
    if (!source.take(weight) || !source.take(arcs)) return false;
    if (arcs < 0 || static_cast<std::uint64_t>(arcs) > source.left() / kArcBytes) return false;
    const auto id = network.AddState();
    network.SetFinal(id, fst::TropicalWeight(weight));
    network.ReserveArcs(id, static_cast<std::size_t>(arcs));
    for (std::int64_t i = 0; i < arcs; ++i) {
      fst::StdArc arc;
      float arc_weight = 0;
      source.take(arc.ilabel);
      source.take(arc.olabel);
      source.take(arc_weight);
      source.take(arc.nextstate);
      arc.weight = fst::TropicalWeight(arc_weight);
      network.AddArc(id, arc);
    }
  }
  return true;
}

// Reads a network from `in`, whose bytes end `size` bytes after its position; `states` takes
// the rest once the header and tables are read.
template <typename MakeSource>
std::unique_ptr<Network> read_network(std::istream& in, std::size_t size,
                                      MakeSource make_source) {
  LibraryCall call("Read");
  const fst::FstReadOptions options("memory");
  const std::istream::pos_type begin = in.tellg();
  fst::FstHeader header;
  std::unique_ptr<Network> network;
  if (!header.Read(in, options.source)) return nullptr;
  // Only the plain layout is taken from the bytes; the library reads anything else.
  if (header.FstType() != "vector" || header.ArcType() != fst::StdArc::Type() ||
      header.Version() < 2 || header.NumStates() < 0 ||
      (header.GetFlags() & fst::FstHeader::IS_ALIGNED) != 0) {
    in.seekg(begin);
    network.reset(Network::Read(in, options));
  } else {
    network = std::make_unique<Network>();
    for (const int flag : {fst::FstHeader::HAS_ISYMBOLS, fst::FstHeader::HAS_OSYMBOLS}) {
      if ((header.GetFlags() & flag) == 0) continue;
      std::unique_ptr<fst::SymbolTable> table(fst::SymbolTable::Read(in, options.source));
      if (table == nullptr) return nullptr;
      if (flag == fst::FstHeader::HAS_ISYMBOLS) {
        network->SetInputSymbols(table.get());
      } else {
        network->SetOutputSymbols(table.get());
      }
    }
    const std::streamoff used = in.tellg() - begin;
    if (!in || used < 0 || static_cast<std::size_t>(used) > size) return nullptr;
    auto source = make_source(static_cast<std::size_t>(used), size - static_cast<std::size_t>(used));
    if (!read_states(source, header.NumStates(), *network)) return nullptr;
    network->SetStart(static_cast<fst::StdArc::StateId>(header.Start()));
    // The library takes the properties from the header, trusted as they are.
    network->SetProperties(header.Properties(), fst::kFstProperties);
  }
  if (network != nullptr && (call.logged_error() || has_error(*network))) network.reset();
  return network;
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
}  // namespace tlex
}  // namespace jov
