// The option views of a document.
#include "runtime/document/option_views.h"

#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"

namespace jov {
namespace norvik {

// Answers a document's option questions by reading through the blackboard at the time of each
// call. The lookups try the call options first and then the options behind the analyzer guard; an
// absent layer is a null pointer and is passed over. The BlackboardOptions constructor runs the
// same lookup once and keeps the results as plain flags.
const jov::IOptions* OptionAnywhere::call_options() const {
  return blackboard_->call_options.get();
}

const jov::IOptions* OptionAnywhere::analyzer_options() const {
  const std::shared_ptr<AnalyzerGuard>& guard = blackboard_->analyzer_guard;
  if (!guard || !guard->analyzer) return nullptr;
  return guard->analyzer->options.get();
}

std::string OptionAnywhere::get(const char* key, std::string default_value) const {
  const jov::IOptions* call = call_options();
  // has is asked first because get alone cannot tell a stored value from the returned default,
  // which would then hide the analyzer's value.
  if (call != nullptr && call->has(key)) return call->get(key, std::move(default_value));
  const jov::IOptions* analyzer = analyzer_options();
  if (analyzer != nullptr) return analyzer->get(key, std::move(default_value));
  return default_value;
}

bool OptionAnywhere::get_bool(const char* key, bool default_value) const {
  const jov::IOptions* call = call_options();
  if (call != nullptr && call->has(key)) return call->get_bool(key, default_value);
  const jov::IOptions* analyzer = analyzer_options();
  if (analyzer != nullptr) return analyzer->get_bool(key, default_value);
  return default_value;
}

bool OptionAnywhere::has(const char* key) const {
  const jov::IOptions* call = call_options();
  if (call != nullptr && call->has(key)) return true;
  const jov::IOptions* analyzer = analyzer_options();
  return analyzer != nullptr && analyzer->has(key);
}

std::string OptionAnywhere::str() const {
  const std::shared_ptr<AnalyzerBase>& analyzer = blackboard_->analyzer;
  if (!analyzer || !analyzer->options) return std::string();
  return analyzer->options->str();
}

// The flags are read here and not again, so the blackboard's call options, analyzer guard and
// debug options must be in place before this runs.
BlackboardOptions::BlackboardOptions(const Blackboard* blackboard)
    : OptionAnywhere(blackboard),
      detect_headers(get_bool(qel::analyzer::option::detect_headers, true)),
      initial_lower_casing(get_bool(qel::analyzer::option::initial_lower_casing, true)),
      rule_trigger(blackboard->debug_options["rule_trigger"]),
      rule_info(blackboard->debug_options["rule_info"]),
      rule_info_short(blackboard->debug_options["rule_info_short"]) {
  // With rule_info false and rule_info_short true, both end up true; rule_info alone leaves
  // rule_info_short false.
  if (rule_info_short) rule_info = true;
}

}  // namespace norvik
}  // namespace jov
