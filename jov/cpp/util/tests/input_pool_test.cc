// Input providers and pool, attribute texts and whole-file reading.
#include "util/input_pool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "util/file.h"

namespace jov {
namespace {

std::string tmp_file(const std::string& name, const std::string& content) {
  // An existing file of the same name is overwritten, so the tests in this file use different
  // names.
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(InputPool, HandsOutInOrderOfAddition) {
  InputPool pool;
  EXPECT_EQ(pool.get(), nullptr);
  pool.add_file("a");
  pool.add_data("b");
  // With two arguments the first is the id and the second the text.
  pool.add_data("x", "c");
  // For data added without an id, the pool's id is the one a provider derives from the text, so it
  // is computed here rather than written out.
  const std::string ids[] = {"a", StringProvider("b").get_id(), "x"};
  const std::string types[] = {"fi", "si", "si"};
  for (int i = 0; i < 3; ++i) {
    auto entry = pool.get();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::get<1>(*entry)->get_id(), ids[i]);
    EXPECT_EQ(std::get<1>(*entry)->type(), types[i]);
    EXPECT_EQ(std::get<0>(*entry), "");
    EXPECT_FALSE(std::get<2>(*entry));
  }
  EXPECT_EQ(pool.get(), nullptr);
  EXPECT_EQ(pool.handed_out().size(), 3u);
}

TEST(InputPool, EveryDocumentGoesToExactlyOneThread) {
  InputPool pool;
  const int documents = 2000;
  for (int i = 0; i < documents; ++i) pool.add_data(std::to_string(i), "t");
  // One list per thread, all made before the threads start, so each thread can append to its own
  // without a lock.
  std::vector<std::vector<int>> taken(4);
  std::vector<std::thread> threads;
  for (auto& mine : taken) {
    threads.emplace_back([&pool, &mine] {
      while (auto entry = pool.get()) mine.push_back(std::stoi(std::get<1>(*entry)->get_id()));
    });
  }
  for (auto& t : threads) t.join();
  std::vector<int> all;
  for (const auto& mine : taken) {
    // The numbers were added in ascending order, so whatever share a thread gets, it gets in
    // ascending order.
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  // Has to hold before the indexing below. With 2000 sorted numbers, each equal to its index, none
  // is missing and none was handed out twice.
  ASSERT_EQ(all.size(), static_cast<size_t>(documents));
  for (int i = 0; i < documents; ++i) EXPECT_EQ(all[i], i);
}

TEST(StringProvider, HashIdentity) {
  StringProvider a("same text"), b("same text"), c("other");
  EXPECT_EQ(a.get_id(), b.get_id());
  EXPECT_NE(a.get_id(), c.get_id());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.get_id().rfind("stream_", 0), 0u);
  EXPECT_EQ(a.get_data(), "same text");
  EXPECT_EQ(a.size(), 9);
}

TEST(FileProvider, SizeAndData) {
  const std::string empty = tmp_file("empty.txt", "");
  const std::string bytes = tmp_file("bytes.bin", std::string("\0\xFF", 2));
  EXPECT_EQ(FileProvider(empty).size(), 0);
  EXPECT_EQ(FileProvider(bytes).size(), 2);
  EXPECT_EQ(FileProvider(bytes).get_data(), std::string("\0\xFF", 2));
  // The -1 tells a missing file from an empty one, which has size 0.
  EXPECT_EQ(FileProvider("/nonexistent/x").size(), -1);
}

TEST(FileLoad, BytesAndErrors) {
  EXPECT_EQ(file::load(tmp_file("crlf.txt", "a\r\nb").c_str()), "a\r\nb");
  EXPECT_EQ(file::load(tmp_file("empty2.txt", "").c_str()), "");
  try {
    file::load("/nonexistent/x");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "can not open file /nonexistent/x");
  }
  // A directory can be named but not read as a file; load throws instead of returning an empty
  // text.
  EXPECT_THROW(file::load(NORVIK_TEST_TMP_DIR), std::runtime_error);
}

TEST(AttributeText, ParseAndPrint) {
  // Each piece is split at its first '=', so "c=x=y" gives the value "x=y". The piece without '='
  // and the empty one are dropped, an empty name is kept, and spaces are not trimmed.
  const AttributePairs pairs = string2attributes("a=1;b;c=x=y;;=z; k = v ");
  const AttributePairs expected = {{"a", "1"}, {"c", "x=y"}, {"", "z"}, {" k ", " v "}};
  EXPECT_EQ(pairs, expected);
  std::ostringstream out;
  out << pairs;
  EXPECT_EQ(out.str(), "a=1;c=x=y;=z; k = v ");
  std::ostringstream none;
  none << AttributePairs();
  EXPECT_EQ(none.str(), "");
  const char raw[] = "a=1;b=2";
  // Only the first three characters, "a=1", are parsed.
  EXPECT_EQ(string2attributes(raw, 3), (AttributePairs{{"a", "1"}}));
}

TEST(AttributeText, GetAttributeTakesFirst) {
  const AttributePairs pairs = string2attributes("k=1;k=2");
  EXPECT_EQ(get_attribute(pairs, "k"), "1");
  EXPECT_EQ(get_attribute(pairs, "missing"), "");
  // Lookups that find nothing return a reference to one shared empty string, not into the list, so
  // it stays valid even where the list was a temporary.
  EXPECT_EQ(&get_attribute(pairs, "missing"), &get_attribute({}, "other"));
}

}  // namespace
}  // namespace jov
