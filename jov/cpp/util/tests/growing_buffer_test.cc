// The growing buffer: texts kept whole and terminated through growth, moves and reuse.
#include "util/growing_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace jov {
namespace {

TEST(GrowingBuffer, EmptyUntilWritten) {
  GrowingBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_STREQ(buffer.c_str(), "");
  EXPECT_EQ(buffer.room_left(), 0u);
  buffer.append("", 0);
  EXPECT_TRUE(buffer.empty());
}

// Appends of every size across many doublings, and room written in place: the text is what was
// written, in order, NUL-terminated, whatever the block's moves.
TEST(GrowingBuffer, KeepsTheTextThroughGrowth) {
  struct Case {
    const char* name;
    std::size_t piece;
    std::size_t pieces;
  } const cases[] = {{"bytes", 1, 200000}, {"lines", 77, 20000}, {"blocks", 300000, 5}};
  for (const Case& c : cases) {
    GrowingBuffer buffer;
    std::string expected;
    for (std::size_t i = 0; i < c.pieces; ++i) {
      const std::string piece(c.piece, static_cast<char>('a' + i % 26));
      if (i % 2 == 0) {
        buffer.append(piece.data(), piece.size());
      } else {
        buffer.reserve_more(piece.size());
        ASSERT_GE(buffer.room_left(), piece.size()) << c.name;
        std::memcpy(buffer.free_room(), piece.data(), piece.size());
        buffer.commit(piece.size());
      }
      expected += piece;
    }
    ASSERT_EQ(buffer.size(), expected.size()) << c.name;
    EXPECT_TRUE(buffer.view() == expected) << c.name;
    EXPECT_EQ(buffer.c_str()[buffer.size()], '\0') << c.name;
  }
}

TEST(GrowingBuffer, ClearAssignAndMove) {
  GrowingBuffer buffer;
  buffer = "{}";
  EXPECT_EQ(buffer.view(), "{}");
  const std::string long_text(100000, 'x');
  buffer.assign(long_text);
  EXPECT_EQ(buffer.view(), long_text);
  // Cleared, the old start reads as the empty text and the room serves the next one.
  const char* start = buffer.c_str();
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_STREQ(start, "");
  buffer = "[1]";
  EXPECT_EQ(buffer.view(), "[1]");

  GrowingBuffer moved(std::move(buffer));
  EXPECT_EQ(moved.view(), "[1]");
  EXPECT_TRUE(buffer.empty());  // NOLINT(bugprone-use-after-move): moves leave it empty
  GrowingBuffer other;
  other = "old";
  other = std::move(moved);
  EXPECT_EQ(other.view(), "[1]");
}

}  // namespace
}  // namespace jov
