// Names shared by the compiler's front end, its passes and the rule runtime.
#include "format/compiler_definitions.h"

namespace jov {
namespace compiler {

const std::string NVK_ATT_KW_CONTAINS = "_contains";

}  // namespace compiler
}  // namespace jov
