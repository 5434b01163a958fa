// The postagger engine over the arc index, and the check of a postagger's move labels.
#include "runtime/language/pos_disambiguation.h"

#include "core-tlex/tlex.h"
#include "runtime/language/pos_disambiguation_walk.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace disambiguation {

const std::string empty;

bool check_postagger(const tlex::TLex& postagger, const std::string& name) {
  bool good = true;
  for (const std::string& label : postagger.input_labels()) {
    if (!detail::is_move_label(label) || detail::valid_move_label(label)) continue;
    good = false;
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& os) {
      os << "Postagger " << name << ": malformed move label [" << label << "] is never applied";
    });
  }
  return good;
}

template class BasicEngine<tlex::IndexArcs>;

}  // namespace disambiguation
}  // namespace norvik
}  // namespace jov
