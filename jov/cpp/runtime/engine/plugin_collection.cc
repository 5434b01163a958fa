// The engine's plugin calls: the document triggers go through the installed plugin host.
#include "runtime/engine/plugin_collection.h"

#include <string>

#include "runtime/document/blackboard.h"
#include "runtime/document/plugin_calls.h"

namespace jov {
namespace norvik {
namespace plugins {

void release_document(const EngineInterface* /*engine*/) {}

}  // namespace plugins

void warm_up_plugin(EngineInterface* /*engine*/) {}

namespace {

constexpr char kOpenDocument[] = "open_document";
constexpr char kCloseDocument[] = "close_document";
constexpr char kDocumentId[] = "id";

// The trigger's answer; null when the document names no function or may not call plugins.
bool run_trigger(Blackboard& document, const char* key, std::string& answer) {
  if (!document.allow_plugins() || !document.call_options ||
      !document.call_options->has(key)) {
    return false;
  }
  const std::string id = document.call_options->has(kDocumentId)
                             ? document.call_options->get(kDocumentId)
                             : std::string("none");
  const plugins::Arguments arguments = {plugins::DataObject(plugins::do_char_ptr, id.c_str())};
  answer = plugins::trigger(document, document.call_options->get(key), arguments);
  return true;
}

}  // namespace

bool open_document(Blackboard& document) {
  std::string answer;
  return !run_trigger(document, kOpenDocument, answer) || answer != "false";
}

void close_document(Blackboard& document) {
  std::string answer;
  run_trigger(document, kCloseDocument, answer);
}

}  // namespace norvik
}  // namespace jov
