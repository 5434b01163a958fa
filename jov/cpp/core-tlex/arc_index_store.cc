// Storing a lexicon's arc index after its network, and reading it back with every count,
// record and target checked.
#include "core-tlex/arc_index_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core-tlex/large_table.h"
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

// The readers of an entry: left() bytes are left, read(out, size) copies the next `size` of
// them, take(size, bytes) gives them in place; a read past the end fails, and so does every
// one after it. done() tells whether every byte was read (and, for a file, whether they have
// the body's digest).

// Reads what EntryWriter wrote from memory.
class EntryReader {
 public:
  EntryReader(const char* data, std::size_t size) : at_(data), end_(data + size) {}

  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
  bool take(std::size_t size, const char*& bytes) {
    if (!ok_ || left() < size) return ok_ = false;
    bytes = at_;
    at_ += size;
    return true;
  }
  bool read(void* out, std::size_t size) {
    const char* bytes = nullptr;
    if (!take(size, bytes)) return false;
    if (size != 0) std::memcpy(out, bytes, size);  // an empty table's out may be null
    return true;
  }
  bool done() const { return ok_ && at_ == end_; }

 private:
  const char* at_;
  const char* end_;
  bool ok_ = true;
};

// The `size` bytes of the file at `at` into `out`; false when it has fewer.
bool pread_all(int fd, void* out, std::size_t size, std::uint64_t at) {
  char* const to = static_cast<char*>(out);
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the body from its place in a file straight into the index, each read added to the
// body's digest.
class FileBodyReader {
 public:
  FileBodyReader(int fd, std::uint64_t at, std::size_t size, std::uint64_t digest)
      : fd_(fd), at_(at), left_(size), expected_(digest), digest_(size) {}

  std::size_t left() const { return left_; }
  bool take(std::size_t size, const char*& bytes) {
    if (size > left_) return ok_ = false;
    taken_.resize(size);
    bytes = taken_.data();
    return read(taken_.data(), size);
  }
  bool read(void* out, std::size_t size) {
    if (!ok_ || size > left_ || !pread_all(fd_, out, size, at_)) return ok_ = false;
    digest_.add(static_cast<const char*>(out), size);
    at_ += size;
    left_ -= size;
    return true;
  }
  bool done() const { return ok_ && left_ == 0 && digest_.value() == expected_; }

 private:
  int fd_;
  std::uint64_t at_;
  std::size_t left_;
  std::uint64_t expected_;
  bytes::Digest digest_;
  std::string taken_;
  bool ok_ = true;
};

template <typename Reader, typename T>
bool get(Reader& in, T& value) {
  return in.read(&value, sizeof value);
}

// A count of items, then the items into `out`: no more than the bytes left hold.
template <typename Reader, typename Vector>
bool get_items(Reader& in, Vector& out) {
  using Item = typename Vector::value_type;
  std::uint64_t count = 0;
  if (!get(in, count) || count > in.left() / sizeof(Item)) return false;
  out.resize(static_cast<std::size_t>(count));
  return in.read(out.data(), out.size() * sizeof(Item));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_trailer(const char* bytes, std::size_t size, Trailer& trailer) {
  EntryReader in(bytes, kIndexTrailerBytes);
  const char* magic = nullptr;
  std::uint32_t version = 0;
  std::uint32_t order = 0;
  if (!in.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
      !get(in, version) || version != kVersion || !get(in, order) || order != kByteOrder ||
      !get(in, trailer.network_size) || !get(in, trailer.network_digest) ||
      !get(in, trailer.body_size) || !get(in, trailer.body_digest) || !in.done()) {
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

// The body's index and final states from `in` (an EntryReader or a FileBodyReader) into
// `index` and `finals`; false for a body that is not one of `states` states whose index is
// sound.
template <typename Reader>
bool read_body(Reader& in, std::uint64_t states, ArcIndex& index, std::vector<bool>& finals) {
  std::uint64_t stored_states = 0;
  const char* bytes = nullptr;
  const std::size_t final_bytes = static_cast<std::size_t>((states + 7) / 8);
  if (!get(in, stored_states) || stored_states != states || !get(in, index.start) ||
      !get_items(in, index.words) || !get_items(in, index.arc_labels) ||
      !get_items(in, index.bad_targets) || !in.take(final_bytes, bytes) || !in.done()) {
    return false;
  }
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

// The parts from the network's header and the read body, when the header is of the plain
// layout and the body sound.
template <typename Reader>
bool read_parts(const char* network, std::size_t network_size, Reader& body,
                LookupParts& parts) {
  MemorySource source(network, network_size);
  NetworkHeader header;
  if (!read_network_header(source, header) || !plain_layout(header)) return false;
  auto index = std::make_unique<ArcIndex>();
  std::vector<bool> finals;
  if (!read_body(body, static_cast<std::uint64_t>(header.states), *index, finals)) return false;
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
  EntryReader in(body, body_size);
  return read_parts(data, network_size, in, parts);
}

bool read_stored_index(const std::string& path, LookupParts& parts) {
  const FileDescriptor file(path);
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || status.st_size < 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  char bytes[kIndexTrailerBytes];
  Trailer trailer;
  if (size < kIndexTrailerBytes ||
      ::pread(file.get(), bytes, sizeof bytes, static_cast<off_t>(size - sizeof bytes)) !=
          static_cast<ssize_t>(sizeof bytes) ||
      !read_trailer(bytes, size, trailer)) {
    return false;
  }
  // The network into memory on huge pages (a fault each, not one per 4 kB) for its digest and
  // header; the body straight into the index.
  const auto network_size = static_cast<std::size_t>(trailer.network_size);
  std::vector<char, LargeTableAllocator<char>> network(network_size);
  if (!pread_all(file.get(), network.data(), network_size, 0) ||
      bytes::digest(network.data(), network_size) != trailer.network_digest) {
    return false;
  }
  FileBodyReader in(file.get(), trailer.network_size,
                    static_cast<std::size_t>(trailer.body_size), trailer.body_digest);
  return read_parts(network.data(), network_size, in, parts);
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
