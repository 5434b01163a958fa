// The guesser walk with its fault rules and scores, and the choice of the guessed readings.
#include "core-tlex/guesser_lookup.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utf8.h>

#include "core-tlex/guesser_search.h"
#include "core-tlex/matchers.h"
#include "util/utf8.h"

namespace jov {
namespace tlex {

namespace {

using jov::string::unicode::next;

// Appends the cleaned form of `word` to `out` through `put`; returns its byte length.
template <typename Put>
std::size_t clean_word(const std::string& word, Put put) {
  const char* p = word.data();
  const char* const end = p + word.size();
  std::uint32_t last = 0;
  int run = 0;
  std::size_t length = 0;
  while (p != end) {
    const char* const from = p;
    const std::uint32_t c = next(p, end);
    run = (run > 0 && c == last) ? run + 1 : 1;
    last = c;
    // The run goes on counting through dropped copies, so the fourth "o" of "helloooo" is skipped
    // like the third and the length returned is 6.
    if (run > 2) continue;
    put(from, p);
    length += static_cast<std::size_t>(p - from);
  }
  return length;
}

}  // namespace

namespace guesser_detail {
const std::string kGuessTag = "+guess";
// The search returns references to this and to kEmptyLabel for labels outside its tables, so both
// need static storage.
const std::string kNoText;
const InputLabelInfo kEmptyLabel{0, InputLabelInfo::kEmpty};
}  // namespace guesser_detail

// Pairs with the extern template declaration in guesser_search.h: files that include it link
// against this one instantiation.
template class GuesserSearch<IndexArcs>;

std::string copy_cleanword_guesser(const std::string& word) {
  std::string out;
  out.reserve(word.size());
  clean_word(word, [&out](const char* from, const char* to) { out.append(from, to); });
  return out;
}

// Digits, hyphens and other characters without case are not lower case either, so a word such as
// "well-known" gives false.
bool all_lowecase(const std::string& word) {
  const char* p = word.data();
  const char* const end = p + word.size();
  while (p != end) {
    if (!u_islower(static_cast<UChar32>(next(p, end)))) return false;
  }
  return true;
}

// ---- GuesserFactory

void GuesserFactory::assign(const std::string& word) {
  // Tested on the word before cleaning. As cleaning only removes bytes, whatever passes fits the
  // buffer with its terminator.
  if (word.size() > kMaxGuesserWordBytes) {
    throw std::length_error("Word too long for the guesser: " + word);
  }
  std::size_t at = 0;
  clean_word(word, [this, &at](const char* from, const char* to) {
    std::memcpy(buffer_ + at, from, static_cast<std::size_t>(to - from));
    at += static_cast<std::size_t>(to - from);
  });
  end_ = at;
  buffer_[end_] = '\0';
  // Stays at the cleaned length while replace() and reset() move end_.
  length_ = static_cast<std::uint32_t>(end_);
  replacements_.clear();
}

void GuesserFactory::replace(std::size_t from, std::size_t to, const char* text,
                             const char* text_end) {
  const std::size_t inserted = static_cast<std::size_t>(text_end - text);
  // The order matters: the first two tests keep the unsigned subtractions in the third from
  // wrapping.
  if (from > to || to > end_ || end_ - (to - from) + inserted > kMaxGuesserWordBytes) {
    throw std::length_error("Guesser replacement does not fit the word");
  }
  ReplaceInfo saved;
  saved.position = static_cast<std::uint32_t>(from);
  saved.end = static_cast<std::uint32_t>(end_);
  // Must come before the bytes move. Those ahead of `from` never change, so the tail alone
  // restores the old text.
  std::memcpy(saved.tail, buffer_ + from, end_ - from);
  replacements_.push_back(saved);

  const std::size_t rest = end_ - to;
  // The rest moves first, over a possibly overlapping range, so that a longer text does not
  // overwrite it. Hence `text` must not point into the buffer. Removing [1, 2) from "abcd" moves
  // "cd" to 1 and leaves "acd".
  std::memmove(buffer_ + from + inserted, buffer_ + to, rest);
  // A pure removal passes null pointers, which memcpy must not be given even for zero bytes.
  if (inserted != 0) std::memcpy(buffer_ + from, text, inserted);
  end_ = from + inserted + rest;
  buffer_[end_] = '\0';
}

void GuesserFactory::reset(std::size_t position) {
  // Each saved tail pictures the buffer just before its own change, so it is right only once all
  // later changes are undone.
  if (replacements_.empty() || replacements_.back().position != position) {
    throw std::logic_error("Guesser replacements undone out of order");
  }
  const ReplaceInfo& saved = replacements_.back();
  std::memcpy(buffer_ + position, saved.tail, saved.end - position);
  end_ = saved.end;
  buffer_[end_] = '\0';
  // Comes last, because `saved` refers to the element removed here.
  replacements_.pop_back();
}

// ---- GuesserLookup

GuesserLookup::GuesserLookup(TLexPtr guesser, TLexPtr lexicon, ConverterPtr converter)
    : guesser_(std::move(guesser)) {
  if (!guesser_) throw std::invalid_argument("GuesserLookup: no guesser network given");
  if (lexicon) lexicon_ = std::make_unique<WordLookup>(std::move(lexicon), std::move(converter));
}

GuesserLookup::~GuesserLookup() = default;

std::vector<std::string> GuesserLookup::up(const std::string& word) {
  // Keeps the length_error of assign() from arising, which the handler below would not catch.
  if (word.size() > kMaxGuesserWordBytes) return {};
  try {
    if (!all_lowecase(word)) return {};
    GuesserLookupSession session(*guesser_);
    const std::vector<ResultEntry>& results = session.lookup(word);
    // The search has undone its replacements by now, so text() is the cleaned word, not the one
    // passed in.
    return filter(*this, session.factory().text(), results);
  } catch (const utf8::exception&) {
    // Reached for a malformed word and also for a malformed label text met during the walk.
    return {};
  }
}

std::size_t GuesserLookup::print_results(const std::string& word) {
  return print_results_with_prefix(*this, word, "  -g- ");
}

std::vector<std::string> GuesserLookup::lexicon_up(const std::string& text) const {
  if (!lexicon_) return {};
  // A matcher of its own rather than the WordLookup's, so that guessing stays thread-safe.
  const ConverterPtr& converter = lexicon_->converter();
  std::string converted;
  const std::string* word = &text;
  if (converter) {
    if (!valid_utf8(text)) return {};
    converted = (*converter)(text);
    word = &converted;
  }
  TLEXBaseMatcher<DefaultIteratorPolicy, DefaultResultCollector> matcher(*lexicon_->tlex());
  DefaultResultCollector collector;
  if (!matcher.match(word->data(), word->data() + word->size(), collector)) return {};
  return std::move(collector.results);
}

std::vector<std::string> filter(const GuesserLookup& guesser, const std::string& cleaned_word,
                                std::vector<ResultEntry> results) {
  // Stable, so results equal in fixes and score stay in the order the walk found them. Fixes come
  // first: 0 fixes beats 1 whatever the scores.
  std::stable_sort(results.begin(), results.end(),
                   [](const ResultEntry& a, const ResultEntry& b) {
                     if (a.fixes != b.fixes) return a.fixes < b.fixes;
                     return a.score > b.score;
                   });
  // The "+" makes the match cover the whole word: for "run", an output "run+V" qualifies and
  // "runner+N" does not.
  const std::string word_tags = cleaned_word + '+';
  std::vector<std::string> readings;
  for (const ResultEntry& result : results) {
    if (result.output.compare(0, word_tags.size(), word_tags) == 0) {
      if (guesser.has_lexicon()) {
        std::vector<std::string> found = guesser.lexicon_up(result.output);
        for (std::string& reading : found) reading += result.tag + "+nf";
        // Returns even when empty, so no later, less fitting result is tried.
        return found;
      }
      readings.push_back(result.output);
    }
    if (guesser.has_lexicon()) {
      for (std::string& reading : guesser.lexicon_up(result.output)) {
        readings.push_back(std::move(reading) + result.tag + "+nf");
      }
    } else {
      readings.push_back(result.output + result.tag);
    }
    // A result for which the lexicon has no reading adds nothing, and the next best gets its turn.
    if (!readings.empty()) break;
  }
  return readings;
}

}  // namespace tlex
}  // namespace jov
