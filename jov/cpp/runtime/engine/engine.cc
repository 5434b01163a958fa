// The engine's construction, information texts, caches and locks.
#include "runtime/engine/engine.h"

#include <fst/vector-fst.h>

#include <cassert>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core-tlex/tlex.h"
#include "norvik_version.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/language_listing.h"
#include "runtime/engine/plugin_collection.h"
#include "runtime/engine/resource_manager.h"
#include "runtime/engine/sdk_paths.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/lid_data.h"
#include "runtime/language/tokenizer.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

namespace fs = std::filesystem;

namespace {

// Builds the engine from an option set, then manages what it keeps loaded: domains, languages,
// tlex files and the language identifier. Construction fills in the SDK paths first, because the
// data folders, the purge settings and the plugin folder are then read from the options. The
// release, listing and identifier methods take an EngineLock, while the no_lock forms,
// check_language_file and get_tlex leave locking to their caller. Languages and tlex files are
// compared with the modification time on disk, so a newer file replaces a cached one.
constexpr char kSdkVersion[] = NORVIK_VERSION;
constexpr char kLanguageExtension[] = ".language";

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, std::forward<Compose>(compose));
}

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw jov::Exception(message);
}

// Invalid UTF-8 in a file name or an option must not make an information text fail.
std::string compact(const nlohmann::json& value) {
  // The indent of -1 keeps the text on one line, and the false leaves non-ASCII characters
  // unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const std::set<std::string> fallback_language = {
    "albanian",  "arabic",    "basque",     "bengali",   "bosnian",    "bulgarian", "burmese",
    "catalan",   "chinese",   "croatian",   "czech",     "estonian",   "farsi",     "finnish",
    "georgian",  "greek",     "hebrew",     "hindi",     "hungarian",  "icelandic", "irish",
    "italian",   "japanese",  "lao",        "korean",    "indonesian", "latvian",   "lithuanian",
    "malayalam", "norwegian", "pashto",     "polish",    "romanian",   "serbian",   "slovac",
    "slovene",   "somali",    "tamil",      "telugu",    "thai",       "tibetan",   "turkish",
    "ukrainian", "urdu",      "vietnamese"};

void normalize_paths(std::vector<std::string>& paths) {
  // The canonical call resolves symbolic links and throws for a path that does not exist, so a
  // missing folder in the list makes the engine's construction fail.
  for (std::string& path : paths) path = fs::canonical(path).string();
}

// Turns a language file's path into its name below the first folder that holds it:
// "/d/en/x.language" with folder "/d" gives "en/x". A path outside the folders, without the
// extension, or with nothing before the extension comes back unchanged.
std::string relative_to_paths(const std::string& file, const std::vector<fs::path>& paths) {
  const std::string extension = kLanguageExtension;
  for (const fs::path& path : paths) {
    const std::string prefix = path.string();
    // An empty folder (an empty project path) or one that is only the start of another
    // folder's name ("/d" of "/dx/y.language") does not hold the file.
    if (prefix.empty() || file.size() <= prefix.size() || file[prefix.size()] != '/') continue;
    if (file.compare(0, prefix.size(), prefix) == 0 &&
        jov::string::ends_with(file, extension) &&
        file.size() > prefix.size() + 1 + extension.size()) {
      return file.substr(prefix.size() + 1, file.size() - prefix.size() - 1 - extension.size());
    }
  }
  return file;
}

std::shared_ptr<jov::tlex::TLex> load_tlex(const std::string& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) fail("morph file not found :(get_tlex)[" + file + "]");
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "[tlex] load" << file; });
  // Stamped before reading: a file replaced while it is read is then read again next time.
  const int64_t stamp = jov::file::modification_seconds(file);
  // Straight into the lookup form: a library network in between costs time, and freeing its
  // many small blocks leaves the heap fragmented for the first analysis.
  std::shared_ptr<jov::tlex::TLex> tlex = jov::tlex::TLex::read_labelled(file);
  if (!tlex) fail("Invalid/Corrupt morph file:(get_fst)[" + file + "]");
  tlex->write_time_stamp = stamp;
  return tlex;
}

// The mutex must not be taken twice by one thread, and the recorded owner lets the assertion
// report that instead of hanging. With NDEBUG defined the check is gone.
EngineLock::EngineLock(const Engine& engine) : engine_(engine) {
  assert(engine.mutex_owner_.load() != std::this_thread::get_id() &&
         "the engine mutex is taken again by the thread that holds it");
  engine.mutex.lock();
  engine.mutex_owner_.store(std::this_thread::get_id());
}

EngineLock::~EngineLock() {
  // The owner is cleared while the mutex is still held; done after the unlock, it could wipe the
  // id the next holder has just stored.
  engine_.mutex_owner_.store(std::thread::id());
  engine_.mutex.unlock();
}

Engine::Engine(const std::shared_ptr<jov::IOptions>& given)
    : options(given ? given : std::make_shared<jov::Options>()),
      domain_store(std::make_shared<DomainStore>("Engine", nullptr)),
      plugins(std::make_shared<plugins::PluginCollection>()) {
  plugins::install_plugin_host();
  jov::wlog::set_environment_logger();
  fill_in_sdk_paths(options);
  root_path = options->get(qel::analyzer::option::root_path);

  std::vector<std::string> paths =
      jov::string::split_vector(options->get(qel::analyzer::option::durpak), ":", false);
  normalize_paths(paths);
  // The count is fixed before the loop so that appended folders are not examined themselves, and
  // indices stay valid when push_back reallocates. For "/a/durpak" and "/b" the list becomes
  // "/a/durpak", "/b", "/a/durpak/norvik". Appending has to follow normalize_paths, which would
  // throw for an absent sub-folder.
  const std::size_t given_count = paths.size();
  for (std::size_t i = 0; i < given_count; ++i) {
    // Not checked: the default layout has no such sub-folder.
    if (jov::string::ends_with(paths[i], "durpak")) {
      paths.push_back((fs::path(paths[i]) / "norvik").string());
    }
  }
  data_paths = std::move(paths);
  for (const std::string& entry : data_paths) {
    log(jov::wlog::kInfo, [&](std::ostream& out) { out << "DURPAK_PATH:[" << entry << "]"; });
  }
  // Writes the completed list back, so that the option and data_paths name the same folders in the
  // same order.
  options->add(qel::analyzer::option::durpak, jov::string::join(data_paths, ":"));

  const char* purge_key = qel::analyzer::option::resource_manager_config;
  resource_manager = std::make_shared<ResourceManagment>(
      this, options->has(purge_key) ? options->get(purge_key) : std::string("{}"));

  if (options->has(qel::analyzer::option::root_path)) {
    const std::string root = options->get(qel::analyzer::option::root_path);
    log(jov::wlog::kTrace,
        [&](std::ostream& out) { out << "[PLUGIN]:" << "JOV root : [" << root << "]"; });
    check_plugin_folder((fs::path(root) / "lib").string());
  } else {
    // An option set that ignores additions has no root to take the folder from; a relative
    // folder would load native plugins from wherever the host happens to run.
    log(jov::wlog::kTrace, [](std::ostream& out) {
      out << "[PLUGIN]:" << "no root path: the plugin folder comes from NORVIK_PLUGIN_DIR only";
    });
    if (const char* folder = std::getenv("NORVIK_PLUGIN_DIR")) plugin_folder = folder;
  }
}

// Runs in the destructor's body, while the engine's members still exist.
Engine::~Engine() { plugins::release_document(this, true); }

// An existing folder wins over NORVIK_PLUGIN_DIR, whose value stays in effect just when the folder
// is absent. With neither, plugin_folder keeps its earlier value.
void Engine::check_plugin_folder(const std::string& folder) const {
  if (const char* from_environment = std::getenv("NORVIK_PLUGIN_DIR")) {
    plugin_folder = from_environment;
  }
  std::error_code error;
  if (fs::exists(folder, error)) {
    plugin_folder = folder;
    return;
  }
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "[PLUGIN]:" << "cannot find plugin folder while loading: [" << folder << "]";
  });
}

void Engine::release_domains() {
  EngineLock lock(*this);
  // Drops the store's references; a facade still held elsewhere, as by a Domain, lives on until
  // its last holder lets go.
  domain_store->domains.clear();
}

bool Engine::release_domain(const std::string& name) {
  EngineLock lock(*this);
  // The locking form wraps the no_lock one, so code that already holds the engine's mutex can call
  // the latter without locking twice.
  return release_domain_no_lock(name);
}

bool Engine::release_domain_no_lock(const std::string& name) {
  auto found = domain_store->domains.find(name);
  if (found == domain_store->domains.end()) return false;
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << "[Domain] " << "Purge domain" << name; });
  domain_store->domains.erase(found);
  return true;
}

bool Engine::purge_domains(const std::string& text) {
  // This manager lives for the one call and takes its settings from the text, leaving the engine's
  // own resource_manager as configured.
  ResourceManagment once(this, text);
  warm_up_plugin(this);
  // One lock spans both purges, so no other EngineLock holder gets in between them. The result is
  // always true; a failure can show only as an exception.
  EngineLock lock(*this);
  once.purge_languages(false);
  once.purge_domains(false);
  return true;
}

bool Engine::release_language(const std::string& name) {
  EngineLock lock(*this);
  return release_language_no_lock(name);
}

bool Engine::release_language_no_lock(const std::string& name) const {
  auto found = language_cache.find(name);
  if (found == language_cache.end()) return false;
  log(jov::wlog::kDebug,
      [&](std::ostream& out) { out << "[Language] " << "Release language: " << name; });
  language_cache.erase(found);
  return true;
}

// The name serves as both cache key and file path. The caller must hold the engine's mutex, since
// the stale entry goes through the no_lock release. Nothing is reloaded here: a cached stamp of
// 100 against 101 on disk just removes the entry, and equal stamps keep it.
void Engine::check_language_file(const std::string& name) const {
  auto found = language_cache.find(name);
  if (found == language_cache.end()) return;
  const int64_t cached = found->second->last_write_time_stamp.load();
  const int64_t on_disk = jov::file::modification_seconds(name);
  log(jov::wlog::kDebug, [&](std::ostream& out) {
    out << "[Language] " << " language_data->last_write_time_stamp=" << cached
        << ", ondisk_timestamp=" << on_disk;
  });
  if (cached < on_disk) {
    const std::string stale = found->second->name;  // the entry goes with the release
    log(jov::wlog::kDebug,
        [&](std::ostream& out) { out << "[Language] " << " Newer version of " << stale; });
    release_language_no_lock(stale);
  }
}

void Engine::init_plugins() { warm_up_plugin(this); }

void Engine::collect_volume_size(unsigned long /*size*/) const {}

std::string Engine::property(const std::string& name) const {
  std::string value = options->get(name.c_str());
  // An option set to the empty text is treated like an unknown one and throws.
  if (value.empty()) fail("Unkown attribute. [" + name + "] ");
  return value;
}

std::string Engine::info() const {
  EngineLock lock(*this);
  nlohmann::json languages = nlohmann::json::array();
  for (const auto& [key, data] : language_cache) {
    // A braced list whose elements are pairs starting with a string becomes a JSON object, not an
    // array.
    languages.push_back({{"last_access", data->last_access.load()}, {"name", key}});
  }
  nlohmann::json domains = nlohmann::json::array();
  for (const auto& [key, facade] : domain_store->domains) {
    domains.push_back({{"last_access", facade->last_access()}, {"name", key}});
  }
  nlohmann::json result = nlohmann::json::object();
  result["languages"] = std::move(languages);
  result["domains"] = std::move(domains);
  // Parsed so that the options nest as an object instead of a quoted string; option text that is
  // not valid JSON makes the call throw.
  result["options"] = nlohmann::json::parse(options->str());
  result["type"] = "release";
  result["sdk_version"] = kSdkVersion;
  return compact(result);
}

std::string Engine::languages() const {
  EngineLock lock(*this);
  nlohmann::json answer = nlohmann::json::object();
  for (const std::string& folder : data_paths) {
    // The appended "norvik" sub-folders are not checked and mostly absent.
    std::error_code error;
    // Skips a folder known to be absent. When the check itself fails, the scan still goes ahead.
    if (!fs::exists(folder, error) && !error) continue;
    scan_language_folder(folder, kLanguageExtension, answer, false);
  }
  return compact(answer);
}

std::shared_ptr<jov::tlex::TLex> Engine::get_language_identifier_data() const {
  EngineLock lock(*this);
  // Loaded on first request and kept; if the read yields null, the next call tries again.
  if (!lid_data) lid_data = jov::lid::read_language_identifier_data(root_path, data_paths);
  return lid_data;
}

void Engine::check_language_purge() const {
  if (resource_manager) resource_manager->purge_languages(true);
}

void Engine::check_domain_purge() const {
  if (resource_manager) resource_manager->purge_domains(true);
}

// Uses a mutex of its own, so a thread that holds the engine's mutex can still ask for a pattern.
jov::Regex Engine::get_regex(const std::string& pattern) const {
  std::lock_guard<std::mutex> lock(regex_mutex_);
  return regex_factory.make_regex(pattern, false);
}

// Takes no lock although it may write tlex_cache, so calls must be serialised by the caller. A
// cached stamp of 100 serves a file stamped 100, but 105 on disk causes a new read.
std::shared_ptr<jov::tlex::TLex> Engine::get_tlex(const std::string& file) const {
  auto cached = tlex_cache.find(file);
  if (cached != tlex_cache.end() &&
      cached->second->write_time_stamp >= jov::file::modification_seconds(file)) {
    return cached->second;
  }
  std::shared_ptr<jov::tlex::TLex> loaded = load_tlex(file);
  // Stored after the load has succeeded: if load_tlex throws, the previous entry stays, and
  // earlier holders keep their old copy either way.
  tlex_cache[file] = loaded;
  return loaded;
}

// The qualified name is needed because the member hides the free function; unqualified, the call
// would recurse.
core::TokenMap Engine::init_token_map() const { return jov::norvik::init_token_map(); }

}  // namespace norvik
}  // namespace jov
