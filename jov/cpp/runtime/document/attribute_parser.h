// Readers of attribute texts: "@" followed by key=value pairs separated by ";". The grammars
// live in attribute_parser.cc (they are slow to compile); this header holds no parser types.
#pragma once

#include <string>

#include "runtime/document/attributes.h"

namespace jov {
namespace norvik {

// Reads the attribute text of a rule's concept. Values are strings ("x", quoted "x" where
// a backslash escapes only a double quote, or triple-quoted) or formatted values (f"..." or
// f"""...""") with an empty resolved text. No white space is skipped inside the text.
//
// Returns the pairs in text order, unsorted and with duplicates (they are not added through
// Attributes::add). An empty text gives no pairs. When the text does not match or leaves
// characters over, "ERROR:[" text "]" goes to the analysis-runtime logger at error level,
// *complete (when given) is set false, and the pairs completed before the failure are
// returned. An expectation failure (an "f" without a valid format string) throws
// std::runtime_error naming the text and the offset. Thread-safe.
Attributes parse_attributes(const std::string& text, bool* complete = nullptr);

// Reads an attribute pattern of a rule condition: values are "text" (kept with its leading
// double quote: a literal), /regex/ (kept with its leading slash), or """text""" (content
// only). White space is skipped around every element but not inside keys or values. Failures
// as parse_attributes; a backslash not followed by a double quote inside a literal throws.
Attributes parse_attributes_matcher(const std::string& text, bool* complete = nullptr);

}  // namespace norvik
}  // namespace jov
