// The two repairs of the morphology pass: apostrophe tokens joined with the
// words that touch them, or re-split where the language's apostrophe pattern
// says; and measurement parts the tokenizer left ambiguous between unit and
// value, settled by the word that follows.
//
// Each works in place on one sentence of one blackboard, on the thread that
// owns it. Invalid UTF-8 in a joined text or in the input raises utfcpp's
// exception.
#pragma once

#include <string>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class Blackboard;

// Matches every apostrophe token with the tokens touching it against the
// language's apostrophe pattern; only for a language with a pattern and a
// sentence flagged for the repair.
void fix_apostrophes(Blackboard& blackboard, Sentence& sentence);
// Drops the unit or the value readings of each ambiguous measurement part; only
// for a sentence flagged for the repair and a document with a lookup chain.
void fix_measurements(Blackboard& blackboard, Sentence& sentence);

// The apostrophe token takes the joined text (readings emptied, apostrophe flag
// set) and the span and properties of `prev` and the span of `next`, which are
// unlinked from the collection and deleted. `prev` and `next` may be null.
void make_single_token(AnnotationCollection& collection, const std::string& text, Token* prev,
                       Token* apostrophe, Token* next);
// Splits the joined text at byte `split` into two tokens, (prev, apostrophe)
// when there is a prev, else (apostrophe, next); the first ends `offset` input
// bytes after its begin, where the second begins. With a prev, `next` is
// unlinked and deleted and the apostrophe token takes its end. Nothing when
// both neighbours are null.
void make_split_token(AnnotationCollection& collection, const std::string& text, int split,
                      int offset, Token* prev, Token* apostrophe, Token* next);
// For each byte position of the joined text (at code point boundaries), the
// input offset, relative to the slice from prev's (else the apostrophe's) begin
// to next's (else its) end, where that position falls; one entry per byte of
// the slice. Positions the walk of the slice does not reach hold the slice
// length: a joined text longer than its slice clamps to it.
std::vector<int> get_utf8_mapping_tbl(Blackboard& blackboard, const std::string& text, Token* prev,
                                      Token* apostrophe, Token* next);

}  // namespace norvik
}  // namespace jov
