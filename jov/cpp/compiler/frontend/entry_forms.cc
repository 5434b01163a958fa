// Raw lexicon entries and wildcard detection.
#include "compiler/frontend/entry_forms.h"

#include <cstring>

namespace jov {
namespace compiler {

namespace {

constexpr std::string_view kWildcards = "(*+.?[\\{|";
constexpr std::string_view kQuotes = "\"\"\"";

}  // namespace

bool has_wildcards(const char* text) {
  return has_wildcards(std::string_view(text, std::strlen(text)));
}

bool has_wildcards(std::string_view text) {
  return text.find_first_of(kWildcards) != std::string_view::npos;
}

bool is_raw_lexicon_entry(const std::string& entry) {
  // The size test comes first: on a shorter text, entry.size() - 3 would wrap around to a huge
  // offset and compare would throw.
  return entry.size() >= kQuotes.size() && entry.compare(0, kQuotes.size(), kQuotes) == 0 &&
         entry.compare(entry.size() - kQuotes.size(), kQuotes.size(), kQuotes) == 0;
}

void strip_raw_lexicon_entry(std::string& entry) {
  if (!is_raw_lexicon_entry(entry)) return;
  const std::size_t quotes = kQuotes.size();
  // Here the two runs of quotes share characters: five quotes in a row are raw, and dropping the
  // first three leaves two. From six on, both runs come off whole.
  if (entry.size() < 2 * quotes) {
    entry.erase(0, quotes);
  } else {
    entry = entry.substr(quotes, entry.size() - 2 * quotes);
  }
}

}  // namespace compiler
}  // namespace jov
