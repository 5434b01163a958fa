// Apostrophe joins and splits, and the settling of ambiguous measurement parts.
#include "runtime/language/apostrophe_measurement_repair.h"

#include <algorithm>
#include <utility>

#include "runtime/document/blackboard.h"
#include "runtime/document/token_readings.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/expression_answers.h"
#include "runtime/language/sentence_walk.h"
#include "util/case_mapping.h"
#include "util/logger.h"
#include "util/regex.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {
namespace {

// Rewrites the tokens around an apostrophe and drops a reading from ambiguous measurement parts,
// in both cases just for sentences whose tokenizer flags ask for it. An apostrophe token and the
// neighbours touching it are joined into one text and matched against the document's pattern; the
// outcome is no change of tokens, one token over the whole text, or two divided at the end of a
// group. Where text and input may differ in length, a table turns the split position into an input
// offset. Tokens merged away are destroyed, so pointers to them are dead afterwards.
constexpr uint32_t kAdjCategory = 0x00010000;

void remove_token(AnnotationCollection& collection, Token* token) {
  Annotation::destroy(collection.unlink(token));
}

// Moves past one code point of the slice and the combining marks that follow
// it.
void step_slice(const char*& it, const char* end) {
  jov::string::unicode::next(it, end);
  while (it != end) {
    const char* peek = it;
    const unsigned int c = jov::string::unicode::next(peek, end);
    // is_decomposed takes 16 bits, so a larger code point would be cut down and misread: U+10301
    // would be tested as U+0301, a combining accent. On a break the peeked character is left for
    // the next step.
    if (c > 0xFFFF || !jov::string::is_decomposed(static_cast<char16_t>(c))) break;
    it = peek;
  }
}

// A match of the apostrophe pattern over a joined text: whether it matched, and where each
// group after the whole match begins and ends (both at the text's end for one that took no
// part).
struct ApostropheMatch {
  bool matched = false;
  // Kept as offsets, not pointers, so that a remembered match also fits another string with the
  // same text.
  std::vector<std::pair<size_t, size_t>> groups;
};

constexpr size_t kLongestRemembered = 64;  // bytes of a joined text whose match is kept

ApostropheMatch match_apostrophe(const jov::Regex& pattern, const std::string& text) {
  ApostropheMatch out;
  jov::SMatch match;
  out.matched = pattern.regex_match(text, match);
  for (size_t i = 1; out.matched && i < match.size(); ++i) {
    out.groups.emplace_back(static_cast<size_t>(match[i].first - text.data()),
                            static_cast<size_t>(match[i].second - text.data()));
  }
  return out;
}

// The pattern's matches of short joined texts, kept by the thread: the same few words hold
// apostrophes in every document.
const ApostropheMatch& kept_match(const jov::Regex& pattern, const std::string& text,
                                  ApostropheMatch& room) {
  // The result of a long text lives in the caller's room, which must therefore outlive the
  // returned reference.
  if (text.size() > kLongestRemembered) return room = match_apostrophe(pattern, text);
  thread_local ExpressionAnswers<ApostropheMatch> kept;
  return kept.get(pattern, text.data(), text.data() + text.size(),
                  [&] { return match_apostrophe(pattern, text); });
}

void fix_apostrophe_token(Blackboard& bb, const jov::Regex& pattern,
                          AnnotationCollection& collection, Token* apostrophe) {
  Token* prev = find_previous_token(AnnotationIterator(apostrophe), 1);
  // A neighbour counts when it touches the apostrophe. With a word at 0-2 and the apostrophe at 3,
  // the gap leaves the word out.
  if (prev != nullptr && prev->end != apostrophe->begin) prev = nullptr;
  Token* next = find_next_token(AnnotationIterator(apostrophe), 1);
  if (next != nullptr && next->begin != apostrophe->end) next = nullptr;

  const std::string text = (prev ? prev->literal.str() : std::string()) + apostrophe->literal +
                           (next ? next->literal.str() : std::string());
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace,
            [&](std::ostream& out) { out << "[APOSTROPH][IN]:" << text; });

  ApostropheMatch room;
  const ApostropheMatch& match = kept_match(pattern, text, room);
  if (!match.matched) {
    // Without a match the tokens stay separate and the apostrophe loses this property, though its
    // token flag remains.
    apostrophe->properties.erase("apostrophe");
    return;
  }
  // The first group that took part decides, and its end is the split. If "don't" has a group over
  // bytes 0 to 2, the halves are "do" and "n't".
  for (const std::pair<size_t, size_t>& group : match.groups) {
    if (group.first == text.size()) continue;
    const int split = static_cast<int>(group.second);
    wlog::log(wlog::kRuntimeComponent, wlog::kTrace, [&](std::ostream& out) {
      out << "[APOSTROPH][GROUP]:"
          << "[" << text.substr(group.first, group.second - group.first) << ":" << split << "]";
    });
    // A split at either end would leave an empty half, so later groups are not tried and the text
    // becomes a single token.
    if (split == 0 || split == static_cast<int>(text.size())) break;
    int offset = split;
    // An apostrophe of one input byte lets the split serve as the offset directly. If the input
    // has a three-byte U+2019 where the text "don't" has a one-byte quote, split 4 has to become
    // offset 6.
    if (apostrophe->end - apostrophe->begin != 1) {
      const std::vector<int> table = get_utf8_mapping_tbl(bb, text, prev, apostrophe, next);
      const int slice =
          (next ? next->end : apostrophe->end) - (prev ? prev->begin : apostrophe->begin);
      // The table has one entry per input byte, so a split at or past its size takes the end of
      // the slice.
      offset = split < static_cast<int>(table.size()) ? table[split] : slice;
    }
    make_split_token(collection, text, split, offset, prev, apostrophe, next);
    return;
  }
  make_single_token(collection, text, prev, apostrophe, next);
}

void fix_measurement_token(Token* token) {
  if (!token->token_flags.test(token_flag::ambiguous_measurement)) return;
  // The last of three parts loses its unit readings whatever follows it.
  if (token->token_flags.test(token_flag::last_of_three_parts)) {
    remove_pos_with_morpho_syntax(token, "unit");
    return;
  }
  Token* next = find_next_token(AnnotationIterator(token), 1);
  // Tokens with this category are passed over, so the first one after them decides, as in a number
  // followed by adjectives and a noun.
  while (next != nullptr && has_pos(next, kAdjCategory)) {
    next = find_next_token(AnnotationIterator(next), 1);
  }
  if (next == nullptr) {
    // With nothing left to follow, the token keeps its unit reading. In the chain below plural is
    // tested before singular, so a token with both readings counts as plural.
    remove_pos_with_morpho_syntax(token, "value");
  } else if (has_pos(next, std::string("Nn-Pl")) || has_token_property(next, "unit") ||
             has_token_property(next, "currency")) {
    remove_pos_with_morpho_syntax(token, "unit");
  } else if (has_pos(next, std::string("Nn-Sg"))) {
    token->properties.insert("measure");
    remove_pos_with_morpho_syntax(token, "value");
  } else {
    remove_pos_with_morpho_syntax(token, "value");
  }
}

}  // namespace

void fix_apostrophes(Blackboard& blackboard, Sentence& sentence) {
  // The flag first: most sentences hold no apostrophe.
  if (!sentence.tokenizer_flags.test(sentence_flag::apostrophe_repair)) return;
  const jov::Regex* pattern = blackboard.apostrophes.get();
  if (pattern == nullptr) return;
  for_each_sentence_token(sentence.collection, [&](Token* token, AnnotationCollection& owner) {
    if (token->token_flags.test(token_flag::apostrophe)) {
      fix_apostrophe_token(blackboard, *pattern, owner, token);
    }
  });
}

void fix_measurements(Blackboard& blackboard, Sentence& sentence) {
  if (!sentence.tokenizer_flags.test(sentence_flag::measurement_repair)) return;
  if (!blackboard.morph_data || blackboard.morph_data->chain.empty()) return;
  for_each_sentence_token(sentence.collection, [](Token* token, AnnotationCollection&) {
    fix_measurement_token(token);
  });
}

// The apostrophe token survives and takes over the whole range: parts at 0-1, 1-2 and 2-7 become
// one token at 0-7. It gains the properties of prev but not those of next.
void make_single_token(AnnotationCollection& collection, const std::string& text, Token* prev,
                       Token* apostrophe, Token* next) {
  apostrophe->literal = text;
  apostrophe->readings.clear();
  apostrophe->token_flags.set(token_flag::apostrophe);
  if (prev != nullptr) {
    // Properties and begin must be copied before prev is destroyed, just as end is taken from next
    // before its removal.
    apostrophe->properties.insert(prev->properties.begin(), prev->properties.end());
    apostrophe->begin = prev->begin;
    remove_token(collection, prev);
  }
  if (next != nullptr) {
    apostrophe->end = next->end;
    remove_token(collection, next);
  }
}

// Of three tokens, prev and the apostrophe are reused for the halves and next is removed; of two,
// both are reused. A lone apostrophe is left untouched, having no second token to hold the right
// half.
void make_split_token(AnnotationCollection& collection, const std::string& text, int split,
                      int offset, Token* prev, Token* apostrophe, Token* next) {
  if (prev == nullptr && next == nullptr) return;
  Token* first = prev != nullptr ? prev : apostrophe;
  Token* second = prev != nullptr ? apostrophe : next;
  // split counts bytes of the text while offset counts bytes of the input. The clamp keeps substr
  // from throwing on a position beyond the text.
  const size_t at = static_cast<size_t>(std::clamp(split, 0, static_cast<int>(text.size())));

  first->properties.clear();
  first->readings.clear();
  first->literal = text.substr(0, at);
  add_properties(first);
  first->end = first->begin + offset;
  first->token_flags.set(token_flag::apostrophe);

  second->properties.clear();
  second->readings.clear();
  second->literal = text.substr(at);
  second->token_flags.set(token_flag::apostrophe);
  // Both halves use the same sum, so they meet without gap or overlap.
  second->begin = first->begin + offset;
  add_properties(second);

  // With two tokens the second already ends where the slice does. With three, the apostrophe has
  // to be stretched over next.
  if (prev != nullptr && next != nullptr) {
    apostrophe->end = next->end;
    remove_token(collection, next);
  }
}

// Entry i tells how many input bytes correspond to the first i bytes of the text. Positions inside
// a multi-byte character that the walk passes over stay 0, so a caller should ask for character
// boundaries.
std::vector<int> get_utf8_mapping_tbl(Blackboard& blackboard, const std::string& text, Token* prev,
                                      Token* apostrophe, Token* next) {
  const int32_t begin = prev != nullptr ? prev->begin : apostrophe->begin;
  const int32_t end = next != nullptr ? next->end : apostrophe->end;
  const int slice_length = std::max(0, end - begin);
  std::vector<int> table(static_cast<size_t>(slice_length), 0);

  // Without the input under the slice, positions map to themselves.
  if (blackboard.input_text == nullptr || begin < 0 ||
      static_cast<size_t>(end) > blackboard.input_length) {
    for (size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<int>(std::min<size_t>(i, text.size()));
    return table;
  }

  const char* slice = blackboard.input_text + begin;
  const char* slice_end = slice + slice_length;
  const char* s = slice;
  const char* x = text.data();
  const char* x_end = x + text.size();
  size_t reached = 0;  // the last position of the text stored
  const auto store = [&](size_t position) {
    // s must already have been advanced when this runs. reached moves on even when the position
    // lies outside the table, which keeps the final fill within bounds.
    if (position < table.size()) table[position] = static_cast<int>(s - slice);
    reached = position;
  };
  // Both sides advance one character at a time, but the input also takes its combining marks
  // along. An e with a separate U+0301 is three input bytes against two for a composed U+00E9 in
  // the text, so table[2] becomes 3.
  while (s != slice_end && x != x_end) {
    step_slice(s, slice_end);
    jov::string::unicode::next(x, x_end);
    store(static_cast<size_t>(x - text.data()));
  }
  // If the text runs out first, one more input character is taken in and the entry for the text's
  // end is overwritten with the new distance.
  if (x == x_end && s != slice_end) {
    step_slice(s, slice_end);
    store(text.size());
  }
  // Positions of a text longer than its slice lie past what the walk reached.
  for (size_t i = reached + 1; i < table.size(); ++i) table[i] = static_cast<int>(s - slice);
  return table;
}

}  // namespace norvik
}  // namespace jov
