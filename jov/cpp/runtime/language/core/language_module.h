// The loaded data of one language (LanguageModuleData, built once by the engine and shared)
// and the module object handed to analyzers and documents (LanguageModule).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/language/core/hmm_resource.h"
#include "runtime/language/core/morph_chain.h"
#include "util/regex.h"

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex

namespace norvik {

class LookupConditionInterface;
class TokenizerFacade;
struct CompiledTokenMap;  // the tokenizer's form of a token map (tokenizer.cc)

namespace core {
struct CompiledRules;  // compiled_rules.h
}  // namespace core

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
  // token_map as `compile` makes it, on the first call (the first sentence tokenised with the
  // data), and kept: token_map must not change after that. Thread-safe: callers that come
  // meanwhile wait for it. Throws what `compile` throws, and compiles again on the next call.
  using TokenMapCompiler = std::shared_ptr<const CompiledTokenMap> (*)(
      const std::multimap<int32_t, std::string>& token_map);
  const CompiledTokenMap& compiled_token_map(TokenMapCompiler compile) const;
  // The iterator compiled from the rule text, when the image was compiled rather than read
  // from the cache file; it then owns the image.
  std::shared_ptr<core::CompiledRules> tokenizer;
  // The binary break-rule image (check_tokenizer_cache_file); null without one. Iterators made
  // from it refer to it without copying, so the data must outlive them.
  int32_t tokenizer_rules_size = 0;
  const uint8_t* tokenizer_rules = nullptr;
  bool owns_tokenizer_rules = false;  // the image is a buffer read from the cache file
  std::vector<core::MorphDataDescriptor> lookup_descriptors;     // "morph_chain"
  std::vector<core::MorphDataDescriptor> not_found_descriptors;  // "not_found"
  std::map<std::string, std::vector<core::MorphDataDescriptor>> named_lookup_descriptors;
  std::string filename;
  std::string name;
  std::string abbreviations;  // regex sources; empty when the language has none
  std::string apostrophes;
  std::string measures;
  std::shared_ptr<jov::tlex::TLex> postagger;
  core::hmm::Resource hmm;  // empty emission table: no model
  std::vector<std::shared_ptr<LookupConditionInterface>> conditions;
  bool detect_headers = true;
  std::atomic<int64_t> last_write_time_stamp{-1};
  std::atomic<int64_t> last_access{-1};

  // The regexes of abbreviations, apostrophes and measures, compiled on first use (the loader
  // makes that use) and shared by every document of the language; empty for an empty source.
  // Thread-safe. Throws boost::regex_error (or std::runtime_error from the bracket rewriting)
  // for a source that does not compile, and then again on the next call.
  const std::shared_ptr<jov::Regex>& abbreviation_regex() const;
  const std::shared_ptr<jov::Regex>& apostrophe_regex() const;
  const std::shared_ptr<jov::Regex>& measure_regex() const;
  // Gives the three regexes already compiled, as those accessors compile them from the sources
  // (build_abbreviation_expression's `compiled`); a regex an accessor already made is kept.
  // Thread-compatible: before the data is shared.
  void adopt_regexes(std::shared_ptr<jov::Regex> abbreviation,
                     std::shared_ptr<jov::Regex> apostrophe, std::shared_ptr<jov::Regex> measure);

 private:
  struct CompiledPattern {
    std::once_flag once;
    std::shared_ptr<jov::Regex> regex;
  };
  static const std::shared_ptr<jov::Regex>& compile(CompiledPattern& pattern,
                                                    const std::string& source);
  mutable CompiledPattern abbreviation_pattern_;
  mutable CompiledPattern apostrophe_pattern_;
  mutable CompiledPattern measure_pattern_;
  mutable std::once_flag token_map_once_;
  mutable std::shared_ptr<const CompiledTokenMap> compiled_token_map_;
};

// One per request for a language; shares the cached data. Thread-compatible.
class LanguageModule {
 public:
  // A new tokenizer for the language; empty when the module has no data. With the
  // configuration key "tokenizer_locale" (a text; another value throws nlohmann::json's
  // type_error) a word iterator of that locale, else one over the data's compiled rules.
  // Throws jov::Exception when ICU refuses either (see TokenizerFacade).
  std::shared_ptr<TokenizerFacade> get_tokenizer() const;
  // The regex of the data's abbreviation, apostrophe or measurement source (bracket sets
  // rewritten, case-sensitive), compiled once per language and shared; empty when the source
  // is empty or there is no data. Throws as LanguageModuleData::abbreviation_regex.
  std::shared_ptr<jov::Regex> get_abbreviations() const;
  std::shared_ptr<jov::Regex> get_apostrophes() const;
  std::shared_ptr<jov::Regex> get_measures() const;

  std::string language;           // as requested
  std::string resolved_language;  // derived from the configuration file name
  std::shared_ptr<LanguageModuleData> data;
};

}  // namespace norvik
}  // namespace jov
