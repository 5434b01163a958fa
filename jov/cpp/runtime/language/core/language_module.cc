// Language data and the module's accessors.
#include "runtime/language/core/language_module.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "runtime/language/core/tokenizer_facade.h"

namespace jov {
namespace norvik {
namespace {

// Has the same const lvalue type as the results of the data's regex accessors, so both arms of the
// conditionals below match without a conversion.
const std::shared_ptr<jov::Regex> kNoRegex;

}  // namespace

LanguageModuleData::LanguageModuleData(std::string file) : filename(std::move(file)) {}

LanguageModuleData::~LanguageModuleData() {
  // An image that is not owned belongs to another holder, such as the compiled iterator in
  // `tokenizer`, and deleting it here would free it twice.
  if (owns_tokenizer_rules) delete[] tokenizer_rules;
}

const std::shared_ptr<jov::Regex>& LanguageModuleData::compile(CompiledPattern& pattern,
                                                               const std::string& source) {
  // The flag is set only when the lambda returns normally, so a source that throws is tried again
  // on the next call. An empty source does set it and leaves the regex null for good.
  std::call_once(pattern.once, [&] {
    if (!source.empty()) {
      pattern.regex = std::make_shared<jov::Regex>(jov::nvk::convert_range(source), false);
    }
  });
  return pattern.regex;
}

const std::shared_ptr<jov::Regex>& LanguageModuleData::abbreviation_regex() const {
  return compile(abbreviation_pattern_, abbreviations);
}

const std::shared_ptr<jov::Regex>& LanguageModuleData::apostrophe_regex() const {
  return compile(apostrophe_pattern_, apostrophes);
}

const std::shared_ptr<jov::Regex>& LanguageModuleData::measure_regex() const {
  return compile(measure_pattern_, measures);
}

void LanguageModuleData::adopt_regexes(std::shared_ptr<jov::Regex> abbreviation,
                                       std::shared_ptr<jov::Regex> apostrophe,
                                       std::shared_ptr<jov::Regex> measure) {
  std::pair<CompiledPattern*, std::shared_ptr<jov::Regex>*> given[] = {
      {&abbreviation_pattern_, &abbreviation},
      {&apostrophe_pattern_, &apostrophe},
      {&measure_pattern_, &measure}};
  for (auto& entry : given) {
    CompiledPattern* pattern = entry.first;
    std::shared_ptr<jov::Regex>* regex = entry.second;
    // Shares its flag with `compile`, so whichever comes first decides the regex. A null pointer
    // given here uses up the flag too: the accessor then returns null even when its source has
    // text.
    std::call_once(pattern->once, [&] { pattern->regex = std::move(*regex); });
  }
}

const CompiledTokenMap& LanguageModuleData::compiled_token_map(TokenMapCompiler compile) const {
  // Only the first successful call runs its `compile`; later callers get that result whatever
  // function they pass. The result is dereferenced below, so `compile` must not return null.
  std::call_once(token_map_once_, [&] { compiled_token_map_ = compile(token_map); });
  return *compiled_token_map_;
}

// A key that is present with an empty text gives the same result as a missing key; a caller that
// must tell them apart has to search `config` itself.
std::string LanguageModuleData::get_config_option(const std::string& key) const {
  if (!config || !config->is_object()) return std::string();
  auto it = config->find(key);
  if (it == config->end()) return std::string();
  return it->get<std::string>();
}

std::shared_ptr<TokenizerFacade> LanguageModule::get_tokenizer() const {
  if (!data) return nullptr;
  // The locale is looked for first, so it wins over a rule image when the data has both. The key's
  // presence decides, not its text, which is why get_config_option is not used here.
  if (data->config && data->config->is_object()) {
    auto locale = data->config->find("tokenizer_locale");
    if (locale != data->config->end()) {
      return TokenizerFacade::from_locale(locale->get<std::string>());
    }
  }
  // The iterator reads the image in place; the data that holds it is kept alive with it. A
  // language with neither a locale nor an image is refused there, naming its description.
  return TokenizerFacade::from_rules(data->tokenizer_rules,
                                     static_cast<uint32_t>(data->tokenizer_rules_size), data,
                                     data->filename);
}

std::shared_ptr<jov::Regex> LanguageModule::get_abbreviations() const {
  // The pointer is returned by value, so a caller's regex stays alive even after the language data
  // is released.
  return data ? data->abbreviation_regex() : kNoRegex;
}

std::shared_ptr<jov::Regex> LanguageModule::get_apostrophes() const {
  return data ? data->apostrophe_regex() : kNoRegex;
}

std::shared_ptr<jov::Regex> LanguageModule::get_measures() const {
  return data ? data->measure_regex() : kNoRegex;
}

}  // namespace norvik
}  // namespace jov
