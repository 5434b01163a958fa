// Building and reading the document and sentence offset tables.
#include "runtime/language/core/offset_table.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "util/utf8.h"

namespace jov {
namespace norvik {
namespace {

// Stores value at index, ignoring an index past the table (not reachable for valid tables).
void store(std::vector<unsigned>& table, size_t index, unsigned value) {
  if (index < table.size()) table[index] = value;
}

}  // namespace

std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length) {
  if (length < 0) throw std::invalid_argument("generate_offset_mappings: negative length");
  const size_t n = static_cast<size_t>(length);
  auto table = std::make_shared<OffsetTable>();
  table->code_point_to_byte.assign(n + 1, 0);
  table->byte_to_code_point.assign(n + 1, 0);
  table->utf16_to_byte.assign(n + 1, 0);
  const char* const begin = text;
  const char* const end = text + n;
  const char* it = begin;
  unsigned i = 1;
  unsigned u = 0;
  while (it < end) {
    const unsigned code_point = jov::string::unicode::next(it, end);
    const auto b = static_cast<unsigned>(it - begin);
    store(table->code_point_to_byte, i, b);
    store(table->byte_to_code_point, b, i);
    u += code_point > 0xFFFF ? 2 : 1;
    store(table->utf16_to_byte, u, b);
    ++i;
  }
  return table;
}

void append_utf16_offsets(const char* begin, const char* end, icu::UnicodeString& text,
                          std::vector<unsigned>& utf16_to_byte) {
  const size_t bytes = static_cast<size_t>(end - begin);
  // Text never has more UTF-16 units than bytes, so the units are written in place.
  const int32_t kept = text.length();
  UChar* out = text.getBuffer(kept + static_cast<int32_t>(bytes) + 1);
  if (out == nullptr) throw std::bad_alloc();
  int32_t length = kept;
  try {
    const char* it = begin;
    const size_t room = utf16_to_byte.size();
    while (it < end) {
      if (static_cast<unsigned char>(*it) < 0x80) {
        // Most text is ASCII: a run of it is copied unit for byte, its offsets counted up, in
        // loops the compiler can vectorise and with no decoder call.
        const char* run = it;
        while (run < end && static_cast<unsigned char>(*run) < 0x80) ++run;
        const auto at = static_cast<size_t>(length);
        const auto n = static_cast<size_t>(run - it);
        for (size_t k = 0; k < n; ++k) out[at + k] = static_cast<unsigned char>(it[k]);
        // Unit at + k ends at byte from + k; entries past the table are left out.
        const auto from = static_cast<unsigned>(it - begin);
        const size_t last = std::min(at + n, room == 0 ? 0 : room - 1);
        unsigned* offsets = utf16_to_byte.data();
        for (size_t i = at + 1; i <= last; ++i) offsets[i] = from + static_cast<unsigned>(i - at);
        length += static_cast<int32_t>(n);
        it = run;
        continue;
      }
      const unsigned code_point = jov::string::unicode::next(it, end);
      if (code_point > 0xFFFF) {
        out[length++] = U16_LEAD(code_point);
        out[length++] = U16_TRAIL(code_point);
      } else {
        out[length++] = static_cast<UChar>(code_point);
      }
      store(utf16_to_byte, static_cast<size_t>(length), static_cast<unsigned>(it - begin));
    }
  } catch (...) {
    text.releaseBuffer(kept);
    throw;
  }
  text.releaseBuffer(length);
}

std::shared_ptr<OffsetTable16> get_offset_mapping_table(const char* begin, const char* end,
                                                         icu::UnicodeString& text) {
  auto table = std::make_shared<OffsetTable16>();
  table->utf16_to_byte.assign(static_cast<size_t>(end - begin) + 1, 0);
  append_utf16_offsets(begin, end, text, table->utf16_to_byte);
  return table;
}

unsigned from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned& cp) {
  const std::vector<unsigned>& bytes = table->code_point_to_byte;
  if (!table->byte_to_code_point.empty()) {
    const unsigned code_points = table->byte_to_code_point.back();
    if (cp >= code_points) return static_cast<unsigned>(table->byte_to_code_point.size() - 1);
  }
  return cp < bytes.size() ? bytes[cp] : cp;
}

}  // namespace norvik
}  // namespace jov
