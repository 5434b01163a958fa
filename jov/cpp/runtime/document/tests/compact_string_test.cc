// Compact strings: inline and heap texts read, change and compare as std::string does, also
// across the inline limit and from their own bytes.
#include "runtime/document/compact_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace jov {
namespace norvik {
namespace {

// The string reads as `want`, ends with a terminator and survives a copy and a move.
void expect_reads_as(const CompactString& s, const std::string& want) {
  EXPECT_EQ(s.size(), want.size());
  EXPECT_EQ(std::string(s.data(), s.size()), want);
  EXPECT_EQ(s.c_str()[s.size()], '\0') << want;
  EXPECT_EQ(s.empty(), want.empty());
  EXPECT_TRUE(s == want && want == s && !(s != want));
  CompactString copy = s;
  EXPECT_EQ(copy, want);
  const CompactString moved = std::move(copy);
  EXPECT_EQ(moved, want);
  EXPECT_EQ(copy, "");
}

TEST(CompactString, ReadsAsItsText) {
  const std::vector<std::string> cases = {"",
                                          ",",
                                          "ten bytes!",
                                          "eleven byte",
                                          "twelve bytes",
                                          "fourteen bytes",
                                          "fifteen bytes!!",
                                          "sixteen bytes!!!",
                                          std::string("a\0b", 3),
                                          std::string(15, '\0'),
                                          std::string(100000, 'x')};
  for (const std::string& text : cases) {
    expect_reads_as(CompactString(text), text);
    expect_reads_as(CompactString(std::string_view(text)), text);
    CompactString assigned("something else, and longer than inline");
    assigned = text;
    expect_reads_as(assigned, text);
  }
  EXPECT_EQ(sizeof(CompactString), 12u);
}

// Texts of every length across the inline limit, each from a block of exactly its size (so the
// address sanitizer reports any read past it), with bytes that differ in every position.
TEST(CompactString, MadeFromEveryLengthAroundTheInlineLimit) {
  for (std::size_t n = 0; n <= 20; ++n) {
    std::unique_ptr<char[]> block(new char[n == 0 ? 1 : n]);
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>('a' + i);
    const std::string want(block.get(), n);
    expect_reads_as(CompactString(block.get(), n), want);
    expect_reads_as(CompactString(std::string_view(block.get(), n)), want);
  }
}

// Random assignments and appends, some from the string's own bytes, against std::string.
TEST(CompactString, ChangesAsStdString) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    CompactString s;
    std::string want;
    for (int step = 0; step < 12; ++step) {
      const std::size_t n = random() % 40;
      std::string piece(n, static_cast<char>('a' + random() % 26));
      switch (random() % 5) {
        case 0:
          s = piece;
          want = piece;
          break;
        case 1:
          s += piece;
          want += piece;
          break;
        case 2: {  // a part of itself, appended
          const std::size_t from = want.empty() ? 0 : random() % want.size();
          s.append(s.data() + from, want.size() - from);
          want += want.substr(from);
          break;
        }
        case 3: {  // a part of itself, assigned
          const std::size_t from = want.empty() ? 0 : random() % want.size();
          s.assign(s.data() + from, want.size() - from);
          want = want.substr(from);
          break;
        }
        default:
          s.push_back('z');
          want.push_back('z');
      }
      expect_reads_as(s, want);
    }
  }
}

TEST(CompactString, SearchesComparesAndJoins) {
  const CompactString inline_text("Nn-Pl");
  const CompactString heap_text("a text long enough for the heap");
  EXPECT_EQ(inline_text.rfind("Nn", 0), 0u);
  EXPECT_EQ(inline_text.compare(0, 2, "Nn"), 0);
  EXPECT_EQ(inline_text.substr(3), "Pl");
  EXPECT_EQ(heap_text.find("enough"), 12u);
  EXPECT_EQ(heap_text.find('z'), CompactString::npos);
  EXPECT_EQ(inline_text + "/x", "Nn-Pl/x");
  EXPECT_EQ("x/" + inline_text, "x/Nn-Pl");
  EXPECT_EQ(std::string("[") + heap_text, "[a text long enough for the heap");
  EXPECT_TRUE(inline_text < heap_text && CompactString("Adj") < inline_text);
  EXPECT_TRUE(inline_text < std::string("Nn-Sg") && std::string("Adj") < inline_text);
  const std::string converted = heap_text;
  EXPECT_EQ(converted, heap_text.str());
  std::ostringstream out;
  out << inline_text << heap_text;
  EXPECT_EQ(out.str(), "Nn-Pla text long enough for the heap");
  EXPECT_THROW(inline_text.substr(6), std::out_of_range);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
