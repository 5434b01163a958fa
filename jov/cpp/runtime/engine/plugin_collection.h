// The engine's side of plugins: the collection of loaded plugins, the warm-up call and the
// release of the documents plugins hold.
#pragma once

namespace jov {
namespace norvik {

class Blackboard;
class EngineInterface;

namespace plugins {

// The plugins an engine has loaded, by type. No plugin host is built into the library yet,
// so the collection stays empty.
class PluginCollection {};

// Tells every loaded plugin but "python" to release the documents it holds; with nothing
// loaded, nothing to do.
void release_document(const EngineInterface* engine);

}  // namespace plugins

// Calls the Python plugin's warm-up function when plugins are available; none are yet.
void warm_up_plugin(EngineInterface* engine);

// The document triggers: the plugin function the document's option "open_document"
// ("close_document") names, called with the option "id" ("none" when absent) through the
// installed plugin host. Nothing when the option is absent or the analyzer disallows plugins.
// open_document is false when the plugin answered exactly "false". Plugin errors are thrown.
bool open_document(Blackboard& document);
void close_document(Blackboard& document);

}  // namespace norvik
}  // namespace jov
