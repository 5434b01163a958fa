// The growing buffer: texts kept whole and terminated through growth, moves and reuse.
#include "util/growing_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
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

// A buffer let go leaves its mapping to the thread's next one, which starts empty; another
// thread does not get it, and a mapping past the kept size is not kept.
TEST(GrowingBuffer, NextBufferOfTheThreadTakesTheMappingLetGo) {
  const char* first = nullptr;
  {
    GrowingBuffer buffer;
    buffer.assign(std::string(300000, 'a'));
    first = buffer.c_str();
  }
  const char* in_other_thread = nullptr;
  std::thread([&in_other_thread] {
    GrowingBuffer buffer;
    buffer = "x";
    in_other_thread = buffer.c_str();
  }).join();
  EXPECT_NE(in_other_thread, first);
  {
    GrowingBuffer buffer;
    EXPECT_STREQ(buffer.c_str(), "");
    buffer = "b";
    EXPECT_EQ(buffer.c_str(), first);
    EXPECT_EQ(buffer.view(), "b");
    EXPECT_STREQ(first, "b");
    buffer.assign(std::string(400000, 'c'));  // grows the kept mapping as its own
    EXPECT_EQ(buffer.view(), std::string(400000, 'c'));
  }
  {
    // A large text grows the kept mapping past the kept size: it goes back to the system.
    GrowingBuffer large;
    large.reserve_more(100 << 20);
    large.commit(1);
  }
  GrowingBuffer buffer;
  buffer = "d";
  EXPECT_EQ(buffer.view(), "d");
  EXPECT_LT(buffer.room_left(), 400000u);
}

}  // namespace
}  // namespace jov
