// Tests of the symbol texts of rule-transducer labels.
#include "format/label_encoding.h"

#include <gtest/gtest.h>

namespace jov {
namespace compiler {
namespace {

// The whole label, marker bits included, is printed as one number: 300 is 0x12c, so with
// NVK_CAPTURE_BEGIN it reads "0x6000012c". Zero still prints one digit, and the largest 32-bit
// value shows that the top bit brings no sign.
TEST(MakeStringIdTest, LowerCaseHexWithoutPadding) {
  const struct {
    unsigned label;
    const char* text;
  } cases[] = {
      {0, "0x0"},
      {7, "0x7"},
      {NVK_TOKEN | 7, "0x10000007"},
      {NVK_TOKEN | 0x2a, "0x1000002a"},
      {NVK_CONCEPT_BEGIN | 12, "0x3000000c"},
      {NVK_CAPTURE_BEGIN | 300, "0x6000012c"},
      {NVK_CAPTURE_END | 300, "0x7000012c"},
      {NVK_ANY_TOKEN, "0x90000000"},
      {NVK_NEGATION_END, "0xc3000000"},
      {0xffffffffu, "0xffffffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::make_string_id(c.label), c.text) << c.text;
}

}  // namespace
}  // namespace compiler
}  // namespace jov
