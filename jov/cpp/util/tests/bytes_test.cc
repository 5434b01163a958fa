// The word-at-a-time comparison against memcmp on generated texts, and the spread of the hash.
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace jov {
namespace {

// Every length up to a few words, at every offset of a buffer (so that loads are unaligned),
// equal and with one byte changed anywhere: the answer must be memcmp's.
TEST(Bytes, SameAsMemcmp) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      std::vector<char> a(offset + n);
      for (char& c : a) c = static_cast<char>(byte(random));
      // Copied to a buffer of its own size, so that a read past either end is a sanitizer error.
      std::vector<char> b(a.begin() + static_cast<std::ptrdiff_t>(offset), a.end());
      const char* x = a.data() + offset;
      EXPECT_TRUE(bytes::same(x, b.data(), n)) << n << " " << offset;
      for (std::size_t at = 0; at < n; ++at) {
        const char kept = b[at];
        b[at] = static_cast<char>(kept ^ (1 << (at % 8)));
        EXPECT_EQ(bytes::same(x, b.data(), n), std::memcmp(x, b.data(), n) == 0)
            << n << " " << offset << " " << at;
        EXPECT_FALSE(bytes::same(x, b.data(), n)) << n << " " << offset << " " << at;
        b[at] = kept;
      }
    }
  }
}

// Equal texts hash alike wherever they lie; the low bits a table is indexed by spread words
// that differ in one letter or in length only.
TEST(Bytes, HashSpreadsShortWords) {
  const std::string text = "xxhashhash";
  EXPECT_EQ(bytes::hash(text.data() + 2, 4), bytes::hash(text.data() + 6, 4));

  std::vector<std::string> words;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      for (char c = 'a'; c <= 'z'; ++c) words.push_back(std::string{a, b, c});
    }
  }
  const std::size_t three = words.size();
  for (std::size_t i = 0; i < three; i += 7) {
    words.push_back(words[i] + words[(i * 31) % three]);  // six letters
    words.push_back(words[i] + words[(i * 17) % three] + words[(i * 13) % three] + "s");  // ten
  }
  for (std::size_t n = 0; n <= 20; ++n) words.push_back(std::string(n, 'a'));
  const std::set<std::string> distinct(words.begin(), words.end());
  std::set<uint32_t> hashes;
  constexpr std::size_t kBuckets = 1 << 16;
  std::vector<int> buckets(kBuckets);
  for (const std::string& word : distinct) {
    const uint32_t h = bytes::hash(word.data(), word.size());
    hashes.insert(h);
    ++buckets[h & (kBuckets - 1)];
  }
  EXPECT_EQ(hashes.size(), distinct.size());
  // About 0.4 words a bucket: a dozen in one would mean the low bits ignore some bytes.
  EXPECT_LE(*std::max_element(buckets.begin(), buckets.end()), 8);
}

// The digest of bytes added in parts of any sizes is the digest of the whole; every byte of
// texts of every length up to a few blocks counts, wherever it sits.
TEST(Bytes, DigestOfPartsAndOfEveryByte) {
  std::mt19937 random(11);
  std::string text(200, '\0');
  for (char& c : text) c = static_cast<char>(random());
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const uint64_t whole = bytes::digest(text.data(), n);
    for (int round = 0; round < 8; ++round) {
      bytes::Digest parts(n);
      for (std::size_t at = 0; at < n;) {
        const std::size_t part = std::min<std::size_t>(n - at, random() % 40);
        parts.add(text.data() + at, part);
        at += part;
      }
      ASSERT_EQ(parts.value(), whole) << n << " bytes, round " << round;
    }
    std::set<uint64_t> changed{whole};
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = text.substr(0, n);
      other[at] = static_cast<char>(other[at] ^ (1 << (at % 8)));
      changed.insert(bytes::digest(other.data(), n));
    }
    EXPECT_EQ(changed.size(), n + 1) << n << " bytes";
  }
  // The length counts: a text and its prefix padded with zeros differ.
  const std::string zeros(64, '\0');
  EXPECT_NE(bytes::digest(zeros.data(), 63), bytes::digest(zeros.data(), 64));
}

}  // namespace
}  // namespace jov
