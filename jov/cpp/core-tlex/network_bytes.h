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

// The sources give bytes one need(n) at a time, or as a window [at(), end()) for walks that
// keep their own place: refill(from, n) drops the bytes before `from` and makes the window
// hold at least `n` bytes from there (false when fewer are left), take_to(at) gives the place
// back. left() is how many bytes are left, left(from) how many from `from` in the window on.

// Bytes in memory: the window is all of them.
class MemorySource {
 public:
  MemorySource(const char* data, std::size_t size) : at_(data), end_(data + size) {}
  std::size_t left() const { return left(at_); }
  std::size_t left(const char* from) const { return static_cast<std::size_t>(end_ - from); }
  // The next `n` bytes, taken; nullptr when fewer are left.
  const char* need(std::size_t n) {
    if (left() < n) return nullptr;
    const char* bytes = at_;
    at_ += n;
    return bytes;
  }
  const char* at() const { return at_; }
  const char* end() const { return end_; }
  bool refill(const char*, std::size_t) { return false; }
  void take_to(const char* at) { at_ = at; }

 private:
  const char* at_;
  const char* end_;
};

// The rest of a stream of known length, read in large blocks into `block` (its own when none
// is given; one may be shared by sources used one after another). A block no larger than the
// stream: a domain's thousands of small rule networks would each clear a large one.
class StreamSource {
 public:
  StreamSource(std::istream& in, std::size_t size, std::vector<char>* block = nullptr)
      : in_(in), unread_(size), block_(block != nullptr ? *block : own_block_) {
    const std::size_t wanted = std::min(kBlock, size);
    if (block_.size() < wanted) block_.resize(wanted);
  }
  // The window may point into the source's own block.
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  std::size_t left() const { return left(at_); }
  std::size_t left(const char* from) const {
    return unread_ + static_cast<std::size_t>(end_ - from);
  }
  // The next `n` bytes, contiguous in the block and taken; nullptr when the stream has fewer.
  const char* need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n && !refill(at_, n)) return nullptr;
    const char* bytes = at_;
    at_ += n;
    return bytes;
  }
  const char* at() const { return at_; }
  const char* end() const { return end_; }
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
  void take_to(const char* at) { at_ = at; }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  std::istream& in_;
  std::size_t unread_;  // bytes of the stream not yet in the block
  std::vector<char> own_block_;
  std::vector<char>& block_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

// The states and arcs after the header and tables, as the library lays them out: per state its
// final weight and arc count, then per arc input label, output label, weight and target.
constexpr std::size_t kArcBytes = 3 * sizeof(std::int32_t) + sizeof(float);
constexpr std::size_t kStateBytes = sizeof(float) + sizeof(std::int64_t);

// One state's head in the plain layout: its final weight and arc count; then its arcs,
// contiguous, or nullptr when the bytes end first.
template <typename Source>
const char* state_arcs(Source& source, float& weight, std::int64_t& arcs) {
  const char* head = source.need(kStateBytes);
  if (head == nullptr) return nullptr;
  std::memcpy(&weight, head, sizeof weight);
  std::memcpy(&arcs, head + sizeof weight, sizeof arcs);
  if (arcs < 0 || static_cast<std::uint64_t>(arcs) > source.left() / kArcBytes) return nullptr;
  return source.need(static_cast<std::size_t>(arcs) * kArcBytes);
}

// Calls each(state, final weight, arcs, arc count) for the `states` states of the plain
// layout from the source's place on, in order, each state's arcs contiguous; the walk keeps its
// place in the window and refills only at its end. False when the bytes end early or `each`
// returns false.
template <typename Source, typename Each>
bool walk_states(Source& source, std::int64_t states, Each each) {
  if (static_cast<std::uint64_t>(states) > source.left() / kStateBytes) return false;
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
  source.take_to(at);
  return true;
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
