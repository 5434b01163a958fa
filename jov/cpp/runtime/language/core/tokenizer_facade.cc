// Making break iterators from a locale or a compiled rule image.
#include "runtime/language/core/tokenizer_facade.h"

#include <sstream>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>

#include "util/exception.h"

namespace jov {
namespace norvik {

// Defined here rather than in the header, which only forward-declares the ICU classes: destroying
// the unique_ptr needs the complete BreakIterator type.
TokenizerFacade::TokenizerFacade() = default;
TokenizerFacade::~TokenizerFacade() = default;

std::shared_ptr<TokenizerFacade> TokenizerFacade::from_locale(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createWordInstance(icu::Locale(locale.c_str()), status));
  // U_FAILURE ignores ICU's warnings, so falling back to a more general locale's data is accepted.
  if (U_FAILURE(status) || !iterator) {
    std::ostringstream message;
    message << "ERROR: Could not load tokenizer for locale :" << locale;
    throw jov::Exception(message);
  }
  auto facade = std::make_shared<TokenizerFacade>();
  // rule_iterator is left null, so callers can tell that this facade offers no rule statuses.
  facade->iterator = std::move(iterator);
  return facade;
}

std::shared_ptr<TokenizerFacade> TokenizerFacade::from_rules(const uint8_t* rules,
                                                             uint32_t length,
                                                             std::shared_ptr<const void> owner,
                                                             const std::string& source) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RuleBasedBreakIterator> iterator;
  if (rules != nullptr && length > 0) {
    iterator.reset(new icu::RuleBasedBreakIterator(rules, length, status));
  } else {
    // A null or empty image never reaches ICU; setting a failure status sends it through the same
    // exception as an image ICU refuses.
    status = U_ILLEGAL_ARGUMENT_ERROR;
  }
  if (U_FAILURE(status)) {
    std::ostringstream message;
    message << "ERROR: assigning tokenizer parser";
    if (!source.empty()) message << " : " << source;
    throw jov::Exception(message);
  }
  auto facade = std::make_shared<TokenizerFacade>();
  // The raw pointer has to be taken before the move below, which leaves the local pointer null. It
  // does not own the object; the facade's iterator member does.
  facade->rule_iterator = iterator.get();
  facade->iterator = std::move(iterator);
  facade->rules_owner = std::move(owner);
  return facade;
}

}  // namespace norvik
}  // namespace jov
