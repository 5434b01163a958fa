// The analyzer's construction: the settings of its base and the rule layer's function runner.
#include "runtime/engine/analyzer.h"

#include <utility>

#include "runtime/rules/rule_functions.h"

namespace jov {
namespace norvik {

Analyzer::Analyzer(std::shared_ptr<EngineInterface> engine,
                   std::shared_ptr<LanguageModule> module, std::shared_ptr<jov::IOptions> options)
    : AnalyzerBase(std::move(engine), std::move(module), std::move(options)) {
  function_runner = rule_function_runner();
}

}  // namespace norvik
}  // namespace jov
