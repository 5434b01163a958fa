// Test helper: a lookup-only TLex as text (tables, finality and the whole index), so two reads of
// one network compare as strings and a difference shows where they part.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace testing {

inline std::string lookup_network_text(const TLex& lexicon) {
  std::ostringstream out;
  for (const std::string& label : lexicon.input_labels()) out << "in " << label << '\n';
  for (const std::string& label : lexicon.output_labels()) out << "out " << label << '\n';
  for (const bool final : lexicon.final_states()) out << final;
  const ArcIndex& index = lexicon.arc_index();
  out << "\nstart " << index.start << "\nwords";
  for (const std::uint32_t word : index.words) out << ' ' << word;
  out << "\nlabels";
  for (const std::uint32_t label : index.arc_labels) out << ' ' << label;
  out << "\nbad";
  for (const std::int64_t target : index.bad_targets) out << ' ' << target;
  return out.str();
}

}  // namespace testing
}  // namespace tlex
}  // namespace jov
