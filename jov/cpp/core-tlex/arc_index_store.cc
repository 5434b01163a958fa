// Storing a lexicon's arc index after its network, and reading it back with every count,
// record and target checked.
#include "core-tlex/arc_index_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core-tlex/lookup_read.h"
#include "core-tlex/network_bytes.h"
#include "core-tlex/network_header.h"
#include "core-tlex/tlex.h"
#include "util/bytes.h"

namespace jov {
namespace tlex {
namespace ops {
namespace {

// The trailer: "nvk-tlex-arcindx", the layout's version, a byte-order mark, the network's size
// and digest, the body's size and digest. The body: the state count, the start record, the
// index's words, its arc labels and its targets outside the network, each after its count,
// then the final states as bits (state k in bit k % 8 of byte k / 8). Numbers in the machine's
// byte order, words and labels 32-bit, counts and targets outside 64-bit.
constexpr char kMagic[16] = {'n', 'v', 'k', '-', 't', 'l', 'e', 'x',
                             '-', 'a', 'r', 'c', 'i', 'n', 'd', 'x'};
// A new version whenever the index's layout in memory or the builder's placing of the records
// changes: an entry made by an older builder is then refused, and the index built anew.
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kByteOrder = 0x01020304u;

struct Trailer {
  std::uint64_t network_size = 0;
  std::uint64_t network_digest = 0;
  std::uint64_t body_size = 0;
  std::uint64_t body_digest = 0;
};

class EntryWriter {
 public:
  template <typename T>
  void put(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <typename T>
  void put_all(const T* values, std::size_t count) {
    put(static_cast<std::uint64_t>(count));
    out_.append(reinterpret_cast<const char*>(values), count * sizeof(T));
  }
  void bytes(const char* data, std::size_t size) { out_.append(data, size); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads what EntryWriter wrote; a read past the end fails, and so does every one after it.
class EntryReader {
 public:
  EntryReader(const char* data, std::size_t size) : at_(data), end_(data + size) {}

  template <typename T>
  bool get(T& value) {
    if (!ok_ || left() < sizeof value) return ok_ = false;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  // A count of items of `item` bytes each, no more than the bytes left hold; the items' bytes.
  bool items(std::size_t item, std::uint64_t& count, const char*& bytes) {
    if (!get(count) || count > left() / item) return ok_ = false;
    bytes = at_;
    at_ += count * item;
    return true;
  }
  bool take(std::size_t size, const char*& bytes) {
    if (!ok_ || left() < size) return ok_ = false;
    bytes = at_;
    at_ += size;
    return true;
  }
  bool done() const { return ok_ && at_ == end_; }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  const char* at_;
  const char* end_;
  bool ok_ = true;
};

bool read_trailer(const char* bytes, std::size_t size, Trailer& trailer) {
  EntryReader in(bytes, kIndexTrailerBytes);
  const char* magic = nullptr;
  std::uint32_t version = 0;
  std::uint32_t order = 0;
  if (!in.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
      !in.get(version) || version != kVersion || !in.get(order) || order != kByteOrder ||
      !in.get(trailer.network_size) || !in.get(trailer.network_digest) ||
      !in.get(trailer.body_size) || !in.get(trailer.body_digest) || !in.done()) {
    return false;
  }
  // The network, the body and the trailer make the whole file.
  const std::uint64_t before = size - kIndexTrailerBytes;
  return trailer.network_size <= before && trailer.body_size == before - trailer.network_size;
}

// Whether the records of `index` tile its words, one per state, and each entry's order and
// target lie within bounds: what the lookups take on trust of a built index.
bool sound_index(const ArcIndex& index, std::uint64_t states) {
  const std::uint32_t* const words = index.words.data();
  const std::size_t size = index.words.size();
  if (size >= ArcIndex::kBadTarget || index.arc_labels.size() != size / ArcIndex::kEntryWords + 1) {
    return false;
  }
  std::vector<std::uint64_t> records((size + 63) / 64, 0);  // a bit per word that opens one
  std::uint64_t count = 0;
  for (std::size_t record = 0; record < size;) {
    if (size - record < ArcIndex::kHeadWords) return false;
    const std::uint32_t arcs = words[record] & ArcIndex::kArcCount;
    if (words[record + 1] > arcs ||
        arcs > (size - record - ArcIndex::kHeadWords) / ArcIndex::kEntryWords) {
      return false;
    }
    records[record / 64] |= std::uint64_t{1} << (record % 64);
    ++count;
    record += ArcIndex::kHeadWords + std::size_t{ArcIndex::kEntryWords} * arcs;
  }
  if (count != states) return false;
  const std::size_t outside = index.bad_targets.size();
  // A target outside the network has kBadTarget set, which puts it past the words.
  const auto target_sound = [&](std::uint32_t target) {
    if (target < size) return (records[target / 64] >> (target % 64) & 1) != 0;
    return (target & ArcIndex::kBadTarget) != 0 && (target & ~ArcIndex::kBadTarget) < outside;
  };
  if (index.start != ArcIndex::kNoRecord && !target_sound(index.start)) return false;
  for (std::size_t record = 0; record < size;) {
    const std::uint32_t arcs = words[record] & ArcIndex::kArcCount;
    const std::size_t first = record + ArcIndex::kHeadWords;
    const std::size_t end = first + std::size_t{ArcIndex::kEntryWords} * arcs;
    for (std::size_t entry = first; entry != end; entry += ArcIndex::kEntryWords) {
      if ((words[entry + ArcIndex::kOrder] & ~ArcIndex::kLongLabel) >= arcs ||
          !target_sound(words[entry + ArcIndex::kTarget])) {
        return false;
      }
    }
    record = end;
  }
  return true;
}

// The body's index and final states into `index` and `finals`; false for a body that is not
// one of `states` states whose index is sound.
bool read_body(const char* body, std::size_t size, std::uint64_t states, ArcIndex& index,
               std::vector<bool>& finals) {
  EntryReader in(body, size);
  std::uint64_t stored_states = 0;
  std::uint64_t count = 0;
  const char* bytes = nullptr;
  if (!in.get(stored_states) || stored_states != states || !in.get(index.start) ||
      !in.items(sizeof(std::uint32_t), count, bytes)) {
    return false;
  }
  index.words.resize(static_cast<std::size_t>(count));
  std::memcpy(index.words.data(), bytes, count * sizeof(std::uint32_t));
  if (!in.items(sizeof(std::uint32_t), count, bytes)) return false;
  index.arc_labels.resize(static_cast<std::size_t>(count));
  std::memcpy(index.arc_labels.data(), bytes, count * sizeof(std::uint32_t));
  if (!in.items(sizeof(std::int64_t), count, bytes)) return false;
  index.bad_targets.resize(static_cast<std::size_t>(count));
  std::memcpy(index.bad_targets.data(), bytes, count * sizeof(std::int64_t));
  const std::size_t final_bytes = static_cast<std::size_t>((states + 7) / 8);
  if (!in.take(final_bytes, bytes) || !in.done()) return false;
  // No bit past the last state.
  if (states % 8 != 0 &&
      (static_cast<unsigned char>(bytes[final_bytes - 1]) >> (states % 8)) != 0) {
    return false;
  }
  if (!sound_index(index, states)) return false;
  finals.assign(static_cast<std::size_t>(states), false);
  // Final states are few: only the bytes that have one are looked into.
  for (std::size_t at = 0; at < final_bytes; ++at) {
    for (unsigned bits = static_cast<unsigned char>(bytes[at]); bits != 0; bits &= bits - 1) {
      finals[at * 8 + static_cast<std::size_t>(__builtin_ctz(bits))] = true;
    }
  }
  return true;
}

[[noreturn]] void fail_store(const std::string& path, const std::string& reason) {
  throw std::runtime_error("Cannot store the arc index in " + path + ": " + reason);
}

}  // namespace

std::string index_entry_body(const LookupParts& parts) {
  const ArcIndex& index = *parts.index;
  EntryWriter out;
  const std::vector<bool>& finals = parts.final_states;
  out.put(static_cast<std::uint64_t>(finals.size()));
  out.put(index.start);
  out.put_all(index.words.data(), index.words.size());
  out.put_all(index.arc_labels.data(), index.arc_labels.size());
  out.put_all(index.bad_targets.data(), index.bad_targets.size());
  std::string bits((finals.size() + 7) / 8, '\0');
  for (std::size_t state = 0; state < finals.size(); ++state) {
    if (finals[state]) bits[state / 8] = static_cast<char>(bits[state / 8] | 1 << (state % 8));
  }
  out.bytes(bits.data(), bits.size());
  return out.take();
}

std::string index_entry(const std::string& body, const char* network, std::size_t network_size) {
  EntryWriter out;
  out.bytes(body.data(), body.size());
  out.bytes(kMagic, sizeof kMagic);
  out.put(kVersion);
  out.put(kByteOrder);
  out.put(static_cast<std::uint64_t>(network_size));
  out.put(bytes::digest(network, network_size));
  out.put(static_cast<std::uint64_t>(body.size()));
  out.put(bytes::digest(body.data(), body.size()));
  return out.take();
}

bool index_trailer_fits(const char* trailer, std::size_t size) {
  Trailer read;
  return size >= kIndexTrailerBytes && read_trailer(trailer, size, read);
}

bool read_stored_index(const char* data, std::size_t size, LookupParts& parts) {
  Trailer trailer;
  if (size < kIndexTrailerBytes ||
      !read_trailer(data + size - kIndexTrailerBytes, size, trailer)) {
    return false;
  }
  const auto network_size = static_cast<std::size_t>(trailer.network_size);
  const char* const body = data + network_size;
  const auto body_size = static_cast<std::size_t>(trailer.body_size);
  if (bytes::digest(data, network_size) != trailer.network_digest ||
      bytes::digest(body, body_size) != trailer.body_digest) {
    return false;
  }
  MemorySource source(data, network_size);
  NetworkHeader header;
  if (!read_network_header(source, header) || !plain_layout(header)) return false;
  auto index = std::make_unique<ArcIndex>();
  std::vector<bool> finals;
  if (!read_body(body, body_size, static_cast<std::uint64_t>(header.states), *index, finals)) {
    return false;
  }
  parts.labelled = (header.flags & NetworkHeader::kHasInputLabels) != 0 &&
                   (header.flags & NetworkHeader::kHasOutputLabels) != 0;
  parts.input_labels = std::move(header.input_labels);
  parts.output_labels = std::move(header.output_labels);
  parts.final_states = std::move(finals);
  parts.index = std::move(index);
  parts.network_bytes = network_size;
  parts.outcome = LookupParts::kDone;
  return true;
}

}  // namespace ops

void store_arc_index(const std::string& path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) ops::fail_store(path, "cannot read it");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) ops::fail_store(path, "cannot read it");
  }
  // Built from the network as it is, whatever index the file holds already.
  const ops::LookupParts parts = ops::build_lookup_parts(bytes.data(), bytes.size());
  if (parts.outcome != ops::LookupParts::kDone) {
    ops::fail_store(path, "not a lexicon network in the plain layout");
  }
  const std::string entry =
      ops::index_entry(ops::index_entry_body(parts), bytes.data(), parts.network_bytes);
  const std::string made = path + ".index";
  {
    std::ofstream out(made, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(parts.network_bytes));
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    out.close();
    if (!out) {
      std::remove(made.c_str());
      ops::fail_store(path, "cannot write " + made);
    }
  }
  if (std::rename(made.c_str(), path.c_str()) != 0) {
    std::remove(made.c_str());
    ops::fail_store(path, "cannot replace it");
  }
}

}  // namespace tlex
}  // namespace jov
