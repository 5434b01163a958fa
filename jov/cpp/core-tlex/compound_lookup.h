// Compound lookups: a word the lexicon does not hold whole is split into lexicon entries by a
// depth-first, longest-label-first search, and the most likely splits become readings.
// Also the search, the split chooser and the reading builders the tag lookup shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace tlex {

// One component of a split, or one prefix match before it becomes a component. For a prefix
// match begin and end are relative to where the match was sought; for a component of a path
// they are relative to the start of the text being split.
class EndOffsetResultPartV2 {
 public:
  EndOffsetResultPartV2() = default;
  EndOffsetResultPartV2(std::int64_t begin_, std::int64_t end_, std::string label_,
                        std::uint16_t weight_ = 100)
      : begin(begin_), end(end_), label(std::move(label_)), weight(weight_) {}

  // The label before its first '+' (all of it without '+'), and from that '+' to the end.
  // Views into label, valid while label is unchanged; copies work them out afresh.
  std::string_view literal() const;
  std::string_view tags() const;

  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::string label;  // the lexicon's output, "arbeit+Nn"
  std::uint16_t weight = 100;  // 50 for a match found after a linking character
};

using CompoundSplit = std::vector<EndOffsetResultPartV2>;

// The state of one search: the components chosen so far, and every complete split recorded,
// in the order found.
struct ResultsMementoV2 {
  CompoundSplit path;
  std::vector<CompoundSplit> splits;
};

// Search policies: the plain search, and the one that also takes runs of digits as components.
struct NoSkipper {};
struct NumSkipper {};

// The search as a function object holding the component limit. Bounded: besides the limit and
// the matcher's step budget, a search stops (keeping what it recorded) after kMaxLevels
// levels or kMaxSplits recorded splits, and a limit above kMaxDepth counts as kMaxDepth, so no
// word can keep it busy for long or recurse deeply.
struct MatchSectionV2 {
  static constexpr std::size_t kMaxLevels = 20000;
  static constexpr std::size_t kMaxSplits = 200;
  static constexpr int kMaxDepth = 64;

  int limit = 12;

  // Searches [position, end) from depth 0; component offsets count from `start`. False when
  // the search was cut off. Throws the UTF-8 library's error for text that is not UTF-8, and
  // std::out_of_range "Invalid utf-8 iterator position" unless start <= position <= end.
  template <typename Skipper>
  bool operator()(ResultsMementoV2& memento, const TLex& tlex, const char* position,
                  const char* start, const char* end) const;
};

// True when the first split has fewer components.
struct SortByNumberOfParts {
  bool operator()(const CompoundSplit& a, const CompoundSplit& b) const {
    return a.size() < b.size();
  }
};

namespace utf8_iterator {

// The search over the lexicon `tlex`, plain or with number runs; see MatchSectionV2. The shared
// TLex is only read: any number of threads may search at once with their own mementos.
bool match_section(ResultsMementoV2& memento, const TLex& tlex, const char* position,
                   const char* start, const char* end, int limit);
bool match_section_skip_numbers(ResultsMementoV2& memento, const TLex& tlex,
                                const char* position, const char* start, const char* end,
                                int limit);

}  // namespace utf8_iterator

// Keeps the most likely splits of `word` in place and returns how many remain; -1 (and no
// splits) when there are none or the best is a single component.
int get_most_likely_components(const std::string& word, std::vector<CompoundSplit>& splits);

// Removes empty splits and splits in which a component before the last is a genitive or
// definite form ("+gen", "+def").
void filter_genetives(std::vector<CompoundSplit>& splits);

// "#" and each non-empty label: "#summer+Nn#time+Nn".
std::string construct_stem_v2(const std::string& word, const CompoundSplit& split);
// "#$", the compound stem (the word's text up to the last component, then that component's
// lemma with its initial capital lowered), then each non-empty label after '#':
// "#$Arbeitsplatz#arbeit+Nn#platz+Nn". A word holding '#' gets construct_stem_v2. Offsets
// beyond the word are cut to its end.
std::string construct_stem_v3(const std::string& word, const CompoundSplit& split);

// Label tests.
bool has_invalid_tags(std::string_view label);  // ends with "+gen" or "+def"
bool has_prefix_tag(std::string_view label);    // the tags begin with "+Prefix"
bool has_affix_tag(std::string_view label);     // the tags begin with "+Affix"
std::string fst_label_stem(const std::string& label);  // the text before the first '+'
// False when `last` ends with "Num-Std" and some component of the path ends in neither
// "Num-Std" nor "Conj-Coord".
bool is_valid_compound(const ResultsMementoV2& memento, const EndOffsetResultPartV2& last);
// A digit or '_'.
bool skip_characters(std::uint32_t code_point);

// Kind code 3: the search with limit 12. Keeps no state between calls: any number of threads
// may call up at once.
class CompoundLookupV2 : public LookupInterface {
 public:
  CompoundLookupV2(TLexPtr tlex, ConverterPtr converter);
  CompoundLookupV2(NetworkPtr network, ConverterPtr converter);
  ~CompoundLookupV2() override;

  int type() const override { return kLookupCompoundV2; }
  // One reading per chosen split of the converted word, built over the word as given; none
  // when no split of two or more components is found. Throws the UTF-8 library's error for a
  // word that is not UTF-8.
  std::vector<std::string> up(const std::string& word) override;

 private:
  WordLookup lookup_;
};

// Kind code 4: the search with the configured limit, without genitive splits. Thread-safe as
// CompoundLookupV2.
class CompoundLookupV3 : public LookupInterface {
 public:
  // `configuration` is the morphology-chain entry; its "max_components" sets the limit.
  // Throws nlohmann::json::type_error when that value is neither a number nor a boolean.
  CompoundLookupV3(TLexPtr tlex, ConverterPtr converter, const nlohmann::json& configuration);
  CompoundLookupV3(NetworkPtr network, ConverterPtr converter,
                   const nlohmann::json& configuration);
  ~CompoundLookupV3() override;

  int type() const override { return kLookupCompoundV3; }
  std::vector<std::string> up(const std::string& word) override;

  // Reads "max_components" from an object (a float is truncated toward zero, a boolean is 0 or
  // 1, values beyond 32 bits are clamped); anything but an object leaves the limit as it is.
  void set_configuration_parameters(const nlohmann::json& configuration);
  // The search over the converted word with max_components.
  ResultsMementoV2 get_candidates(const std::string& word) const;
  int max_components() const { return max_components_; }

 private:
  friend class CompoundLookupNumbers;
  // The readings of the chosen splits, with or without the genitive filter.
  std::vector<std::string> readings(const std::string& word, bool genitive_filter) const;

  WordLookup lookup_;
  std::int32_t max_components_ = 12;
};

// Kind code 5: the V3 search and configuration, keeping genitive splits (number words).
class CompoundLookupNumbers : public LookupInterface {
 public:
  CompoundLookupNumbers(TLexPtr tlex, ConverterPtr converter,
                        const nlohmann::json& configuration);
  CompoundLookupNumbers(NetworkPtr network, ConverterPtr converter,
                        const nlohmann::json& configuration);
  ~CompoundLookupNumbers() override;

  int type() const override { return kLookupCompoundNumbers; }
  std::vector<std::string> up(const std::string& word) override;
  int max_components() const { return lookup_.max_components(); }

 private:
  CompoundLookupV3 lookup_;
};

}  // namespace tlex
}  // namespace jov
