// Placeholder counting and checking of formatted attribute values.
#include "format/fstring_check.h"

#include <gtest/gtest.h>

namespace jov {
namespace compiler {
namespace {

// The cases fix the placeholder grammar: a lower-case root such as capture or rule, a dot, then a
// path that may hold calls and indexes. The lone dot of "{capture.}" passes, while the trailing
// one of "{capture.a.}" does not.
TEST(CheckFstringVariable, Placeholders) {
  const std::pair<const char*, bool> cases[] = {
      {"{capture.literal}", true},    {"{capture.}", true},
      {"{rule.name.upper()}", true},  {"{this.attr[0].x}", true},
      {"{capture.f(a,b)}", true},     {"{sentence.x}", true},
      {"{capture.f().g}", true},      {"{capture.a[1][2]}", true},
      {"{capture(x)}", false},        {"{capture}", false},
      {"{foo.x}", false},             {"{capture.a.}", false},
      {"{capture.a b}", false},       {"{capture.f(x}", false},
      {"{capture.a[0}", false},       {"{capture.f()x}", false},
      {"{rule", false},               {"{ab}", false},
      {"capture.x", false},           {"{Capture.x}", false},
  };
  for (const auto& [variable, valid] : cases) {
    EXPECT_EQ(check_fstring_variable(variable), valid) << variable;
  }
}

TEST(CheckFstringPattern, CountsOrRefuses) {
  // A result of zero or more counts placeholders, and doubled braces are plain text, so
  // "{{capture.x}}" gives 0. Malformed placeholders give -2, refused names such as eval give -1.
  // One bad placeholder decides the whole text: "{capture.x} {foo.y}" gives -2, not 1.
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"abc", 0},
      {"{capture.a}{rule.b}", 2},
      {"{capture.literal} and {rule.name}", 2},
      {"{{literal}} {capture.x}", 1},
      {"{{capture.x}}", 0},
      {"{capture}", -2},
      {"{capture.a b}", -2},
      {"{capture.eval}", -1},
      {"{capture.__class__}", -1},
      {"{capture.x} {foo.y}", -2},
      {"{capture.x} {rule.open}", -1},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(check_fstring_pattern(text), expected) << text;
  }
  EXPECT_EQ(keywords().count("initial_caps"), 1u);
  EXPECT_EQ(keywords().size(), 7u);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
