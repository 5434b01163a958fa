// Concept filters (a concept name or a /regex/), the searches for concepts inside a match that
// the rule functions share, and the function behind "nvk::filter" and "nvk::delete".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/attributes.h"
#include "runtime/document/rule_context.h"
#include "runtime/document/value_filter.h"

namespace jov {
namespace norvik {

// Byte-for-byte equality with one text. Immutable: thread-safe.
class EqualFilter : public BaseFilter {
 public:
  explicit EqualFilter(std::string text) : value(std::move(text)) {}

  // A concept (deleted or not) whose uri equals the text.
  bool check(const Annotation* a) const override;
  // As check, and false for a deleted concept.
  bool operator()(const Annotation* a) const override;
  bool operator()(const std::string& text) const override { return text == value; }

  std::string value;
};

// A whole-text regex filter for a text of two or more bytes between slashes, else an equal
// filter of the whole text. A regex that does not compile writes "Could not parse regular
// expression. " + the error + ":" + the text and a line end to the error stream and gives null.
std::shared_ptr<BaseFilter> get_filter(const std::string& text);

// The first concept passing the filter among the concepts with c's span next to it (walking
// forward from c, then backward), else c; null for null.
const Concept* algin_to_top_sibling(const std::shared_ptr<BaseFilter>& filter, const Concept* c);

// The live concepts with exactly this uri from the run of annotations with c's span standing
// just before c, through c's range (up to its end annotation), in list order.
std::vector<Concept*> find_concepts(Concept* c, const std::string& uri);

// Marks deleted and filtered every concept in [first, last) that passes the filter, with the
// concepts nested in it that list it as parent or carry its uri.
void delete_concept(const std::shared_ptr<BaseFilter>& filter, AnnotationIterator first,
                    AnnotationIterator last);

// Removes each own (key, value) pair of attributes from every concept in [first, last) that
// passes the filter and has the key. A value between slashes removes the values it matches.
void delete_concept_attributes(const std::shared_ptr<BaseFilter>& filter, AnnotationIterator first,
                               AnnotationIterator last, ConceptAttributes& attributes);

// "nvk::filter" and "nvk::delete": with "concept" as the only counting attribute of the calling
// concept, deletes the concepts it names inside the match (and their conjecture entries);
// with further attributes, strips those values from them instead. Returns "". Not thread-safe:
// it changes the document.
struct FilterHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace norvik
}  // namespace jov
