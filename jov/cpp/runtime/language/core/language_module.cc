// Language data and the module's accessors.
#include "runtime/language/core/language_module.h"

#include <nlohmann/json.hpp>

namespace jov {
namespace norvik {
namespace {

std::shared_ptr<jov::Regex> make_regex(const std::string& source) {
  if (source.empty()) return nullptr;
  return std::make_shared<jov::Regex>(jov::nvk::convert_range(source), false);
}

}  // namespace

LanguageModuleData::LanguageModuleData(std::string file) : filename(std::move(file)) {}

LanguageModuleData::~LanguageModuleData() {
  if (owns_tokenizer_rules) delete[] tokenizer_rules;
}

std::string LanguageModuleData::get_config_option(const std::string& key) const {
  if (!config || !config->is_object()) return std::string();
  auto it = config->find(key);
  if (it == config->end()) return std::string();
  return it->get<std::string>();
}

std::shared_ptr<TokenizerFacade> LanguageModule::get_tokenizer() const {
  // The tokenizer of the language data is not built here yet; documents run without one.
  return nullptr;
}

std::shared_ptr<jov::Regex> LanguageModule::get_abbreviations() const {
  return data ? make_regex(data->abbreviations) : nullptr;
}

std::shared_ptr<jov::Regex> LanguageModule::get_apostrophes() const {
  return data ? make_regex(data->apostrophes) : nullptr;
}

std::shared_ptr<jov::Regex> LanguageModule::get_measures() const {
  return data ? make_regex(data->measures) : nullptr;
}

}  // namespace norvik
}  // namespace jov
