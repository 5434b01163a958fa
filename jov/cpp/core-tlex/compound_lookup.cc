// The compound search over prefix matches of the end-offset matcher, the split chooser, the
// reading builders and the three compound lookups.
#include "core-tlex/compound_lookup.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core-tlex/matchers.h"
#include "util/case_mapping.h"
#include "util/utf8.h"

#if defined(__GNUC__)
// Splits a word into lexicon entries and turns the likeliest splits into reading strings.
// run_search checks the range and its UTF-8, then Search walks the text depth first: level applies
// the limits and skips positions known to lead nowhere, expand tries the candidates at one
// position and recurses, and paths that reach the end of the text are copied into the memento. The
// lookups convert the word, search it, let get_most_likely_components thin out the splits and pass
// the rest to build_readings. Offsets belong to the converted text, while readings are cut from
// the word as given.
#define NORVIK_NOINLINE __attribute__((noinline))
#else
#define NORVIK_NOINLINE
#endif

namespace jov {
namespace tlex {

namespace {

// The limit CompoundLookupV2 passes; CompoundLookupV3 uses its own max_components_ instead.
constexpr int kDefaultComponents = 12;

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction below would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "arbeit+Nn" gives "+Nn"; a label without '+' gives an empty view, so the tag tests built on this
// are false for it.
std::string_view tags_of(std::string_view label) {
  const std::size_t plus = label.find('+');
  return plus == std::string_view::npos ? std::string_view() : label.substr(plus);
}

// Neither "Num-Std" nor "Conj-Coord": such a component before a number makes the split invalid.
bool breaks_number(std::string_view label) {
  // An empty label, as pushed for affixes and early prefixes, ends with neither and therefore
  // counts as breaking.
  return !ends_with(label, "Num-Std") && !ends_with(label, "Conj-Coord");
}

// Throws the UTF-8 library's error for the first sequence of [p, end) that is not UTF-8.
void check_utf8(const char* p, const char* end) {
  while (p != end) jov::string::unicode::next(p, end);
}

// One prefix match: the label lives in the search's arena.
struct PrefixMatch {
  // An offset rather than a pointer, because the arena may move its bytes when it grows.
  std::uint32_t label_begin;
  std::uint32_t label_size;
  std::uint32_t end;  // bytes consumed from where the match was sought
};

// Collects every path of the prefix matcher as a PrefixMatch: the outputs of the path without
// "eps", end = the bytes consumed. No size limit; the matcher's budget bounds it.
class EndOffsetResultCollectorV2 {
 public:
  EndOffsetResultCollectorV2(std::vector<PrefixMatch>& matches, std::string& arena)
      : matches_(matches), arena_(arena) {}

  template <typename Traits>
  bool collect(const LookupStack& stack, std::int32_t output, std::uint32_t position,
               LookupInput& input, const TLex& tlex) {
    // The label is whatever gets appended from here on, so its size is known only after the
    // stack's outputs and the final output are in.
    const std::size_t begin = arena_.size();
    for (const LookupItem& item : stack) append<Traits>(item.output, tlex);
    append<Traits>(output, tlex);
    matches_.push_back(PrefixMatch{static_cast<std::uint32_t>(begin),
                                   static_cast<std::uint32_t>(arena_.size() - begin),
                                   input.offset(position)});
    return true;
  }

 private:
  template <typename Traits>
  void append(std::int32_t label, const TLex& tlex) {
    const OutputKind kind = Traits::output_kind(tlex, label);
    if (kind != OutputKind::kEpsilon && kind != OutputKind::kEmpty) {
      arena_ += Traits::output_text(tlex, label);
    }
  }

  std::vector<PrefixMatch>& matches_;
  std::string& arena_;
};

// What the search knows of one position of the text.
struct PositionInfo {
  std::uint32_t first = 0;  // its prefix matches: matches_[first, first + count)
  std::uint32_t count = 0;
  // Tells a position that was sought and matched nothing from one not sought yet; count is 0 for
  // both.
  bool matched = false;
  // For depth 2 and deeper: when >= 0, a search from here records no split and goes this many
  // levels deeper; [1] when every component before it is a number or a conjunction ([0]
  // otherwise).
  std::int16_t dead_depth[2] = {-1, -1};
};

// One candidate of a level: a prefix match, direct or after a linking character.
struct Candidate {
  // An index into matches_, which stays good when a later position adds matches and the vector
  // reallocates.
  std::uint32_t match;
  std::uint32_t key;  // label bytes up to the first '#'
  bool linked;
  // The component still consumes its text but is pushed with an empty label, so it does not show
  // up as a tag part of the reading.
  bool no_label;
};

// One search. Prefix matches are found once per position (the matcher is deterministic), and
// a position from which a search at depth 2 or deeper recorded nothing is not searched again
// at that depth class: only the limit check it would meet is repeated. Both keep the splits
// and their order exactly as the plain depth-first search finds them.
template <bool kNumbers>
class Search {
 public:
  Search(ResultsMementoV2& memento, const TLex& tlex, const char* position, const char* start,
         const char* end, int limit)
      : memento_(memento),
        tlex_(tlex),
        text_(position),
        start_(start),
        end_(end),
        limit_(std::min(limit, MatchSectionV2::kMaxDepth)) {
    // One entry per byte and one for the end itself, since a linking character may be the last
    // byte and matches are then sought at end_. A 5-byte text gets 6 entries.
    for (const char* p = text_; p <= end_; ++p) positions_.push_back(PositionInfo{});
    matches_.reserve(32);
    arena_.reserve(256);
    // The limit comes from configuration and may be negative, hence the max with 0 before the
    // cast.
    memento_.path.reserve(static_cast<std::size_t>(std::max(limit_, 0)) + 2);
  }

  bool run() { return level(text_, 0); }

 private:
  // Ends the whole search, not just one branch: callers pass the false straight up without calling
  // pop, which is why the path can be emptied here. Splits already recorded stay.
  bool cut() {
    memento_.path.clear();
    return false;
  }

  bool level(const char* p, int depth) {
    // levels_ counts every call during the search, not the nesting, so this bounds the total work.
    if (++levels_ > MatchSectionV2::kMaxLevels) return cut();
    // Depth 0 is entered whatever the limit, so even a negative one lets single components be
    // recorded. Going past the limit stops the search rather than just this branch.
    if (depth >= 1 && depth > limit_) return cut();
    if (depth < 2) return expand(p, depth);

    PositionInfo& info = positions_[static_cast<std::size_t>(p - text_)];
    // Validity of a final "Num-Std" depends on what came before, so the same position can be dead
    // after a noun yet alive after numbers alone. The two cases are remembered apart.
    const int numbers_only = non_number_components_ == 0 ? 1 : 0;
    int dead = info.dead_depth[numbers_only];
    // A search with only numbers before it accepts at least as many endings as one with another
    // component before it. If that one found nothing, neither can this one; the reverse does not
    // hold.
    if (dead < 0 && numbers_only == 0) dead = info.dead_depth[1];
    if (dead >= 0) {
      // Repeats the cut the skipped search would have met. With limit 12 and a dead depth of 3,
      // arriving at depth 10 gives 13 and cuts, while arriving at depth 9 gives 12 and only
      // returns.
      if (depth + dead > limit_) return cut();
      // The enclosing levels measure their own depth through max_depth_, so the skipped levels
      // must still be counted.
      max_depth_ = std::max(max_depth_, depth + dead);
      return true;
    }

    // max_depth_ is lowered to this depth so that the expansion measures only its own subtree; the
    // outer maximum is merged back in below.
    const int outer_max = max_depth_;
    const std::size_t splits_before = memento_.splits.size();
    max_depth_ = depth;
    if (!expand(p, depth)) return false;
    // Reached only when the expansion was not cut off, so no new split means that all tries from
    // here failed.
    if (memento_.splits.size() == splits_before) {
      positions_[static_cast<std::size_t>(p - text_)].dead_depth[numbers_only] =
          static_cast<std::int16_t>(max_depth_ - depth);
    }
    max_depth_ = std::max(outer_max, max_depth_);
    return true;
  }

  bool expand(const char* p, int depth) {
    max_depth_ = std::max(max_depth_, depth);
    InlineVector<Candidate, 32> candidates;
    {
      const PositionInfo& direct = matches_at(p);
      for (std::uint32_t i = direct.first; i < direct.first + direct.count; ++i) {
        // A form ending in "+gen" or "+def" cannot open a split. This holds for
        // CompoundLookupNumbers too, although it skips filter_genetives.
        if (depth == 0 && has_invalid_tags(label(i))) continue;
        candidates.push_back(Candidate{i, 0, false, false});
      }
    }
    if (depth == 0) {
      if (candidates.empty()) return true;
    } else {
      // After the first component one '-' or 's' may link to the next. Direct matches at the same
      // character stay candidates as well. The test against end_ is needed because number_run can
      // enter a level at the end of the text.
      if (p != end_ && (*p == '-' || *p == 's')) {
        const PositionInfo& linked = matches_at(p + 1);
        for (std::uint32_t i = linked.first; i < linked.first + linked.count; ++i) {
          candidates.push_back(Candidate{i, 0, true, false});
        }
      }
      if (candidates.empty()) return true;
      // Prefix entries are accepted only at depths 0 and 1; from depth 2 on they are squeezed out
      // in place, keeping the order of the others.
      if (depth >= 2) {
        std::size_t kept = 0;
        for (const Candidate& c : candidates) {
          if (!has_prefix_tag(label(c.match))) candidates[kept++] = c;
        }
        while (candidates.size() > kept) candidates.pop_back();
        if (candidates.empty()) return true;
      }
    }

    for (Candidate& c : candidates) {
      const std::string_view text = label(c.match);
      c.no_label = (depth <= 1 && has_prefix_tag(text)) || has_affix_tag(text);
      // Without '#', find gives npos and min turns it into the full size: "arbeit+Nn" has key 9.
      // Unlabelled candidates get key 0 and so are tried after the labelled ones.
      c.key = c.no_label ? 0 : static_cast<std::uint32_t>(std::min(text.find('#'), text.size()));
    }
    // Longest label first; a stable insertion sort keeps found order among equal keys.
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const Candidate c = candidates[i];
      std::size_t j = i;
      // The strict comparison stops at an equal key, so direct matches, added first, stay ahead of
      // linked ones of the same length.
      for (; j > 0 && candidates[j - 1].key < c.key; --j) candidates[j] = candidates[j - 1];
      candidates[j] = c;
    }

    // Becomes the weight of the last candidate tried. Once a direct match (100) has been tried,
    // linked ones (50) are skipped, even if it led to no split; a linked match with a longer label
    // is still tried first.
    std::uint16_t threshold = 0;
    for (const Candidate& c : candidates) {
      const PrefixMatch& match = matches_[c.match];
      const std::uint32_t consumed = match.end + (c.linked ? 1 : 0);
      const std::uint16_t weight = c.linked ? 50 : 100;
      // A match that consumes nothing would lead back to the same position.
      if (consumed == 0 || weight < threshold) continue;
      // Compares with the bytes left before adding, so no pointer beyond end_ is formed.
      const char* const after =
          static_cast<std::size_t>(end_ - p) < consumed ? end_ : p + consumed;
      push(c, p, after);
      // A path that reaches the end is complete and goes no deeper; an invalid one is dropped and
      // the next candidate is tried.
      if (after == end_) {
        if (is_valid_compound(memento_, memento_.path.back()) && !record()) return false;
      } else if (kNumbers && skip_characters(code_point_at(after))) {
        if (!number_run(after, depth)) return false;
      } else if (!level(after, depth + 1)) {
        return false;
      }
      pop();
      threshold = weight;
    }
    return true;
  }

  // A run of digits and '_' after a component: a number component when it starts with a
  // digit, then the search goes on after the run.
  bool number_run(const char* p, int depth) {
    const char* run_end = p;
    while (run_end != end_) {
      const char* next = run_end;
      if (!skip_characters(decode_utf8(next, end_))) break;
      run_end = next;
    }
    // The first character decides: "12_3" becomes the component "12_3+Num", while "_12" is passed
    // over without adding one.
    const bool number = u_isdigit(static_cast<UChar32>(code_point_at(p)));
    if (number) {
      std::string text(p, run_end);
      text += "+Num";
      push_component(EndOffsetResultPartV2(p - start_, run_end - start_, std::move(text)));
    }
    // A run that reaches the end completes the split, including one that began with '_' and added
    // no component.
    if (run_end == end_ && !record()) return false;
    if (!level(run_end, depth + 1)) return false;
    if (number) pop();
    return true;
  }

  // begin leaves out the linking character. In "arbeitsplatz" the linked "platz" is sought from
  // offset 6, so it becomes begin 7, end 12.
  void push(const Candidate& c, const char* p, const char* after) {
    const std::string_view text = c.no_label ? std::string_view() : label(c.match);
    push_component(EndOffsetResultPartV2((c.linked ? 1 : 0) + (p - start_), after - start_,
                                         std::string(text)));
  }

  // Changes to the path during the search go through here and pop, so that non_number_components_
  // matches it. The label is tested before it is moved from.
  void push_component(EndOffsetResultPartV2&& part) {
    if (breaks_number(part.label)) ++non_number_components_;
    memento_.path.push_back(std::move(part));
  }

  void pop() {
    // Must read the label before pop_back destroys it.
    if (breaks_number(memento_.path.back().label)) --non_number_components_;
    memento_.path.pop_back();
  }

  bool record() {
    memento_.splits.push_back(memento_.path);
    // The split that reaches kMaxSplits is kept; the search stops right after it.
    if (memento_.splits.size() >= MatchSectionV2::kMaxSplits) return cut();
    return true;
  }

  // The view points into arena_ and is good only until matches_at adds text there. expand
  // therefore calls matches_at before it takes views, and push copies the label before the next
  // level.
  std::string_view label(std::uint32_t match) const {
    const PrefixMatch& m = matches_[match];
    return std::string_view(arena_).substr(m.label_begin, m.label_size);
  }

  // p is a copy, so decoding does not move the caller's pointer.
  std::uint32_t code_point_at(const char* p) const {
    if (p == end_) return kEndOfInput;
    return decode_utf8(p, end_);
  }

  // Kept out of line: the matcher is large, and the levels recurse.
  NORVIK_NOINLINE const PositionInfo& matches_at(const char* p) {
    PositionInfo& info = positions_[static_cast<std::size_t>(p - text_)];
    if (!info.matched) {
      info.matched = true;
      // The matcher appends to the shared vector without any other search running in between, so
      // one position's matches form a single slice.
      info.first = static_cast<std::uint32_t>(matches_.size());
      BaseMatcher<AlwasyTrueEndPolicy, EndOffsetResultCollectorV2> matcher(tlex_);
      EndOffsetResultCollectorV2 collector(matches_, arena_);
      matcher.match(p, end_, collector);
      info.count = static_cast<std::uint32_t>(matches_.size()) - info.first;
    }
    return info;
  }

  ResultsMementoV2& memento_;
  const TLex& tlex_;
  // Base of the indexes into positions_; the offsets stored in components count from start_
  // instead, and the two may differ.
  const char* const text_;
  const char* const start_;
  const char* const end_;
  const int limit_;
  std::vector<PrefixMatch> matches_;
  std::string arena_;
  InlineVector<PositionInfo, 65> positions_;
  std::size_t levels_ = 0;
  // The deepest level reached since the innermost active level at depth 2 or more reset it.
  int max_depth_ = 0;
  // Number of components on the path for which breaks_number holds; zero selects the numbers-only
  // class in level.
  int non_number_components_ = 0;
};

template <bool kNumbers>
bool run_search(ResultsMementoV2& memento, const TLex& tlex, const char* position,
                const char* start, const char* end, int limit) {
  if (start == nullptr || position < start || end < position) {
    throw std::out_of_range("Invalid utf-8 iterator position");
  }
  // Checks the whole range before searching, so text that is not UTF-8 throws with the memento
  // still unchanged.
  check_utf8(position, end);
  return Search<kNumbers>(memento, tlex, position, start, end, limit).run();
}

// Gives one reading per split, in the same order.
std::vector<std::string> build_readings(const std::string& word,
                                        const std::vector<CompoundSplit>& splits) {
  std::vector<std::string> readings;
  readings.reserve(splits.size());
  for (const CompoundSplit& split : splits) readings.push_back(construct_stem_v3(word, split));
  return readings;
}

std::int32_t to_components(const nlohmann::json& value) {
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_float()) {
    // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(value.get<double>());
    // NaN would pass through clamp, and casting it to an integer is undefined.
    if (std::isnan(d)) return 0;
    return static_cast<std::int32_t>(
        std::clamp(d, static_cast<double>(lowest), static_cast<double>(highest)));
  }
  // Must come before the integer test, which is true for unsigned values as well; a value above
  // the signed 64-bit range would otherwise change sign. 3000000000 gives 2147483647.
  if (value.is_number_unsigned()) {
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), static_cast<std::uint64_t>(highest)));
  }
  if (value.is_number_integer()) {
    return static_cast<std::int32_t>(std::clamp(value.get<std::int64_t>(), lowest, highest));
  }
  // A boolean gives 0 or 1; anything else throws the JSON library's type error.
  return value.get<std::int32_t>();
}

}  // namespace

std::string_view EndOffsetResultPartV2::literal() const {
  const std::string_view text(label);
  return text.substr(0, text.find('+'));
}

std::string_view EndOffsetResultPartV2::tags() const { return tags_of(label); }

template <typename Skipper>
bool MatchSectionV2::operator()(ResultsMementoV2& memento, const TLex& tlex,
                                const char* position, const char* start,
                                const char* end) const {
  // Any policy other than NumSkipper selects the plain search.
  return run_search<std::is_same<Skipper, NumSkipper>::value>(memento, tlex, position, start,
                                                              end, limit);
}

// The template body is visible only here, so other files can link to just the policies
// instantiated below.
template bool MatchSectionV2::operator()<NoSkipper>(ResultsMementoV2&, const TLex&, const char*,
                                                    const char*, const char*) const;
template bool MatchSectionV2::operator()<NumSkipper>(ResultsMementoV2&, const TLex&,
                                                     const char*, const char*,
                                                     const char*) const;

namespace utf8_iterator {

bool match_section(ResultsMementoV2& memento, const TLex& tlex, const char* position,
                   const char* start, const char* end, int limit) {
  return run_search<false>(memento, tlex, position, start, end, limit);
}

bool match_section_skip_numbers(ResultsMementoV2& memento, const TLex& tlex,
                                const char* position, const char* start, const char* end,
                                int limit) {
  return run_search<true>(memento, tlex, position, start, end, limit);
}

}  // namespace utf8_iterator

// Sorts the splits by size, then weighs the first two against each other when they tie. The
// lookups treat only a negative result as failure, so other values mean that the splits left in
// the vector are to be used.
int get_most_likely_components(const std::string& word, std::vector<CompoundSplit>& splits) {
  auto keep = [&splits](std::size_t count) {
    splits.resize(count);
    return static_cast<int>(count);
  };
  auto keep_only = [&splits](std::size_t which) {
    // The test avoids moving a split onto itself.
    if (which != 0) splits[0] = std::move(splits[which]);
    splits.resize(1);
    return 1;
  };
  // A '+' followed by at least 3 bytes beginning with 'N' (a noun).
  auto noun_tags = [](const std::string& label) {
    const std::size_t plus = label.find('+');
    return plus != std::string::npos && label.size() - plus - 1 >= 3 && label[plus + 1] == 'N';
  };

  if (splits.empty()) return -1;
  if (splits.size() == 1) {
    if (splits[0].size() == 1) {
      splits.clear();
      return -1;
    }
    // The lone split stays in place, and 0 is enough for the callers to go on with it.
    return 0;
  }
  // Stable, so splits with equally many components keep the search order, and the first two are
  // the earliest found.
  std::stable_sort(splits.begin(), splits.end(), SortByNumberOfParts());
  // A single component covers the whole word, so it is not a compound and the longer splits go
  // too.
  if (splits[0].size() == 1) {
    splits.clear();
    return -1;
  }
  const CompoundSplit& a = splits[0];
  const CompoundSplit& b = splits[1];
  if (a.size() < b.size()) return keep_only(0);

  const std::size_t m = a.size();
  std::string prefix;
  for (std::size_t i = 0; i < m; ++i) {
    const std::string_view la = a[i].literal();
    const std::string_view lb = b[i].literal();
    // Only the lengths of the literals are compared; equal ones count as agreement and extend the
    // prefix with the text from a.
    if (la.size() == lb.size()) {
      prefix += la;
      continue;
    }
    // A difference in the very first component is left undecided: "stau" + "becken" against
    // "staub" + "ecken" keeps both.
    if (i == 0) return keep(2);
    // Literals are lexicon output and need not match the spelling of the word, so the one that
    // continues it wins. For "hausbaustelle", with prefix "haus" and a's literal "bau", the word
    // starts with "hausbau" and a is kept; a also wins when both fit.
    if (starts_with(word, prefix + std::string(la))) return keep_only(0);
    if (starts_with(word, prefix + std::string(lb))) return keep_only(1);
    // Neither literal continues the word. At the last component the noun test decides, and if it
    // fails all splits stay, not just the first two.
    if (i == m - 1) {
      if (a[i].label.find('+') != std::string::npos) {
        return noun_tags(a[i].label) ? keep_only(0) : static_cast<int>(splits.size());
      }
      return noun_tags(b[i].label) ? keep_only(1) : static_cast<int>(splits.size());
    }
    return keep(2);
  }
  return keep(2);
}

void filter_genetives(std::vector<CompoundSplit>& splits) {
  splits.erase(std::remove_if(splits.begin(), splits.end(),
                              [](const CompoundSplit& split) {
                                if (split.empty()) return true;
                                // The bound leaves out the last component, so a compound that
                                // itself ends in a genitive or definite form is kept.
                                for (std::size_t i = 0; i + 1 < split.size(); ++i) {
                                  if (has_invalid_tags(split[i].label)) return true;
                                }
                                return false;
                              }),
               splits.end());
}

std::string construct_stem_v2(const std::string& /*word*/, const CompoundSplit& split) {
  std::string reading;
  for (const EndOffsetResultPartV2& part : split) {
    if (part.label.empty()) continue;
    reading += '#';
    reading += part.label;
  }
  return reading;
}

std::string construct_stem_v3(const std::string& word, const CompoundSplit& split) {
  if (word.find('#') != std::string::npos) return construct_stem_v2(word, split);
  // Offsets come from the converted word; a converter that changed its length must not make
  // them reach past the word as given.
  auto clamp = [&word](std::int64_t offset) {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(word.size())));
  };
  std::string reading = "#$";
  if (!split.empty()) {
    std::size_t p = 0;
    // For "arbeitsplatz" split at 0-6 and 7-12, this copies "arbeit" and leaves p = 6; the step
    // below adds the linking "s", and the stem "platz" completes "#$arbeitsplatz".
    for (std::size_t i = 0; i + 1 < split.size(); ++i) {
      // Clamped or backward offsets could end before p; max keeps the length from wrapping below
      // zero.
      const std::size_t end = std::max(p, clamp(split[i].end));
      reading.append(word, p, end - p);
      p = end;
    }
    const std::size_t last_begin = clamp(split.back().begin);
    if (last_begin > p) reading.append(word, p, last_begin - p);
    // An empty stem (an affix or prefix last) adds nothing.
    const std::string stem = fst_label_stem(split.back().label);
    std::string lowered;
    if (!stem.empty() && jov::string::lower_initial_cap_word(stem, lowered) && !lowered.empty()) {
      reading += lowered;
    } else {
      reading += stem;
    }
  }
  for (const EndOffsetResultPartV2& part : split) {
    if (part.label.empty()) continue;
    // A label that already begins with '#' gets no second one, unlike in construct_stem_v2.
    if (part.label[0] != '#') reading += '#';
    reading += part.label;
  }
  return reading;
}

bool has_invalid_tags(std::string_view label) {
  return ends_with(label, "+gen") || ends_with(label, "+def");
}

// The tag must directly follow the literal: "ab+Prefix" passes, "ab+Nn+Prefix" does not.
bool has_prefix_tag(std::string_view label) { return starts_with(tags_of(label), "+Prefix"); }

bool has_affix_tag(std::string_view label) { return starts_with(tags_of(label), "+Affix"); }

std::string fst_label_stem(const std::string& label) { return label.substr(0, label.find('+')); }

bool is_valid_compound(const ResultsMementoV2& memento, const EndOffsetResultPartV2& last) {
  if (!ends_with(last.label, "Num-Std")) return true;
  // The path already contains the last component, which passes this test itself because it ends
  // with "Num-Std".
  for (const EndOffsetResultPartV2& part : memento.path) {
    if (breaks_number(part.label)) return false;
  }
  return true;
}

bool skip_characters(std::uint32_t code_point) {
  // Values from kInvalidInput upward are not characters and are kept away from u_isdigit, which
  // accepts the decimal digits of other scripts as well as 0 to 9.
  return code_point == '_' || (code_point < kInvalidInput &&
                               u_isdigit(static_cast<UChar32>(code_point)));
}

// ---- CompoundLookupV2

CompoundLookupV2::CompoundLookupV2(TLexPtr tlex, ConverterPtr converter)
    : lookup_(std::move(tlex), std::move(converter)) {}

CompoundLookupV2::CompoundLookupV2(NetworkPtr network, ConverterPtr converter)
    : lookup_(std::move(network), std::move(converter)) {}

CompoundLookupV2::~CompoundLookupV2() = default;

std::vector<std::string> CompoundLookupV2::up(const std::string& word) {
  const ConverterPtr& converter = lookup_.converter();
  // Without a converter the word itself is searched, and w refers to it without a copy.
  const std::string converted = converter ? (*converter)(word) : std::string();
  const std::string& w = converter ? converted : word;
  ResultsMementoV2 memento;
  // The result is ignored on purpose of keeping partial work: splits recorded before a cut are
  // still used.
  utf8_iterator::match_section(memento, *lookup_.tlex(), w.data(), w.data(), w.data() + w.size(),
                               kDefaultComponents);
  if (memento.splits.empty()) return {};
  if (get_most_likely_components(w, memento.splits) < 0) return {};
  // Takes the word as given, so the reading keeps its spelling; construct_stem_v3 clamps the
  // offsets in case conversion changed the length.
  return build_readings(word, memento.splits);
}

// ---- CompoundLookupV3

CompoundLookupV3::CompoundLookupV3(TLexPtr tlex, ConverterPtr converter,
                                   const nlohmann::json& configuration)
    : lookup_(std::move(tlex), std::move(converter)) {
  set_configuration_parameters(configuration);
}

CompoundLookupV3::CompoundLookupV3(NetworkPtr network, ConverterPtr converter,
                                   const nlohmann::json& configuration)
    : lookup_(std::move(network), std::move(converter)) {
  set_configuration_parameters(configuration);
}

CompoundLookupV3::~CompoundLookupV3() = default;

void CompoundLookupV3::set_configuration_parameters(const nlohmann::json& configuration) {
  if (!configuration.is_object()) return;
  const auto it = configuration.find("max_components");
  // A missing key leaves the current limit, so calling this again with another object does not
  // restore the default.
  if (it != configuration.end()) max_components_ = to_components(*it);
}

ResultsMementoV2 CompoundLookupV3::get_candidates(const std::string& word) const {
  const ConverterPtr& converter = lookup_.converter();
  const std::string converted = converter ? (*converter)(word) : std::string();
  const std::string& w = converter ? converted : word;
  ResultsMementoV2 memento;
  utf8_iterator::match_section(memento, *lookup_.tlex(), w.data(), w.data(), w.data() + w.size(),
                               max_components_);
  return memento;
}

std::vector<std::string> CompoundLookupV3::readings(const std::string& word,
                                                    bool genitive_filter) const {
  ResultsMementoV2 memento = get_candidates(word);
  if (memento.splits.empty()) return {};
  // Runs before the chooser, so that a removed split cannot win or displace another. If nothing is
  // left, the chooser returns -1.
  if (genitive_filter) filter_genetives(memento.splits);
  if (get_most_likely_components(word, memento.splits) < 0) return {};
  return build_readings(word, memento.splits);
}

std::vector<std::string> CompoundLookupV3::up(const std::string& word) {
  return readings(word, true);
}

// ---- CompoundLookupNumbers

CompoundLookupNumbers::CompoundLookupNumbers(TLexPtr tlex, ConverterPtr converter,
                                             const nlohmann::json& configuration)
    : lookup_(std::move(tlex), std::move(converter), configuration) {}

CompoundLookupNumbers::CompoundLookupNumbers(NetworkPtr network, ConverterPtr converter,
                                             const nlohmann::json& configuration)
    : lookup_(std::move(network), std::move(converter), configuration) {}

CompoundLookupNumbers::~CompoundLookupNumbers() = default;

std::vector<std::string> CompoundLookupNumbers::up(const std::string& word) {
  // False skips the genitive filter, which is the one difference from CompoundLookupV3::up.
  return lookup_.readings(word, false);
}

}  // namespace tlex
}  // namespace jov
