// Concept filters, searches inside a match, and the filter function.
#include "runtime/rules/concept_filters.h"

#include <exception>

#include "runtime/document/concept_insertion.h"
#include "runtime/rules/conjecture.h"
#include "runtime/rules/rule_functions.h"
#include "util/output.h"

namespace jov {
namespace norvik {

namespace {

// Picks concepts by exact uri or regex and deletes them, or strips attributes from them, inside
// the range of a match. The handler turns the calling concept's "concept" attribute into a filter,
// moves to a concept of the same span that passes it, and walks from there to that concept's end
// annotation. Deleting sets flags and leaves the annotation linked, so a walk can go on past it,
// and the equal filter's call operator then passes it by.
bool same_span(const Annotation* a, const Annotation* b) {
  return a->begin == b->begin && a->end == b->end;
}

// The end of a concept's range: its end annotation, or the end of the list when it has none.
AnnotationIterator range_end(const Concept* c) { return AnnotationIterator(c->end_annotation); }

}  // namespace

// The kind is tested before the cast, as the uri exists on concepts alone; null and other
// annotations give false.
bool EqualFilter::check(const Annotation* a) const {
  return a != nullptr && a->kind == Annotation::kConcept &&
         static_cast<const Concept*>(a)->uri == value;
}

bool EqualFilter::operator()(const Annotation* a) const {
  return check(a) && !static_cast<const Concept*>(a)->is_deleted();
}

std::shared_ptr<BaseFilter> get_filter(const std::string& text) {
  // The size test keeps a lone "/" from counting as both slashes; it becomes an equal filter.
  if (text.size() >= 2 && text.front() == '/' && text.back() == '/') {
    try {
      return std::make_shared<RegexFilter>(text);
    } catch (const std::exception& e) {
      output::err() << "Could not parse regular expression. " << e.what() << ":" << text << "\n";
      return nullptr;
    }
  }
  return std::make_shared<EqualFilter>(text);
}

const Concept* algin_to_top_sibling(const std::shared_ptr<BaseFilter>& filter, const Concept* c) {
  if (c == nullptr) return nullptr;
  const auto sibling = [c](const Annotation* a) {
    return a != nullptr && a->kind == Annotation::kConcept && same_span(a, c);
  };
  // Starts at c, so c wins when it passes itself. The first annotation that is no concept or has
  // another span ends the walk.
  for (const Annotation* a = c; sibling(a); a = a->next) {
    if ((*filter)(a)) return static_cast<const Concept*>(a);
  }
  for (const Annotation* a = c; sibling(a); a = a->prev) {
    if ((*filter)(a)) return static_cast<const Concept*>(a);
  }
  return c;
}

std::vector<Concept*> find_concepts(Concept* c, const std::string& uri) {
  std::vector<Concept*> found;
  if (c == nullptr) return found;
  Annotation* start = c;
  while (start->prev != nullptr && same_span(start->prev, c)) start = start->prev;
  // A null end annotation lets the walk run to the end of the list.
  for (Annotation* a = start; a != nullptr && a != c->end_annotation; a = a->next) {
    if (a->kind != Annotation::kConcept) continue;
    auto* x = static_cast<Concept*>(a);
    if (!x->is_deleted() && x->uri == uri) found.push_back(x);
  }
  return found;
}

void delete_concept(const std::shared_ptr<BaseFilter>& filter, AnnotationIterator first,
                    AnnotationIterator last) {
  // The null test ends the walk when the list stops before last is met.
  for (AnnotationIterator it = first; it != last && it.get() != nullptr; ++it) {
    if (!(*filter)(it.get())) continue;
    auto* c = static_cast<Concept*>(it.get());
    c->flags.set(concept_flag::deleted);
    c->flags.set(concept_flag::filtered);
    mark_childeren_as_deleted(c, concept_flag::deleted);
    mark_childeren_as_deleted(c, concept_flag::filtered);
  }
}

void delete_concept_attributes(const std::shared_ptr<BaseFilter>& filter, AnnotationIterator first,
                               AnnotationIterator last, ConceptAttributes& attributes) {
  for (AnnotationIterator it = first; it != last && it.get() != nullptr; ++it) {
    if (!(*filter)(it.get())) continue;
    auto* c = static_cast<Concept*>(it.get());
    for (const AttributePair& pair : attributes.own) {
      if (c->has_attribute(pair.first)) c->remove_attribute(pair.first, to_string(pair.second));
    }
  }
}

std::string FilterHandler::operator()(const runtime::Context& context) const {
  Concept* c = context.capture;
  if (c == nullptr) return std::string();
  const std::string text = c->get_attribute("concept");
  if (text.empty()) return std::string();
  const std::shared_ptr<BaseFilter> filter = get_filter(text);
  if (!filter) return std::string();
  // The sibling is one of the document's concepts, which the function may change.
  auto* b = const_cast<Concept*>(algin_to_top_sibling(filter, c));
  // A non-empty "concept" is already known here, so a count of one leaves nothing to strip:
  // concept="x" deletes x, while concept="x" with a="1" removes a="1" from x.
  if (count_valid_attributes(c->attributes) == 1) {
    delete_concept(filter, AnnotationIterator(b), range_end(b));
    if (context.document != nullptr) delete_conjecture(*context.document, b, b->uri);
    // Set outside the filter's walk, because b is c itself when no sibling passed.
    b->flags.set(concept_flag::deleted);
    b->flags.set(concept_flag::filtered);
    c->flags.set(concept_flag::deleted);
    mark_childeren_as_deleted(b, concept_flag::deleted);
    mark_childeren_as_deleted(b, concept_flag::filtered);
  } else {
    // Comes before the stripping: the equal filter rejects deleted concepts, so c is not stripped
    // of the very attributes being iterated.
    c->flags.set(concept_flag::deleted);
    delete_concept_attributes(filter, AnnotationIterator(b), range_end(b), c->attributes);
  }
  return std::string();
}

}  // namespace norvik
}  // namespace jov
