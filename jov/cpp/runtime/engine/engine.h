// The engine: root and data folders, the option set, and the caches shared by every analyzer
// and domain of one set-up (languages, lexicon transducers, language identification, domains,
// regexes, plugins), guarded by one mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/document/engine_interface.h"
#include "runtime/document/option_views.h"
#include "runtime/engine/domain/source_compile.h"
#include "runtime/language/core/language_loader.h"
#include "qel/option_keys.h"
#include "util/options.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

class DomainFacade;
class DomainStore;
class LanguageModuleData;
class ResourceManagment;

namespace plugins {
class Host;
}  // namespace plugins

// What an engine's maker hands it besides the option set.
struct EngineServices {
  // Makes the plugin calls of the engine's documents; null: a host over the engine's own
  // plugin collection.
  std::shared_ptr<plugins::Host> plugin_host;
  // Compiles folders of rule sources before they load; empty: check_domain_file, a build
  // without client objects (so without a "language" or in-source tests).
  DomainCompileHook compile_domain;
};

// Languages that fall back to the generic module when they have no description of their own.
extern const std::set<std::string> fallback_language;

// Replaces every path by its canonical form. Throws std::filesystem::filesystem_error for a
// path that does not exist.
void normalize_paths(std::vector<std::string>& paths);

// The language name of a description file relative to the search paths: for the first
// non-empty path P that the file's text begins with followed by '/', the text after P and
// that separator without ".language",
// when the file ends with ".language" and leaves a non-empty name; else the file unchanged.
std::string relative_to_paths(const std::string& file,
                              const std::vector<std::filesystem::path>& paths);

// The lexicon transducer stored in the file, stamped with the file's modification time and
// naming the file as its source_file.
// Throws jov::Exception "morph file not found :(get_tlex)[<file>]" when the file is not an
// existing regular file, and "Invalid/Corrupt morph file:(get_fst)[<file>]" when it cannot be
// read as a transducer or lacks a symbol table. Never returns null. Thread-safe.
std::shared_ptr<jov::tlex::TLex> load_tlex(const std::string& file);

// Always owned by a std::shared_ptr. Several threads may use one engine at once: the caches
// are touched only under the engine mutex; `property`, `get_plugins*`, `get_regex` and
// `collect_volume_size` take no lock; root and data paths never change after construction.
class Engine : public EngineInterface,
               public std::enable_shared_from_this<Engine>,
               public core::LanguageEngineInterface {
 public:
  // Completes `options` with the root and data folders (modifying the set), extends the data
  // folders with the "norvik" sub-folder of each one ending in "durpak", builds the resource
  // manager and sets the plugin folder. Loads nothing. Throws jov::Exception for a root or
  // data folder that cannot be found, std::filesystem::filesystem_error for a data folder
  // that cannot be made canonical, and the errors of the purge description.
  explicit Engine(const std::shared_ptr<jov::IOptions>& options, EngineServices services = {});
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A new module over the cached data of the language the options' "language" names (a name,
  // a pipeline component or a description file; "project_path" adds a last search folder),
  // loading the description on first use or when its file is newer. A name of
  // fallback_language without a description gets the generic module. Takes the engine mutex.
  // Throws jov::Exception "Language has not been set.", "Language file not found. <name>",
  // "language config file missing for [<name>] :<file>", the loader's errors (nothing is then
  // cached) and the expansion's pipeline_error.
  std::shared_ptr<LanguageModule> get_language_module(
      const std::shared_ptr<jov::IOptions>& options) const override;
  std::shared_ptr<LanguageModule> get_language_module(const std::string& language) const override;
  // As above, for a caller that holds the engine mutex.
  std::shared_ptr<LanguageModule> get_language_module_nolock(
      const std::shared_ptr<jov::IOptions>& options) const;
  // A new collection filled by get_domain_collection.
  DomainCollection get_domains(const std::string& name, bool cache) const override;
  // `name` when it is an existing entry, else the file the pipeline expander finds for it on
  // the data folders. Throws jov::Exception "Domain file not found. " + name. No lock.
  std::string get_domain_filename(const std::string& name) const override;
  // Fills `domains` (empty) with the domain `name` and everything it depends on, in run
  // order, the domain itself last; loads what the store lacks or holds stale, storing the
  // domain itself only when `cache`. Takes the engine mutex. Throws jov::Exception "Cannot
  // find domain file " + name (for the domain or a dependency) and the loader's errors; the
  // store is then left as it was.
  void get_domain_collection(DomainCollection& domains, const std::string& name,
                             bool cache) const;
  // Places the dependencies of `domain` (last listed first) and theirs. Under the mutex.
  void load_domain_dependencies(const std::shared_ptr<DomainFacade>& domain,
                                DomainCollection& domains,
                                const std::shared_ptr<DomainStore>& store) const;
  // Adds the files `domain` depends on, directly or not, to `files`. Under the mutex.
  void collect_dependencies(const std::shared_ptr<DomainFacade>& domain,
                            std::set<std::string>& files,
                            const std::shared_ptr<DomainStore>& store) const;
  plugins::PluginCollection* get_plugins() const override { return plugins.get(); }
  std::shared_ptr<plugins::PluginCollection> get_plugins_ptr() const override { return plugins; }
  std::shared_ptr<plugins::API> get_plugin(const std::string& type) const override;
  plugins::Host* plugin_host() const override { return services.plugin_host.get(); }
  void release_domains() override;
  bool release_language(const std::string& name) override;
  bool release_domain(const std::string& name) override;
  bool purge_domains(const std::string& text) override;
  void init_plugins() override;
  void collect_volume_size(unsigned long size) const override;
  std::string property(const std::string& name) const override;
  // {"domains":[...],"languages":[...],"options":{...},"sdk_version":"3.1.0","type":"release"},
  // each cache entry as {"last_access":...,"name":...}. Takes the engine mutex.
  std::string info() const override;
  // The languages the data folders offer: {name: {version: support record or null}}, the
  // first description met for a name winning. Data folders that do not exist are skipped;
  // one that cannot be listed throws std::filesystem::filesystem_error. Takes the mutex.
  std::string languages() const override;
  // The language-identification transducer: the first readable "lid.fst" with symbol tables
  // under <root>/durpak, then in the data folders; loaded once, then kept. Takes the mutex.
  // Throws jov::Exception "Could not load language identification data. [lid.fst]" and caches
  // nothing when none can be read.
  std::shared_ptr<jov::tlex::TLex> get_language_identifier_data() const override;
  void check_language_purge() const override;
  void check_language_file(const std::string& name) const override;
  void check_domain_purge() const override;
  // The compiled case-sensitive expression of the pattern, one object per pattern text.
  // Thread-safe (a lock of its own, never the engine mutex). Throws boost::regex_error for a
  // pattern that does not compile.
  jov::Regex get_regex(const std::string& pattern) const override;
  std::mutex* get_mutex() const override { return &mutex; }
  bool release_language_no_lock(const std::string& name) const override;
  bool release_domain_no_lock(const std::string& name) override;

  // The cached transducer of the file, read again when the file on disk is newer than the
  // cached copy (see load_tlex for the errors; the cache is then unchanged). The caller holds
  // the engine mutex.
  std::shared_ptr<jov::tlex::TLex> get_tlex(const std::string& file) const override;
  core::TokenMap init_token_map() const override;
  std::vector<std::shared_ptr<LookupConditionInterface>> make_conditions(
      const nlohmann::json& config) const override;
  void check_postagger(const jov::tlex::TLex& postagger, const std::string& file) const override;

  // Sets plugin_folder to NORVIK_PLUGIN_DIR when that is set, then to `folder` when it
  // exists; logs a missing folder at trace level. Called under the plugin lookup's lock.
  void check_plugin_folder(const std::string& folder) const;
  // Loads the plugin library at file (a path inside the plugin folder) and registers it under
  // base_name (and "python" for "_norvik_plugin") when its load_modules answers true. Takes the
  // engine mutex; the caller holds global_plugin_mutex. Load and load_modules failures are
  // logged and thrown.
  void load_plugin(const std::string& file, const std::string& base_name) const;

  mutable std::string plugin_folder;
  std::string root_path;
  std::vector<std::string> data_paths;
  std::shared_ptr<jov::IOptions> options;
  mutable std::map<std::string, std::shared_ptr<LanguageModuleData>> language_cache;
  std::shared_ptr<DomainStore> domain_store;
  mutable std::mutex mutex;
  std::shared_ptr<plugins::PluginCollection> plugins;
  mutable std::map<std::string, std::shared_ptr<jov::tlex::TLex>> tlex_cache;
  mutable std::shared_ptr<jov::tlex::TLex> lid_data;
  // Unbounded, unlike the process-wide cache: each pattern text keeps its one expression.
  mutable jov::RegexFactory regex_factory{std::numeric_limits<std::size_t>::max()};
  std::shared_ptr<ResourceManagment> resource_manager;
  // The plugin host is always set after construction.
  EngineServices services;

 private:
  friend class EngineLock;
  mutable std::mutex regex_mutex_;  // guards regex_factory, which reorders itself on every hit
  mutable std::atomic<std::thread::id> mutex_owner_{};
};

// Holds the engine mutex for a scope. The mutex is not recursive: in debug builds taking it
// again on the thread that holds it through an EngineLock fails an assertion instead of
// hanging.
class EngineLock {
 public:
  explicit EngineLock(const Engine& engine);
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

 private:
  const Engine& engine_;
};

}  // namespace norvik
}  // namespace jov
