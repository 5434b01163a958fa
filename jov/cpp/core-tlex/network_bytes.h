// Reading the states and arcs of a network saved in the library's binary format: the byte
// sources the readers take them from, and the layout of one state. Internal to the readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <vector>

namespace jov {
namespace tlex {
namespace ops {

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

}  // namespace ops
}  // namespace tlex
}  // namespace jov
