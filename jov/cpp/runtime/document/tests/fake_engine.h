// Test stand-ins for what a document needs of the engine: an engine that hands out prepared
// language modules, and language modules whose chains come from lexicon lines.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/document/analyzer_base.h"
#include "runtime/document/engine_interface.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"
#include "util/options.h"

namespace jov {
namespace norvik {
namespace testing {

// Serves the modules put into `modules` by language name; any other language throws as a
// language without configuration does. Everything else does nothing.
class FakeEngine : public EngineInterface {
 public:
  std::shared_ptr<LanguageModule> get_language_module(
      const std::shared_ptr<jov::IOptions>& options) const override {
    requests.push_back(options->str());
    return get_language_module(options->get("language"));
  }
  std::shared_ptr<LanguageModule> get_language_module(const std::string& language) const override {
    auto it = modules.find(language);
    if (it == modules.end()) {
      std::ostringstream message;
      message << "language config file missing for [" << language << "] :" << language;
      throw jov::Exception(message);
    }
    return it->second;
  }
  DomainCollection get_domains(const std::string&, bool) const override { return {}; }
  std::string get_domain_filename(const std::string&) const override { return {}; }
  plugins::PluginCollection* get_plugins() const override { return nullptr; }
  std::shared_ptr<plugins::PluginCollection> get_plugins_ptr() const override { return nullptr; }
  std::shared_ptr<plugins::API> get_plugin(const std::string&) const override { return nullptr; }
  plugins::Host* plugin_host() const override { return host.get(); }
  void release_domains() override {}
  bool release_language(const std::string&) override { return false; }
  bool release_domain(const std::string&) override { return false; }
  bool purge_domains(const std::string&) override { return false; }
  void init_plugins() override {}
  void collect_volume_size(unsigned long) const override {}
  std::string property(const std::string&) const override { return {}; }
  std::string info() const override { return {}; }
  std::string languages() const override { return {}; }
  std::shared_ptr<jov::tlex::TLex> get_language_identifier_data() const override {
    return nullptr;
  }
  void check_language_purge() const override {}
  void check_language_file(const std::string&) const override {}
  void check_domain_purge() const override {}
  jov::Regex get_regex(const std::string& pattern) const override {
    return jov::Regex(pattern, false);
  }
  std::mutex* get_mutex() const override { return &mutex_; }
  bool release_language_no_lock(const std::string&) const override { return false; }
  bool release_domain_no_lock(const std::string&) override { return false; }

  std::map<std::string, std::shared_ptr<LanguageModule>> modules;
  std::shared_ptr<plugins::Host> host;  // the plugin host; null calls no plugins
  mutable std::vector<std::string> requests;  // option texts of get_language_module calls

 private:
  mutable std::mutex mutex_;
};

// A descriptor of the given kind over a lexicon built from lexicon lines.
inline core::MorphDataDescriptor descriptor(const std::vector<std::string>& lines,
                                            const std::string& properties = "",
                                            int kind = jov::tlex::kLookupPlain) {
  core::MorphDataDescriptor d;
  d.kind = kind;
  d.lexicon = jov::tlex::testing::lexicon_from_lines(lines);
  d.additional_properties = properties;
  return d;
}

// A module named `name` whose data holds the given chains; it tokenizes with a locale.
inline std::shared_ptr<LanguageModule> module(
    const std::string& name, std::vector<core::MorphDataDescriptor> chain = {},
    std::vector<core::MorphDataDescriptor> not_found = {},
    std::map<std::string, std::vector<core::MorphDataDescriptor>> named = {}) {
  auto data = std::make_shared<LanguageModuleData>(name + ".language");
  data->name = data->filename;
  data->config = std::make_shared<nlohmann::json>(nlohmann::json{{"tokenizer_locale", "en"}});
  data->lookup_descriptors = std::move(chain);
  data->not_found_descriptors = std::move(not_found);
  data->named_lookup_descriptors = std::move(named);
  auto m = std::make_shared<LanguageModule>();
  m->language = name;
  m->resolved_language = name;
  m->data = data;
  return m;
}

inline std::shared_ptr<jov::IOptions> options(const char* json) {
  return std::make_shared<jov::Options>(json);
}

// `runner` runs the rule functions of its documents (the rule layer's, for tests that need them).
inline std::shared_ptr<AnalyzerBase> analyzer(const std::shared_ptr<EngineInterface>& engine,
                                          const std::shared_ptr<LanguageModule>& language,
                                          const char* json = "{}", FunctionRunner runner = {}) {
  auto made = std::make_shared<AnalyzerBase>(engine, language, options(json));
  made->function_runner = runner;
  return made;
}

}  // namespace testing
}  // namespace norvik
}  // namespace jov
