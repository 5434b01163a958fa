// The cleaner lookup and its byte-run helpers.
#include "core-tlex/cleaner_lookup.h"

#include <cstring>

namespace jov {
namespace tlex {

// Looks up shortened forms of a word that has stretched letters. The word is copied into a stack
// buffer, clean_word_tree_consecutive_char cuts its long runs to pairs and reports where they
// begin, generate_permutations turns those pairs into a sorted set of candidates, and each
// candidate goes through the inner word lookup before addProperty marks its analyses. Run
// positions are byte indexes into the shortened text, so they must be renumbered whenever a byte
// is removed.
CleanerLookup::CleanerLookup(TLexPtr tlex, ConverterPtr converter)
    : lookup_(std::move(tlex), std::move(converter)) {}

CleanerLookup::~CleanerLookup() = default;

std::vector<std::string> CleanerLookup::up(const std::string& word) {
  // At most 79 bytes pass, which leaves buffer[79] free for the terminating zero.
  if (word.size() >= kMaxWordBytes) return {};
  char buffer[kMaxWordBytes];
  std::memcpy(buffer, word.data(), word.size());
  std::size_t length = word.size();
  buffer[length] = '\0';
  const std::vector<std::uint32_t> runs = clean_word_tree_consecutive_char(buffer, length);
  if (runs.empty() || runs.size() > kMaxRuns || std::strlen(buffer) <= 2) return {};

  std::set<std::string> candidates;
  generate_permutations(candidates, buffer, length, runs, 0, 0);
  std::vector<std::string> results;
  for (const std::string& candidate : candidates) {
    std::vector<std::string> found = lookup_.up(candidate);
    addProperty(found);
    for (std::string& analysis : found) results.push_back(std::move(analysis));
  }
  return results;
}

std::size_t CleanerLookup::print_results(const std::string& word) {
  return print_results_with_prefix(*this, word, "  -g- ");
}

// Writing never overtakes reading, so working in place loses nothing. For "sooooo" the run of 5
// begins at out = 1: runs gets 1, two bytes are kept and the length becomes 3.
std::vector<std::uint32_t> clean_word_tree_consecutive_char(char* word, std::size_t& length) {
  std::vector<std::uint32_t> runs;
  std::size_t out = 0;
  std::size_t in = 0;
  while (in < length) {
    const char c = word[in];
    std::size_t run = 1;
    while (in + run < length && word[in + run] == c) ++run;
    std::size_t copies = run;
    if (run >= 3) {
      runs.push_back(static_cast<std::uint32_t>(out));
      copies = 2;
    }
    for (std::size_t i = 0; i < copies; ++i) word[out++] = c;
    in += run;
  }
  word[out] = '\0';
  length = out;
  return runs;
}

// With "heeyy" and positions {1, 3} the set ends up holding heeyy, heey, heyy and hey.
void generate_permutations(std::set<std::string>& candidates, const char* word,
                           std::size_t length, const std::vector<std::uint32_t>& positions,
                           std::size_t first, int depth) {
  std::string current(word, length);
  // Different orders of removal reach the same variant; one already in the set has had its own
  // reductions added, so the recursion stops here.
  if (!candidates.insert(current).second) return;
  for (std::size_t b = positions.size(); b-- > first;) {
    if (positions[b] >= length) continue;
    std::string shorter = current;
    shorter.erase(positions[b], 1);
    // Pairs to the right move one byte to the left with the removed byte; renumbering them
    // keeps each position on its own pair however many bytes go before it.
    std::vector<std::uint32_t> rest;
    rest.reserve(positions.size() - 1);
    for (std::size_t j = 0; j < positions.size(); ++j) {
      if (j == b) continue;
      rest.push_back(j > b ? positions[j] - 1 : positions[j]);
    }
    generate_permutations(candidates, shorter.data(), shorter.size(), rest, 0, depth + 1);
  }
}

void addProperty(std::vector<std::string>& results) {
  for (std::string& result : results) result += "+cleanup";
}

// Pairs may overlap: "aaa" gives 0 and 1.
std::vector<std::uint32_t> clean_word_two_consecutive_char(const char* word,
                                                           const std::size_t& length) {
  std::vector<std::uint32_t> pairs;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if (word[i] == word[i + 1]) pairs.push_back(static_cast<std::uint32_t>(i));
  }
  return pairs;
}

bool copy_cleanword(char* word, std::size_t& length) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < length; ++in) {
    // Compares with the last byte kept, so "aabb" becomes "ab".
    if (out == 0 || word[out - 1] != word[in]) word[out++] = word[in];
  }
  word[out] = '\0';
  const bool changed = out != length;
  length = out;
  return changed;
}

}  // namespace tlex
}  // namespace jov
