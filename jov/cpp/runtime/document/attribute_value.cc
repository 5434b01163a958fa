// The text of attribute values.
#include "runtime/document/attribute_value.h"

namespace jov {
namespace norvik {

// Turns a type-erased attribute value into text by testing the types it may hold; the constants
// give callers something lasting to refer to.
const std::string invalid_cast;
const std::string empty_string;

const std::string& to_string(const boost::any& value) {
  // The pointer form of any_cast yields null on a type mismatch instead of throwing.
  if (const auto* text = boost::any_cast<std::string>(&value)) return *text;
  if (const auto* format = boost::any_cast<AttributeFormatValue>(&value)) {
    return format->resolved.empty() ? format->format : format->resolved;
  }
  return invalid_cast;
}

const std::string& raw_string(const boost::any& value) { return to_string(value); }

}  // namespace norvik

}  // namespace jov
