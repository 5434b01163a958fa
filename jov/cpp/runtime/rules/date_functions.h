// The date and metadata rule functions: the document's date options handed to the plugins once
// each (after the plugin's document-open hook), the date hooks of the analyzer, and the copy of
// a function concept's attributes into the document metadata.
#pragma once

#include <string>

#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

// The plugin's document-open hook, triggered once per document before its first date option.
inline constexpr char kOpenDocumentHook[] = "::python::norvik.plugin::open_doc";

// Passes each of "document_date", "document_date_format", "date_order", "initial_date" that the
// document's call options have and that was neither passed nor is a document property yet.
// Plugin errors pass through.
void set_arguments(const runtime::Context& context);

// "nvk::set_document_date": the analyzer's set_document_date hook; its text joins the metadata
// under "document_date".
struct SetDocumentDateAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// "nvk::resolve_date": the analyzer's resolve_date hook, seeing the match through the thread's
// match context.
struct ResolveDateAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// "nvk::set_metadata": the capture's own attributes into the metadata as strings; the capture
// is deleted.
struct SetMetaDataHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace norvik
}  // namespace jov
