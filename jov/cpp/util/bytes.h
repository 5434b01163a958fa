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

// A 64-bit digest of the n bytes at p, for telling whether stored bytes are the ones something
// was made from (large tables are checked on every load): four lanes of eight bytes a step,
// each a rotation and a multiply, so that a change of any one word always changes its lane.
// The same on every platform of one byte order; not for hostile bytes.
inline uint64_t digest(const char* p, std::size_t n) {
  const auto step = [](uint64_t lane, uint64_t word) {
    lane ^= word;
    return ((lane << 23) | (lane >> 41)) * 0x9E3779B97F4A7C15ull;
  };
  uint64_t a = 0x243F6A8885A308D3ull ^ n;
  uint64_t b = 0x13198A2E03707344ull;
  uint64_t c = 0xA4093822299F31D0ull;
  uint64_t d = 0x082EFA98EC4E6C89ull;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    a = step(a, load8(p + i));
    b = step(b, load8(p + i + 8));
    c = step(c, load8(p + i + 16));
    d = step(d, load8(p + i + 24));
  }
  for (; i + 8 <= n; i += 8) a = step(a, load8(p + i));
  for (; i < n; ++i) b = step(b, static_cast<unsigned char>(p[i]));
  const auto mix = [](uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  };
  return mix(mix(mix(mix(a) ^ b) ^ c) ^ d);
}

}  // namespace bytes
}  // namespace jov
