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
  const char* const begin = text;
  const char* const end = text + n;
  const char* it = begin;
  unsigned code_points = 0;
  unsigned units = 0;
  while (it < end) {
    if (static_cast<unsigned char>(*it) < 0x80) {
      const char* run = it;
      while (run < end && static_cast<unsigned char>(*run) < 0x80) ++run;
      const auto ascii = static_cast<unsigned>(run - it);
      code_points += ascii;
      units += ascii;
      it = run;
      continue;
    }
    const char* const start = it;
    const unsigned code_point = jov::string::unicode::next(it, end);
    table->wide_.push_back({static_cast<uint32_t>(start - begin), code_points, units,
                            static_cast<uint32_t>(it - start)});
    ++code_points;
    units += code_point > 0xFFFF ? 2 : 1;
  }
  table->wide_.shrink_to_fit();
  table->bytes_ = n;
  table->code_points_ = code_points;
  table->units_ = units;
  return table;
}

void OffsetTable::check(std::size_t index) const {
  if (index > bytes_) throw std::out_of_range("offset table index past the input");
}

// Each lookup finds the last wide character that starts before the index (in the index's own
// unit); before the first one, and in the ASCII run after each, the indexes step together.
unsigned OffsetTable::code_point_to_byte(std::size_t code_point) const {
  check(code_point);
  if (code_point > code_points_) return 0;
  const auto after = std::partition_point(wide_.begin(), wide_.end(), [&](const Wide& w) {
    return w.code_point < code_point;
  });
  if (after == wide_.begin()) return static_cast<unsigned>(code_point);
  const Wide& w = *(after - 1);
  return static_cast<unsigned>(w.byte + w.length + (code_point - w.code_point - 1));
}

unsigned OffsetTable::byte_to_code_point(std::size_t byte) const {
  check(byte);
  const auto after = std::partition_point(wide_.begin(), wide_.end(),
                                          [&](const Wide& w) { return w.byte < byte; });
  if (after == wide_.begin()) return static_cast<unsigned>(byte);
  const Wide& w = *(after - 1);
  if (byte < w.byte + w.length) return 0;  // inside the character
  return static_cast<unsigned>(w.code_point + 1 + (byte - w.byte - w.length));
}

unsigned OffsetTable::utf16_to_byte(std::size_t unit) const {
  check(unit);
  if (unit > units_) return 0;
  const auto after = std::partition_point(wide_.begin(), wide_.end(),
                                          [&](const Wide& w) { return w.unit < unit; });
  if (after == wide_.begin()) return static_cast<unsigned>(unit);
  const Wide& w = *(after - 1);
  const unsigned width = w.length == 4 ? 2 : 1;
  if (unit < w.unit + width) return 0;  // between the two units of a surrogate pair
  return static_cast<unsigned>(w.byte + w.length + (unit - w.unit - width));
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
  if (cp >= table->code_points()) return static_cast<unsigned>(table->size() - 1);
  return table->code_point_to_byte(cp);
}

}  // namespace norvik
}  // namespace jov
