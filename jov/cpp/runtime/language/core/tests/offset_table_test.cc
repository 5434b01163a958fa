// Document and sentence offset tables, and the code point to byte translation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/unistr.h>
#include <utf8.h>

#include "runtime/language/core/offset_table.h"

namespace jov {
namespace norvik {
namespace {

using Table = std::vector<unsigned>;

struct OffsetCase {
  const char* name;
  std::string text;
  Table code_point_to_byte;
  Table byte_to_code_point;
  Table utf16_to_byte;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

// Every entry of one of the table's three tables, in index order.
Table entries(const OffsetTable& table, unsigned (OffsetTable::*entry)(std::size_t) const) {
  Table all;
  for (std::size_t i = 0; i < table.size(); ++i) all.push_back((table.*entry)(i));
  return all;
}

class DocumentTable : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DocumentTable, Golden) {
  const OffsetCase& c = GetParam();
  auto table = generate_offset_mappings(c.text.data(), static_cast<int>(c.text.size()));
  EXPECT_EQ(entries(*table, &OffsetTable::code_point_to_byte), c.code_point_to_byte);
  EXPECT_EQ(entries(*table, &OffsetTable::byte_to_code_point), c.byte_to_code_point);
  EXPECT_EQ(entries(*table, &OffsetTable::utf16_to_byte), c.utf16_to_byte);
  EXPECT_THROW(table->byte_to_code_point(table->size()), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DocumentTable,
    ::testing::Values(
        OffsetCase{"Empty", "", {0}, {0}, {0}},
        OffsetCase{"Ascii", "ab", {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
        OffsetCase{"TwoByte", "a\xC3\xA9", {0, 1, 3, 0}, {0, 1, 0, 2}, {0, 1, 3, 0}},
        // U+1F600 takes four bytes and two UTF-16 units; the index between the units stays 0.
        OffsetCase{"Supplementary",
                   "a\xF0\x9F\x98\x80"
                   "b",
                   {0, 1, 5, 6, 0, 0, 0},
                   {0, 1, 0, 0, 0, 2, 3},
                   {0, 1, 0, 5, 6, 0, 0}},
        // Wide characters next to each other, first and last, with ASCII runs between.
        OffsetCase{"WideRuns",
                   "\xC3\xA9\xE2\x82\xAC"
                   "ab\xF0\x9F\x98\x80\xC3\xA9",
                   {0, 2, 5, 6, 7, 11, 13, 0, 0, 0, 0, 0, 0, 0},
                   {0, 0, 1, 0, 0, 2, 3, 4, 0, 0, 0, 5, 0, 6},
                   {0, 2, 5, 6, 7, 0, 11, 13, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

TEST(OffsetTable, CodePointToByte) {
  const std::string text = "a\xC3\xA9";
  auto table = generate_offset_mappings(text.data(), static_cast<int>(text.size()));
  struct {
    unsigned code_point;
    unsigned byte;
  } const cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {7, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(from_unicode_2_utf8_offset(table.get(), c.code_point), c.byte) << c.code_point;
  }
  const std::string empty;
  auto none = generate_offset_mappings(empty.data(), 0);
  EXPECT_EQ(from_unicode_2_utf8_offset(none.get(), 0), 0u);
  EXPECT_EQ(from_unicode_2_utf8_offset(none.get(), 5), 0u);
}

// Entries of texts mixing every character width at random against a walk over the code points
// that fills full tables, as the document tables were once stored.
TEST(OffsetTable, EntriesMatchFullTables) {
  const char* const pieces[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
  unsigned seed = 7;
  for (int round = 0; round < 50; ++round) {
    std::string text;
    const int count = round % 17;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % 6];
    }
    const std::size_t n = text.size();
    Table to_byte(n + 1, 0), to_code_point(n + 1, 0), unit_to_byte(n + 1, 0);
    std::size_t code_point = 0, unit = 0;
    for (std::size_t byte = 0; byte < n;) {
      const auto lead = static_cast<unsigned char>(text[byte]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      byte += length;
      ++code_point;
      unit += length == 4 ? 2 : 1;
      to_byte[code_point] = static_cast<unsigned>(byte);
      to_code_point[byte] = static_cast<unsigned>(code_point);
      unit_to_byte[unit] = static_cast<unsigned>(byte);
    }
    auto table = generate_offset_mappings(text.data(), static_cast<int>(n));
    EXPECT_EQ(table->code_points(), code_point) << text;
    EXPECT_EQ(entries(*table, &OffsetTable::code_point_to_byte), to_byte) << text;
    EXPECT_EQ(entries(*table, &OffsetTable::byte_to_code_point), to_code_point) << text;
    EXPECT_EQ(entries(*table, &OffsetTable::utf16_to_byte), unit_to_byte) << text;
  }
}

TEST(OffsetTable, SentenceTable) {
  const std::string text =
      "a\xC3\xA9\xF0\x9F\x98\x80"
      "b";
  icu::UnicodeString utf16;
  auto table = get_offset_mapping_table(text.data(), text.data() + text.size(), utf16);
  EXPECT_EQ(utf16, icu::UnicodeString::fromUTF8(text));
  EXPECT_EQ(table->utf16_to_byte, Table({0, 1, 3, 0, 7, 8, 0, 0, 0}));
}

// Runs of ASCII of every length between multi-byte characters, appended after units the text
// already holds, into tables of every size: each entry is what a walk over the code points
// gives, and the entries before the appended units and past the table stay as they were.
TEST(OffsetTable, AppendMatchesCodePointWalk) {
  const std::string text =
      "ab\xC3\xA9"
      "cdefghijklmnopqrstuvwxyz0123456789\xF0\x9F\x98\x80"
      "x\xE2\x82\xAC\xE2\x82\xAC"
      "yz.";
  const icu::UnicodeString kept = u"pre";
  constexpr unsigned kUntouched = 0xFFFFFFFFu;
  // The walk: a code point of four bytes is two units, and only the index after its second
  // unit gets its end.
  Table walked(static_cast<std::size_t>(kept.length()) + text.size() + 1, kUntouched);
  std::size_t unit = static_cast<std::size_t>(kept.length());
  for (std::size_t byte = 0; byte < text.size();) {
    const auto lead = static_cast<unsigned char>(text[byte]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    byte += length;
    unit += length == 4 ? 2 : 1;
    walked[unit] = static_cast<unsigned>(byte);
  }
  for (std::size_t size = 0; size <= walked.size(); ++size) {
    icu::UnicodeString utf16 = kept;
    Table table(size, kUntouched);
    append_utf16_offsets(text.data(), text.data() + text.size(), utf16, table);
    EXPECT_EQ(utf16, kept + icu::UnicodeString::fromUTF8(text)) << size;
    const Table expected(walked.begin(), walked.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(table, expected) << size;
  }
}

// Invalid or truncated UTF-8 at the very end of an exactly sized heap buffer: the decoder
// reports it and nothing is read past the buffer (the sanitizer build checks that).
TEST(OffsetTable, InvalidUtf8) {
  const std::string inputs[] = {"ab\xC3", "a\xFF", "\xE2\x82", "\xED\xA0\x80"};
  for (const std::string& input : inputs) {
    std::unique_ptr<char[]> buffer(new char[input.size()]);
    std::memcpy(buffer.get(), input.data(), input.size());
    const char* begin = buffer.get();
    EXPECT_THROW(generate_offset_mappings(begin, static_cast<int>(input.size())),
                 utf8::exception);
    icu::UnicodeString utf16;
    EXPECT_THROW(get_offset_mapping_table(begin, begin + input.size(), utf16), utf8::exception);
  }
  EXPECT_THROW(generate_offset_mappings("", -1), std::invalid_argument);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
