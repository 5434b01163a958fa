// Names shared by the compiler's front end, its passes and the rule runtime.
#pragma once

#include <string>

namespace jov {
namespace compiler {

// "_contains": a pattern key that the rule matchers handle themselves before they use
// Concept::match.
extern const std::string NVK_ATT_KW_CONTAINS;

}  // namespace compiler
}  // namespace jov
