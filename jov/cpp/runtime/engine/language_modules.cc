// The engine's language modules: finding a language's description, loading it once into the
// cache, the generic module for the fallback languages, and the postagger and condition
// services the loader asks of the engine.
#include <ctime>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core-tlex/tlex.h"
#include "runtime/engine/engine.h"
#include "runtime/language/core/language_files.h"
#include "runtime/language/core/language_loader.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/pipeline.h"
#include "runtime/language/pos_disambiguation.h"
#include "runtime/rules/lookup_conditions.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/options.h"

namespace jov {
namespace norvik {

namespace fs = std::filesystem;

namespace {

// Turns a requested language into a LanguageModule whose data comes from a cache keyed by the path
// of the language's description. The public calls take the engine lock and go on to
// get_language_module_nolock, which resolves the name to a file, loads that file if the cache
// lacks it, stamps the access time and runs the purge check. A name on the fallback list that has
// no file is answered by a second pass for "generic". The last two methods pass the loader's
// postagger and condition requests on.
constexpr char kPrefix[] = "[Language] ";
constexpr char kGeneric[] = "generic";

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, std::forward<Compose>(compose));
}

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw jov::Exception(message);
}

// The error_code form answers false for a path that cannot be examined, where the plain form would
// throw.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The request with "language" set to the generic module's name.
std::shared_ptr<jov::IOptions> generic_request(const jov::IOptions& request) {
  // Going through the text form gives a separate object, so the caller's request keeps its own
  // language.
  std::shared_ptr<jov::IOptions> copy = jov::convert_string_to_api_options(request.str());
  copy->add(qel::analyzer::option::language, kGeneric);
  return copy;
}

}  // namespace

std::shared_ptr<LanguageModule> Engine::get_language_module(
    const std::shared_ptr<jov::IOptions>& request) const {
  EngineLock lock(*this);
  return get_language_module_nolock(request);
}

std::shared_ptr<LanguageModule> Engine::get_language_module(const std::string& language) const {
  EngineLock lock(*this);
  nlohmann::json request = {{qel::analyzer::option::language, language}};
  return get_language_module_nolock(jov::convert_string_to_api_options(request.dump()));
}

// The caller must hold the engine lock; the step to the generic module calls this method again
// under that same lock.
std::shared_ptr<LanguageModule> Engine::get_language_module_nolock(
    const std::shared_ptr<jov::IOptions>& request) const {
  std::string language = request->get(qel::analyzer::option::language);
  const std::string project_path = request->get(qel::analyzer::option::project_path);
  if (language.empty()) fail("Language has not been set.");
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "-- get_language_module:" << language; });
  log(jov::wlog::kTrace,
      [&](std::ostream& out) { out << "-- project path:" << fs::path(project_path); });

  auto module = std::make_shared<LanguageModule>();
  module->language = language;

  core::SearchFolders folders;
  for (const std::string& folder : data_paths) {
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << "-- data path:" << folder; });
    folders.emplace_back(folder);
  }
  folders.emplace_back(project_path);

  fs::path config_path;
  // A language given as an existing path skips the expansion. config_path then stays empty, and
  // the else branch below uses the path itself if generate_filename finds nothing.
  if (!path_exists(language)) {
    const nlohmann::json expansion =
        jov::pipeline::expand2json(language, data_paths, true, true, std::string());
    // The replace handler keeps dump from throwing on text that is not valid UTF-8, so such a name
    // does not end the lookup here.
    log(jov::wlog::kTrace, [&](std::ostream& out) {
      out << "-- [PIPELINE][EXPANSION]:(" << language << ") -> "
          << expansion.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
    // An array counts by its first element. An empty array stands for itself, is no object, and so
    // matches neither branch below and leaves config_path empty.
    const nlohmann::json& first =
        expansion.is_array() && !expansion.empty() ? expansion.front() : expansion;
    if (first.is_object() && first.contains(jov::pipeline::CK_EXCEPTION_MSG)) {
      // A listed language without a description of its own is not an error.
      const bool not_found = first.value(jov::pipeline::CK_EXCEPTION_TYPE, std::string()) ==
                             jov::pipeline::CK_EXCEPTION_TYPE_NOT_FOUND;
      if (!not_found || fallback_language.count(language) == 0) {
        fail("Language file not found. " + language);
      }
    } else if (first.is_object() && first.contains(jov::pipeline::CK_FILENAME)) {
      config_path = first[jov::pipeline::CK_FILENAME].get<std::string>();
    }
  }
  if (!config_path.empty() && regular_file(config_path)) {
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << "- generate config: " << config_path; });
    module->resolved_language = relative_to_paths(config_path.string(), folders);
    language = module->resolved_language;
  } else {
    config_path = core::generate_filename(language + ".language", folders);
    // With nothing found, the bare name becomes the path and later the key. For a listed "xx"
    // without a file the key is "xx", which the fallback_language test below can then match.
    if (config_path.empty()) config_path = language;
    module->resolved_language = relative_to_paths(config_path.string(), folders);
  }
  log(jov::wlog::kTrace,
      [&](std::ostream& out) { out << "- language: " << module->resolved_language; });
  log(jov::wlog::kTrace,
      [&](std::ostream& out) { out << "- config file: " << config_path.string(); });

  const std::string key = config_path.string();
  check_language_file(key);
  if (!path_exists(config_path)) {
    if (fallback_language.count(key) != 0) {
      log(jov::wlog::kDebug,
          [&](std::ostream& out) { out << "using generic language module." << request->str(); });
      // The second pass builds a new module, so the result carries "generic" as its language, not
      // the name asked for.
      return get_language_module_nolock(generic_request(*request));
    }
    fail("language config file missing for [" + language + "] :" + key);
  }

  log(jov::wlog::kInfo, [&](std::ostream& out) { out << kPrefix << "Get: " << key; });
  // The key is the file path, so two names that resolve to one file share one data object, while
  // each call gets its own LanguageModule.
  if (language_cache.find(key) == language_cache.end()) {
    std::shared_ptr<LanguageModuleData> data =
        core::load_language_data(*this, config_path, language, folders);
    log(jov::wlog::kDebug, [&](std::ostream& out) {
      out << kPrefix << "ADDING : " << key << " wts=" << data->last_write_time_stamp.load();
    });
    // Added once loading has returned: a load that throws leaves no entry, and the next request
    // tries again.
    language_cache.emplace(key, std::move(data));
  }
  auto cached = language_cache.find(key);
  if (cached == language_cache.end()) fail("Could not load language:" + key);
  module->data = cached->second;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Stamped before the purge check. The module already holds its reference, so the data stays
  // alive for the caller even if the cache entry is dropped.
  module->data->last_access = now;
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << kPrefix << "Last access : " << now; });
  check_language_purge();
  return module;
}

void Engine::check_postagger(const jov::tlex::TLex& postagger, const std::string& file) const {
  disambiguation::check_postagger(postagger, file);
}

std::vector<std::shared_ptr<LookupConditionInterface>> Engine::make_conditions(
    const nlohmann::json& config) const {
  // The qualifier is needed: inside this member the plain name would find Engine::make_conditions
  // itself.
  return norvik::make_conditions(config);
}

}  // namespace norvik
}  // namespace jov
