// The cleaner lookup: words written with stretched letters ("sooooo") are shortened, every
// way of reducing the stretched runs is looked up, and the analyses found are marked
// "+cleanup". Also the byte-run helpers it is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace tlex {

// Kind code 6. Its inner WordLookup keeps matching state: one thread at a time.
class CleanerLookup : public LookupInterface {
 public:
  // Longer words (in bytes, this many or more) are not handled.
  static constexpr std::size_t kMaxWordBytes = 80;
  // Words with more stretched runs than this are not handled.
  static constexpr std::size_t kMaxRuns = 3;

  CleanerLookup(TLexPtr tlex, ConverterPtr converter);
  ~CleanerLookup() override;

  int type() const override { return kLookupCleaner; }
  // The analyses (each ending in "+cleanup") of every candidate, candidates in ascending byte
  // order, analyses of one candidate in the order the word lookup gives them; not merged
  // across candidates. The word itself is not looked up. None when no run of three or more
  // equal bytes was shortened, when there are more than kMaxRuns of them, when the shortened
  // word has 2 bytes or fewer, or when the word has kMaxWordBytes bytes or more.
  std::vector<std::string> up(const std::string& word) override;
  // Each analysis after "  -g- ", no header line.
  std::size_t print_results(const std::string& word) override;

 private:
  WordLookup lookup_;
};

// Cuts every run of three or more equal bytes of word[0, length) to two, in place, and writes a
// terminating zero at the new length (word must have room at word[length]). Returns the index
// in the shortened word at which each such run begins, left to right.
std::vector<std::uint32_t> clean_word_tree_consecutive_char(char* word, std::size_t& length);

// Adds word[0, length) and every variant with some of the pairs at `positions` (from index
// `first` on, then all) reduced to one byte. `depth` is carried along only.
void generate_permutations(std::set<std::string>& candidates, const char* word,
                           std::size_t length, const std::vector<std::uint32_t>& positions,
                           std::size_t first, int depth);

// Appends "+cleanup" to every string.
void addProperty(std::vector<std::string>& results);

// Every index i where byte i equals byte i + 1; the word is left unchanged.
std::vector<std::uint32_t> clean_word_two_consecutive_char(const char* word,
                                                           const std::size_t& length);

// Collapses every run of equal bytes into one, in place, writes a terminating zero at the new
// length (word must have room at word[length]) and returns whether the length changed.
bool copy_cleanword(char* word, std::size_t& length);

}  // namespace tlex
}  // namespace jov
