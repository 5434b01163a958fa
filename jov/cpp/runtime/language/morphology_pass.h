// The morphology pass: every token of a sentence gets its readings from the
// document's lookup chains (special chains, the literal, lower-cased retries,
// the guesser, a default reading), header sentences are detected, and the
// apostrophe and measurement repairs run around it. A second entry re-reads
// prepared documents under the language's lookup conditions.
//
// Each function works on one blackboard on the thread that owns it. Invalid
// UTF-8 in a literal raises utfcpp's exception, leaving the sentence partly
// analysed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace norvik {

class Blackboard;

// add_morphdata for every sentence of the document, in order; nothing when the
// document has no lookup chain.
void add_dictionary_lookup_information(Blackboard& blackboard);
// The pass over one sentence: header test (a header's "Sentence" concept gets
// "header" = "true"), apostrophe repair, the readings of every token,
// measurement repair. Nothing without lookup chain.
void add_morphdata(Blackboard& blackboard, Sentence& sentence);

// For prepared documents: empties the lookup cache, then additional_morphdata
// for every sentence; nothing without lookup chain.
void additional_dictionary_lookup_information(Blackboard& blackboard);
// Appends to each token that a lookup condition of the language serves the
// readings of the condition's text; tags the sentence again with the HMM tagger
// when a token got two or more.
void additional_morphdata(Blackboard& blackboard, Sentence& sentence);

// The special chains: abbreviations ("abbrev"), apostrophes ("apostrophe"),
// tokens whose properties name a chain, and tokens the tokenizer already
// tagged. True when the token is settled and the ordinary lookups are skipped.
bool check_property_lookup(Token* token, const std::map<std::string, core::LookupChain>& chains);

// Re-reads a token with its first letter lower-cased (for a punctuation token,
// the token after it). Used when sentence repair makes the token a sentence
// start.
void add_lowercase_morphdata(Blackboard& blackboard, Token* token);

// True when header detection is on and the sentence looks like a header: it
// starts with a line mark or a header prefix, or it starts capitalised and has
// fewer lower words than capitalised ones, fewer than four, none longer than
// five bytes.
bool is_header(Blackboard& blackboard, AnnotationCollection& collection);

}  // namespace norvik
}  // namespace jov
