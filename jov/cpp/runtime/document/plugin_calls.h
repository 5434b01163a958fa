// Calls into plugins as the rest of the engine makes them: the argument records, the
// calling thread's match context, direct calls, rule-function triggers, document properties and
// the end-of-document broadcast, all forwarded to the plugin host of the engine concerned.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/document/plugin_api.h"
#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

class Blackboard;
class EngineInterface;

namespace plugins {

// The calling thread's match context; empty on a thread that never set one.
runtime::Context& get_match_context();
// Copies the document, function name, sentence and both concepts of context (not its
// arguments) into the calling thread's match context.
void set_match_context(const runtime::Context& context);

// What the plugin host, which sits above the document model, does for the calls below: it finds
// the plugin an engine has for a uri ("::plugin::module::function") and calls it. Each engine
// holds its own (EngineInterface::plugin_host); an engine without one answers the empty text.
// Operations may be called from several threads at once and must be thread-safe.
class Host {
 public:
  virtual ~Host() = default;
  // A direct call: the plugin is not handed the thread's match context. Returns the plugin's
  // text ("" for none); plugin errors are thrown.
  virtual std::string call(const EngineInterface* engine, const std::string& uri,
                           const Arguments& arguments) = 0;
  // A call that first hands the plugin the calling thread's match context.
  virtual std::string trigger(const EngineInterface* engine, const std::string& uri,
                              const Arguments& arguments) = 0;
  // The document triggers, through the plugin's open_document and close_document operations;
  // a host without them calls them as triggers.
  virtual std::string open_document(const EngineInterface* engine, const std::string& uri,
                                    const Arguments& arguments) {
    return trigger(engine, uri, arguments);
  }
  virtual std::string close_document(const EngineInterface* engine, const std::string& uri,
                                     const Arguments& arguments) {
    return trigger(engine, uri, arguments);
  }
  // Gives the property to every loaded plugin of the engine; the first error is thrown.
  virtual void set_document_property(const EngineInterface* engine, const std::string& key,
                                     const std::string& value) = 0;
  // Tells every loaded plugin of the engine that the calling thread's document ends.
  virtual void release_document(const EngineInterface* engine) = 0;
};

// The host of `engine`, or null without an engine or host.
Host* host_of(const EngineInterface* engine);
// The host of the document's engine: the attached one, else its analyzer's; null without one.
Host* host_of(const Blackboard& document);

// Calls the plugin function named by uri directly and returns its text: empty without a host,
// when no plugin can be had or when the function gives no text. Plugin errors are thrown.
std::string call(const EngineInterface* engine, const std::string& uri,
                 const Arguments& arguments);
std::string call(const EngineInterface* engine, const std::string& uri);

// Calls the plugin function named by uri for the document, handing the plugin the thread's match
// context, and returns its text: empty when the document does not allow plugin calls, without a
// host, when no plugin can be had or when the function gives no text. Plugin errors are thrown.
std::string trigger(Blackboard& document, const std::string& uri, const Arguments& arguments);

// Gives the document property to every loaded plugin of the document's engine; nothing without
// a host or an engine. Plugin errors are thrown.
void set_document_property(Blackboard& document, const std::string& key,
                           const std::string& value);

// The queued handler of a rule function whose name begins with "::": makes the call's
// context the thread's match context and triggers the function without arguments.
struct PluginHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Tells every loaded plugin of the document's engine that the document ends; nothing without a
// host or an engine. Clears the thread's match context when it names the document, so no later
// call hands a plugin the destroyed document. Plugin errors are thrown.
void release_document(Blackboard& document);

}  // namespace plugins
}  // namespace norvik
}  // namespace jov
