// The engine as analyzers, documents, domains and the plugin host see it: languages, domains,
// plugins, purging, information texts and the engine's regex cache and mutex.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/options.h"
#include "util/regex.h"

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex

namespace norvik {

class DomainInterface;
class LanguageModule;

namespace plugins {
class API;
class Host;
class PluginCollection;
}  // namespace plugins

// A domain with the domains it depends on, in the order they run, the requested one last. The
// engine's domain facades, seen through the interface the layers below the engine can use.
using DomainCollection = std::vector<std::pair<std::string, std::shared_ptr<DomainInterface>>>;

// Several threads may use one engine at once; the engine's mutex guards its caches. The
// `_no_lock` operations expect the caller to hold it.
class EngineInterface {
 public:
  // The module of the language the options name ("language", "project_path"), loaded and
  // cached on first use; throws jov::Exception when the language cannot be loaded.
  virtual std::shared_ptr<LanguageModule> get_language_module(
      const std::shared_ptr<jov::IOptions>& options) const = 0;
  virtual std::shared_ptr<LanguageModule> get_language_module(const std::string& language) const = 0;
  virtual DomainCollection get_domains(const std::string& name, bool cache) const = 0;
  virtual std::string get_domain_filename(const std::string& name) const = 0;
  // The engine's plugin collection, owned by the engine.
  virtual plugins::PluginCollection* get_plugins() const = 0;
  virtual std::shared_ptr<plugins::PluginCollection> get_plugins_ptr() const = 0;
  virtual std::shared_ptr<plugins::API> get_plugin(const std::string& type) const = 0;
  // The host that makes the plugin calls of the engine's documents, owned by the engine; null
  // when the engine calls no plugins.
  virtual plugins::Host* plugin_host() const { return nullptr; }
  virtual void release_domains() = 0;
  virtual bool release_language(const std::string& name) = 0;
  virtual bool release_domain(const std::string& name) = 0;
  virtual bool purge_domains(const std::string& text) = 0;
  virtual void init_plugins() = 0;
  virtual void collect_volume_size(unsigned long size) const = 0;
  // The value of an engine option; throws jov::Exception when it is absent or empty.
  virtual std::string property(const std::string& name) const = 0;
  virtual std::string info() const = 0;
  virtual std::string languages() const = 0;
  virtual std::shared_ptr<jov::tlex::TLex> get_language_identifier_data() const = 0;
  virtual void check_language_purge() const = 0;
  virtual void check_language_file(const std::string& name) const = 0;
  virtual void check_domain_purge() const = 0;
  virtual jov::Regex get_regex(const std::string& pattern) const = 0;
  virtual ~EngineInterface() = default;
  virtual std::mutex* get_mutex() const = 0;
  virtual bool release_language_no_lock(const std::string& name) const = 0;
  virtual bool release_domain_no_lock(const std::string& name) = 0;
};

}  // namespace norvik
}  // namespace jov
