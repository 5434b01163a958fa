// The date and metadata rule functions.
#include "runtime/rules/date_functions.h"

#include <nlohmann/json.hpp>

#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/plugin_calls.h"
#include "runtime/rules/rule_functions.h"

namespace jov {
namespace norvik {
namespace {

// The array order is the order in which set_arguments hands the options to the plugins.
const char* const kDateKeys[] = {
    qel::analyzer::option::document_date, qel::analyzer::option::document_date_format,
    qel::analyzer::option::date_order, qel::analyzer::option::initial_date};

}  // namespace

// A key is handed over only when the call options have it and neither set recorded it before, so a
// value already in document_properties wins over the call option. If no key qualifies, no plugin
// is called and the document stays unopened, so the date handlers come back here on their next
// call.
void set_arguments(const runtime::Context& context) {
  Blackboard* document = context.document;
  if (document == nullptr || !document->call_options) return;
  for (const char* key : kDateKeys) {
    if (document->published_properties.count(key) != 0 ||
        document->document_properties.count(key) != 0 || !document->call_options->has(key)) {
      continue;
    }
    const std::string value = document->call_options->get(key);
    document->document_properties[key] = value;
    // The hooks read the match from the thread's context, so it has to be in place before the
    // first plugin call below.
    plugins::set_match_context(context);
    // The open hook has to run before the first property arrives. The flag keeps it to one run per
    // document, even when several keys are passed in this loop or in later calls.
    if (!document->plugin_document_opened) {
      plugins::trigger(*document, kOpenDocumentHook, {});
      document->plugin_document_opened = true;
    }
    plugins::set_document_property(*document, key, value);
    document->published_properties.insert(key);
  }
}

std::string SetDocumentDateAttHandler::operator()(const runtime::Context& context) const {
  Blackboard* document = context.document;
  if (document == nullptr) return std::string();
  plugins::set_match_context(context);
  if (!document->plugin_document_opened) set_arguments(context);
  // The options go out before this hook, so the plugin can already know the date, its format and
  // its order when it is asked for the document date.
  const std::string text =
      plugins::trigger(*document, document->analyzer_guard->analyzer->set_document_date_function, {});
  document->set_metadata("document_date", nlohmann::json(text));
  return text;
}

std::string ResolveDateAttHandler::operator()(const runtime::Context& context) const {
  Blackboard* document = context.document;
  if (document == nullptr) return std::string();
  if (!document->plugin_document_opened) set_arguments(context);
  // Set again after set_arguments, which returns without touching the match context when it has no
  // option to pass.
  plugins::set_match_context(context);
  return plugins::trigger(*document, document->analyzer_guard->analyzer->resolve_date_function, {});
}

std::string SetMetaDataHandler::operator()(const runtime::Context& context) const {
  Blackboard* document = context.document;
  Concept* capture = context.capture;
  if (document == nullptr || capture == nullptr) return std::string();
  // Only the attributes held directly in own are copied. Each value is turned into text first, so
  // a number ends up in the metadata as a JSON string.
  for (const AttributePair& pair : capture->attributes.own) {
    document->set_metadata(pair.first, nlohmann::json(to_string(pair.second)));
  }
  capture->flags.set(concept_flag::deleted);
  return std::string();
}

}  // namespace norvik
}  // namespace jov
