// The loaded data of one language (LanguageModuleData, built once by the engine and shared)
// and the module object handed to analyzers and documents (LanguageModule).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/language/core/morph_chain.h"
#include "util/regex.h"

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex

namespace norvik {

class LookupConditionInterface;
class TokenizerFacade;

// Read-only once the engine has loaded it (but for last_access), so analyzers on several
// threads read it without a lock.
class LanguageModuleData {
 public:
  // Stores the configuration file name; everything else empty, detect_headers true.
  explicit LanguageModuleData(std::string filename);
  // Frees tokenizer_rules when owns_tokenizer_rules is set.
  ~LanguageModuleData();
  LanguageModuleData(const LanguageModuleData&) = delete;
  LanguageModuleData& operator=(const LanguageModuleData&) = delete;

  // The text value of a top-level key of the configuration; "" when the key or the
  // configuration is absent. A value that is not text throws nlohmann::json::type_error.
  std::string get_config_option(const std::string& key) const;

  std::shared_ptr<nlohmann::json> config;
  std::multimap<int32_t, std::string> token_map;
  int32_t tokenizer_rules_size = 0;
  uint8_t* tokenizer_rules = nullptr;
  bool owns_tokenizer_rules = false;
  std::vector<core::MorphDataDescriptor> lookup_descriptors;     // "morph_chain"
  std::vector<core::MorphDataDescriptor> not_found_descriptors;  // "not_found"
  std::map<std::string, std::vector<core::MorphDataDescriptor>> named_lookup_descriptors;
  std::string filename;
  std::string name;
  std::string abbreviations;  // regex sources; empty when the language has none
  std::string apostrophes;
  std::string measures;
  std::shared_ptr<jov::tlex::TLex> postagger;
  std::vector<std::shared_ptr<LookupConditionInterface>> conditions;
  bool detect_headers = true;
  std::atomic<int64_t> last_write_time_stamp{-1};
  std::atomic<int64_t> last_access{-1};
};

// One per request for a language; shares the cached data. Thread-compatible.
class LanguageModule {
 public:
  // A new tokenizer for the language; empty when the module has no data.
  std::shared_ptr<TokenizerFacade> get_tokenizer() const;
  // A new regex of the data's abbreviation, apostrophe or measurement source (bracket sets
  // rewritten, case-sensitive); empty when the source is empty or there is no data. Throws
  // boost::regex_error for a source that does not compile.
  std::shared_ptr<jov::Regex> get_abbreviations() const;
  std::shared_ptr<jov::Regex> get_apostrophes() const;
  std::shared_ptr<jov::Regex> get_measures() const;

  std::string language;           // as requested
  std::string resolved_language;  // derived from the configuration file name
  std::shared_ptr<LanguageModuleData> data;
};

}  // namespace norvik
}  // namespace jov
