// UTF-8 stepping: forward decoding, the backward-stepping rule and validation.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utf8.h>

namespace jov {
namespace string {
namespace unicode {
namespace {

// Pins validation, forward decoding and backward stepping, the last both with and without a known
// start of the text. The backward tables check decrement first, then prev_char, which decodes from
// the place decrement found and gives 0 when it did not move. Malformed bytes before the position
// may be skipped, leave it unchanged or throw, and the tests keep these outcomes apart.
TEST(IsUtf8, Table) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // \xC0\xAF is an overlong form of 0x2F, \xED\xA0\x80 would be the surrogate 0xD800, and
  // \xF4\x90\x80\x80 would be 0x110000, one past the last code point.
  const Case cases[] = {
      {"", true},
      {"a\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"a\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Next, DecodesAndStepsOrThrowsInPlace) {
  const std::string text = "\xC3\xA9x";
  const char* it = text.data();
  const char* end = text.data() + text.size();
  EXPECT_EQ(next_char(it, end), 0xE9u);
  EXPECT_EQ(get_char(it, end), 0xE9u);
  EXPECT_EQ(it, text.data());
  EXPECT_EQ(next(it, end), 0xE9u);
  EXPECT_EQ(it, text.data() + 2);
  EXPECT_EQ(next(it, end), 'x');
  EXPECT_THROW(next(it, end), utf8::not_enough_room);
  EXPECT_EQ(it, end);

  std::string bad = "\xC3(";
  auto sit = bad.cbegin();
  EXPECT_THROW(next(sit, bad.cend()), utf8::invalid_utf8);
  EXPECT_EQ(sit, bad.cbegin());
  std::string mutable_text = "\xE2\x82\xAC";
  auto mit = mutable_text.begin();
  EXPECT_EQ(next(mit, mutable_text.end()), 0x20ACu);
  EXPECT_EQ(mit, mutable_text.end());
}

TEST(Decrement, BackwardSteppingRule) {
  struct Case {
    std::string bytes;
    int expected_offset;  // from the start; -1 means p is returned unchanged
    unsigned int prev;
  };
  // No start is passed, so the bytes of a row must end the search themselves: five \x80 use up the
  // limit just before "a" is tried. In "a\xC3" the cut-off lead is skipped and "a" accepted,
  // although it ends one byte short of p.
  const Case cases[] = {
      {"a\xC3\xA9", 1, 0xE9},
      {"a\x80\x80\x80\x80\x80", -1, 0},
      {"a\xC3", 0, 'a'},
      {"\xE2\x41", 1, 'A'},
      {"\xF0\x9F\x98\x80", 0, 0x1F600},
  };
  for (const Case& c : cases) {
    const char* p = c.bytes.data() + c.bytes.size();
    const char* expected = c.expected_offset < 0 ? p : c.bytes.data() + c.expected_offset;
    EXPECT_EQ(decrement(p), expected) << c.bytes;
    EXPECT_EQ(prev_char(p), c.prev) << c.bytes;
    EXPECT_EQ(decrement(c.bytes.cend()) - c.bytes.cbegin(), expected - c.bytes.data());
  }
}

// With the text's start given, nothing before it is read (AddressSanitizer sees the heap copy).
TEST(Decrement, BoundedByTheStart) {
  struct Case {
    std::string bytes;
    int expected_offset;  // -1: p unchanged
    unsigned int prev;
  };
  const Case cases[] = {
      {"", -1, 0},
      {"\x80", -1, 0},
      {"\x80\x80", -1, 0},
      {"\x9F\x98\x80", -1, 0},
      {"\xC3", -1, 0},
      {"a", 0, 'a'},
      {"\xC3\xA9", 0, 0xE9},
      {"\xF0\x9F\x98\x80", 0, 0x1F600},
      {"a\x80\x80\x80\x80\x80", -1, 0},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<char[]> heap(new char[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), heap.get());
    const char* begin = heap.get();
    const char* p = begin + c.bytes.size();
    const char* expected = c.expected_offset < 0 ? p : begin + c.expected_offset;
    EXPECT_EQ(decrement(p, begin), expected) << c.bytes;
    EXPECT_EQ(prev_char(p, begin), c.prev) << c.bytes;
    EXPECT_EQ(decrement(c.bytes.cend(), c.bytes.cbegin()) - c.bytes.cbegin(), expected - begin)
        << c.bytes;
  }
}

TEST(Decrement, DefectsBeforePThrow) {
  // \xC3 is only cut off by p and is skipped, but \xE2 is followed by a byte that is no
  // continuation, which ends the search with an exception.
  const std::string incomplete = "\xE2\xC3";
  EXPECT_THROW(decrement(incomplete.data() + 2), utf8::invalid_utf8);
  // \x80 and \xA0 cannot lead a sequence and are skipped; \xED then gives 0xD800, so the search
  // throws before it reaches "a".
  const std::string surrogate = "a\xED\xA0\x80";
  EXPECT_THROW(decrement(surrogate.data() + surrogate.size()), utf8::invalid_code_point);
}

}  // namespace
}  // namespace unicode
}  // namespace string
}  // namespace jov
