// Short byte strings (words, tags, the spellings of a pattern) compared and hashed four or
// eight bytes at a time, inline: for a few bytes that is cheaper than a call to memcmp or to
// std::hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jov {
namespace bytes {

inline uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether the n bytes at a and at b are equal. Reads those bytes and no others.
inline bool same(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (; n > 8; a += 8, b += 8, n -= 8) {
      if (load8(a) != load8(b)) return false;
    }
    // The last eight bytes, overlapping what was compared.
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A hash of the n bytes at p whose low bits, too, depend on every byte (for tables indexed by
// them). The same on every platform of one byte order; not for hostile keys.
inline uint32_t hash(const char* p, std::size_t n) {
  auto mix = [](uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  // The length, spread by a multiply: as it is, it would cancel against the first bytes.
  uint64_t h = (n + 1) * 0xC2B2AE3D27D4EB4Full;
  for (; n > 8; p += 8, n -= 8) h = mix(h, load8(p));
  // One to eight bytes left (none for an empty text): loads that together cover them all.
  uint64_t last = 0;
  if (n >= 4) {
    last = load4(p) | uint64_t{load4(p + n - 4)} << 32;
  } else if (n > 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    last = u[0] | uint64_t{u[n / 2]} << 8 | uint64_t{u[n - 1]} << 16;
  }
  h = mix(h, last) * 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// A 64-bit digest of bytes, for telling whether stored bytes are the ones something was made
// from (large tables are checked on every load): four lanes of eight bytes a step, each a
// rotation and a multiply, so that a change of any one word always changes its lane. The same
// on every platform of one byte order; not for hostile bytes. The bytes may come in parts of
// any sizes, added in order; `total` is the count of all of them. Thread-compatible.
class Digest {
 public:
  explicit Digest(std::size_t total) : a_(0x243F6A8885A308D3ull ^ total) {}

  void add(const char* p, std::size_t n) {
    if (n == 0) return;  // p may then be null, which memcpy does not take
    if (pending_ != 0) {
      const std::size_t take = n < kBlock - pending_ ? n : kBlock - pending_;
      std::memcpy(block_ + pending_, p, take);
      pending_ += take;
      p += take;
      n -= take;
      if (pending_ < kBlock) return;
      blocks(block_, kBlock);
      pending_ = 0;
    }
    const std::size_t whole = n / kBlock * kBlock;
    blocks(p, whole);
    std::memcpy(block_, p + whole, n - whole);
    pending_ = n - whole;
  }
  // The digest of the bytes added, which should be `total` of them.
  uint64_t value() const {
    uint64_t a = a_;
    uint64_t b = b_;
    std::size_t i = 0;
    for (; i + 8 <= pending_; i += 8) a = step(a, load8(block_ + i));
    for (; i < pending_; ++i) b = step(b, static_cast<unsigned char>(block_[i]));
    return mix(mix(mix(mix(a) ^ b) ^ c_) ^ d_);
  }

 private:
  static constexpr std::size_t kBlock = 32;

  static uint64_t step(uint64_t lane, uint64_t word) {
    lane ^= word;
    return ((lane << 23) | (lane >> 41)) * 0x9E3779B97F4A7C15ull;
  }
  static uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }
  // Whole blocks, n a multiple of kBlock.
  void blocks(const char* p, std::size_t n) {
    uint64_t a = a_, b = b_, c = c_, d = d_;
    for (const char* const end = p + n; p != end; p += kBlock) {
      a = step(a, load8(p));
      b = step(b, load8(p + 8));
      c = step(c, load8(p + 16));
      d = step(d, load8(p + 24));
    }
    a_ = a;
    b_ = b;
    c_ = c;
    d_ = d;
  }

  uint64_t a_;
  uint64_t b_ = 0x13198A2E03707344ull;
  uint64_t c_ = 0xA4093822299F31D0ull;
  uint64_t d_ = 0x082EFA98EC4E6C89ull;
  char block_[kBlock] = {};
  std::size_t pending_ = 0;
};

// The digest of the n bytes at p, as Digest gives it.
inline uint64_t digest(const char* p, std::size_t n) {
  Digest made(n);
  made.add(p, n);
  return made.value();
}

}  // namespace bytes
}  // namespace jov
