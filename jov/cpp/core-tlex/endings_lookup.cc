// The endings lookup over the end-offset matcher, fed the word's code points last to first.
#include "core-tlex/endings_lookup.h"

#include <stdexcept>

#include "core-tlex/matchers.h"

namespace jov {
namespace tlex {

namespace {

// Counted in bytes while the stem below is counted in code points, so a two-byte letter counts
// twice here and once there.
constexpr std::size_t kMinimumBytes = 8;
constexpr std::size_t kMinimumStem = 3;  // code points

}  // namespace

EndingsLookup::EndingsLookup(TLexPtr tlex, ConverterPtr converter)
    : tlex_(std::move(tlex)), converter_(std::move(converter)) {
  if (!tlex_) throw std::invalid_argument("EndingsLookup: no endings network given");
}

EndingsLookup::EndingsLookup(NetworkPtr network, ConverterPtr converter)
    : EndingsLookup(std::make_shared<TLex>(std::move(network)), std::move(converter)) {}

EndingsLookup::~EndingsLookup() = default;

std::vector<std::string> EndingsLookup::up(const std::string& word) {
  if (word.size() < kMinimumBytes) return {};
  // Only an ASCII capital counts, whatever the locale.
  if (word[0] < 'A' || word[0] > 'Z') return {};

  InlineVector<std::uint32_t, 64> code_points;
  // Holds one entry more than code_points: the last is the word's size, so a match of zero code
  // points, which leaves the whole word as stem, still finds its cut.
  InlineVector<std::uint32_t, 65> offsets;  // byte offset of each code point
  const char* p = word.data();
  const char* const end = p + word.size();
  while (p != end) {
    offsets.push_back(static_cast<std::uint32_t>(p - word.data()));
    const std::uint32_t c = decode_utf8(p, end);
    if (c == kInvalidInput) return {};
    code_points.push_back(c);
  }
  offsets.push_back(static_cast<std::uint32_t>(word.size()));

  BaseMatcher<AlwasyTrueEndPolicy, EndOffsetResultCollector> matcher(*tlex_);
  EndOffsetResultCollector collector;
  matcher.match_backwards(code_points.begin(), code_points.end(), collector);

  const std::size_t n = code_points.size();
  std::vector<std::string> results;
  for (const auto& [matched, analysis] : collector.results) {
    // The matcher read from the end, so matched counts code points there. For "Petrovic" and an
    // ending of 2, n is 8, the stem has 6 code points and offsets[6] cuts the word to "Petrov",
    // never inside a multi-byte character.
    const std::size_t stem_length = n - static_cast<std::size_t>(matched);
    if (stem_length < kMinimumStem) continue;
    const std::string stem = word.substr(0, offsets[stem_length]);
    std::string result;
    result.reserve(2 * stem.size() + 2 * analysis.size() + 20);
    result += "#$";
    result += stem;
    // Without a "+", find gives npos and the whole analysis is appended. Stem "Petrov" with
    // analysis "ic+X" gives "#$Petrovic#Petrov+Prop#ic+X+reverse".
    result.append(analysis, 0, analysis.find('+'));
    result += '#';
    result += stem;
    result += "+Prop#";
    result += analysis;
    result += "+reverse";
    results.push_back(std::move(result));
  }
  return results;
}

std::size_t EndingsLookup::print_results(const std::string& word) {
  return print_results_with_prefix(*this, word, "  -c- ");
}

}  // namespace tlex
}  // namespace jov
