// Formatted attribute values resolved by a plugin function.
#include "runtime/document/attribute_resolution.h"

#include "format/fstring_check.h"
#include "runtime/document/plugin_calls.h"

namespace jov {
namespace norvik {

// Checks the format text for placeholders before any plugin work, then sets the match context and
// triggers the function; that order matters because trigger is given no context of its own.
std::string resolve_attribute(Blackboard& document, const std::string& function_uri,
                              const std::string& format_text, const runtime::Context& context) {
  // Returning here leaves the thread's match context as it was.
  if (compiler::check_fstring_pattern(format_text) <= 0) return std::string();
  plugins::set_match_context(context);
  const plugins::Arguments arguments = {
      plugins::DataObject(plugins::do_char_ptr, format_text.c_str())};
  Blackboard& target = context.document != nullptr ? *context.document : document;
  return plugins::trigger(target, function_uri, arguments);
}

}  // namespace norvik
}  // namespace jov
