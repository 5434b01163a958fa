// The guesser walk with its fault rules and scores, and the choice of the guessed readings.
#include "core-tlex/guesser_lookup.h"

#include <fst/vector-fst.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utf8.h>

#include "core-tlex/matchers.h"
#include "util/utf8.h"

namespace jov {
namespace tlex {

namespace {

using jov::string::unicode::next;

constexpr std::uint32_t kMissing = 1;      // a character missing before the position
constexpr std::uint32_t kSwapped = 2;      // the character there and the next one swapped
constexpr std::uint32_t kLastMissing = 4;  // the word lacks its last character
constexpr std::uint32_t kSuperfluous = 8;  // the character there is one too many

const std::string kGuessTag = "+guess";
const std::string kEmpty;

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
    if (run > 2) continue;
    put(from, p);
    length += static_cast<std::size_t>(p - from);
  }
  return length;
}

std::size_t char_length(const char* p, const char* end) {
  const char* q = p;
  next(q, end);
  return static_cast<std::size_t>(q - p);
}

const InputLabelInfo kEmptyLabel{0, InputLabelInfo::kEmpty};

}  // namespace

std::string copy_cleanword_guesser(const std::string& word) {
  std::string out;
  out.reserve(word.size());
  clean_word(word, [&out](const char* from, const char* to) { out.append(from, to); });
  return out;
}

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
  length_ = static_cast<std::uint32_t>(end_);
  replacements_.clear();
}

void GuesserFactory::replace(std::size_t from, std::size_t to, const char* text,
                             const char* text_end) {
  const std::size_t inserted = static_cast<std::size_t>(text_end - text);
  if (from > to || to > end_ || end_ - (to - from) + inserted > kMaxGuesserWordBytes) {
    throw std::length_error("Guesser replacement does not fit the word");
  }
  ReplaceInfo saved;
  saved.position = static_cast<std::uint32_t>(from);
  saved.end = static_cast<std::uint32_t>(end_);
  std::memcpy(saved.tail, buffer_ + from, end_ - from);
  replacements_.push_back(saved);

  const std::size_t rest = end_ - to;
  std::memmove(buffer_ + from + inserted, buffer_ + to, rest);
  if (inserted != 0) std::memcpy(buffer_ + from, text, inserted);
  end_ = from + inserted + rest;
  buffer_[end_] = '\0';
}

void GuesserFactory::reset(std::size_t position) {
  if (replacements_.empty() || replacements_.back().position != position) {
    throw std::logic_error("Guesser replacements undone out of order");
  }
  const ReplaceInfo& saved = replacements_.back();
  std::memcpy(buffer_ + position, saved.tail, saved.end - position);
  end_ = saved.end;
  buffer_[end_] = '\0';
  replacements_.pop_back();
}

// ---- LevelGuardBase

LevelGuardBase::LevelGuardBase(GuesserLookupSession& session, std::int32_t state,
                               std::uint32_t input, std::uint32_t level, std::int32_t output)
    : session_(session), index_(session.depth_) {
  // descend() makes sure there is room.
  session.items_[index_] = StackItem{state, input, level, 0, false, output};
  ++session.depth_;
}

LevelGuardBase::~LevelGuardBase() {
  if (open_) session_.depth_ = index_;
}

void LevelGuardBase::close() {
  if (!open_) return;
  session_.close_top();
  open_ = false;
}

// ---- GuesserLookupSession

const std::vector<ResultEntry>& GuesserLookupSession::lookup(const std::string& word) {
  results_.clear();
  depth_ = 0;
  steps_ = 0;
  stopped_ = false;
  const auto start = guesser_.network().Start();
  if (start == fst::kNoStateId) return results_;
  factory_.assign(word);
  slots_ = word.size() + 1;
  tried_.fill(0);
  applied_.fill(0);
  descend(static_cast<std::int32_t>(start), 0, 0, kNoOutput, &GuesserLookupSession::lookup);
  return results_;
}

void GuesserLookupSession::descend(std::int32_t state, std::uint32_t input, std::uint32_t level,
                                   std::int32_t output, Step step) {
  if (stopped_) return;
  if (depth_ >= kMaxItems || ++steps_ > kMaxSteps) {
    stopped_ = true;
    return;
  }
  if (state < 0 || static_cast<std::size_t>(state) >= guesser_.final_states().size()) {
    throw_state_out_of_range(state, guesser_.final_states().size());
  }
  LevelGuardBase guard(*this, state, input, level, output);
  (this->*step)(guard.top());
  guard.close();
}

void GuesserLookupSession::lookup(std::size_t item) {
  const fst::StdVectorFst& network = guesser_.network();
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, items_[item].state); !arcs.Done();
       arcs.Next()) {
    if (stopped_) return;
    const fst::StdArc& arc = arcs.Value();
    const InputLabelInfo& in = input_info(arc.ilabel);
    if (in.flags & InputLabelInfo::kEmpty) continue;  // matches nothing, counts nothing
    const bool final = guesser_.is_final(arc.nextstate);
    const std::uint32_t input = items_[item].input;
    const std::uint32_t level = items_[item].level + 1;
    const bool at_end = input == factory_.size();
    if (in.flags & InputLabelInfo::kEpsilon) {
      if (final && at_end) collect(arc.olabel);
      descend(arc.nextstate, input, level, arc.olabel, &GuesserLookupSession::lookup);
    } else if (in.flags & InputLabelInfo::kMarker) {
      if (final && at_end && (in.flags & InputLabelInfo::kEndMarker)) collect(arc.olabel);
      if (!at_end) descend(arc.nextstate, input, level, arc.olabel, &GuesserLookupSession::lookup);
    } else if (at_end) {
      if (in.flags & InputLabelInfo::kAny) ++items_[item].count;
    } else {
      const char* const p = factory_.begin() + input;
      const char* const end = factory_.begin() + factory_.size();
      const unsigned char byte = static_cast<unsigned char>(*p);
      // The label's first byte must be the character's; for a character of several bytes the
      // first code points must agree as well.
      bool matched;
      if (in.flags & InputLabelInfo::kBadUtf8) {
        const std::string& text = input_text(arc.ilabel);
        matched = static_cast<unsigned char>(text[0]) == byte;
        if (matched && byte >= 0x80) throw utf8::invalid_utf8(static_cast<std::uint8_t>(text[0]));
      } else if (byte < 0x80) {
        matched = in.first == byte;
      } else {
        const char* here = p;
        matched = in.first == next(here, end);
      }
      if (matched) {
        ++items_[item].count;
        const std::uint32_t after = input + static_cast<std::uint32_t>(char_length(p, end));
        if (final && after == factory_.size()) collect(arc.olabel);
        descend(arc.nextstate, after, level, arc.olabel, &GuesserLookupSession::lookup);
      } else if (in.flags & InputLabelInfo::kAny) {
        ++items_[item].count;
      }
    }
  }
}

void GuesserLookupSession::ignore_lookup(std::size_t item) {
  const fst::StdVectorFst& network = guesser_.network();
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, items_[item].state); !arcs.Done();
       arcs.Next()) {
    if (stopped_) return;
    const fst::StdArc& arc = arcs.Value();
    const std::uint32_t input = items_[item].input;
    if (guesser_.is_final(arc.nextstate) && factory_.size() - input <= 1) collect(arc.olabel);
    descend(arc.nextstate, input, items_[item].level + 1, arc.olabel,
            &GuesserLookupSession::lookup);
  }
}

void GuesserLookupSession::ignore_lookup_one_more_arc(std::size_t item) {
  const fst::StdVectorFst& network = guesser_.network();
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, items_[item].state); !arcs.Done();
       arcs.Next()) {
    if (stopped_) return;
    const fst::StdArc& arc = arcs.Value();
    const std::uint32_t input = items_[item].input;
    if (guesser_.is_final(arc.nextstate) && input == factory_.size()) {
      collect(arc.olabel);
      return;
    }
    if (input_info(arc.ilabel).flags & InputLabelInfo::kEpsilon) {
      descend(arc.nextstate, input, items_[item].level + 1, arc.olabel,
              &GuesserLookupSession::ignore_lookup_one_more_arc);
    }
  }
}

void GuesserLookupSession::close_top() {
  const std::size_t it = depth_ - 1;
  if (!stopped_ && it > 0) {
    // The run of items at this position: when none of them matched anything, the walk is
    // stuck here and the earliest of them tries faults.
    const std::uint32_t position = items_[it].input;
    std::uint64_t sum = 0;
    std::size_t run = it + 1;
    while (run > 0 && items_[run - 1].input == position) sum += items_[--run].count;
    if (sum == 0) {
      items_[it].flag = true;
      for (std::size_t j = it; j > run; --j) {
        items_[j - 1].flag = true;
        items_[j].flag = false;
      }
      // The items before the run, at the previous position, try faults when they close.
      if (run > 0) {
        const std::uint32_t previous = items_[run - 1].input;
        for (std::size_t j = run; j > 0 && items_[j - 1].input == previous; --j) {
          items_[j - 1].count = 0;
        }
      }
      check_and_apply_fixes(it);
    }
  }
  depth_ = it;
}

bool GuesserLookupSession::allowed(std::size_t position, std::uint32_t kind) const {
  if (tried_[position] & kind) {
    const auto used = std::count_if(tried_.begin(), tried_.begin() + static_cast<long>(slots_),
                                    [](std::uint32_t mask) { return mask != 0; });
    return used <= 2;
  }
  return tried_[position - 1] == 0;
}

void GuesserLookupSession::clear_tried_after(std::size_t position) {
  for (std::size_t i = position + 1; i < factory_.length(); ++i) tried_[i] = 0;
}

void GuesserLookupSession::clear_applied_after(std::size_t position) {
  for (std::size_t i = position + 1; i < slots_; ++i) applied_[i] = 0;
}

void GuesserLookupSession::check_and_apply_fixes(std::size_t item) {
  if (!items_[item].flag) return;
  const std::size_t before = results_.size();
  const std::uint32_t e = items_[item].input;
  const std::int32_t state = items_[item].state;
  const std::uint32_t level = items_[item].level;
  // The guards below carry the output, so the path does not give it twice.
  const std::int32_t saved = items_[item].output;
  items_[item].output = kNoOutput;

  // Runs one fault's walk and resets what it assumed.
  auto attempt = [&](std::uint32_t kind, Step step, bool clear_tried) {
    applied_[e] = kind;
    const std::size_t results = results_.size();
    descend(state, e, level, saved, step);
    if (clear_tried) clear_tried_after(e);
    if (results_.size() != results) clear_applied_after(e);
    applied_[e] = 0;
  };

  if (e == factory_.size()) {
    if (results_.empty()) {
      attempt(kLastMissing, &GuesserLookupSession::ignore_lookup_one_more_arc, false);
    }
    return;
  }
  if (e == 0) return;

  if (allowed(e, kSuperfluous)) {
    clear_tried_after(e);
    tried_[e] |= kSuperfluous;
    if (factory_.size() - e >= 2) {
      const char* const p = factory_.begin() + e;
      factory_.replace(e, e + char_length(p, factory_.begin() + factory_.size()), nullptr,
                       nullptr);
      attempt(kSuperfluous, &GuesserLookupSession::lookup, true);
      factory_.reset(e);
    }
  }

  if (results_.size() == before && allowed(e, kSwapped)) {
    clear_tried_after(e);
    tried_[e] |= kSwapped;
    const char* const p = factory_.begin() + e;
    const char* const end = factory_.begin() + factory_.size();
    if (end - p >= 2 && p[0] != p[1]) {
      const std::size_t first = char_length(p, end);
      if (p + first != end) {
        const std::size_t second = char_length(p + first, end);
        char swapped[8];
        std::memcpy(swapped, p + first, second);
        std::memcpy(swapped + second, p, first);
        factory_.replace(e, e + first + second, swapped, swapped + first + second);
        clear_applied_after(e);
        attempt(kSwapped, &GuesserLookupSession::lookup, true);
        factory_.reset(e);
      }
    }
  }

  if (allowed(e, kMissing)) {
    tried_[e] |= kMissing;
    clear_tried_after(e);
    clear_applied_after(e);
    attempt(kMissing, &GuesserLookupSession::ignore_lookup, true);
  }
}

void GuesserLookupSession::collect(std::int32_t output) {
  scratch_.clear();
  const std::vector<OutputKind>& kinds = guesser_.output_label_kinds();
  auto append = [&](std::int32_t label) {
    if (label < 0 || static_cast<std::size_t>(label) >= kinds.size()) return;
    const OutputKind kind = kinds[static_cast<std::size_t>(label)];
    if (kind != OutputKind::kEpsilon && kind != OutputKind::kEmpty) {
      scratch_ += guesser_.output_labels()[static_cast<std::size_t>(label)];
    }
  };
  for (std::size_t i = 0; i < depth_; ++i) append(items_[i].output);
  append(output);
  for (const ResultEntry& result : results_) {
    if (result.output == scratch_) return;
  }

  const std::size_t n = factory_.size() + 1;
  double sum = 0;
  std::uint32_t fixes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t kind = applied_[i];
    if (kind == 0) {
      sum += 100;
      continue;
    }
    ++fixes;
    const double at = static_cast<double>(i);
    if (kind & kMissing) {
      sum += at + 30;
    } else if (kind & kSwapped) {
      sum += at + 80;
    } else if (kind & kLastMissing) {
      sum += 20;
    } else {
      sum += at + 60;
    }
  }
  results_.push_back(ResultEntry{kGuessTag, scratch_, sum / static_cast<double>(n) / 100, fixes});
}

const std::string& GuesserLookupSession::input_text(std::int32_t label) const {
  const SymbolTable& labels = guesser_.input_labels();
  if (label < 0 || static_cast<std::size_t>(label) >= labels.size()) return kEmpty;
  return labels[static_cast<std::size_t>(label)];
}

const InputLabelInfo& GuesserLookupSession::input_info(std::int32_t label) const {
  const std::vector<InputLabelInfo>& info = guesser_.input_label_info();
  if (label < 0 || static_cast<std::size_t>(label) >= info.size()) return kEmptyLabel;
  return info[static_cast<std::size_t>(label)];
}

// ---- GuesserLookup

GuesserLookup::GuesserLookup(TLexPtr guesser, TLexPtr lexicon, ConverterPtr converter)
    : guesser_(std::move(guesser)) {
  if (!guesser_) throw std::invalid_argument("GuesserLookup: no guesser network given");
  // The guesser walks the network itself, not the lookup index.
  if (!guesser_->has_network()) {
    throw std::invalid_argument("GuesserLookup: the guesser was read for lookups only");
  }
  if (lexicon) lexicon_ = std::make_unique<WordLookup>(std::move(lexicon), std::move(converter));
}

GuesserLookup::~GuesserLookup() = default;

std::vector<std::string> GuesserLookup::up(const std::string& word) {
  if (word.size() > kMaxGuesserWordBytes) return {};
  try {
    if (!all_lowecase(word)) return {};
    GuesserLookupSession session(*guesser_);
    const std::vector<ResultEntry>& results = session.lookup(word);
    return filter(*this, session.factory().text(), results);
  } catch (const utf8::exception&) {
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
  std::stable_sort(results.begin(), results.end(),
                   [](const ResultEntry& a, const ResultEntry& b) {
                     if (a.fixes != b.fixes) return a.fixes < b.fixes;
                     return a.score > b.score;
                   });
  const std::string word_tags = cleaned_word + '+';
  std::vector<std::string> readings;
  for (const ResultEntry& result : results) {
    if (result.output.compare(0, word_tags.size(), word_tags) == 0) {
      if (guesser.has_lexicon()) {
        std::vector<std::string> found = guesser.lexicon_up(result.output);
        for (std::string& reading : found) reading += result.tag + "+nf";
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
    if (!readings.empty()) break;
  }
  return readings;
}

}  // namespace tlex
}  // namespace jov
