// The analyzer's entry to the rule-based sentence splitter and the options it reads.
#include <string>

#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/sentence_splitter.h"

namespace jov {
namespace norvik {
namespace {

// The document's own option wins, then the language module's configuration, then the fallback. The
// module is not asked whether it has the key, so once module data is present its answer is
// returned as it stands. The "3" passed for sentyziser therefore applies only when the document
// sets nothing and there is no module data.
std::string sentence_option(const Analyzer& analyzer, const Blackboard& blackboard,
                            const char* key, const char* fallback) {
  if (blackboard.option_view && blackboard.option_view->has(key)) {
    return blackboard.option_view->get(key);
  }
  if (analyzer.language_module && analyzer.language_module->data) {
    return analyzer.language_module->data->get_config_option(key);
  }
  return fallback;
}

}  // namespace

std::string Analyzer::get_sentyziser_option(const Blackboard& blackboard) const {
  return sentence_option(*this, blackboard, sentyziser, "3");
}

std::string Analyzer::get_tokenizer_locale(const Blackboard& blackboard) const {
  return sentence_option(*this, blackboard, tokenizer_locale, "");
}

void Analyzer::text_to_annotations_v2(Blackboard& blackboard, char* text, std::size_t length) {
  // An analyzer without options repairs hyphens, the same value as the default handed to get_bool.
  const bool hyphen_repair = !options || options->get_bool(resolve_hyphen, true);
  split_sentences(blackboard, text, length, get_sentyziser_option(blackboard), hyphen_repair);
}

}  // namespace norvik
}  // namespace jov
