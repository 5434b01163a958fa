// The sentence repair walk, sentence splitting and the token maximum.
#include "runtime/language/sentence_repair.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>

#include "format/pos_table.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/morphology_pass.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

constexpr int kDefaultMaxTokens = 150;
constexpr char kMaxTokensVariable[] = "NORVIK_MAX_NROF_TOKENS";

struct MaxTokens {
  int value = kDefaultMaxTokens;
  bool rejected = false;  // set, but not a positive number
  std::string text;
};

// Before, 0 or a word made every token a sentence of its own; now they count as
// unset.
MaxTokens read_max_tokens() {
  MaxTokens out;
  const char* text = std::getenv(kMaxTokensVariable);
  if (text == nullptr) return out;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value <= 0 || value > INT_MAX) {
    out.rejected = true;
    out.text = text;
    return out;
  }
  out.value = static_cast<int>(value);
  return out;
}

void warn_rejected(const MaxTokens& max) {
  if (!max.rejected) return;
  wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& out) {
    out << kMaxTokensVariable << " is not a positive number: [" << max.text << "], using "
        << kDefaultMaxTokens;
  });
}

const MaxTokens& load_time_max_tokens() {
  static const MaxTokens max = read_max_tokens();
  return max;
}

// A tag the walk tests on the readings of every pair of tokens: compared by its table id, one
// to one with the text, where it has one, and by text otherwise.
class Tag {
 public:
  explicit Tag(const char* text) : text_(text), id_(language::pos_table::id(text)) {}
  bool of(const MorphData& reading) const {
    return id_ != 0 ? reading.pos_id == id_ : reading.pos == text_;
  }
  uint32_t id() const { return id_; }  // 0: compared by text

 private:
  const char* text_;
  uint32_t id_;
};

struct Tags {
  Tag punct{"Punct"};
  Tag line{"Punct-Line"};
  Tag open{"Punct-Open"};
  Tag quote{"Punct-Quote"};
  Tag sentence{"Punct-Sent"};
};

const Tags& tags() {
  static const Tags made;
  return made;
}

bool first_reading_is(const Token* token, const Tag& tag) {
  return !token->readings.empty() && tag.of(token->readings.front());
}

bool has(const Token* token, const char* property) {
  return token->properties.count(property) != 0;
}

Token* as_token(Annotation* a) {
  return a != nullptr && a->kind == Annotation::kToken ? static_cast<Token*>(a) : nullptr;
}

// What the walk does after a pair.
enum class Step { kNext, kDone, kSplit, kSkipTo };

struct Walk {
  FixSentencesContext& ctx;
  Token* skip_to = nullptr;  // with kSkipTo: the previous token of the next pair

  Step pair(int pairs);
  Step sentence_end(Token* previous, Token* current);
  Step split(Token* token) {
    ctx.split_before(token);
    return Step::kSplit;
  }
};

Step Walk::pair(int pairs) {
  Token* previous = ctx.previous;
  Token* current = ctx.current;
  if (pairs > ctx.max_tokens) return split(current);

  if (is_quote(previous)) {
    Token* closing = find_closing_quote(previous);
    if (closing == nullptr) {
      ++ctx.quotes;
      return sentence_end(previous, current);
    }
    Token* before = find_previous_token(AnnotationIterator(closing), 1);
    Token* after = find_next_token(AnnotationIterator(closing), 1);
    if (after == nullptr) return Step::kDone;
    ctx.current = after;
    if (before != nullptr && first_reading_is(before, tags().sentence) &&
        (init_cap(after) || is_quote(after))) {
      return split(after);
    }
    if (is_opening_quote(after)) return split(after);
    ctx.quotes += 2;
    skip_to = after;
    return Step::kSkipTo;
  }

  const bool touching = previous->end == current->begin || previous->end + 1 == current->begin;
  if (touching && is_punct_sentence(previous)) {
    const bool new_sentence =
        init_cap(current) && !has(previous, "abbrev") && !has(previous, "hdr-prefix");
    if (!new_sentence) {
      if (is_quote(current)) {
        Token* t = find_next_token(AnnotationIterator(current), 1);
        // A quote right on the mark with white space after it closes a quotation opened in
        // an earlier sentence (live?" The ...): a new sentence starts after it, if at all.
        if (previous->end == current->begin && t != nullptr && t->begin > current->end) {
          const bool starts = init_cap(t) || is_opening_quote(t) ||
                              first_reading_is(t, tags().open);
          return starts ? split(t) : Step::kNext;
        }
        while (t != nullptr && is_punct_sentence(t)) t = find_next_token(AnnotationIterator(t), 1);
        return t != nullptr ? split(current) : Step::kNext;
      }
      if (is_punct_line(current)) {
        if (current->literal.size() <= 4 && current->literal.rfind('#', 0) == 0) {
          ctx.TKZ_BREAK_SENTENCE();
          return Step::kSplit;
        }
        return Step::kNext;
      }
    }
  }
  return sentence_end(previous, current);
}

// Rule 4: a sentence-final mark inside the sentence.
Step Walk::sentence_end(Token* previous, Token* current) {
  if (!is_punct_sentence(previous)) return Step::kNext;
  if (is_quote(current)) {
    Token* after = as_token(current->next);
    if (ctx.quotes % 2 == 0) return after != nullptr ? split(current) : Step::kDone;
    if (after == nullptr) return Step::kDone;
    // Inside a quotation: a capitalised word after the quote starts the next
    // sentence. (The quote's own literal, tested before, never starts with a
    // letter.)
    const bool capital =
        !after->literal.empty() && std::isupper(static_cast<unsigned char>(after->literal[0]));
    return capital ? split(current) : Step::kNext;
  }
  if (is_linebreaker(current)) return split(current);
  // Before anything else (a word of either case, a bracket, another mark) the mark stands
  // inside the sentence; the pack's rules, not this walk, decide where else a sentence ends.
  previous->readings.clear();
  previous->add("Punct", previous->literal, 1.0);
  return Step::kNext;
}

// Whether Walk::pair leaves a pair with this previous token as it is (below the token
// maximum): it acts only after a quote or a sentence-final mark, and most tokens are neither.
// `sentence` and `quote` tell a reading of either.
template <class Sentence, class Quote>
bool passes(const Token* previous, Sentence sentence, Quote quote) {
  const MorphData* reading = previous->readings.begin();
  const MorphData* const end = previous->readings.end();
  if (reading == end) return true;
  if (sentence(*reading)) return false;
  for (; reading != end; ++reading) {
    if (quote(*reading)) return false;
  }
  return true;
}

// The walk over the pairs of one sentence; `passes` as above.
template <class Passes>
void walk_pairs(FixSentencesContext& ctx, Passes passes) {
  Annotation* previous = ctx.sentence->collection.first();
  if (previous == nullptr) return;
  Annotation* current = previous->next;
  Walk walk{ctx};
  // Up to it a pair may be passed: none when every pair goes through the rules.
  const int shortcut_up_to = ctx.every_pair ? 0 : ctx.max_tokens;
  int pairs = 0;
  while (current != nullptr && current->next != nullptr) {
    ++pairs;
    if (previous->kind == Annotation::kToken && current->kind == Annotation::kToken &&
        (pairs > shortcut_up_to || !passes(static_cast<Token*>(previous)))) {
      ctx.previous = static_cast<Token*>(previous);
      ctx.current = static_cast<Token*>(current);
      switch (walk.pair(pairs)) {
        case Step::kNext:
          break;
        case Step::kDone:
        case Step::kSplit:
          return;
        case Step::kSkipTo:
          previous = walk.skip_to;
          current = previous->next;
          continue;
      }
    }
    previous = current;
    current = current->next;
  }
}

void walk_sentence(FixSentencesContext& ctx) {
  const Tag& sentence = tags().sentence;
  const Tag& quote = tags().quote;
  const uint32_t sentence_id = sentence.id();
  const uint32_t quote_id = quote.id();
  if (sentence_id != 0 && quote_id != 0) {
    // Tags of the table, whose ids name them one to one.
    walk_pairs(ctx, [sentence_id, quote_id](const Token* previous) {
      return passes(
          previous, [sentence_id](const MorphData& r) { return r.pos_id == sentence_id; },
          [quote_id](const MorphData& r) { return r.pos_id == quote_id; });
    });
    return;
  }
  walk_pairs(ctx, [&sentence, &quote](const Token* previous) {
    return passes(
        previous, [&sentence](const MorphData& r) { return sentence.of(r); },
        [&quote](const MorphData& r) { return quote.of(r); });
  });
}

Token* first_word(Annotation* from) {
  for (Annotation* a = from; a != nullptr; a = a->next) {
    Token* token = as_token(a);
    if (token != nullptr && !is_punctuation(token)) return token;
  }
  return nullptr;
}

void mark_init_token(Token* word) {
  if (word == nullptr) return;
  static const InternedText init_token("init-token");
  word->properties.insert_interned(init_token);
  word->properties.erase("nf");
}

// The end marker the new sentence's concept takes: the old concept's own marker when it moved
// with the tail, else the last marker moved. The tail nearly always ends with that marker and
// the end of stream, so the trailing markers are looked at first and the whole tail only when
// they do not settle it: a sentence split again and again stays linear in its length.
EndAnnotation* moved_marker(const AnnotationCollection& moved, const Annotation* own,
                            const Concept* old_own) {
  const EndAnnotation* wanted = old_own != nullptr ? old_own->end_annotation : nullptr;
  EndAnnotation* last_moved = nullptr;
  Annotation* a = moved.last();
  for (; a != nullptr && a != own &&
         (a->kind == Annotation::kEndAnnotation || a->kind == Annotation::kEndOfStream);
       a = a->prev) {
    if (a->kind != Annotation::kEndAnnotation) continue;
    auto* end = static_cast<EndAnnotation*>(a);
    if (end == wanted) return end;
    if (last_moved == nullptr) last_moved = end;
  }
  if (wanted == nullptr && last_moved != nullptr) return last_moved;
  for (; a != nullptr && a != own; a = a->prev) {
    if (a->kind != Annotation::kEndAnnotation) continue;
    auto* end = static_cast<EndAnnotation*>(a);
    if (end == wanted) return end;
    if (last_moved == nullptr) last_moved = end;
  }
  return last_moved;
}

// split_sentence with the first token of the tail that is not punctuation already found.
Sentence* split_sentence(AnnotationCollection& document, AnnotationIterator position,
                         Token* token, Token* word) {
  auto* sentence = static_cast<Sentence*>(*position);
  auto* made = new Sentence(token->begin, sentence->end);
  made->changed = true;
  Token* before = find_previous_token(AnnotationIterator(token), 1);
  sentence->end = before != nullptr ? before->end : token->begin;
  document.insert(sentence->next, made);

  auto* own = new Concept(made->begin, made->end, "Sentence", Attributes());
  made->collection.push_back(own);
  made->collection.splice_back(sentence->collection, token);
  mark_init_token(word);

  Annotation* first = sentence->collection.first();
  Concept* old_own = first != nullptr && first->kind == Annotation::kConcept
                         ? static_cast<Concept*>(first)
                         : nullptr;
  EndAnnotation* marker = moved_marker(made->collection, own, old_own);
  if (marker == nullptr) {
    marker = new EndAnnotation(made->end);
    Annotation* last = made->collection.last();
    made->collection.insert(
        last != nullptr && last->kind == Annotation::kEndOfStream ? last : nullptr, marker);
  }
  marker->concepts.clear();
  marker->add(own);
  own->end_annotation = marker;

  auto* closing = new EndAnnotation(sentence->end);
  if (old_own != nullptr) {
    old_own->end = sentence->end;
    closing->add(old_own);
    old_own->end_annotation = closing;
  }
  sentence->collection.push_back(closing);
  sentence->collection.push_back(new EndOfStream(sentence->end));
  return made;
}

}  // namespace

const std::map<std::string, std::pair<std::string, std::string>> closing_quote_map = {
    {"\"", {"\"", ""}},
    {"\xE2\x80\x9E", {"\xE2\x80\x9C", "\""}},  // U+201E -> U+201C, "
    {"'", {"'", ""}},
    {"\xC2\xAB", {"\xC2\xBB", ""}},                      // U+00AB -> U+00BB
    {"\xE2\x80\x9C", {"\xE2\x80\x9D", "\xE2\x80\x9C"}},  // U+201C -> U+201D, U+201C
    {"\xE2\x80\x9D", {"\xE2\x80\x9C", "\xE2\x80\x9D"}},  // U+201D -> U+201C, U+201D
    {"\xE2\x80\x99", {"\xE2\x80\x98", ""}},              // U+2019 -> U+2018
    {"\xE2\x80\x98", {"\xE2\x80\x99", ""}},              // U+2018 -> U+2019
};

const int MAX_NROF_TOKENS = load_time_max_tokens().value;

namespace {

// An entry of closing_quote_map, read by view: the walk asks it of quotes and sentence starts,
// and a map key made of each literal cost more than a scan of the few entries.
struct QuotePair {
  std::string_view opening;
  std::string_view closing;
  std::string_view second;  // empty: none
};

const QuotePair* quote_pair(std::string_view literal) {
  static const std::vector<QuotePair> pairs = [] {
    std::vector<QuotePair> made;
    for (const auto& [opening, closing] : closing_quote_map) {
      made.push_back(QuotePair{opening, closing.first, closing.second});
    }
    return made;
  }();
  for (const QuotePair& pair : pairs) {
    if (pair.opening == literal) return &pair;
  }
  return nullptr;
}

}  // namespace

int get_norvik_max_nrof_tokens() {
  const MaxTokens max = read_max_tokens();
  warn_rejected(max);
  return max.value;
}

Sentence* FixSentencesContext::TKZ_BREAK_SENTENCE() { return split_before(current); }

Sentence* FixSentencesContext::split_before(Token* token) {
  // Splits move on through one tail, so the last search usually still answers: every token
  // from where it began to what it found is punctuation (a tail of punctuation alone would
  // otherwise be searched whole at each split).
  const bool known = word_search_from != nullptr &&
                     (token == word_search_from || token->begin > word_search_from->begin) &&
                     (word_found == nullptr ? token->begin < word_search_limit
                                            : token == word_found ||
                                                  token->begin < word_found->begin);
  if (!known) {
    word_search_from = token;
    word_search_limit = sentence->end;
    word_found = first_word(token);
  }
  Sentence* made =
      split_sentence(*document, AnnotationIterator(sentence), token, word_found);
  if (sentences != nullptr) {
    made_sentences.emplace_back(static_cast<uint32_t>(made->begin), SentenceInfo(made));
  }
  add_lowercase_morphdata(*blackboard, token);
  split = true;
  return made;
}

SentenceRepair::SentenceRepair(Blackboard* blackboard) {
  static std::once_flag warned;
  std::call_once(warned, [] { warn_rejected(load_time_max_tokens()); });
  ctx_.blackboard = blackboard;
  ctx_.document = blackboard->document.get();
  ctx_.sentences = &blackboard->sentences;
}

Sentence* SentenceRepair::repair(Sentence* sentence) {
  Annotation* after = sentence->next;
  Sentence* last = sentence;
  // A split inserts the sentence it makes right after the one walked, which is walked next.
  for (Annotation* a = sentence; a != after; a = a->next) {
    if (a->kind != Annotation::kSentence) continue;
    last = static_cast<Sentence*>(a);
    ctx_.sentence = last;
    ctx_.split = false;
    walk_sentence(ctx_);
  }
  return last;
}

void SentenceRepair::finish() {
  // A split makes the sentence that is walked next, so the made ones come in text order and
  // one merge places each after the entries that begin where it does or before (inserting
  // them one at a time shifted the rest of the table at every split).
  if (ctx_.made_sentences.empty()) return;
  SentenceTable& table = *ctx_.sentences;
  SentenceTable merged;
  merged.reserve(table.size() + ctx_.made_sentences.size());
  std::merge(table.begin(), table.end(), ctx_.made_sentences.begin(), ctx_.made_sentences.end(),
             std::back_inserter(merged),
             [](const std::pair<uint32_t, SentenceInfo>& a,
                const std::pair<uint32_t, SentenceInfo>& b) { return a.first < b.first; });
  table.swap(merged);
  ctx_.made_sentences.clear();
}

bool fix_sentences(Blackboard* blackboard, bool every_pair) {
  SentenceRepair repair(blackboard);
  repair.every_pair(every_pair);
  if (blackboard->document == nullptr) return true;
  for (Annotation* a = blackboard->document->first(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence) a = repair.repair(static_cast<Sentence*>(a));
  }
  repair.finish();
  return true;
}

Sentence* split_sentence(AnnotationCollection& document, AnnotationIterator position,
                         Token* token) {
  return split_sentence(document, position, token, first_word(token));
}

void set_init_token_attribute(AnnotationCollection& collection) {
  mark_init_token(first_word(collection.first()));
}

Token* find_closing_quote(Token* token) {
  const QuotePair* pair = quote_pair(token->literal);
  if (pair == nullptr) return nullptr;
  for (Token* t = find_next_token(AnnotationIterator(token), 1); t != nullptr;
       t = find_next_token(AnnotationIterator(t), 1)) {
    const std::string_view literal = t->literal;
    if (literal == pair->closing || (!pair->second.empty() && literal == pair->second)) return t;
  }
  return nullptr;
}

bool is_quote(const Token* token) {
  for (const MorphData& reading : token->readings) {
    if (tags().quote.of(reading)) return true;
  }
  return false;
}

bool is_punct_sentence(const Token* token) { return first_reading_is(token, tags().sentence); }
bool is_punct_line(const Token* token) { return first_reading_is(token, tags().line); }
bool is_linebreaker(const Token* token) { return first_reading_is(token, tags().punct); }
bool is_opening_quote(const Token* token) { return quote_pair(token->literal) != nullptr; }

}  // namespace norvik
}  // namespace jov
