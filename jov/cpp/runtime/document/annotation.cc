// Annotation records, the owning collection and token search.
#include "runtime/document/annotation.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "format/pos_table.h"
#include "util/bytes.h"

namespace jov {
namespace norvik {

// The list goes with its annotations, so they are not unlinked one by one.
AnnotationCollection::~AnnotationCollection() {
  slot_pool::Local& pool = slot_pool::here();
  Annotation* next = front();
  while (Annotation* a = next) {
    next = a->next;
    Annotation::destroy(a, pool);
  }
}

namespace {

// What `delete` of a T does, with the room given back to `pool`.
template <class T>
void delete_as(Annotation* a, slot_pool::Local& pool) noexcept {
  T* t = static_cast<T*>(a);
  t->~T();
  slot_pool::release(t, sizeof(T), pool);
}

}  // namespace

void Annotation::destroy(Annotation* a) noexcept { destroy(a, slot_pool::here()); }

void Annotation::destroy(Annotation* a, slot_pool::Local& pool) noexcept {
  if (a == nullptr) return;
  switch (a->kind) {
    case kSentence:
      delete_as<Sentence>(a, pool);
      return;
    case kConcept:
      delete_as<Concept>(a, pool);
      return;
    case kToken: {
      // A token's lists are most of what it holds.
      auto* token = static_cast<Token*>(a);
      token->readings.release(pool);
      token->properties.clear(pool);
      token->ids.release(pool);
      delete_as<Token>(a, pool);
      return;
    }
    case kEndAnnotation:
      delete_as<EndAnnotation>(a, pool);
      return;
    case kEndOfStream:
      delete_as<EndOfStream>(a, pool);
      return;
    default:
      // Every annotation is made as one of the five kinds and keeps its kind.
      std::abort();
  }
}

MorphData::MorphData(std::string_view p, std::string_view s, double w)
    : stem(s), weight(w) {
  set_pos(p);
}

void MorphData::set_pos(std::string_view p) {
  // Each reading made looks its tag up in two tables; a thread's recent tags are kept with both
  // answers, so that most readings take one short hash and one compare.
  struct Recent {
    std::string text;
    InternedText pos;
    uint32_t id = 0;
    bool used = false;
  };
  thread_local std::array<Recent, 256> recent;
  Recent& r = recent[bytes::hash(p.data(), p.size()) & 255];
  if (!r.used || r.text.size() != p.size() || !bytes::same(r.text.data(), p.data(), p.size())) {
    r.text.assign(p);
    r.pos = InternedText(r.text);
    r.id = language::pos_table::id(r.text);
    r.used = true;
  }
  pos = r.pos;
  pos_id = r.id;
}

void Token::push(const unsigned& id) {
  ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
}

bool Token::has(const unsigned& id) const {
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  return it != ids.end() && *it == id;
}

MorphData& Token::add(std::string_view pos, std::string_view stem, double weight) {
  readings.emplace_back(pos, stem, weight);
  return readings.back();
}

Concept::Concept(int32_t b, int32_t e, std::string name, const Attributes& initial)
    : Annotation(kConcept, b, e), uri(std::move(name)) {
  attributes.add(initial, prefer_shared);
}

namespace {

// Whether adding the pairs one by one to an empty set gives them back as they are: keys in
// order, no key with the same raw text twice.
bool in_added_order(const Attributes& attributes) {
  const auto& values = attributes.values();
  for (size_t i = 1; i < values.size(); ++i) {
    const std::string& key = values[i].first;
    if (key < values[i - 1].first) return false;
    for (size_t j = i; j > 0 && values[j - 1].first == key; --j) {
      if (raw_string(values[j - 1].second) == raw_string(values[i].second)) return false;
    }
  }
  return true;
}

}  // namespace

Concept::Concept(int32_t b, int32_t e, std::string name, Attributes&& initial)
    : Annotation(kConcept, b, e), uri(std::move(name)) {
  if (in_added_order(initial)) {
    attributes.own = std::move(initial);
  } else {
    attributes.add(initial, prefer_shared);
  }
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
