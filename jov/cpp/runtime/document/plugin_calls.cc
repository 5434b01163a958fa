// Plugin calls and the per-thread match context.
#include "runtime/document/plugin_calls.h"

namespace jov {
namespace norvik {
namespace plugins {

static_assert(sizeof(void*) != 8 || sizeof(DataObject) == 16,
              "plugins read arguments in a 16-byte layout");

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

std::string trigger(Blackboard& /*document*/, const std::string& /*uri*/,
                    const Arguments& /*arguments*/) {
  return std::string();
}

std::string PluginHandler::operator()(const runtime::Context& context) const {
  set_match_context(context);
  if (context.document == nullptr) return std::string();
  return trigger(*context.document, context.name, Arguments());
}

void release_document(Blackboard& /*document*/) {}

}  // namespace plugins
}  // namespace norvik
}  // namespace jov
