// Standard-library regexes built from converted rule-language patterns.
#include "util/std_regex.h"

#include "util/regex.h"

namespace jov {
namespace nvk {

std::regex nvk_regex(const std::string& pattern) {
  return std::regex(convert_range(pattern), std::regex::ECMAScript);
}

std::regex nvk_regex_case_insenitive(const std::string& pattern) {
  return std::regex(convert_range(pattern), std::regex::ECMAScript | std::regex::icase);
}

}  // namespace nvk
}  // namespace jov
