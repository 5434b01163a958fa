// The per-language analysis driver: the settings documents see (AnalyzerBase) and the steps
// that turn an input into a document's annotations.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/document/analyzer_base.h"

namespace jov {
namespace norvik {

class Blackboard;

// Always owned by a std::shared_ptr; immutable after construction, so several threads may
// analyse with one analyzer, each with its own blackboard.
class Analyzer : public AnalyzerBase {
 public:
  using AnalyzerBase::AnalyzerBase;

  // The analysis steps below are defined with the analysis pipeline (subsystem 9).
  // Analysis of one input into an empty blackboard, and of a prepared blackboard; true unless
  // the "open_document" trigger refused the document.
  bool generate(Blackboard& blackboard, const char* text, std::size_t length);
  bool generate(Blackboard& blackboard);
  void text_to_annotations(Blackboard& blackboard, const char* text, std::size_t length);
  void text_to_annotations_icu(Blackboard& blackboard, const char* text, std::size_t length);
};

// The two disambiguation steps; defined with the analysis pipeline (subsystem 9).
bool auto_disambiguate(Blackboard& blackboard);
bool disambiguate(Blackboard& blackboard);

}  // namespace norvik
}  // namespace jov
