// Version texts over a pattern compiled once through the regex cache.
#include "util/version.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "util/string_utils.h"

namespace jov {
namespace version {

namespace {

// Made on first use, so callers that run while the library loads need not wait for
// version_regex_pattern.
const Regex& version_regex() {
  static const Regex regex = nvk_regex(VERSION_REGEX_PATTERN_STR);
  return regex;
}

int read_number(const std::string& digits) {
  errno = 0;
  const long value = std::strtol(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

}  // namespace

const Regex version_regex_pattern = version_regex();

bool is_valid_version_format(const std::string& text) {
  return version_regex().regex_match(text);
}

std::vector<int> parse_version_format(const std::string& text) {
  SMatch match;
  if (!version_regex().regex_match(text, match)) return {};
  std::vector<int> numbers;
  for (size_t group = 1; group <= 3; ++group) numbers.push_back(read_number(match[group].str));
  return numbers;
}

bool Version::operator<(const Version& other) const {
  const size_t common = std::min(numbers_.size(), other.numbers_.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned int mine = static_cast<unsigned int>(numbers_[i]);
    const unsigned int theirs = static_cast<unsigned int>(other.numbers_[i]);
    if (mine != theirs) return mine < theirs;
  }
  return other.numbers_.size() > numbers_.size();
}

bool Version::operator>(const Version& other) const { return !(*this < other); }

std::ostream& operator<<(std::ostream& out, const Version& version) {
  const char* separator = "";
  for (int number : version.numbers()) {
    out << separator << static_cast<unsigned int>(number);
    separator = ".";
  }
  return out;
}

std::string extract_version(const std::string& name, const std::string& suffix) {
  const size_t at = name.find('@');
  if (at == std::string::npos) return "";
  const size_t start = at + 1;
  if (jov::string::ends_with(name, suffix)) {
    const size_t stop = name.size() - suffix.size();
    // A suffix that reaches back over the "@" leaves no version text.
    return stop > start ? name.substr(start, stop - start) : "";
  }
  return name.substr(start);
}

}  // namespace version
}  // namespace jov
