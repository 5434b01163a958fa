// The engine's side of plugins: the collection of loaded plugins, the warm-up call and the
// release of the documents plugins hold.
#pragma once

namespace jov {
namespace norvik {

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

}  // namespace norvik
}  // namespace jov
