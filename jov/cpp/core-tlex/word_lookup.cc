// The plain lexicon lookup over the whole-word and end-offset matchers.
#include "core-tlex/word_lookup.h"

#include <climits>
#include <stdexcept>

#include "core-tlex/matchers.h"

namespace jov {
namespace tlex {

struct WordLookup::Matching {
  explicit Matching(const TLex& tlex) : matcher(tlex) {}

  std::vector<std::string> run(const std::string& word) {
    const bool valid = matcher.match(word.data(), word.data() + word.size(), collector);
    std::vector<std::string> results;
    if (valid) {
      // Moved out one by one, so the collector's vector keeps its room for the next word.
      results.reserve(collector.results.size());
      for (std::string& result : collector.results) results.push_back(std::move(result));
    }
    collector.results.clear();
    return results;
  }

  TLEXBaseMatcher<DefaultIteratorPolicy, DefaultResultCollector> matcher;
  DefaultResultCollector collector;
};

WordLookup::WordLookup(TLexPtr tlex, ConverterPtr converter)
    : tlex_(std::move(tlex)), converter_(std::move(converter)) {
  if (!tlex_) throw std::invalid_argument("WordLookup: no lexicon given");
  matching_ = std::make_unique<Matching>(*tlex_);
}

WordLookup::WordLookup(NetworkPtr network, ConverterPtr converter)
    : WordLookup(std::make_shared<TLex>(std::move(network)), std::move(converter)) {}

WordLookup::~WordLookup() = default;

std::vector<std::string> WordLookup::up(const std::string& word) {
  // A search cut short by an exception may have left results behind.
  matching_->collector.results.clear();
  if (!converter_) return matching_->run(word);
  if (!valid_utf8(word)) return {};
  return matching_->run((*converter_)(word));
}

std::vector<std::pair<int, std::string>> WordLookup::up(const char* begin, const char* end,
                                                        end_on_space) const {
  if (end < begin) throw std::out_of_range("Invalid utf-8 iterator position");
  // Lengths are reported as int; nothing longer can be matched.
  if (end - begin > INT_MAX) end = begin + INT_MAX;
  BaseMatcher<SpaceEndPolicy, EndOffsetResultCollector> matcher(*tlex_);
  EndOffsetResultCollector collector;
  if (!matcher.match(begin, end, collector)) return {};
  return std::move(collector.results);
}

std::string construct_stem(const std::vector<std::string>& parts) {
  std::string stem;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    stem += '#';
    stem += part;
  }
  return stem;
}

}  // namespace tlex
}  // namespace jov
