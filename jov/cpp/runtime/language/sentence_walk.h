// Visiting the tokens of one sentence in order, entering a sentence nested in
// it (one level), while the visit may unlink and delete the tokens around the
// one it is given.
#pragma once

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// Calls visit(token, list) for every token of the collection, where `list` is
// the collection that holds the token. The next annotation is taken after the
// visit, so the visit may remove any annotation but the token it is given.
template <class Visit>
void for_each_sentence_token(AnnotationCollection& collection, Visit&& visit, int depth = 0) {
  for (Annotation* a = collection.first(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kToken) {
      visit(static_cast<Token*>(a), collection);
    } else if (a->kind == Annotation::kSentence && depth == 0) {
      for_each_sentence_token(static_cast<Sentence*>(a)->collection, visit, 1);
    }
  }
}

// Calls test(token) for the tokens as for_each_sentence_token does, up to the first for which
// it is true; whether there was one. The test must not unlink annotations.
template <class Test>
bool any_sentence_token(AnnotationCollection& collection, Test&& test, int depth = 0) {
  for (Annotation* a = collection.first(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kToken) {
      if (test(static_cast<Token*>(a))) return true;
    } else if (a->kind == Annotation::kSentence && depth == 0) {
      if (any_sentence_token(static_cast<Sentence*>(a)->collection, test, 1)) return true;
    }
  }
  return false;
}

}  // namespace norvik
}  // namespace jov
