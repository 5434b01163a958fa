// Making a language's tokenizer: locale word iterators, compiled rule images, failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include "runtime/language/core/language_module.h"
#include "runtime/language/core/tokenizer_facade.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

// Words of letters report status 200, runs of digits 100.
std::unique_ptr<icu::RuleBasedBreakIterator> compile(const char* rules) {
  UParseError parse_error;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RuleBasedBreakIterator> compiled(new icu::RuleBasedBreakIterator(
      icu::UnicodeString::fromUTF8(rules), parse_error, status));
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and this function has
  // to return one.
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return compiled;
}

// The white space rule carries no status in braces, so ICU reports 0 for a run of blanks, which
// keeps it apart from letters and digits.
const char* const kRules = "$L = [\\p{L}]; $D = [0-9]; $L+ {200}; $D+ {100}; [\\p{White_Space}]+;";

std::vector<int> statuses(TokenizerFacade& facade, const char* text) {
  // The iterator refers to this string instead of copying it, so it must live until the walk ends.
  // The facade must be given new text before it is walked again.
  const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text);
  facade.iterator->setText(utf16);
  std::vector<int> out;
  facade.iterator->first();
  while (facade.iterator->next() != icu::BreakIterator::DONE) {
    // The status belongs to the boundary just reached, so there is one entry per piece and none
    // for the start. -1 stands for a facade without rule statuses.
    out.push_back(facade.rule_iterator ? facade.rule_iterator->getRuleStatus() : -1);
  }
  return out;
}

// Gives the text of the refusal, or a marker that matches no expected message, so a missing
// exception shows up as a readable mismatch. Exceptions of other types pass through.
std::string message_of(const LanguageModule& module) {
  try {
    module.get_tokenizer();
  } catch (const jov::Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(Tokenizer, FromCompiledImage) {
  // The image lies inside this iterator's own storage. Declared first, it is destroyed last and
  // outlives the module and the facade that use the bytes.
  auto compiled = compile(kRules);
  uint32_t length = 0;
  const uint8_t* image = compiled->getBinaryRules(length);
  LanguageModule module;
  EXPECT_EQ(module.get_tokenizer(), nullptr);  // no data
  module.data = std::make_shared<LanguageModuleData>("x.language");
  module.data->tokenizer_rules = const_cast<uint8_t*>(image);
  module.data->tokenizer_rules_size = static_cast<int32_t>(length);
  std::shared_ptr<TokenizerFacade> facade = module.get_tokenizer();
  ASSERT_NE(facade, nullptr);
  EXPECT_EQ(facade->rule_iterator, facade->iterator.get());
  // The boundaries fall at 2, 3 and 5: "ab" gives 200, the blank 0 and "12" 100.
  EXPECT_EQ(statuses(*facade, "ab 12"), std::vector<int>({200, 0, 100}));
  EXPECT_NE(module.get_tokenizer(), facade);  // a new one per call
}

TEST(Tokenizer, FromLocale) {
  LanguageModule module;
  module.data = std::make_shared<LanguageModuleData>("x.language");
  module.data->config = std::make_shared<nlohmann::json>(nlohmann::json{{"tokenizer_locale", "en"}});
  std::shared_ptr<TokenizerFacade> facade = module.get_tokenizer();
  ASSERT_NE(facade, nullptr);
  EXPECT_EQ(facade->rule_iterator, nullptr);
  // The same three pieces, but a locale iterator leaves rule_iterator null, so each is recorded as
  // -1.
  EXPECT_EQ(statuses(*facade, "ab 12"), std::vector<int>({-1, -1, -1}));

  (*module.data->config)["tokenizer_locale"] = 3;
  // A locale that is not a string surfaces as the JSON library's own error, not as a
  // jov::Exception.
  EXPECT_THROW(module.get_tokenizer(), nlohmann::json::type_error);
}

TEST(Tokenizer, RefusedImages) {
  LanguageModule module;
  module.data = std::make_shared<LanguageModuleData>("x.language");
  // Neither a locale nor an image: refused, naming the description.
  EXPECT_EQ(message_of(module), "ERROR: assigning tokenizer parser : x.language");
  // A configuration without tokenizer_locale is refused just like a missing one.
  module.data->config = std::make_shared<nlohmann::json>(nlohmann::json{{"detect_headers", true}});
  EXPECT_EQ(message_of(module), "ERROR: assigning tokenizer parser : x.language");
  std::vector<uint8_t> garbage(4096, 0x5A);
  module.data->tokenizer_rules = garbage.data();
  module.data->tokenizer_rules_size = static_cast<int32_t>(garbage.size());
  EXPECT_EQ(message_of(module), "ERROR: assigning tokenizer parser : x.language");
  // The vector is destroyed before the module, so the data must not keep pointing into it.
  module.data->tokenizer_rules = nullptr;
  module.data->tokenizer_rules_size = 0;
}

}  // namespace
}  // namespace norvik
}  // namespace jov
