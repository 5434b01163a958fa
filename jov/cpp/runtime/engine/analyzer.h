// The per-language analysis driver: the settings documents see (AnalyzerBase) and the steps
// that turn an input into a document's annotations.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/document/analyzer_base.h"

namespace jov {
namespace norvik {

class Blackboard;

// Always owned by a std::shared_ptr; immutable after construction, so several threads may
// analyse with one analyzer, each with its own blackboard.
class Analyzer : public AnalyzerBase {
 public:
  // The base's settings, with the rule layer's function runner for its documents.
  Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
           std::shared_ptr<jov::IOptions> options);

  // The analysis steps below are defined with the analysis pipeline (subsystem 9).
  // Analysis of one input into an empty blackboard, and of a prepared blackboard; true unless
  // the "open_document" trigger refused the document.
  bool generate(Blackboard& blackboard, const char* text, std::size_t length);
  bool generate(Blackboard& blackboard);
  void text_to_annotations(Blackboard& blackboard, const char* text, std::size_t length);
  void text_to_annotations_icu(Blackboard& blackboard, const char* text, std::size_t length);

  // Splits plain text into tokenised sentences with the rule-based splitter, reading
  // "sentyziser" (get_sentyziser_option) and the analyzer's "resolve_hyphen" (default true).
  // With the hyphen repair on, `text` is rewritten in place and keeps its length. Throws
  // jov::Exception "Could not process document: ..."; sentences made before stay.
  void text_to_annotations_v2(Blackboard& blackboard, char* text, std::size_t length);
  // The option of the blackboard's options (call options, then the analyzer's) when they have
  // the key, else the language configuration's value ("" when it lacks it), else "3" for
  // "sentyziser" and "" for "tokenizer_locale" when the analyzer has no language data.
  std::string get_sentyziser_option(const Blackboard& blackboard) const;
  std::string get_tokenizer_locale(const Blackboard& blackboard) const;
};

// The two disambiguation steps; defined with the analysis pipeline (subsystem 9).
bool auto_disambiguate(Blackboard& blackboard);
bool disambiguate(Blackboard& blackboard);

}  // namespace norvik
}  // namespace jov
