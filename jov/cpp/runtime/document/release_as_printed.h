// Letting a document's sentences go as its result text is printed, for a caller that wants only
// the text: a large document's annotations and its text are then never held whole together.
#pragma once

#include <cstdint>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class Blackboard;

// Made by a printer for one pass over the document's top-level annotations. Active only when
// the blackboard asks for it (Blackboard::release_as_printed) and nothing but the document's
// own lists can still point at its annotations: no plugin was given the document, and no rule
// state that may read one later (mementos, anaphora, queued functions, profiler) is left.
// Not thread-safe: it belongs to the document's thread.
class ReleaseAsPrinted {
 public:
  explicit ReleaseAsPrinted(Blackboard& blackboard);
  // Empties the sentence table when anything was let go: its entries pointed at the sentences.
  ~ReleaseAsPrinted();
  ReleaseAsPrinted(const ReleaseAsPrinted&) = delete;
  ReleaseAsPrinted& operator=(const ReleaseAsPrinted&) = delete;

  bool active() const { return active_; }
  // When active, unlinks and deletes `a`, a top-level annotation of the document the printer
  // is done with, and every few megabytes of input passed gives the room freed so far back to
  // the system (slot_pool::trim), so that the text grows into pages the annotations gave up.
  void passed(Annotation* a);

 private:
  Blackboard& blackboard_;
  bool active_ = false;
  bool released_ = false;
  int64_t bytes_since_trim_ = 0;
};

}  // namespace norvik
}  // namespace jov
