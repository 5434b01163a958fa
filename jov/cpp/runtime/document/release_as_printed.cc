// Sentences let go behind the printer, and their room given back in steps.
#include "runtime/document/release_as_printed.h"

#include "runtime/document/blackboard.h"
#include "runtime/document/slot_pool.h"

namespace jov {
namespace norvik {
namespace {

// Input bytes passed between two trims: a trim walks every free slot, so it is worth its cost
// only after a large share of a long document went; a short document never trims, and its room
// stays warm for the next one.
constexpr int64_t kTrimBytes = int64_t{1} << 20;

// The collectors and instance stores keep concepts only to read them while rules run, and
// never on their destruction, so they do not count.
bool nothing_else_holds_annotations(const Blackboard& b) {
  return !b.plugin_document_opened && !b.mementos && !b.anaphora_store &&
         b.delayed_functions.empty() && !b.profiler;
}

}  // namespace

ReleaseAsPrinted::ReleaseAsPrinted(Blackboard& blackboard)
    : blackboard_(blackboard),
      active_(blackboard.release_as_printed && blackboard.document &&
              nothing_else_holds_annotations(blackboard)) {}

ReleaseAsPrinted::~ReleaseAsPrinted() {
  if (!released_) return;
  blackboard_.sentences.clear();
  blackboard_.dot_candidates.clear();
}

void ReleaseAsPrinted::passed(Annotation* a) {
  if (!active_) return;
  released_ = true;
  bytes_since_trim_ += a->end - a->begin;
  blackboard_.document->unlink(a);
  Annotation::destroy(a);
  if (bytes_since_trim_ >= kTrimBytes) {
    bytes_since_trim_ = 0;
    slot_pool::trim();
  }
}

}  // namespace norvik
}  // namespace jov
