// Reading the document offset tables.
#include "runtime/language/core/offset_table.h"

namespace jov {
namespace norvik {

unsigned from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned& cp) {
  return cp < table->code_point_to_byte.size() ? table->code_point_to_byte[cp] : cp;
}

}  // namespace norvik
}  // namespace jov
