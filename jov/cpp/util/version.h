// Version texts ("latest", "dev", 1, 1.2, 1.2.3): validation, parsing, comparison, printing and
// extraction from names such as "domain@1.2.dom". All functions are thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/export.h"
#include "util/regex.h"

namespace jov {
namespace version {

inline constexpr char VERSION_REGEX_PATTERN_STR[] =
    R"re((?:latest|dev|([0-9]+)(?:\.([0-9]+)(?:\.([0-9]+))?)?))re";

// VERSION_REGEX_PATTERN_STR from the regex cache, compiled while the library loads. Code that
// may itself run while the library loads calls the functions below instead.
extern const Regex version_regex_pattern;

// True when the whole text is a version text.
NORVIK_EXPORT bool is_valid_version_format(const std::string& text);
// Major, minor and patch (a missing part, and "latest" and "dev", give 0); empty for a text
// that is not a version text. Parts beyond the int range read as INT_MAX.
NORVIK_EXPORT std::vector<int> parse_version_format(const std::string& text);

// A version value: three numbers when made from a version text, none otherwise.
class NORVIK_EXPORT Version {
 public:
  Version() = default;
  explicit Version(const std::string& text) : numbers_(parse_version_format(text)) {}

  const std::vector<int>& numbers() const { return numbers_; }

  // Lexicographic order of the numbers read as unsigned values.
  bool operator<(const Version& other) const;
  // Defined as !(*this < other): true for equal versions, and against an empty version.
  bool operator>(const Version& other) const;

 private:
  std::vector<int> numbers_;
};

// The numbers as unsigned decimals joined by "."; nothing for an empty version.
std::ostream& operator<<(std::ostream& out, const Version& version);

// The text after the first "@" of `name`, without `suffix` when the name ends with it; "" when
// the name has no "@".
std::string extract_version(const std::string& name, const std::string& suffix);

}  // namespace version
}  // namespace jov
