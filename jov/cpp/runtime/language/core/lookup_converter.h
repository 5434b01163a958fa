// The word converter that lower-cases a word before a lexicon lookup ("transform": "tolower").
#pragma once

#include <memory>
#include <string>

#include "core-tlex/lookup_interface.h"

namespace jov {
namespace tlex {

// Stateless: one instance may serve any number of lookups and threads.
class LookupConverterLowercase : public ILookupConverter {
 public:
  // jov::string::to_lower of the word; throws utfcpp's exceptions for text that is not UTF-8.
  std::string operator()(const std::string& word) const override;
};

// A new shared LookupConverterLowercase.
std::shared_ptr<ILookupConverter> get_lowercase_converter();

}  // namespace tlex
}  // namespace jov
