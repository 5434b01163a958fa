// The guesser lookup: a lower-case word the lexicon does not know is walked through a guesser
// network, tolerating a few spelling faults, and the best output's lexicon readings come back
// marked as guesses ("+guess", "+nf").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace tlex {

// Words of more bytes than this get no guesses.
constexpr std::size_t kMaxGuesserWordBytes = 49;

// The cleaned word: runs of three or more equal code points cut to two ("helloooo" becomes
// "helloo"). Throws the UTF-8 library's error for a word that is not UTF-8.
std::string copy_cleanword_guesser(const std::string& word);

// True when every code point is lower case (also for an empty word). Throws the UTF-8
// library's error for a word that is not UTF-8.
bool all_lowecase(const std::string& word);

// The working copy of the word for one search, with undoable in-place changes.
class GuesserFactory {
 public:
  static constexpr std::size_t kBufferSize = kMaxGuesserWordBytes + 1;

  // Becomes the cleaned word; throws std::length_error when it has more than 49 bytes.
  void assign(const std::string& word);

  const char* begin() const { return buffer_; }
  std::size_t size() const { return end_; }  // current bytes
  std::uint32_t length() const { return length_; }  // bytes of the cleaned word
  std::string text() const { return std::string(buffer_, end_); }

  // Replaces the bytes [from, to) by [text, text_end), shifting the rest, after saving what is
  // needed to undo it. Throws std::length_error when the result would not fit.
  void replace(std::size_t from, std::size_t to, const char* text, const char* text_end);
  // Undoes the latest replacement, which must have been made at `position`
  // (std::logic_error otherwise). Replacements are undone in reverse order.
  void reset(std::size_t position);

 private:
  struct ReplaceInfo {
    std::uint32_t position;
    std::uint32_t end;  // the end before the change
    char tail[kBufferSize];  // the bytes from position to that end
  };

  char buffer_[kBufferSize] = {};
  std::size_t end_ = 0;
  std::uint32_t length_ = 0;
  std::vector<ReplaceInfo> replacements_;
};

// One output the walk reached, with how well it fits the word: score 1.0 and fixes 0 for a
// walk without faults.
struct ResultEntry {
  std::string tag;  // "+guess"
  std::string output;
  double score = 0;
  std::uint32_t fixes = 0;  // positions where a fault was assumed
};

// One step of the walk. The session keeps the items of the current path oldest first, each
// linked to the one before it by its place in the path.
struct StackItem {
  std::uint32_t state;   // in the numbering of the arcs' view (a record of the arc index)
  std::uint32_t input;   // byte offset into the factory's buffer
  std::uint32_t level;
  std::uint32_t count;   // arcs of the state that matched the next character
  bool flag;
  std::int32_t output;   // output label of the arc that led here, -1 for none
};

// Kind code 7. Keeps all search state in locals: any number of threads may call up at once.
class GuesserLookup : public LookupInterface {
 public:
  // `lexicon` may be null: the guesser's outputs are then the readings. Throws
  // std::invalid_argument for a null guesser network.
  GuesserLookup(TLexPtr guesser, TLexPtr lexicon, ConverterPtr converter);
  ~GuesserLookup() override;

  int type() const override { return kLookupGuesser; }
  // The guesses of a lower-case word of at most 49 bytes: the lexicon readings of the best
  // output, each followed by "+guess+nf". None for any other word, nor for one that is not
  // UTF-8. The converter is not applied to the word.
  std::vector<std::string> up(const std::string& word) override;
  // Each reading after "  -g- ", no header line.
  std::size_t print_results(const std::string& word) override;

  bool has_lexicon() const { return lexicon_ != nullptr; }
  const TLexPtr& guesser() const { return guesser_; }
  // The lookup of the readings of a guess; null without a lexicon.
  const WordLookup* lexicon() const { return lexicon_.get(); }
  // The lexicon's readings of `text`, converted first when a converter is set, in ascending
  // byte order; none without a lexicon or for text that is not UTF-8. Thread-safe.
  std::vector<std::string> lexicon_up(const std::string& text) const;

 private:
  TLexPtr guesser_;
  std::unique_ptr<WordLookup> lexicon_;
};

// The readings of the best results: results ordered by fewer fixes, then higher score; the
// first that gives any readings wins. An output that begins with the cleaned word and '+'
// gives its lexicon readings at once, even none.
std::vector<std::string> filter(const GuesserLookup& guesser, const std::string& cleaned_word,
                                std::vector<ResultEntry> results);

}  // namespace tlex
}  // namespace jov
