// Character classes: named properties and explicit lists with ranges and escapes.
#include "util/char_classes.h"

#include <boost/function.hpp>
#include <gtest/gtest.h>
#include <utf8.h>

#include <string>

#include "util/exception.h"

namespace jov {
namespace string {
namespace {

TEST(CharacterClass, Table) {
  struct Case {
    const char* cls;
    int code_point;
    bool expected;
  };
  const Case cases[] = {
      {":alpha:", 0xE9, true},
      {":alpha:", '1', false},
      {":ALPHA:", 'a', false},  // names are exact
      {":alpha", 'a', false},
      {":lower:", 'a', true},
      {":lower:", 'A', false},
      {":upper:", 0xC9, true},
      {":digit:", 0x0663, true},  // Arabic-Indic three
      {":xdigit:", 'f', true},
      {":xdigit:", 'g', false},
      {":alnum:", '7', true},
      {":punct:", '!', true},
      {":title:", 0x01C5, true},  // Dz with caron, title case
      {":space:", ' ', false},    // not a class name
      {":#a-z#:", 'm', true},
      {":#a-z#:", 'A', false},
      {":#a-zA-Z0-9#:", 'Q', true},
      {":#a-zA-Z0-9#:", '5', true},
      {":#a-zA-Z0-9#:", '_', false},
      {":#abc#:", 'c', true},
      {":#abc#:", '#', false},
      {":#a-#:", 'a', false},  // a dash ending the list after a character matches nothing
      {":#-+#:", '-', true},
      {":#-+#:", '+', true},
      {":#a-c-#:", '-', true},  // a dash after a completed range is ordinary
      {":#a-cx#:", 'x', true},
      {":#\\u00e9#:", 0xE9, true},
      {":#\\u00e0-\\u00ff#:", 0xF6, true},
      {":#\xC3\xA0-\xC3\xBF#:", 0xE1, true},
      {":#\xC3\xA0-\xC3\xBF#:", 'a', false},
      {":#a#", 'a', false},  // no final colon
      {":##:", '#', false},  // four bytes
      {"", 'a', false},
      {":#ab#x", 'a', false},
      {":#aXb:", 'X', true},  // the byte before the final colon is dropped whatever it is
      {":#aXb:", 'b', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_character_class(c.code_point, c.cls), c.expected)
        << c.cls << " " << c.code_point;
  }
}

TEST(CharacterClass, EscapedDashIsOrdinaryAndReported) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(check_character_class('-', ":#a\\-c#:"));
  EXPECT_FALSE(check_character_class('b', ":#a\\-c#:"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid escaped character [0x2d(-)]"),
            std::string::npos);
}

TEST(CharacterClass, MalformedListEscapesThrow) {
  EXPECT_THROW(check_character_class('a', ":#\\u12#:"), Exception);
  EXPECT_THROW(check_character_class('a', ":#\x80#:"), utf8::invalid_utf8);
}

TEST(CharacterClass, TableHoldsTheEightNames) {
  EXPECT_EQ(posible_character_properties.size(), 8u);
  EXPECT_EQ(posible_character_properties.count("alpha"), 1u);
}

}  // namespace
}  // namespace string
}  // namespace jov
