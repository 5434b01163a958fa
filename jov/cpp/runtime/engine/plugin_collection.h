// The plugin host: the plugins an engine has loaded, the choice and loading of plugin
// libraries, the calls of plugin functions named by uris and the broadcasts to every loaded
// plugin. Each engine holds one (make_plugin_host), which its documents reach through it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/document/plugin_api.h"
#include "runtime/document/plugin_calls.h"
#include "util/export.h"

namespace jov {
namespace norvik {

class Blackboard;
class EngineInterface;

namespace plugins {

// Opens a plugin library and resolves its data symbol "plugin". The reference returned shares
// ownership with the opened library: the library stays loaded while any copy lives. Throws
// std::runtime_error with the loader's message on failure. Thread-safe.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  virtual std::shared_ptr<API> open(const std::string& file) const = 0;
};

// The dynamic loader: lazy binding, global symbol visibility.
std::shared_ptr<LibraryLoader> dynamic_library_loader();

// The plugins of one engine by name (the plugin file's base name, and "python" for
// "_norvik_plugin"). Entries are added under global_plugin_mutex and never removed while the
// collection lives. Its destructor calls delete_this once per entry (errors are logged, never
// thrown) and drops the library references.
class PluginCollection : public std::map<std::string, std::shared_ptr<API>> {
 public:
  PluginCollection() : loader(dynamic_library_loader()) {}
  ~PluginCollection();
  PluginCollection(const PluginCollection&) = delete;
  PluginCollection& operator=(const PluginCollection&) = delete;

  // The entries as they are now, copied under global_plugin_mutex, so that a walk may call
  // plugins while another thread loads one.
  std::map<std::string, std::shared_ptr<API>> snapshot() const;

  std::shared_ptr<LibraryLoader> loader;
};

// What get_plugin answers when no plugin can be had; always empty.
extern const std::shared_ptr<API> invalid_plugin;

// Whether a plugin name may name a file of the plugin folder: made of [A-Za-z0-9_.-] only and
// neither "." nor "..".
bool is_valid_plugin_name(const std::string& name);

// Raises what the record names (qel::common::handle_exception); returns for 0 and unknown types.
void check_record(const jov_exception& ex);

// A direct call of the plugin function named by uri ("::plugin::module::function"): no match
// context is handed over. The plugin's text ("" for none, for a malformed uri and when no
// plugin can be had); plugin errors and load failures are thrown. What plugins::call of the
// document model reaches.
std::string direct_call(const EngineInterface* engine, const std::string& uri,
                        const Arguments& arguments);

// One plugin operation with its module, function, arguments and record.
using Operation =
    std::function<char*(API&, const char*, const char*, const Arguments&, jov_exception*)>;

// A call that first hands the plugin the thread's match context (set_plugin_context), on the
// same thread; the plugin reference is held for the whole call. As `call` otherwise.
std::string call_function_context(const EngineInterface* engine, const Operation& op,
                                  const std::string& uri, const Arguments& arguments);
std::string open_document(const EngineInterface* engine, const std::string& uri,
                          const Arguments& arguments);
std::string close_document(const EngineInterface* engine, const std::string& uri,
                           const Arguments& arguments);
std::string trigger(const EngineInterface* engine, const std::string& uri,
                    const Arguments& arguments);

// Hands the plugin a c_context built from the thread's match context.
void set_plugin_context(API& plugin);

// Gives the property to every entry of the engine's collection in name order, aliases
// included; the first error ends the walk and is thrown.
void set_document_property(const EngineInterface* engine, const std::string& key,
                           const std::string& value);

// Tells every entry but "python" that the thread's document ends; the first error ends the walk
// and is thrown. With `log_errors`, for destructors: every plugin is told, and errors are logged
// naming the plugin instead.
void release_document(const EngineInterface* engine, bool log_errors = false);

// A host over the plugin collections of the engines it is asked about; it holds no state of its
// own. The engine makes one unless its maker hands it another.
std::shared_ptr<Host> make_plugin_host();

}  // namespace plugins

// Held for the whole of every plugin lookup; the engine mutex is taken inside it while a plugin
// loads, never the other way round.
extern NORVIK_EXPORT std::mutex global_plugin_mutex;

// The path of the plugin file for a plugin name in folder: folder/name.so, else the last regular
// file in listing order whose name begins with name + "_plugin" and ends in ".so"; "python" is
// looked up as "_norvik". "" when there is none.
std::string generate_plugin_filename(const std::string& folder, const std::string& type);

// Calls the Python plugin's warm-up function; nothing when there is no Python plugin.
void warm_up_plugin(EngineInterface* engine);

// The document triggers: the plugin function the document's option "open_document"
// ("close_document") names, called through the installed plugin host's open_document
// (close_document) with the option "id" ("none" when absent) as its one argument. Nothing when
// the option is absent, no host is installed or the analyzer disallows plugins. The thread's
// match context becomes {document, no sentence, no concepts} first. open_document is false when
// the plugin answered exactly "false". Plugin errors and load failures are thrown.
bool open_document(Blackboard& document);
void close_document(Blackboard& document);

}  // namespace norvik
}  // namespace jov
