// Character classes of transducer labels: a named Unicode property (":alpha:") or a list of
// characters and ranges (":#a-z0-9#:").
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <boost/function/function_fwd.hpp>

#include "util/export.h"

namespace jov {
namespace string {

namespace detail {
// The table behind `posible_character_properties`, built on first use. Exported because the
// reference below is bound in every file that includes this header, programs included.
NORVIK_EXPORT const std::map<std::string_view, boost::function<bool(int)>>&
character_properties();
}  // namespace detail

// Class names and their ICU property tests. Read-only; include <boost/function.hpp> to call
// the predicates.
inline const std::map<std::string_view, boost::function<bool(int)>>&
    posible_character_properties = detail::character_properties();

// True when `code_point` belongs to the class written in `cls` (the text between the square
// brackets of a class label); false for every malformed class text. A malformed numeric escape
// in a list throws jov::Exception, invalid UTF-8 utfcpp's exceptions. Thread-safe.
bool check_character_class(int code_point, const std::string& cls);

}  // namespace string
}  // namespace jov
