// The transducer-library algorithms that combine networks: composition, intersection and
// replacement.
#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/intersect.h>
#include <fst/replace.h>
#include <fst/vector-fst.h>

#include "core-tlex/log_sink.h"
#include "core-tlex/network_ops.h"

namespace jov {
namespace tlex {
namespace ops {

// Combines networks through the library and writes the result to `out`. Composition and
// intersection first sort `second` in place by input label, because the library's matching needs
// sorted labels on one side. A LibraryCall opened before the library runs is then given the error
// properties through check().
void compose(const Network& first, Network& second, Network& out) {
  sort_input_labels(second);
  LibraryCall call("Compose");
  fst::Compose(first, second, &out, fst::ComposeOptions(true, fst::AUTO_FILTER));
  call.check(has_error(first) || has_error(second) || has_error(out));
}

void intersect(const Network& first, Network& second, Network& out) {
  sort_input_labels(second);
  LibraryCall call("Intersect");
  fst::Intersect(first, second, &out, fst::IntersectOptions(true, fst::AUTO_FILTER));
  call.check(has_error(first) || has_error(second) || has_error(out));
}

void replace(const std::vector<std::pair<std::int32_t, const Network*>>& parts, Network& out) {
  LibraryCall call("Replace");
  std::vector<std::pair<fst::StdArc::Label, const fst::Fst<fst::StdArc>*>> library_parts;
  library_parts.reserve(parts.size());
  for (const auto& part : parts) library_parts.emplace_back(part.first, part.second);
  // The first pair's label is the root; an empty list takes 0 instead, because front() on an empty
  // vector is undefined.
  const fst::StdArc::Label root = parts.empty() ? 0 : parts.front().first;
  fst::Replace(library_parts, &out, root, true);
  call.check(has_error(out));
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
