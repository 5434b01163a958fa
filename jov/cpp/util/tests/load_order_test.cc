// Load-time tables of other files may use these utilities before the library's own
// initialisers have run (test files come first on the link line, so theirs run first).
#include <gtest/gtest.h>

#include <string>

#include "util/case_mapping.h"
#include "util/char_classes.h"
#include "util/escapes.h"
#include "util/regex.h"
#include "util/version.h"

namespace jov {
namespace {

struct LoadTimeTable {
  bool version_valid = false;
  std::string normalized;
  std::string cleaned;
  bool alpha = false;
  bool listed = false;
  std::string decoded;
  bool matched = false;
};

LoadTimeTable build_at_load() {
  LoadTimeTable table;
  table.version_valid = version::is_valid_version_format("1.2.3");
  table.normalized = string::normalize_word("\xC3\x89" "cole \xC5\x81\xC3\xB3" "d\xC5\xBA");
  table.cleaned = string::cleanup_input("\xE2\x80\x9Cq\xE2\x80\x9D");
  table.alpha = string::check_character_class(0xE9, ":alpha:");
  table.listed = string::check_character_class('m', ":#a-z#:");
  const std::string escaped = "\\(\\u0041";
  table.decoded = string::unicode::detail::decode(
      escaped.data(), escaped.data() + escaped.size(),
      string::unicode::default_valid_escape_characters, nullptr);
  table.matched = nvk_regex(nvk::INHERIT_REGEX_PATTERN).regex_match("a[1]");
  return table;
}

const LoadTimeTable kAtLoad = build_at_load();

TEST(LoadOrder, UtilitiesWorkInOtherFilesInitialisers) {
  EXPECT_TRUE(kAtLoad.version_valid);
  EXPECT_EQ(kAtLoad.normalized, "ecole lodz");
  EXPECT_EQ(kAtLoad.cleaned, "\"q\"");
  EXPECT_TRUE(kAtLoad.alpha);
  EXPECT_TRUE(kAtLoad.listed);
  EXPECT_EQ(kAtLoad.decoded, "\\(A");
  EXPECT_TRUE(kAtLoad.matched);
}

}  // namespace
}  // namespace jov
