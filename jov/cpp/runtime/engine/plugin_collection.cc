// The engine's plugin calls, with no plugin host yet.
#include "runtime/engine/plugin_collection.h"

namespace jov {
namespace norvik {
namespace plugins {

void release_document(const EngineInterface* /*engine*/) {}

}  // namespace plugins

void warm_up_plugin(EngineInterface* /*engine*/) {}

}  // namespace norvik
}  // namespace jov
