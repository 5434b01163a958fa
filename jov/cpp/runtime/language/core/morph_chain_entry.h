// Reading one entry of a language's morphology chain: its lookup kind, word converter and the
// properties appended to its readings.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core-tlex/lookup_interface.h"

namespace jov {
namespace norvik {
namespace core {

namespace detail {
const std::map<std::string, int>& lookup_types();
}  // namespace detail

// Kind name to kind number ("not_set" 0 ... "icu" 10), the numbers the lookups report as
// their type. Read-only.
inline const std::map<std::string, int>& lookup_type_mapping = detail::lookup_types();

// The kind number of a name; 0 for a name not in lookup_type_mapping.
int get_lookup_type(const std::string& name);

// The entry's "lookup" text; "not_set" when the entry is not an object or has no such key.
// A value that is not text throws nlohmann::json::type_error.
std::string get_lookup_type_name(const nlohmann::json& entry);

// The converter of the entry's "transform" (default "none"): empty for "none", a new
// lower-casing converter for "tolower"; jov::Exception for any other text, and
// nlohmann::json::type_error for a value that is not text.
std::shared_ptr<jov::tlex::ILookupConverter> get_convert(const nlohmann::json& entry);

// The entry's "properties" (a text or an array of texts) joined into one suffix, each
// contribution of two or more characters given a leading "+" when it lacks one; "" without
// "properties". jov::Exception for any other value or a non-text array element.
std::string get_additional_properties(const nlohmann::json& entry);

}  // namespace core
}  // namespace norvik
}  // namespace jov
