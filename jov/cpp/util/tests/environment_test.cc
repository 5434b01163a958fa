// Environment readers and path helpers.
#include "util/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "testing/scoped_env.h"

namespace jov {
namespace {

TEST(Environment, IntegerReaderReadsLikeAtoi) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {"  -7", -7}, {nullptr, 42}};
  for (const Case& c : cases) {
    test_support::ScopedEnv env("NORVIK_TEST_INT", c.value);
    EXPECT_EQ(system::get_environment_int("NORVIK_TEST_INT", 42), c.expected)
        << (c.value ? c.value : "(unset)");
  }
}

TEST(Environment, StringReaderDistinguishesEmptyFromUnset) {
  {
    test_support::ScopedEnv env("NORVIK_TEST_STR", "");
    EXPECT_EQ(system::get_environment("NORVIK_TEST_STR", "d"), "");
  }
  test_support::ScopedEnv env("NORVIK_TEST_STR", nullptr);
  EXPECT_EQ(system::get_environment("NORVIK_TEST_STR", "d"), "d");
}

TEST(ResolveHome, MarkersAndNonMatches) {
  test_support::ScopedEnv home("HOME", "/home/u");
  const std::pair<const char*, const char*> cases[] = {
      {"~/data", "/home/u/data"},         {"$HOME/data", "/home/u/data"},
      {"${HOME}/data", "/home/u/data"},   {"$(HOME)/data", "/home/u/data"},
      {"~\\data", "/home/u/data"},        {"~", "~"},
      {"~/", "~/"},                       {"~user/data", "~user/data"},
      {"data/~/x", "data/~/x"},           {"$HOMEX/data", "$HOMEX/data"},
      {"~//etc", "/etc"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(filesystem::resolve_home(in).string(), out) << in;
  }
}

TEST(ResolveHome, UnchangedWithoutHome) {
  test_support::ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(filesystem::resolve_home("~/x").string(), "~/x");
}

TEST(ChopFilename, KeepsLastElements) {
  struct Case {
    const char* path;
    int count;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/b/c/d.txt", 3, "b/c/d.txt"}, {"/a/b/c/d.txt", 4, "a/b/c/d.txt"},
      {"/a/b/c/d.txt", 5, "/a/b/c/d.txt"}, {"/a/b/c/d.txt", 9, "/a/b/c/d.txt"},
      {"x.nvk", 1, "x.nvk"}, {"a//b", 2, "a/b"}, {"/a/b", 0, ""}, {"/a/b", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filesystem::chop_filename(c.path, c.count), c.expected) << c.path << " " << c.count;
  }
}

}  // namespace
}  // namespace jov
