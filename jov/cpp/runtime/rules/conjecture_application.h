// Spreading the conjecture collector's remembered texts over a document: every later or earlier
// occurrence of a remembered text becomes the remembered concept too.
#pragma once

namespace jov {
namespace norvik {

class Blackboard;

// Takes the collector's entries that are not deleted as one lexicon (compiled only where
// matching their texts straight on the literal stream could not give the same) and adds,
// through the document's collector, a concept of the entry's uri wherever an entry's text
// starts at a token and ends where a token ends; each such concept shares the entry's attribute
// set. Nothing happens (not even the literal stream is built) when there are no live entries. The document
// must have a conjecture collector. Builder, lookup and collector errors pass on. Not
// thread-safe: one document, one thread.
void apply_conjecture(Blackboard& document);

}  // namespace norvik
}  // namespace jov
