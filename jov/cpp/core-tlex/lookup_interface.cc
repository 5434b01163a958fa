// Kind names and the default printing of lookup results.
#include "core-tlex/lookup_interface.h"

#include <iostream>

namespace jov {
namespace tlex {

const char* lookup_kind_name(int kind) {
  static const char* const names[kLookupKindCount] = {
      "not_set", "plain",  "compound", "compound_v2", "compound_v3", "compound_numbers",
      "cleaner", "guesser", "endings", "tag",         "icu"};
  if (kind < 0 || kind >= kLookupKindCount) return nullptr;
  return names[kind];
}

ILookupConverter::~ILookupConverter() = default;

LookupInterface::~LookupInterface() = default;

std::size_t LookupInterface::print_results(const std::string& word) {
  std::cout << "up [" << word << "]" << std::endl;
  const std::vector<std::string> results = up(word);
  for (const std::string& result : results) std::cout << "  -- " << result << std::endl;
  return results.size();
}

std::size_t print_results_with_prefix(LookupInterface& lookup, const std::string& word,
                                      const char* prefix) {
  const std::vector<std::string> results = lookup.up(word);
  for (const std::string& result : results) std::cout << prefix << result << std::endl;
  return results.size();
}

}  // namespace tlex
}  // namespace jov
