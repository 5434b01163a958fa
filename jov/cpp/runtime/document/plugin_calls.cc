// Plugin calls and the per-thread match context.
#include "runtime/document/plugin_calls.h"

#include <utility>

#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"

namespace jov {
namespace norvik {
namespace plugins {

// Routes plugin calls from the engine to the plugin host that belongs to it, giving an empty text
// or doing nothing when there is no host. Direct calls need only an engine; triggers also depend
// on a match context kept per thread, which PluginHandler fills before it calls trigger.
// release_document ends the cycle by dropping that context and telling the host.
static_assert(sizeof(void*) != 8 || sizeof(DataObject) == 16,
              "plugins read arguments in a 16-byte layout");

Host* host_of(const EngineInterface* engine) {
  return engine != nullptr ? engine->plugin_host() : nullptr;
}

Host* host_of(const Blackboard& document) {
  // An attached engine decides alone: if it has no host the answer is null, and the analyzer's
  // engine is not tried.
  if (document.engine() != nullptr) return host_of(document.engine());
  return document.analyzer ? host_of(document.analyzer->engine.get()) : nullptr;
}

runtime::Context& get_match_context() {
  thread_local runtime::Context context;
  return context;
}

void set_match_context(const runtime::Context& context) {
  // A reference to the thread's own object, so the assignments below change it in place and leave
  // its arguments as they were.
  runtime::Context& current = get_match_context();
  current.document = context.document;
  current.name = context.name;
  current.sentence = context.sentence;
  current.capture = context.capture;
  current.rule = context.rule;
}

std::string call(const EngineInterface* engine, const std::string& uri,
                 const Arguments& arguments) {
  Host* host = host_of(engine);
  return host != nullptr ? host->call(engine, uri, arguments) : std::string();
}

std::string call(const EngineInterface* engine, const std::string& uri) {
  return call(engine, uri, Arguments());
}

std::string trigger(Blackboard& document, const std::string& uri, const Arguments& arguments) {
  if (!document.allow_plugins()) return std::string();
  Host* host = host_of(document);
  return host != nullptr ? host->trigger(document.engine(), uri, arguments) : std::string();
}

std::string PluginHandler::operator()(const runtime::Context& context) const {
  // Has to precede trigger, which takes no context parameter. It also runs for a null document, so
  // the previous call's context is replaced even when nothing is triggered.
  set_match_context(context);
  if (context.document == nullptr) return std::string();
  return trigger(*context.document, context.name, Arguments());
}

void set_document_property(Blackboard& document, const std::string& key,
                           const std::string& value) {
  Host* host = host_of(document.engine());
  if (host != nullptr) {
    host->set_document_property(document.engine(), key, value);
  }
}

void release_document(Blackboard& document) {
  runtime::Context& current = get_match_context();
  // Cleared before the host is called, so the pointer is gone even if a plugin error is thrown. A
  // context naming another document is kept.
  if (current.document == &document) current = runtime::Context();
  Host* host = host_of(document.engine());
  if (host != nullptr) host->release_document(document.engine());
}

}  // namespace plugins
}  // namespace norvik
}  // namespace jov
