// Sentence repair after the morphology pass: sentences are split where a
// sentence-final mark meets a quotation, a bracket, a header marker or plain
// punctuation, where a quotation or a bracket closes a sentence, and where a
// sentence outgrows the token maximum; a sentence-final mark inside a sentence
// becomes plain punctuation.
// Sentences are never merged.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class Blackboard;

// Opening quote literal -> its closing literal and a second closing literal (""
// for none).
extern const std::map<std::string, std::pair<std::string, std::string>> closing_quote_map;

// The most tokens a sentence keeps: NORVIK_MAX_NROF_TOKENS read when the
// library loads, 150 when it is not set. A value that is not a positive decimal
// number counts as unset, with a warning to the analysis-runtime logger.
extern const int MAX_NROF_TOKENS;
// Reads the variable now, as MAX_NROF_TOKENS was read.
int get_norvik_max_nrof_tokens();

// The walk's state over one document.
struct FixSentencesContext {
  Blackboard* blackboard = nullptr;
  AnnotationCollection* document = nullptr;
  SentenceTable* sentences = nullptr;
  // The sentences the splits made, in text order, for the table; fix_sentences merges them in
  // once the walk is over.
  std::vector<std::pair<uint32_t, SentenceInfo>> made_sentences;
  Sentence* sentence = nullptr;
  Token* previous = nullptr;
  Token* current = nullptr;
  bool split = false;  // a split was made
  int quotes = 0;      // quote counter, over the whole document
  int max_tokens = MAX_NROF_TOKENS;
  // Every pair goes through the rules, also after a token that is neither a quote nor a
  // sentence-final mark, which the walk otherwise passes at once; for tests of that shortcut.
  bool every_pair = false;
  // The last search for the first token that is not punctuation after a split: where it began,
  // the end of the sentence it searched and what it found (null: none up to that end).
  Token* word_search_from = nullptr;
  int32_t word_search_limit = 0;
  Token* word_found = nullptr;

  // Splits the current sentence before the current token.
  Sentence* TKZ_BREAK_SENTENCE();
  // Splits the current sentence before the token, records the new sentence in
  // `made_sentences` (with a table) and re-reads the token as a sentence start.
  Sentence* split_before(Token* token);
};

// Repairs every sentence of the blackboard's document in place and keeps its
// sentence table in step. One blackboard, one thread. Always true. `every_pair` as in
// FixSentencesContext.
bool fix_sentences(Blackboard* blackboard, bool every_pair = false);

// The repair walk of fix_sentences taken one sentence at a time, in text order, so that a
// caller can go on with a sentence as soon as its boundaries are settled. Holds the
// blackboard; one blackboard, one thread.
class SentenceRepair {
 public:
  explicit SentenceRepair(Blackboard* blackboard);

  // Repairs `sentence`, which must follow every sentence repaired before it, and the
  // sentences its splits make (inserted right after it). Returns the last of them: the
  // sentences from `sentence` to it are settled.
  Sentence* repair(Sentence* sentence);
  // Records the sentences the splits made in the sentence table; call once, after the last
  // repair.
  void finish();
  void every_pair(bool every) { ctx_.every_pair = every; }

 private:
  FixSentencesContext ctx_;
};

// Moves `token` and everything after it in the sentence at `position` into a
// new sentence linked right after it, closing both sentences with their
// "Sentence" concepts and end markers. Returns the new sentence, owned by the
// document.
Sentence* split_sentence(AnnotationCollection& document, AnnotationIterator position, Token* token);

// The first token of the collection that is not punctuation gets "init-token"
// and loses "nf".
void set_init_token_attribute(AnnotationCollection& collection);

// The first later token of the token's sentence whose literal closes the
// token's quote, or null (also when the literal opens no quote).
Token* find_closing_quote(Token* token);

bool is_quote(const Token* token);           // some reading is "Punct-Quote"
bool is_punct_sentence(const Token* token);  // the first reading is "Punct-Sent"
bool is_punct_line(const Token* token);      // the first reading is "Punct-Line"
bool is_linebreaker(const Token* token);     // the first reading is exactly "Punct"
// init_cap, the property test, is among the token tests of the document.
bool is_opening_quote(const Token* token);  // the literal opens a quote of closing_quote_map

}  // namespace norvik
}  // namespace jov
