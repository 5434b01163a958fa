// The analyzer settings read from its options.
#include "runtime/document/analyzer_base.h"

#include "runtime/language/core/language_module.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

// The arguments are moved into the members first, so the body has to read the member options, as o
// is empty by then. The option set must not be null, because the body dereferences it.
AnalyzerBase::AnalyzerBase(std::shared_ptr<EngineInterface> e,
                           std::shared_ptr<LanguageModule> module, std::shared_ptr<jov::IOptions> o)
    : options(std::move(o)), engine(std::move(e)), language_module(std::move(module)),
      unknown_things(false) {
  // With the empty default, a missing "dbg" leaves debug_keys empty.
  args::parse_option_collection(debug_keys, options, "dbg", "");
  allow_plugins = options->get_bool("allow_plugins", true);
  // The option helper reads the member options, which the initializer list has already set.
  resolve_formated_attribute_function = option(
      "resolve_formated_attribute_function", "::python::norvik.plugin::resolve_formated_attribute");
  set_document_date_function =
      option("set_document_date_function", "::python::norvik.plugin::set_document_date");
  resolve_date_function = option("resolve_date_function", "::python::norvik.plugin::resolve_date");
  unknown_things = options->get_bool("unknown_things", false);
  wlog::log(wlog::kRuntimeComponent, wlog::kDebug, [&](std::ostream& os) {
    os << "[Language] Options: [" << options->str() << "]";
  });
}

// The reference leads into the language module's data and must not outlive it.
const std::string& AnalyzerBase::filename() const { return language_module->data->name; }

}  // namespace norvik
}  // namespace jov
