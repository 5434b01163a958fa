// The interface every lexicon lookup implements, the word converter a lookup applies first,
// and the kind codes that name the lookups (and the entries of a morphology chain).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace jov {
namespace tlex {

// Kind codes returned by LookupInterface::type(); the same numbers name the entry kinds of a
// language's morphology chain.
enum LookupKind : int {
  kLookupNotSet = 0,
  kLookupPlain = 1,  // WordLookup
  kLookupCompound = 2,
  kLookupCompoundV2 = 3,
  kLookupCompoundV3 = 4,
  kLookupCompoundNumbers = 5,
  kLookupCleaner = 6,
  kLookupGuesser = 7,
  kLookupEndings = 8,
  kLookupTag = 9,
  kLookupIcu = 10,
};
constexpr int kLookupKindCount = 11;

// The morphology-chain name of a kind code ("not_set", "plain", ... "icu"); null for a code
// outside 0 to 10. The texts are static.
const char* lookup_kind_name(int kind);

// Turns a word into the form a lookup looks up. Implementations are stateless: one converter
// may serve several lookups on several threads.
class ILookupConverter {
 public:
  virtual ~ILookupConverter();
  virtual std::string operator()(const std::string& word) const = 0;
};

using ConverterPtr = std::shared_ptr<ILookupConverter>;

// A lexicon lookup: the analyses (lemma and "+"-prefixed tags) a lexicon gives a word.
// Implementations say whether one object may serve several threads; most keep matching state
// and serve one thread at a time.
class LookupInterface {
 public:
  virtual int type() const = 0;
  // The analyses of `word`, possibly none. A word that is not valid UTF-8 has none.
  virtual std::vector<std::string> up(const std::string& word) = 0;
  // Prints "up [word]" and then "  -- " and each analysis, one per line (each line flushed)
  // on standard output, without a lock; returns the number of analyses.
  virtual std::size_t print_results(const std::string& word);
  virtual ~LookupInterface();
};

// Prints each analysis of `word` after `prefix`, one per line, without a header; returns
// their number. The printing of the endings, cleaner and ICU lookups.
std::size_t print_results_with_prefix(LookupInterface& lookup, const std::string& word,
                                      const char* prefix);

}  // namespace tlex
}  // namespace jov
