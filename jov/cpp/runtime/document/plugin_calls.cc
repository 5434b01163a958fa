// Plugin calls and the per-thread match context.
#include "runtime/document/plugin_calls.h"

#include <mutex>
#include <utility>

#include "runtime/document/blackboard.h"

namespace jov {
namespace norvik {
namespace plugins {

static_assert(sizeof(void*) != 8 || sizeof(DataObject) == 16,
              "plugins read arguments in a 16-byte layout");

namespace {

// Constant-initialised, so the host may be installed from any start-up code.
std::mutex host_mutex;
std::shared_ptr<Host> current_host;

}  // namespace

std::shared_ptr<Host> install_host(std::shared_ptr<Host> host) {
  std::lock_guard<std::mutex> lock(host_mutex);
  std::swap(current_host, host);
  return host;
}

std::shared_ptr<Host> installed_host() {
  std::lock_guard<std::mutex> lock(host_mutex);
  return current_host;
}

runtime::Context& get_match_context() {
  thread_local runtime::Context context;
  return context;
}

void set_match_context(const runtime::Context& context) {
  runtime::Context& current = get_match_context();
  current.document = context.document;
  current.name = context.name;
  current.sentence = context.sentence;
  current.capture = context.capture;
  current.rule = context.rule;
}

std::string call(const EngineInterface* engine, const std::string& uri,
                 const Arguments& arguments) {
  const std::shared_ptr<Host> host = installed_host();
  return host ? host->call(engine, uri, arguments) : std::string();
}

std::string call(const EngineInterface* engine, const std::string& uri) {
  return call(engine, uri, Arguments());
}

std::string trigger(Blackboard& document, const std::string& uri, const Arguments& arguments) {
  if (!document.allow_plugins()) return std::string();
  const std::shared_ptr<Host> host = installed_host();
  return host ? host->trigger(document.engine(), uri, arguments) : std::string();
}

std::string PluginHandler::operator()(const runtime::Context& context) const {
  set_match_context(context);
  if (context.document == nullptr) return std::string();
  return trigger(*context.document, context.name, Arguments());
}

void set_document_property(Blackboard& document, const std::string& key,
                           const std::string& value) {
  const std::shared_ptr<Host> host = installed_host();
  if (host && document.engine() != nullptr) {
    host->set_document_property(document.engine(), key, value);
  }
}

void release_document(Blackboard& document) {
  runtime::Context& current = get_match_context();
  if (current.document == &document) current = runtime::Context();
  const std::shared_ptr<Host> host = installed_host();
  if (host && document.engine() != nullptr) host->release_document(document.engine());
}

}  // namespace plugins
}  // namespace norvik
}  // namespace jov
