// Standard-library regexes (ECMAScript grammar) from rule-language patterns. Kept apart from
// util/regex.h so that <regex> reaches only the files that use these.
#pragma once

#include <regex>
#include <string>

namespace jov {
namespace nvk {

// std::regex of convert_range(pattern); not cached. Throws std::runtime_error from
// convert_range and std::regex_error for an invalid result.
std::regex nvk_regex(const std::string& pattern);
std::regex nvk_regex_case_insenitive(const std::string& pattern);

}  // namespace nvk
}  // namespace jov
