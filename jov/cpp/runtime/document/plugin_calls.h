// Calls into plugins as the rest of the engine makes them: the argument records, the
// calling thread's match context, rule-function triggers and the end-of-document broadcast.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

class Blackboard;

namespace plugins {

// What the data of an argument points to.
enum do_type : uint32_t {
  do_string = 0,        // a std::string of the library
  do_char_ptr = 1,      // a NUL-terminated UTF-8 text owned by the caller
  do_pydict = 4096,     // a Python dictionary; made only by the Python plugin
  do_annotation = 8192  // a document annotation, or null
};

// One argument of a plugin call; 16 bytes, shared in this layout with plugin libraries.
struct DataObject {
  DataObject(do_type t, const void* d) : type(t), data(d) {}

  do_type type;
  const void* data;
};

using Arguments = std::vector<DataObject>;

// The calling thread's match context; empty on a thread that never set one.
runtime::Context& get_match_context();
// Copies the document, function name, sentence and both concepts of context (not its
// arguments) into the calling thread's match context.
void set_match_context(const runtime::Context& context);

// Calls the plugin function named by uri ("::plugin::module::function") for the document
// and returns its text: empty when the document does not allow plugin calls, when no plugin
// can be had or when the function gives no text. No plugin host is built into the library
// yet, so no plugin can be had: every call answers the empty text.
std::string trigger(Blackboard& document, const std::string& uri, const Arguments& arguments);

// The queued handler of a rule function whose name begins with "::": makes the call's
// context the thread's match context and triggers the function without arguments.
struct PluginHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Tells every loaded plugin that the document ends. With no plugin loaded it does nothing.
void release_document(Blackboard& document);

}  // namespace plugins
}  // namespace norvik
}  // namespace jov
