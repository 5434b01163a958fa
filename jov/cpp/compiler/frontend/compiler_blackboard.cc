// Construction of the compiler blackboard from build options.
#include "compiler/frontend/compiler_blackboard.h"

#include "util/options.h"

namespace jov {
namespace compiler {

Blackboard::Blackboard() : error_info(std::make_shared<results::ApiErrorInfo>()) {}

Blackboard::Blackboard(std::shared_ptr<IOptions> opts)
    : options(std::move(opts)), error_info(std::make_shared<results::ApiErrorInfo>()) {
  if (!options) return;
  strict = options->get_bool("strict", false);
  raw_lexicon_entries = options->get_bool("raw_lexicon_entries", false);
  const std::string type = options->get("result_type", "json");
  if (type == "console") result_type = kResultConsole;
}

Blackboard::~Blackboard() = default;

bool is_raw_lexicon_entry(const std::string& entry) {
  constexpr char kQuotes[] = "\"\"\"";
  return entry.size() >= 3 && entry.compare(0, 3, kQuotes) == 0 &&
         entry.compare(entry.size() - 3, 3, kQuotes) == 0;
}

}  // namespace compiler
}  // namespace jov
