// The analyzer's construction: the settings of its base, the rule layer's function runner, its
// short-term instance store factory and the engine's profiler factory.
#include "runtime/engine/analyzer.h"

#include <utility>

#include "runtime/engine/profiler.h"
#include "runtime/rules/rule_functions.h"
#include "runtime/rules/short_term_store.h"

namespace jov {
namespace norvik {

Analyzer::Analyzer(std::shared_ptr<EngineInterface> engine,
                   std::shared_ptr<LanguageModule> module, std::shared_ptr<jov::IOptions> options)
    : AnalyzerBase(std::move(engine), std::move(module), std::move(options)) {
  function_runner = rule_function_runner();
  profiler_factory = &profiler::make_profiler;
  short_term_store_factory = instances::short_term::create_store;
}

}  // namespace norvik
}  // namespace jov
