// The conjecture collector.
#include "runtime/rules/conjecture.h"

#include <algorithm>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/text_streams.h"
#include "util/logger.h"
#include "util/regex.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace conjecture {

// Inserts concepts through the document's collector and keeps a map from their cleaned text to a
// uri, a concept and an attribute set. Each insertion comes first, then its text is remembered,
// followed by the variants its attributes ask for. Deletion looks an entry up by the same cleaned
// text, so both sides must build the key alike. A deleted entry stays in the map as a marker that
// blocks its text from being remembered again.
std::string without_removed_characters(std::string text) {
  // Spaces stay, so "U.S. (Army)" becomes "US Army".
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char ch) {
                              for (const char* r = kRemovedCharacters; *r != '\0'; ++r) {
                                if (*r == ch) return true;
                              }
                              return false;
                            }),
             text.end());
  return text;
}

namespace {

template <typename Compose>
void trace(Compose&& compose) {
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace, [&](std::ostream& os) {
    os << "[CONJECTURE]:";
    compose(os);
  });
}

}  // namespace

Concept* Conjector::operator()(AnnotationIterator first, AnnotationIterator last,
                               const std::string& uri, const std::string& attribute_text,
                               Concept* parent, const std::string& rule) {
  const Annotation* begin = first.get();
  const Annotation* end = last.get();
  return (*this)(begin, end, uri, attribute_text, parent, rule);
}

Concept* Conjector::operator()(const Annotation* first, const Annotation* last,
                               const std::string& uri, const std::string& attribute_text,
                               Concept* parent, const std::string& rule) {
  // The text is read before the collector inserts anything into the annotation list.
  const std::string text =
      get_annotation_string(AnnotationIterator(const_cast<Annotation*>(first)),
                            AnnotationIterator(const_cast<Annotation*>(last)));
  IAddConcept& collector = *document->collector;
  Concept* result = collector(first, last, uri, attribute_text, parent, rule);
  // These concepts are still inserted and returned, just not remembered. The empty test guards
  // front().
  if (result == nullptr || (!uri.empty() && uri.front() == '$') || is_function(uri)) {
    return result;
  }
  const std::string key = without_removed_characters(text);
  // A text that is deleted or held by another concept or uri gets no variants either.
  if (!add_entry(result, uri, key)) return result;
  // Copied: the entries below may move the concept's pairs.
  const std::vector<AttributePair> own(result->attributes.own.begin(),
                                       result->attributes.own.end());
  for (const AttributePair& pair : own) {
    // With key "Haus" and "_ending" "es" this remembers "Hauses". The ending is appended
    // uncleaned, so such a key can hold removed characters.
    if (pair.first == "_ending") add_entry(result, uri, key + to_string(pair.second));
  }
  for (const AttributePair& pair : own) {
    if (pair.first != "_replace") continue;
    std::vector<std::string> parts;
    string::split_vector(parts, to_string(pair.second), "/", false);
    // "/y/ies/" splits into "", "y", "ies" and "", and turns "city" into "cities". A further slash
    // in the pattern makes five parts, and the pair is skipped. If the pattern matches nothing,
    // the key comes back unchanged and merges with its own entry.
    if (parts.size() != 4) continue;
    add_entry(result, uri, RegexReplace(key, nvk_regex(parts[1]), parts[2]));
  }
  return result;
}

bool Conjector::add_entry(Concept* c, const std::string& uri, const std::string& text) {
  auto found = entries.find(text);
  if (found == entries.end()) {
    auto data = std::make_shared<ConceptData>(uri, c);
    trace([&](std::ostream& os) {
      os << "      --  " << text << "=" << uri << "@" << print_verbose(c->attributes);
    });
    data->attributes.share_from_this(c->attributes, ConceptAttributes::CAFT_None);
    trace([&](std::ostream& os) {
      os << "      -- store: " << print_verbose(data->attributes);
    });
    trace([&](std::ostream& os) {
      os << "      -- concept:" << text << "=" << uri << print_verbose(c->attributes);
    });
    // Stays last, since the move empties data, which the traces above still read.
    entries.emplace(text, std::move(data));
    return true;
  }
  ConceptData& data = *found->second;
  // Tested before the uri and concept, so even the concept that made the entry cannot revive it.
  if (data.deleted) return false;
  // The first concept keeps the text: a second one is refused even with an equal uri.
  if (data.uri != uri || data.concept != c) {
    trace([&](std::ostream& os) {
      os << " ! Cannot merge types  : " << text << " as " << data.uri << " and " << uri;
    });
    return false;
  }
  data.attributes.add(c->attributes.own, prefer_shared);
  trace([&](std::ostream& os) { os << "      -- store: " << print_verbose(data.attributes); });
  return true;
}

void Conjector::mark_as_deleted(const Concept* c, const std::string& uri) {
  const std::string text = without_removed_characters(get_annotation_string(
      AnnotationIterator(const_cast<Concept*>(c)), AnnotationIterator(c->end_annotation)));
  trace([&](std::ostream& os) { os << " remove:" << uri << ":" << text; });
  auto found = entries.find(text);
  // Text and uri decide, not the concept's identity. One entry is marked; variants from "_ending"
  // or "_replace" stand under keys of their own.
  if (found != entries.end() && found->second->uri == uri) found->second->deleted = true;
}

}  // namespace conjecture

std::shared_ptr<IAddConcept> create_conjecture_collector(Blackboard& document) {
  return std::make_shared<conjecture::Conjector>(document);
}

void delete_conjecture(Blackboard& document, const Concept* c, const std::string& uri) {
  // The cast gives null both for a missing collector and for one of another type, so one test
  // covers both.
  auto* collector = dynamic_cast<conjecture::Conjector*>(document.conjecture_collector.get());
  if (collector != nullptr && !collector->entries.empty()) collector->mark_as_deleted(c, uri);
}

// An empty set writes a bare "@"; two attributes give @a="1";b="2".
std::ostream& add_to_stream(std::ostream& os, const Attributes& attributes) {
  os << '@';
  bool first = true;
  for (const AttributePair& pair : attributes) {
    if (!first) os << ';';
    first = false;
    os << pair.first << "=\"" << to_string(pair.second) << '"';
  }
  return os;
}

}  // namespace norvik
}  // namespace jov
