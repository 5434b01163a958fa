// Attribute values: the type-erased value of an attribute pair, the formatted-value records,
// and the text of a value as every reader takes it.
#pragma once

#include <string>
#include <utility>

#include <boost/any.hpp>

namespace jov {
namespace norvik {

// A value whose text a plugin computes from a format text; `resolved` is empty until then.
struct AttributeFormatValue {
  AttributeFormatValue() = default;
  AttributeFormatValue(std::string format_text, std::string resolved_text)
      : format(std::move(format_text)), resolved(std::move(resolved_text)) {}

  std::string format;
  std::string resolved;
};

// Stands in for a formatted value that could not be resolved; it has no text.
struct AttributeFormatInvalidValue {};

// An attribute: key and value. The value holds a std::string, an AttributeFormatValue or an
// AttributeFormatInvalidValue.
using AttributePair = std::pair<std::string, boost::any>;

// The text of a value that is neither a string nor a formatted value: "".
extern const std::string invalid_cast;
// What get_value answers for a missing key: "".
extern const std::string empty_string;

// The text of a value: the string itself; for a formatted value its resolved text, or its
// format text while unresolved; `invalid_cast` for anything else. The reference points into
// the holder (or to the static) and lives as long as the holder is unchanged. Never throws.
const std::string& to_string(const boost::any& value);
// The text compared when attribute sets reject duplicates; the same rule as to_string.
const std::string& raw_string(const boost::any& value);

}  // namespace norvik

}  // namespace jov
