// The plugin host: loading plugin libraries for an engine, calling plugin functions by uri and
// the broadcasts to every loaded plugin.
#include "runtime/engine/plugin_collection.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "qel/exception.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/engine.h"
#include "util/logger.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

// Finds, loads and calls plugins held in dynamic libraries. A call splits its uri, gets the plugin
// from Engine::get_plugin, which loads a missing one while holding global_plugin_mutex, and runs
// the operation in guard_plugin; take_text then copies the returned text, releases it and raises
// the error left in the record. Document operations and triggers first hand over the thread's
// match context, while direct calls do not. Broadcasts walk a snapshot, so they do not hold the
// mutex while plugins run. The document triggers at the end go through the installed Host.
std::mutex global_plugin_mutex;

namespace fs = std::filesystem;

namespace plugins {

const std::shared_ptr<API> invalid_plugin;

namespace {

constexpr char kPrefix[] = "[PLUGIN]:";
constexpr char kPythonPlugin[] = "python";
constexpr char kPythonPluginFile[] = "_norvik_plugin";
constexpr char kWarmUpUri[] = "::python::norvik.plugin::warmup";

// Every message of the host goes to the analysis runtime with the module prefix.
template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, [&](std::ostream& out) {
    out << kPrefix;
    compose(out);
  });
}

class DynamicLibraryLoader : public LibraryLoader {
 public:
  std::shared_ptr<API> open(const std::string& file) const override {
    make_python_visible(file);
    // Clears an error left by an earlier loader call, so that loader_error reports this one.
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) throw std::runtime_error(loader_error());
    // Owning the handle before the symbol lookup means that the throw below also closes the
    // library.
    std::shared_ptr<void> library(handle, [](void* h) { dlclose(h); });
    void* symbol = dlsym(handle, "plugin");
    if (symbol == nullptr) throw std::runtime_error(loader_error());
    // The aliasing constructor points at the plugin object but counts references on library. The
    // object is part of the loaded library and is not deleted; dropping the last copy runs
    // dlclose, after which the pointer is dead.
    return std::shared_ptr<API>(library, static_cast<API*>(symbol));
  }

 private:
  // The Python plugin takes its interpreter symbols from the process. A program that does not
  // link the interpreter gets its shared library, globally visible, before the plugin opens;
  // a Python process already has them.
  static void make_python_visible(const std::string& file) {
#ifdef NORVIK_PYTHON_LIBRARY
    // rfind with position 0 tests for a prefix: "_norvik_plugin.so" gives 0 and goes on,
    // "my_norvik_plugin.so" gives npos and returns.
    if (fs::path(file).filename().string().rfind(kPythonPluginFile, 0) != 0) return;
    if (dlsym(RTLD_DEFAULT, "Py_IsInitialized") != nullptr) return;
    // The handle is not kept, so this class never closes the interpreter library. A failure is
    // logged, and open still tries the plugin.
    if (dlopen(NORVIK_PYTHON_LIBRARY, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      log(jov::wlog::kError, [](std::ostream& out) {
        out << "cannot load the Python library " << NORVIK_PYTHON_LIBRARY << ": " << dlerror();
      });
    }
#else
    (void)file;
#endif
  }

  static std::string loader_error() {
    // Null means that no error is pending, as when dlsym finds a symbol whose value is null; a
    // string must not be built from it.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
  }
};

// The parts of a plugin uri: plugin, module, function.
struct UriParts {
  std::string plugin;
  std::string module;
  std::string function;
};

// Splits at every ':' (runs count as one, empty parts dropped); false, with the format error
// logged, unless exactly three parts remain. A plugin part that cannot name a plugin file is
// refused here too, naming the uri.
bool split_uri(const std::string& uri, UriParts& parts) {
  // kWarmUpUri yields "python", "norvik.plugin" and "warmup"; "::python::warmup" yields two parts
  // and is refused. The leading colons are not required, since empty parts are dropped.
  const std::vector<std::string> split = jov::string::split_vector(uri, ':', true);
  if (split.size() != 3) {
    log(jov::wlog::kError, [&](std::ostream& out) {
      out << "Uri name does not match the plugin format call ::(.+)::(.+)::(.+) '" << uri
          << "'";
    });
    return false;
  }
  if (!is_valid_plugin_name(split[0])) {
    log(jov::wlog::kError, [&](std::ostream& out) {
      out << "invalid plugin name '" << split[0] << "' in uri '" << uri << "'";
    });
    return false;
  }
  parts = UriParts{split[0], split[1], split[2]};
  return true;
}

// Runs one plugin operation; anything it throws (it must not) becomes an error naming the
// plugin and the uri.
template <typename Op>
auto guard_plugin(const std::string& plugin, const std::string& uri, Op&& op) -> decltype(op()) {
  // A std::out_of_range from inside a plugin leaves as std::runtime_error, so direct_call does not
  // mistake it for a failed lookup. Returning op() also works for operations that return void,
  // such as release.
  try {
    return op();
  } catch (const std::exception& e) {
    throw std::runtime_error("plugin " + plugin + " threw on '" + uri + "': " + e.what());
  } catch (...) {
    throw std::runtime_error("plugin " + plugin + " threw on '" + uri + "'");
  }
}

// Copies the plugin's text, hands it back to the plugin, then raises the record's error.
std::string take_text(API& plugin, const UriParts& parts, const std::string& uri, char* text,
                      const jov_exception& ex, bool log_return) {
  std::string copied;
  if (text != nullptr) {
    copied = text;
    if (log_return) {
      log(jov::wlog::kDebug, [&](std::ostream& out) { out << "[RETURN][" << copied << "]"; });
    }
    // Released before check_record, which may throw: text returned along with an error would
    // otherwise not go back to the plugin. The copy must come first, as the text may not be read
    // after this.
    guard_plugin(parts.plugin, uri, [&] { plugin.release(text); });
  } else if (log_return) {
    log(jov::wlog::kDebug, [](std::ostream& out) { out << "[RETURN]" << "NULLPTR"; });
  }
  check_record(ex);
  return copied;
}

class PluginHost : public Host {
 public:
  std::string call(const EngineInterface* engine, const std::string& uri,
                   const Arguments& arguments) override {
    // Goes to direct_call and not to plugins::call, which reaches direct_call through the host and
    // would come back here.
    return direct_call(engine, uri, arguments);
  }
  std::string trigger(const EngineInterface* engine, const std::string& uri,
                      const Arguments& arguments) override {
    return plugins::trigger(engine, uri, arguments);
  }
  std::string open_document(const EngineInterface* engine, const std::string& uri,
                            const Arguments& arguments) override {
    return plugins::open_document(engine, uri, arguments);
  }
  std::string close_document(const EngineInterface* engine, const std::string& uri,
                             const Arguments& arguments) override {
    return plugins::close_document(engine, uri, arguments);
  }
  void set_document_property(const EngineInterface* engine, const std::string& key,
                             const std::string& value) override {
    plugins::set_document_property(engine, key, value);
  }
  void release_document(const EngineInterface* engine) override {
    plugins::release_document(engine, false);
  }
};

}  // namespace

std::shared_ptr<LibraryLoader> dynamic_library_loader() {
  static const std::shared_ptr<LibraryLoader> loader = std::make_shared<DynamicLibraryLoader>();
  return loader;
}

PluginCollection::~PluginCollection() {
  // Named, not bound: lambdas may not capture structured bindings before C++20.
  for (auto& entry : *this) {
    const std::string& name = entry.first;
    auto& plugin = entry.second;
    if (!plugin) continue;
    // Errors stop here because a destructor is noexcept by default: one that escaped would end the
    // process, and the remaining plugins would not be told.
    try {
      jov_exception ex;
      guard_plugin(name, "delete_this", [&] { plugin->delete_this(&ex); });
      check_record(ex);
    } catch (const std::exception& e) {
      log(jov::wlog::kError, [&](std::ostream& out) {
        out << "delete_this of plugin " << name << " failed: " << e.what();
      });
    }
    // Dropped after delete_this, whose code lives in the library. If this was the last reference,
    // the library closes here.
    plugin.reset();
  }
  clear();
}

std::map<std::string, std::shared_ptr<API>> PluginCollection::snapshot() const {
  // The copies share ownership, so the libraries stay loaded for the whole walk. The mutex is not
  // recursive: taking a snapshot on a thread that already holds it, as during a load started by
  // get_plugin, would deadlock.
  std::lock_guard<std::mutex> lock(global_plugin_mutex);
  return std::map<std::string, std::shared_ptr<API>>(begin(), end());
}

bool is_valid_plugin_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Explicit ranges do not depend on the locale. A slash is refused, so the name stays one path
    // component: "my-plugin.v2" passes, "lib/x" does not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void check_record(const jov_exception& ex) { qel::common::handle_exception(ex); }

std::string direct_call(const EngineInterface* engine, const std::string& uri,
                        const Arguments& arguments) {
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << "call " << uri; });
  UriParts parts;
  if (engine == nullptr || !split_uri(uri, parts)) return std::string();
  try {
    jov_exception ex;
    const std::shared_ptr<API>& plugin = engine->get_plugin(parts.plugin);
    if (!plugin) return std::string();
    char* text = guard_plugin(parts.plugin, uri, [&] {
      return plugin->call(parts.module.c_str(), parts.function.c_str(), arguments, &ex);
    });
    return take_text(*plugin, parts, uri, text, ex, false);
  } catch (const std::out_of_range&) {
    // A lookup that throws std::out_of_range counts as no plugin. Other errors, such as the
    // std::runtime_error of a failed dlopen, go on to the caller.
    log(jov::wlog::kError,
        [&](std::ostream& out) { out << "Error cannot find plugin:" << parts.plugin; });
    log(jov::wlog::kInfo, [&](std::ostream& out) {
      out << "Either plugin not loaded or uri name does not start with :: from annotation '"
          << uri << "'";
    });
    return std::string();
  }
}

std::string call_function_context(const EngineInterface* engine, const Operation& op,
                                  const std::string& uri, const Arguments& arguments) {
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << "call_function " << uri; });
  UriParts parts;
  if (engine == nullptr || !split_uri(uri, parts)) return std::string();
  // Declared outside the try block so that the library stays loaded through the whole call, while
  // the handler covers the lookup alone and not errors raised later from the record.
  std::shared_ptr<API> plugin;
  try {
    plugin = engine->get_plugin(parts.plugin);
  } catch (const std::out_of_range&) {
    log(jov::wlog::kInfo, [&](std::ostream& out) {
      out << "Either plugin not loaded or uri name does not start with :: from annotation '"
          << uri << "'";
    });
    return std::string();
  }
  if (!plugin) {
    log(jov::wlog::kError, [&](std::ostream& out) {
      out << "Error cannot find plugin:" << parts.plugin << " from annotation " << uri;
    });
    return std::string();
  }
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << "before set_plugin_context " << uri; });
  // Must run on the calling thread before op, since the match context belongs to the thread. If it
  // throws, op is not run.
  guard_plugin(parts.plugin, uri, [&] { set_plugin_context(*plugin); });
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << "afther set_plugin_context " << uri; });
  jov_exception ex;
  char* text = guard_plugin(parts.plugin, uri, [&] {
    return op(*plugin, parts.module.c_str(), parts.function.c_str(), arguments, &ex);
  });
  return take_text(*plugin, parts, uri, text, ex, true);
}

std::string open_document(const EngineInterface* engine, const std::string& uri,
                          const Arguments& arguments) {
  return call_function_context(
      engine,
      [](API& p, const char* m, const char* f, const Arguments& a, jov_exception* ex) {
        return p.open_document(m, f, a, ex);
      },
      uri, arguments);
}

std::string close_document(const EngineInterface* engine, const std::string& uri,
                           const Arguments& arguments) {
  return call_function_context(
      engine,
      [](API& p, const char* m, const char* f, const Arguments& a, jov_exception* ex) {
        return p.close_document(m, f, a, ex);
      },
      uri, arguments);
}

std::string trigger(const EngineInterface* engine, const std::string& uri,
                    const Arguments& arguments) {
  return call_function_context(
      engine,
      [](API& p, const char* m, const char* f, const Arguments& a, jov_exception* ex) {
        return p.trigger(m, f, a, ex);
      },
      uri, arguments);
}

void set_plugin_context(API& plugin) {
  const runtime::Context& match = get_match_context();
  // The struct lives in this stack frame, so the pointer is valid during set_context and no
  // longer; a plugin must copy the values it wants to keep.
  c_context context{match.document, match.sentence, match.rule, match.capture};
  plugin.set_context(&context);
}

void set_document_property(const EngineInterface* engine, const std::string& key,
                           const std::string& value) {
  if (engine == nullptr || engine->get_plugins() == nullptr) return;
  for (const auto& entry : engine->get_plugins()->snapshot()) {
    const std::string& name = entry.first;
    const auto& plugin = entry.second;
    if (!plugin) continue;
    // A new record for each plugin keeps one plugin's error from being read as the next one's.
    // With plugins a, b and c and an error in b, a has been given the property and c has not.
    jov_exception ex;
    guard_plugin(name, "set_document_property", [&] {
      plugin->set_document_property(key.c_str(), value.c_str(), &ex);
    });
    check_record(ex);
  }
}

void release_document(const EngineInterface* engine, bool log_errors) {
  if (engine == nullptr || engine->get_plugins() == nullptr) return;
  for (const auto& entry : engine->get_plugins()->snapshot()) {
    const std::string& name = entry.first;
    const auto& plugin = entry.second;
    // The Python plugin is stored under "_norvik_plugin" and again as "python"; skipping the alias
    // means it is told once, through its base name.
    if (!plugin || name == kPythonPlugin) continue;
    try {
      jov_exception ex;
      guard_plugin(name, "release_document", [&] { plugin->release_document(&ex); });
      check_record(ex);
    } catch (const std::exception& e) {
      if (!log_errors) throw;
      log(jov::wlog::kError, [&](std::ostream& out) {
        out << "release_document of plugin " << name << " failed: " << e.what();
      });
    }
  }
}

std::shared_ptr<Host> make_plugin_host() { return std::make_shared<PluginHost>(); }

}  // namespace plugins

std::string generate_plugin_filename(const std::string& folder, const std::string& type) {
  // For "python" the candidates are "_norvik.so" and then files that start with "_norvik_plugin",
  // such as "_norvik_plugin.so".
  const std::string name = type == plugins::kPythonPlugin ? std::string("_norvik") : type;
  std::error_code error;
  const fs::path direct = fs::path(folder) / (name + ".so");
  if (fs::exists(direct)) return direct.string();
  const std::string prefix = name + "_plugin";
  std::string candidate;
  // Each match replaces the one before, and the listing order is unspecified, so the folder should
  // hold one matching file per name. The iterator throws if the folder cannot be opened;
  // get_plugin checks first that it exists.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::path& path = entry.path();
    const std::string file = path.filename().string();
    if (fs::is_regular_file(path) && path.extension() == ".so" &&
        file.compare(0, prefix.size(), prefix) == 0) {
      candidate = path.string();
    }
  }
  if (!candidate.empty() && fs::exists(candidate)) return candidate;
  return std::string();
}

namespace {

// Whether the canonical path of file lies inside the canonical folder.
bool inside_folder(const std::string& file, const std::string& folder) {
  // canonical resolves symbolic links and dot parts, so a link in the folder counts by its target.
  // It throws when a path does not exist; get_plugin tests both beforehand.
  const fs::path canonical_folder = fs::canonical(folder);
  const fs::path canonical_file = fs::canonical(file);
  auto f = canonical_folder.begin();
  auto p = canonical_file.begin();
  // Compares whole components, not characters: "/opt/plug" does not contain "/opt/plugins/a.so",
  // since "plug" differs from "plugins".
  for (; f != canonical_folder.end(); ++f, ++p) {
    if (p == canonical_file.end() || *f != *p) return false;
  }
  // Something must remain after the folder's parts: for "/opt/plugins/a.so" in "/opt/plugins", p
  // stands at "a.so". A folder does not count as inside itself.
  return p != canonical_file.end();
}

}  // namespace

std::shared_ptr<plugins::API> Engine::get_plugin(const std::string& type) const {
  using plugins::log;
  // Held through the load, so two threads asking for one plugin do not load it twice. A plugin
  // must not look up another from load_modules on this thread, because the mutex is not recursive.
  std::lock_guard<std::mutex> lock(global_plugin_mutex);
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "get_plugin :" << type; });
  auto found = plugins->find(type);
  if (found != plugins->end()) {
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << "found !! plugin :" << type; });
    return found->second;
  }
  // Checked here as well as in split_uri because type becomes part of a file name. Plugins already
  // loaded are found before this test.
  if (!plugins::is_valid_plugin_name(type)) {
    log(jov::wlog::kError, [&](std::ostream& out) { out << "invalid plugin name '" << type << "'"; });
    return plugins::invalid_plugin;
  }
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "check_plugin_folder :" << type; });
  // Without a root there is no folder of ours to search: a relative "lib" would load native
  // code from wherever the host runs.
  if (!root_path.empty()) check_plugin_folder((fs::path(root_path) / "lib").string());
  // Read on each lookup that gets this far, and it replaces the folder set so far. A variable set
  // to an empty value clears plugin_folder, and the lookup ends below with no plugin.
  if (const char* from_environment = std::getenv("NORVIK_PLUGIN_DIR")) {
    plugin_folder = from_environment;
  }
  if (plugin_folder.empty() || !fs::exists(plugin_folder)) {
    log(jov::wlog::kTrace,
        [&](std::ostream& out) { out << "cannot find plugin folder: " << plugin_folder; });
    return plugins::invalid_plugin;
  }
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "exists :" << plugin_folder; });
  const std::string file = generate_plugin_filename(plugin_folder, type);
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "file: " << file; });
  if (file.empty() || !fs::exists(file)) {
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << "cannot find plugin file: " << file; });
    return plugins::invalid_plugin;
  }
  // Must come before load_plugin: opening a library already runs its initialisers, so a later test
  // would be too late.
  if (!inside_folder(file, plugin_folder)) {
    log(jov::wlog::kError, [&](std::ostream& out) {
      out << "plugin file " << file << " for '" << type << "' lies outside the plugin folder "
          << plugin_folder;
    });
    return plugins::invalid_plugin;
  }
  const std::string file_name = fs::path(file).filename().string();
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "check: " << file_name; });
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "loading: " << file; });
  // The base name ends at the first dot, so "_norvik_plugin.abi3.so" becomes "_norvik_plugin", the
  // name load_plugin compares for the alias.
  load_plugin(file, file_name.substr(0, file_name.find('.')));
  // Looked up again because load_plugin returns normally without adding an entry when load_modules
  // answers false.
  found = plugins->find(type);
  if (found != plugins->end()) return found->second;
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << "cannot load plugin: " << file; });
  return plugins::invalid_plugin;
}

void Engine::load_plugin(const std::string& file, const std::string& base_name) const {
  using plugins::log;
  EngineLock lock(*this);
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "!!! load_plugin basename:" << base_name << " name:" << file;
  });
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "basename:" << base_name; });
  log(jov::wlog::kTrace, [&](std::ostream& out) { out << "Shared Object File:" << file; });
  try {
    // If loading ends before the emplace below, this local reference is dropped and the library is
    // closed again.
    std::shared_ptr<plugins::API> plugin = plugins->loader->open(file);
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << "Done Loading :" << file; });
    log(jov::wlog::kTrace,
        [&](std::ostream& out) { out << base_name << " correct signature = OK"; });
    const std::string json_options = options->str();
    jov_exception ex;
    const bool ready = plugins::guard_plugin(base_name, file, [&] {
      return plugin->load_modules(json_options.c_str(), &ex);
    });
    // The record comes before ready, so a reported error is thrown whatever load_modules answered.
    // False without an error ends quietly with no entry.
    plugins::check_record(ex);
    if (!ready) return;
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << base_name << " Status = OK"; });
    plugins->emplace(base_name, plugin);
    if (base_name == plugins::kPythonPluginFile) {
      log(jov::wlog::kTrace, [](std::ostream& out) { out << "Alias: " << "python"; });
      plugins->emplace(plugins::kPythonPlugin, plugin);
    }
  } catch (const std::exception& e) {
    log(jov::wlog::kError,
        [&](std::ostream& out) { out << "Could not load " << file << ":" << e.what(); });
    // Passed on so that callers can tell a failed load from a plugin that is not there, which
    // get_plugin answers with invalid_plugin.
    throw;
  }
}

void warm_up_plugin(EngineInterface* engine) { plugins::call(engine, plugins::kWarmUpUri); }

namespace {

constexpr char kOpenDocument[] = "open_document";
constexpr char kCloseDocument[] = "close_document";
constexpr char kDocumentId[] = "id";

// Whether the document triggers the function its option `key` names.
bool has_document_trigger(const Blackboard& document, const char* key) {
  // call_options is tested before it is used, as it may be null. document_trigger relies on this
  // test and dereferences it unchecked.
  return document.allow_plugins() && document.call_options && document.call_options->has(key);
}

// Calls the function of option `key` through `call` (plugins::open_document or
// close_document) with the document id.
template <typename Call>
std::string document_trigger(Blackboard& document, const char* key, Call call) {
  const std::string uri = document.call_options->get(key);
  const std::string id = document.call_options->has(kDocumentId)
                             ? document.call_options->get(kDocumentId)
                             : std::string("none");
  // Whatever an earlier rule call left may name another, destroyed document.
  runtime::Context context(&document);
  context.name = uri;
  plugins::set_match_context(context);
  // The argument is built from a pointer into id, which stays alive until call returns.
  const plugins::Arguments arguments{plugins::DataObject(plugins::do_char_ptr, id.c_str())};
  return call(document.engine(), uri, arguments);
}

}  // namespace

bool open_document(Blackboard& document) {
  if (!has_document_trigger(document, kOpenDocument)) return true;
  plugins::Host* host = plugins::host_of(document);
  if (host == nullptr) return true;
  // Any other answer lets the document open: "False", "0" and the empty text given for a missing
  // plugin all differ from "false".
  return document_trigger(document, kOpenDocument,
                          [&](const EngineInterface* engine, const std::string& uri,
                              const plugins::Arguments& arguments) {
                            return host->open_document(engine, uri, arguments);
                          }) != "false";
}

void close_document(Blackboard& document) {
  if (!has_document_trigger(document, kCloseDocument)) return;
  plugins::Host* host = plugins::host_of(document);
  if (host == nullptr) return;
  // The plugin's answer is ignored, but its errors still reach the caller.
  document_trigger(document, kCloseDocument,
                   [&](const EngineInterface* engine, const std::string& uri,
                       const plugins::Arguments& arguments) {
                     return host->close_document(engine, uri, arguments);
                   });
}

}  // namespace norvik
}  // namespace jov
