// The plain lexicon lookup: every analysis of a whole word, and every analysis of each prefix
// of a running text that ends before a space (multi-word entries).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {

// The analyses of one word, in ascending byte order without duplicates, in one buffer: a
// caller looking up many words into the same object stops allocating once it has grown.
class WordAnalyses {
 public:
  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  // Valid until the next change.
  std::string_view operator[](std::size_t i) const {
    return std::string_view(text_.data() + spans_[i].begin, spans_[i].size);
  }
  void clear() {
    used_ = 0;
    spans_.clear();
  }
  // Adds `analysis` in its place in the order; nothing when it is there already.
  void insert(std::string_view analysis);

 private:
  struct Span {
    std::size_t begin;
    std::size_t size;
  };
  std::vector<char> text_;  // the analyses in the order found in [0, used_), then room
  std::size_t used_ = 0;
  std::vector<Span> spans_;  // in the order of their analyses
};

// Kind code 1. The whole-word form reuses matching buffers kept in the object, so one
// WordLookup serves one thread at a time (thread-compatible); the text-range form keeps its
// state in locals and may run on several threads at once. The TLex is shared and read-only.
class WordLookup : public LookupInterface {
 public:
  // Selects the text-range form of up.
  struct end_on_space {};

  // An empty converter looks words up as given. The network form builds a new TLex first.
  WordLookup(TLexPtr tlex, ConverterPtr converter);
  WordLookup(NetworkPtr network, ConverterPtr converter);
  ~WordLookup() override;
  WordLookup(const WordLookup&) = delete;
  WordLookup& operator=(const WordLookup&) = delete;

  int type() const override { return kLookupPlain; }

  // The analyses of the converted word, in ascending byte order without duplicates; none for a
  // word that is not valid UTF-8. Throws std::out_of_range for an arc label outside the
  // TLex tables. No heap allocation beyond the returned strings once the buffers have grown.
  std::vector<std::string> up(const std::string& word) override;
  // The same analyses into `analyses`, cleared first, returning their count. After an
  // exception its entries are unspecified.
  std::size_t up(const std::string& word, WordAnalyses& analyses);

  // For the text [begin, end), not converted: (byte length, analysis) for every path that
  // ends at the end of the text or before a space, in the order found, at most 21, within a
  // budget of 10000 search passes. Throws std::out_of_range "Invalid utf-8 iterator position"
  // when end is before begin; nothing when a match runs into bytes that are not UTF-8.
  std::vector<std::pair<int, std::string>> up(const char* begin, const char* end,
                                              end_on_space) const;

  const TLexPtr& tlex() const { return tlex_; }
  const ConverterPtr& converter() const { return converter_; }

 private:
  struct Matching;

  TLexPtr tlex_;
  ConverterPtr converter_;
  std::unique_ptr<Matching> matching_;
};

// "#" and each non-empty part, in order ("a", "", "b" give "#a#b"); "" for no parts.
std::string construct_stem(const std::vector<std::string>& parts);

}  // namespace tlex
}  // namespace jov
