// The part-of-speech table: every POS tag has a 32-bit id whose upper half holds the bit of
// its main category and whose low 16 bits its index within that category (from 1), so one
// mask tests a whole category. Built on first use, read-only afterwards: thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace jov {
namespace language {
namespace pos_table {

// Main category name to category bit ("Adj" 0x00010000 ... "Others" 0x20000000).
const std::map<std::string, uint32_t>& main_pos_category();

// The category bit of an exact category name; 0 for anything else, full tags included.
uint32_t get_root_pos_id(const std::string& category);
// True when the exact text is a tag.
bool has(const char* tag);
// The id of an exact, case-sensitive tag; 0 when the text is not a tag.
uint32_t id(const std::string& tag);
// The tag whose id equals the value; "" when none has it (category ids and 0 included).
std::string str(const unsigned& pos_id);
// The whole tag-to-id map.
const std::unordered_map<std::string, uint32_t>& data();

}  // namespace pos_table
}  // namespace language
}  // namespace jov
