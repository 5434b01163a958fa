// The break iterator a document walks to cut sentences into pieces: made from a compiled
// rule image (which reports a rule status per boundary) or from an ICU locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <unicode/uversion.h>  // only the versioned ICU namespace, for the declarations below

U_NAMESPACE_BEGIN
class BreakIterator;
class RuleBasedBreakIterator;
U_NAMESPACE_END

namespace jov {
namespace norvik {

// One per blackboard. Not thread-safe: the iterator keeps the text of the sentence being
// walked between calls, and each use sets new text.
class TokenizerFacade {
 public:
  // A word iterator of the locale; rule_iterator stays null. Throws jov::Exception "ERROR:
  // Could not load tokenizer for locale :" + locale when ICU fails.
  static std::shared_ptr<TokenizerFacade> from_locale(const std::string& locale);
  // An iterator over the compiled image of `length` bytes at `rules`, which is not copied: the
  // image must stay unchanged while the facade lives; `owner` (may be null) is kept alive for
  // that. Throws jov::Exception "ERROR: assigning tokenizer parser", followed by " : " and
  // `source` (the language the image belongs to) when one is given, when ICU refuses the image
  // (a null or empty one included).
  static std::shared_ptr<TokenizerFacade> from_rules(const uint8_t* rules, uint32_t length,
                                                     std::shared_ptr<const void> owner,
                                                     const std::string& source = std::string());

  TokenizerFacade();
  ~TokenizerFacade();
  TokenizerFacade(const TokenizerFacade&) = delete;
  TokenizerFacade& operator=(const TokenizerFacade&) = delete;

  // The same object as `iterator` when built from rules, else null (no rule statuses).
  icu::RuleBasedBreakIterator* rule_iterator = nullptr;
  std::unique_ptr<icu::BreakIterator> iterator;
  std::shared_ptr<const void> rules_owner;  // keeps the rule image alive
};

}  // namespace norvik
}  // namespace jov
