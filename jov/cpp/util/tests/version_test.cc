// Version texts: validation, parsing, comparison, printing and extraction from names.
#include "util/version.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace jov {
namespace version {
namespace {

// Checks version texts from validation and parsing through ordering to extraction from names, and
// the pattern constant behind them. Printing turns a Version into a string the tables can compare:
// three numbers for a valid text, nothing for an invalid one. The ordering tests rest on > being
// the negation of <, so equal versions count as greater.
std::string print(const Version& version) {
  std::ostringstream out;
  out << version;
  return out.str();
}

TEST(VersionFormat, ValidationAndParsing) {
  struct Case {
    const char* text;
    const char* parsed;  // printed version, "" for an invalid text
  };
  const Case cases[] = {
      {"latest", "0.0.0"}, {"dev", "0.0.0"},        {"0", "0.0.0"},
      {"7", "7.0.0"},      {"1.2", "1.2.0"},        {"1.10", "1.10.0"},
      {"10.20.30", "10.20.30"}, {"01.2.3", "1.2.3"}, {"", ""},
      {"Latest", ""},      {"v1", ""},              {"1.2.3.4", ""},
      {"1.", ""},          {"1..2", ""},            {"1.2 ", ""},
      {" 1", ""},          {"devel", ""},           {"1.a", ""},
  };
  for (const Case& c : cases) {
    // An empty expectation can double as the mark of an invalid text because a valid one prints at
    // least "0.0.0".
    const bool valid = *c.parsed != '\0';
    EXPECT_EQ(is_valid_version_format(c.text), valid) << "'" << c.text << "'";
    EXPECT_EQ(parse_version_format(c.text).size(), valid ? 3u : 0u) << c.text;
    EXPECT_EQ(print(Version(c.text)), c.parsed) << c.text;
  }
}

TEST(VersionFormat, HugeNumbersSaturate) {
  // The first part is capped whether long can hold it (the INT_MAX comparison) or not (ERANGE from
  // strtol); the parts after it are still read.
  EXPECT_EQ(parse_version_format("99999999999.1"), (std::vector<int>{INT_MAX, 1, 0}));
}

TEST(VersionCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
    bool greater;
  };
  // Parts compare as numbers, so 1.10 is above 1.9. "bad" has no numbers to compare, and the
  // shorter list is the lesser.
  const Case cases[] = {
      {"1.2", "1.2.0", false, true},  // equal: > is "greater or equal"
      {"1.2.0", "1.2", false, true},
      {"2", "1.9.9", false, true},
      {"1.9.9", "2", true, false},
      {"1.10", "1.9", false, true},
      {"latest", "dev", false, true},
      {"latest", "0.0.1", true, false},
      {"bad", "0", true, false},  // the empty version is below every other
      {"0", "bad", false, true},
      {"bad", "bad", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Version(c.a) < Version(c.b), c.less) << c.a << " < " << c.b;
    EXPECT_EQ(Version(c.a) > Version(c.b), c.greater) << c.a << " > " << c.b;
  }
}

TEST(VersionCompare, KeepingTheGreatestEndsWithTheLastOfEquals) {
  const std::vector<std::pair<std::string, std::string>> candidates = {
      {"a", "1.2"}, {"b", "1.10"}, {"c", "1.10.0"}, {"d", "1.3"}};
  Version best;
  std::string chosen;
  for (const auto& candidate : candidates) {
    const Version version(candidate.second);
    // The empty best lets the first candidate in. Then 1.10 replaces 1.2, 1.10.0 replaces its
    // equal, and 1.3 fails, which leaves "c".
    if (version > best) {
      best = version;
      chosen = candidate.first;
    }
  }
  EXPECT_EQ(chosen, "c");
}

TEST(ExtractVersion, Table) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* version;
  };
  const Case cases[] = {
      {"x@1.2.dom", ".dom", "1.2"},
      {"x@1.2", ".dom", "1.2"},
      {"x@latest", ".dom", "latest"},
      {"x@", ".dom", ""},
      {"x.dom", ".dom", ""},
      {"a@b@1", "", "b@1"},
      {"a@.dom", ".dom", ""},
      {"a@dom", "@dom", ""},  // the suffix reaches over the "@"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_version(c.name, c.suffix), c.version) << c.name << " " << c.suffix;
  }
}

TEST(VersionPattern, CompiledAtLoad) {
  EXPECT_TRUE(version_regex_pattern.regex_match("1.2.3"));
  EXPECT_TRUE(version_regex_pattern == nvk_regex(VERSION_REGEX_PATTERN_STR));
}

}  // namespace
}  // namespace version
}  // namespace jov
