// Resolution of formatted attribute values through a plugin function.
#pragma once

#include <string>

#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

class Blackboard;

// The resolved text of a format text: "" at once when the text holds no valid placeholder
// (check_fstring_pattern <= 0). Otherwise makes context the thread's plugin match context and
// triggers function_uri (the analyzer's "resolve_formated_attribute_function") for the
// context's document (document when the context has none), with the format text as the one
// text argument; "" means unresolved. Plugin errors pass through as exceptions.
std::string resolve_attribute(Blackboard& document, const std::string& function_uri,
                              const std::string& format_text, const runtime::Context& context);

}  // namespace norvik
}  // namespace jov
