// Annotation records, the owning collection and token search.
#include "runtime/document/annotation.h"

#include <algorithm>

#include "format/pos_table.h"

namespace jov {
namespace norvik {

AnnotationCollection::~AnnotationCollection() {
  while (Annotation* a = front()) delete unlink(a);
}

MorphData::MorphData(const std::string& p, const std::string& s, double w)
    : pos(p), stem(s), weight(w), pos_id(language::pos_table::id(p)) {}

void MorphData::set_pos(const std::string& p) {
  pos = p;
  pos_id = language::pos_table::id(p);
}

void Token::push(const unsigned& id) {
  ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
}

bool Token::has(const unsigned& id) const {
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  return it != ids.end() && *it == id;
}

MorphData& Token::add(const std::string& pos, const std::string& stem, double weight) {
  readings.emplace_back(pos, stem, weight);
  return readings.back();
}

Concept::Concept(int32_t b, int32_t e, std::string name, const Attributes& initial)
    : Annotation(kConcept, b, e), uri(std::move(name)) {
  attributes.add(initial, prefer_shared);
}

void EndAnnotation::add(Concept* c) {
  // Ordered by begin, largest first: the first element whose begin <= c's begin.
  auto it =
      std::lower_bound(concepts.begin(), concepts.end(), c,
                       [](const Concept* a, const Concept* b) { return a->begin > b->begin; });
  concepts.insert(it, c);
}

namespace {

template <class Step>
Token* find_token(AnnotationIterator position, int n, Step step) {
  if (n < 1 || position == AnnotationIterator()) return nullptr;
  for (Annotation* a = step(*position); a != nullptr; a = step(a)) {
    if (a->kind == Annotation::kToken && --n == 0) return static_cast<Token*>(a);
  }
  return nullptr;
}

}  // namespace

Token* find_previous_token(AnnotationIterator position, int n) {
  return find_token(position, n, [](Annotation* a) { return a->prev; });
}

Token* find_next_token(AnnotationIterator position, int n) {
  return find_token(position, n, [](Annotation* a) { return a->next; });
}

}  // namespace norvik
}  // namespace jov
