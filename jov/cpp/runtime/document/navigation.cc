// Sentence and token navigation, entity fixing and namespace actions.
#include "runtime/document/navigation.h"

#include <algorithm>

#include "runtime/document/blackboard.h"

namespace jov {
namespace norvik {

// Walks the document's linked annotations and its sentence table to find sentences and tokens, and
// changes concepts and token readings in place. Sentence stepping shares one template that takes
// the direction as a callable. Entity fixing and namespace actions both go through
// for_each_document_concept and differ only in the uri test and in what they do to a match.
// Nothing is unlinked from a list here; deletion only sets a flag.
const std::set<std::string> entities_to_fix = {"City", "Company", "Organization", "Person"};

SentenceInfo* get_sentence(Blackboard& blackboard, unsigned offset) {
  auto& table = blackboard.sentences;
  if (table.empty()) return nullptr;
  // Offset 0 gets the first sentence even when that sentence begins later.
  if (offset == 0) return &table.front().second;
  // Needs the table sorted by begin. With begins 0, 40 and 90, offset 40 makes the search stop at
  // 90, and the entry before it, 40, is returned; offset 95 runs to the end and gives the last
  // sentence.
  auto it = std::upper_bound(
      table.begin(), table.end(), offset,
      [](unsigned value, const std::pair<uint32_t, SentenceInfo>& e) { return value < e.first; });
  if (it == table.begin()) return nullptr;
  return &std::prev(it)->second;
}

namespace {

// Steps n sentences in the document through `step` (next or prev).
template <class Step>
Sentence* move_sentence(Sentence* sentence, int n, Step step) {
  if (sentence == nullptr || n < 0) return nullptr;
  Annotation* a = sentence;
  while (n > 0) {
    // Step off the current sentence first, or it would be counted again. Annotations of other
    // kinds between sentences use up none of the n steps.
    a = step(a);
    while (a != nullptr && a->kind != Annotation::kSentence) a = step(a);
    if (a == nullptr) return nullptr;
    --n;
  }
  return static_cast<Sentence*>(a);
}

}  // namespace

Sentence* move_forward_sentence(Sentence* sentence, int n) {
  return move_sentence(sentence, n, [](Annotation* a) { return a->next; });
}

Sentence* move_backward_sentence(Sentence* sentence, int n) {
  return move_sentence(sentence, n, [](Annotation* a) { return a->prev; });
}

Sentence* move_to_sentence(Sentence* sentence, int n) {
  if (n < 0) return move_backward_sentence(sentence, -n);
  if (n == 0) return sentence;
  return nullptr;
}

Sentence* move_to_sentence(Blackboard& blackboard, Sentence* sentence, int n) {
  Sentence* found = move_to_sentence(sentence, n);
  // A null result for any reason, including a positive n or running off the front, leads to the
  // table's first sentence.
  if (found != nullptr) return found;
  if (blackboard.sentences.empty()) return nullptr;
  return blackboard.sentences.front().second.sentence;
}

unsigned count_tokens(AnnotationIterator first, AnnotationIterator last) {
  unsigned count = 0;
  for (; first != last; ++first) {
    if (first->kind == Annotation::kToken) ++count;
  }
  return count;
}

Annotation* move_to_token(const AnnotationList& list, AnnotationIterator position, int n) {
  if (position == list.end()) return nullptr;
  Annotation* a = *position;
  if (n < 0) {
    for (; a != nullptr && a != list.first(); a = a->prev) {
      if (a->kind != Annotation::kToken) continue;
      if (n == 0) return a;
      ++n;
    }
    return nullptr;
  }
  // Moving past the last element gives null, which ends the loop early and is returned.
  for (; n > 0 && a != nullptr; --n) a = a->next;
  return a;
}

namespace {

void fix_concept(Concept* c) {
  Annotation* stop = c->end_annotation;
  // The walk starts at the concept and follows the list up to end_annotation, which is excluded; a
  // null end lets it run to the end of the list.
  for (Annotation* a = c; a != nullptr && a != stop; a = a->next) {
    if (a->kind != Annotation::kToken) continue;
    auto* token = static_cast<Token*>(a);
    bool mark = false;
    for (MorphData& reading : token->readings) {
      auto& attrs = reading.morpho_syntax;
      if (std::find(attrs.begin(), attrs.end(), "guess") != attrs.end()) {
        reading.stem = token->literal;
        reading.set_pos("Prop-Std");
        mark = true;
      }
      // mark holds for the rest of the token's readings. With readings plain, guessed, plain, the
      // first keeps its attributes, the second is rewritten and cleared, and the third keeps its
      // stem but loses its attributes.
      if (mark) attrs.clear();
    }
  }
}

}  // namespace

void for_each_document_concept(AnnotationCollection& document,
                               const std::function<void(Concept*)>& f) {
  for (Annotation* a : document) {
    if (a->kind == Annotation::kConcept) {
      f(static_cast<Concept*>(a));
    } else if (a->kind == Annotation::kSentence) {
      for (Annotation* inner : static_cast<Sentence*>(a)->collection) {
        if (inner->kind != Annotation::kConcept) continue;
        auto* c = static_cast<Concept*>(inner);
        if (!c->is_deleted()) f(c);
      }
    }
  }
}

void fix_entities(AnnotationCollection& document) {
  for_each_document_concept(document, [](Concept* c) {
    if (entities_to_fix.count(c->uri) != 0) fix_concept(c);
  });
}

void apply_namespace_actions(const std::string& action, Blackboard& blackboard,
                             const NamespaceActions& actions) {
  auto found = actions.find(action);
  if (found == actions.end() || found->second.empty() || blackboard.document == nullptr) return;
  const std::set<std::string>& uris = found->second;
  for_each_document_concept(*blackboard.document, [&uris](Concept* c) {
    // Setting a flag leaves the list links intact, so the walk in progress can go on.
    if (uris.count(c->uri) != 0) c->flags.set(concept_flag::deleted);
  });
}

}  // namespace norvik
}  // namespace jov
