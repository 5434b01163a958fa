// The lower-casing word converter.
#include "runtime/language/core/lookup_converter.h"

#include "util/case_mapping.h"

namespace jov {
namespace tlex {

std::string LookupConverterLowercase::operator()(const std::string& word) const {
  return jov::string::to_lower(word);
}

std::shared_ptr<ILookupConverter> get_lowercase_converter() {
  return std::make_shared<LookupConverterLowercase>();
}

}  // namespace tlex
}  // namespace jov
