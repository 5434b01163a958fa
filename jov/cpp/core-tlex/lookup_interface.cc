// Kind names and the default printing of lookup results.
#include "core-tlex/lookup_interface.h"

#include "util/output.h"

namespace jov {
namespace tlex {

// Maps kind codes to names and prints what a lookup's virtual up() returns, so both printers work
// with any implementation.
const char* lookup_kind_name(int kind) {
  // Indexed by the LookupKind value, so the order must match the enum: code 7, kLookupGuesser,
  // gives "guesser".
  static const char* const names[kLookupKindCount] = {
      "not_set", "plain",  "compound", "compound_v2", "compound_v3", "compound_numbers",
      "cleaner", "guesser", "endings", "tag",         "icu"};
  if (kind < 0 || kind >= kLookupKindCount) return nullptr;
  return names[kind];
}

ILookupConverter::~ILookupConverter() = default;

LookupInterface::~LookupInterface() = default;

std::size_t LookupInterface::print_results(const std::string& word) {
  // Written before up() runs, so a word without analyses still gets its header.
  output::out() << "up [" << word << "]" << std::endl;
  const std::vector<std::string> results = up(word);
  for (const std::string& result : results) output::out() << "  -- " << result << std::endl;
  return results.size();
}

std::size_t print_results_with_prefix(LookupInterface& lookup, const std::string& word,
                                      const char* prefix) {
  // Calls up() rather than print_results(), so an override of print_results() can delegate here
  // without recursing.
  const std::vector<std::string> results = lookup.up(word);
  for (const std::string& result : results) output::out() << prefix << result << std::endl;
  return results.size();
}

}  // namespace tlex
}  // namespace jov
