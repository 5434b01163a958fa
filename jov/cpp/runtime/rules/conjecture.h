// The conjecture collector: it inserts the concepts of the conjecture rules like the document's
// own collector and remembers each one's text with its uri and attributes, so that later
// occurrences of the same words can become the same concept.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "runtime/document/annotation.h"
#include "runtime/document/attributes.h"
#include "runtime/document/concept_insertion.h"

namespace jov {
namespace norvik {

class Blackboard;

namespace conjecture {

// The characters a text loses before it is remembered: ( ) { } : . [ ] * +
inline constexpr char kRemovedCharacters[] = "(){}:.[]*+";

// The text without the removed characters (bytes, so UTF-8 stays whole).
std::string without_removed_characters(std::string text);

// One remembered text.
struct ConceptData {
  ConceptData(std::string u, Concept* c) : uri(std::move(u)), concept(c) {}

  std::string uri;
  Concept* concept;  // the concept first remembered under the text; not owned
  ConceptAttributes attributes;  // shares one attribute set with that concept
  bool deleted = false;  // a rule deleted the concept: never spread, never merged again
};

// One per document, kept by its blackboard; one thread at a time, as the blackboard.
class Conjector : public IAddConcept {
 public:
  explicit Conjector(Blackboard& bb) : document(&bb) {}

  // The pointer form on the annotations the iterators point to.
  Concept* operator()(AnnotationIterator first, AnnotationIterator last, const std::string& uri,
                      const std::string& attribute_text, Concept* parent,
                      const std::string& rule) override;
  // Inserts through the document's collector and returns what it returns. A concept it
  // inserts whose uri begins with neither '$' nor names a function is remembered under the
  // text of [first, last) without the removed characters; when that is a new entry (or a merge),
  // also under the text followed by each "_ending" value and under each "_replace"
  // ("/pattern/replacement/") of the text. Errors of the collector and of a bad "_replace"
  // pattern pass through.
  Concept* operator()(const Annotation* first, const Annotation* last, const std::string& uri,
                      const std::string& attribute_text, Concept* parent,
                      const std::string& rule) override;

  // Remembers the concept under the text: true for a new entry, whose attributes then share
  // the concept's set, and for the same concept and uri again, whose own attributes are added;
  // false for a deleted entry and for another concept or uri (traced as "[CONJECTURE]: !
  // Cannot merge types  : ").
  bool add_entry(Concept* c, const std::string& uri, const std::string& text);
  // Marks deleted the entry of the concept's text when it has this uri.
  void mark_as_deleted(const Concept* c, const std::string& uri);

  Blackboard* document;  // not owned
  std::map<std::string, std::shared_ptr<ConceptData>> entries;  // by text
};

}  // namespace conjecture

// A new collector with no entries bound to the document.
std::shared_ptr<IAddConcept> create_conjecture_collector(Blackboard& document);

// Marks deleted the entry of the concept in the document's conjecture collector; nothing when
// the document has no collector or it has no entries.
void delete_conjecture(Blackboard& document, const Concept* c, const std::string& uri);

// Writes "@" and key="value" for each attribute, separated by ';', without escaping.
std::ostream& add_to_stream(std::ostream& os, const Attributes& attributes);

}  // namespace norvik
}  // namespace jov
