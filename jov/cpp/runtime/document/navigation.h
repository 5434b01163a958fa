// Document-level walking: the sentence at an offset, stepping between sentences and tokens,
// token counts, proper-noun readings for guessed words inside entities, and the deletion of
// the concepts a domain's namespace actions name.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class Blackboard;

// Action name (a rule collection, or "last") -> the concept uris it deletes.
using NamespaceActions = std::map<std::string, std::set<std::string>>;

// "City", "Company", "Organization", "Person".
extern const std::set<std::string> entities_to_fix;

// The sentence holding the byte offset: for 0 the first table entry; otherwise the last one
// whose begin is not greater than offset. Null for an empty table or an offset before the first
// sentence. The pointer is into the blackboard's table.
SentenceInfo* get_sentence(Blackboard& blackboard, unsigned offset);

// n steps to the next (previous) sentence of the document; the sentence itself for n = 0;
// null when the document ends first, for a negative n and for a null sentence.
Sentence* move_forward_sentence(Sentence* sentence, int n);
Sentence* move_backward_sentence(Sentence* sentence, int n);
// -n sentences back for n < 0, the sentence for 0, null for n > 0.
Sentence* move_to_sentence(Sentence* sentence, int n);
// As above, falling back to the first sentence of the table (null when the table is empty).
Sentence* move_to_sentence(Blackboard& blackboard, Sentence* sentence, int n);

// The Token annotations in [first, last).
unsigned count_tokens(AnnotationIterator first, AnnotationIterator last);

// n < 0: the (-n)-th token met walking back from position (itself included), never looking at
// the list's first element. n >= 0: the annotation n steps forward, of any kind. Null when the
// walk leaves the list.
Annotation* move_to_token(const AnnotationList& list, AnnotationIterator position, int n);

// Calls f on every concept standing in the document collection, then, sentence by sentence, on
// every concept of the sentence's collection that is not deleted.
void for_each_document_concept(AnnotationCollection& document,
                               const std::function<void(Concept*)>& f);

// Turns guessed readings of tokens inside live entity concepts into "Prop-Std" readings whose
// stem is the literal, and clears the attributes from the first guessed reading on.
void fix_entities(AnnotationCollection& document);

// Marks "deleted" every live concept of the document whose uri the action names; nothing
// when the action is absent or names no uri.
void apply_namespace_actions(const std::string& action, Blackboard& blackboard,
                             const NamespaceActions& actions);

}  // namespace norvik
}  // namespace jov
