// Reading a JSON result document back into annotations.
#include "runtime/engine/json_import.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/navigation.h"
#include "runtime/document/option_views.h"

namespace jov {
namespace norvik {

// Turns a JSON result text into annotations in two passes. json_to_jov_results_v2 parses the text
// and, through add_sentence and add_morph_data, appends sentences, concepts, tokens and readings
// to the collection named in JsonToResult, which also carries the language and id.
// results_to_annotations_v2 then applies language and id, fills the sentence table, ties concepts
// to end markers and closes each sentence. An error in the first pass keeps the second from
// running.
const char JID_DOCUMENT[] = "document";
const char JID_SENTENCES[] = "sentences";

namespace {

using nlohmann::json;

// Put in front by the catch in json_to_jov_results_v2 and by link, which runs outside that catch.
// Messages rejected during conversion leave it out, or it would appear twice.
constexpr char kPrefix[] = "Invalid nvk/json format,";
constexpr char kMissing[] = "Invalid document object, missing 'sentence' section.";

[[noreturn]] void reject(const std::string& what) { throw std::runtime_error(what); }

// An array of at least `size` elements, else an error naming the element.
void require_shape(const json& value, std::size_t size, const std::string& element) {
  if (!value.is_array() || value.size() < size) {
    std::ostringstream message;
    message << element << ": expected an array of at least " << size << " elements";
    reject(message.str());
  }
}

// A number the document model holds: a whole number within 32 bits. The JSON library converts
// anything else (a huge or fractional value) with an undefined result.
int32_t offset(const json& value) {
  // Tested before the integer case because the library counts unsigned numbers as integers too,
  // and a huge one read as int64_t would wrap. 2147483647 passes; 2147483648 falls through to the
  // error at the end.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX)) {
      return static_cast<int32_t>(value.get<std::uint64_t>());
    }
  } else if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number >= INT32_MIN && number <= INT32_MAX) return static_cast<int32_t>(number);
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    // The range test must precede the cast, which is undefined for a double outside int32_t. 12.0
    // gives 12, 12.5 fails the equality, and NaN fails the range test.
    if (number >= INT32_MIN && number <= INT32_MAX && number == static_cast<int32_t>(number)) {
      return static_cast<int32_t>(number);
    }
  } else {
    return value.get<int32_t>();  // the library's type error names what it got
  }
  reject("a number that is not a whole number within 32 bits");
}

void add_attributes(Concept& concept_, const json& attributes) {
  for (auto member = attributes.begin(); member != attributes.end(); ++member) {
    // The library iterates a lone string as a single element, so {"k":"v"} adds one value and
    // {"k":["v","w"]} adds two under the same key.
    for (const json& value : member.value()) {
      concept_.add(member.key(), value.get<std::string>(), prefer_shared);
    }
  }
}

void add_sentences(const json& sentences, AnnotationCollection& collection) {
  std::size_t index = 0;
  for (const json& sentence : sentences) add_sentence(sentence, collection, index++);
}

// The end marker after the concept's last token (shared with other concepts ending there),
// or the last of the sentence's collection when no token ends at or after the concept.
EndAnnotation* end_marker(Concept* c, AnnotationCollection& sentence) {
  // The walk starts behind the concept and stops at the first token that reaches its end. For a
  // concept 0-7 before tokens 0-3 and 4-7, the marker belongs after the second token.
  Annotation* at = c->next;
  while (at != nullptr && !(at->kind == Annotation::kToken && at->end >= c->end)) at = at->next;
  if (at != nullptr) {
    if (at->next != nullptr && at->next->kind == Annotation::kEndAnnotation) {
      return static_cast<EndAnnotation*>(at->next);
    }
    auto* marker = new EndAnnotation(at->end);
    if (at->next != nullptr) {
      sentence.insert(at->next, marker);
    } else {
      sentence.push_back(marker);
    }
    return marker;
  }
  Annotation* last = sentence.back();
  // With no such token, a marker already closing the collection is reused whatever its offsets;
  // otherwise a new one takes the concept's own span.
  if (last != nullptr && last->kind == Annotation::kEndAnnotation) {
    return static_cast<EndAnnotation*>(last);
  }
  auto* marker = new EndAnnotation(c->begin);
  marker->end = c->end;
  sentence.push_back(marker);
  return marker;
}

void link(Blackboard& blackboard, Concept* c) {
  SentenceInfo* holder = get_sentence(blackboard, static_cast<unsigned>(c->begin));
  // The sentence found is checked again against the offset, with both bounds included: for a
  // sentence 10-20, a concept beginning at 20 is accepted and one at 21 is rejected.
  if (holder == nullptr || c->begin < holder->sentence->begin ||
      c->begin > holder->sentence->end) {
    std::ostringstream message;
    message << kPrefix << "concept [" << c->uri << "] at " << c->begin << " lies in no sentence";
    reject(message.str());
  }
  // The "Sentence" concept that add_sentence makes is neither flagged as imported nor noted as a
  // placed span, but it does get an end marker.
  if (c->uri != "Sentence") c->flags.set(concept_flag::import);
  c->end_annotation = nullptr;
  EndAnnotation* marker = end_marker(c, *holder->collection);
  marker->add(c);
  c->end_annotation = marker;
  // Found by the walk for bigger concepts as a matched concept would be.
  if (c->uri != "Sentence") note_placed_concept_span(blackboard, *c);
}

}  // namespace

void add_sentence(const json& sentence, AnnotationCollection& collection, std::size_t index) {
  const std::string name = "sentence " + std::to_string(index);
  require_shape(sentence, 4, name);
  // The kind is only checked to be a valid number; its value is not used.
  static_cast<void>(offset(sentence[0]));
  const int32_t begin = offset(sentence[1]);
  const int32_t end = offset(sentence[2]);
  auto* made = new Sentence(begin, end);
  // Appended before its items are read, so an error in an item leaves this sentence in the
  // collection with what was built up to then.
  collection.push_back(made);
  // Stands first in the sentence and carries the sentence's own attributes, the optional fifth
  // element.
  auto* leading = new Concept(begin, end, "Sentence", Attributes());
  made->collection.push_back(leading);
  if (sentence.size() >= 5) add_attributes(*leading, sentence[4]);

  std::size_t position = 0;
  for (const json& item : sentence[3]) {
    const std::string element = name + " item " + std::to_string(position++);
    require_shape(item, 3, element);
    const int32_t kind = offset(item[0]);
    const int32_t b = offset(item[1]);
    const int32_t e = offset(item[2]);
    // Items of other kinds still need three elements and valid offsets, but are then dropped. End
    // markers are built anew by results_to_annotations_v2.
    if (kind == Annotation::kConcept) {
      require_shape(item, 4, element + " (concept)");
      auto* c = new Concept(b, e, item[3].get<std::string>(), Attributes());
      made->collection.push_back(c);
      if (item.size() >= 5) add_attributes(*c, item[4]);
    } else if (kind == Annotation::kToken) {
      require_shape(item, 6, element + " (token)");
      auto* token = new Token(b, e, item[3].get<std::string>());
      made->collection.push_back(token);
      for (const json& property : item[4]) token->properties.insert(property.get<std::string>());
      add_morph_data(token, token->readings, item[5], 0);
    }
  }
}

// Strings after the first two elements become morpho-syntax, nested arrays are read recursively as
// lists of component readings, and other values are ignored.
// ["firehouse","N","sg",[["fire","N"],["house","N"]]] gives one reading with one morpho-syntax
// string and two components.
template <class List>
void add_morph_data(Token* token, List& readings, const json& value, int /*depth*/) {
  for (const json& reading : value) {
    if (!reading.is_array() && !reading.is_object()) {
      // A text or number read as a reading: its second element is the library's own
      // "cannot get value" error.
      auto second = reading.cbegin();
      ++second;
      static_cast<void>(*second);
    }
    if (!reading.is_array() || reading.size() < 2) {
      reject("reading of [" + token->literal + "]: expected an array of at least 2 elements");
    }
    // The constructor takes the second element before the first, the reverse of the JSON order.
    // The reference stays valid through the loop because the recursion appends to made.components,
    // not to this list.
    MorphData& made = readings.emplace_back(reading[1].get<std::string>(),
                                            reading[0].get<std::string>(), 1.0);
    for (std::size_t i = 2; i < reading.size(); ++i) {
      const json& x = reading[i];
      if (x.is_array()) {
        add_morph_data(token, made.components, x, 1);
      } else if (x.is_string()) {
        made.morpho_syntax.push_back(x.get<std::string>());
      }
    }
  }
}

// The header declares this instantiation extern, so other files that use it link to the one made
// here.
template void add_morph_data<Readings>(Token*, Readings&, const json&,
                                                  int);

void json_to_jov_results_v2(JsonToResult& result, const char* text, std::size_t length) {
  try {
    const json document = json::parse(text, text + length, nullptr, true, false);
    if (!document.is_object()) reject(kMissing);
    if (document.contains("language")) result.language = document["language"].get<std::string>();
    if (document.contains("id")) result.id = document["id"].get<std::string>();
    if (document.contains(JID_DOCUMENT)) {
      const json& inner = document[JID_DOCUMENT];
      // A "document" member takes precedence over top-level "sentences". If it holds no sentences,
      // the import ends without error and adds none.
      if (inner.is_object() && inner.contains(JID_SENTENCES)) {
        add_sentences(inner[JID_SENTENCES], *result.collection);
      }
      return;
    }
    if (document.contains(JID_SENTENCES)) {
      add_sentences(document[JID_SENTENCES], *result.collection);
      return;
    }
    reject(kMissing);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kPrefix) + e.what());
  }
}

void results_to_annotations_v2(Blackboard& blackboard, JsonToResult& result) {
  // A document that names no language keeps the analyzer's: switching to "" cannot load.
  if (!result.language.empty()) blackboard.set_language(result.language);
  if (!result.id.empty() && blackboard.call_options) {
    blackboard.call_options->add(qel::analyzer::option::document_id, result.id);
  }
  AnnotationCollection& document = *blackboard.document;
  // The table must be complete before the next loop, since link looks up each concept's sentence
  // in it.
  for (Annotation* a = document.front(); a != nullptr; a = a->next) {
    if (a->kind != Annotation::kSentence) continue;
    auto* sentence = static_cast<Sentence*>(a);
    blackboard.sentences.emplace_back(static_cast<uint32_t>(sentence->begin), SentenceInfo(sentence));
  }
  for (Annotation* a = document.front(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kConcept) {
      link(blackboard, static_cast<Concept*>(a));
    } else if (a->kind == Annotation::kSentence) {
      auto* sentence = static_cast<Sentence*>(a);
      // link may insert end markers into the list being walked; the kind test passes over them.
      for (Annotation* inner = sentence->collection.front(); inner != nullptr;
           inner = inner->next) {
        if (inner->kind != Annotation::kConcept) continue;
        auto* c = static_cast<Concept*>(inner);
        if (!c->is_deleted()) link(blackboard, c);
      }
    }
  }
  // Closing comes last because end_marker inspects and appends at the back of the collection; an
  // end of stream placed earlier would end up in front of such markers.
  for (Annotation* a = document.front(); a != nullptr; a = a->next) {
    if (a->kind != Annotation::kSentence) continue;
    auto* sentence = static_cast<Sentence*>(a);
    sentence->collection.push_back(new EndOfStream(sentence->end));
  }
}

void json_to_annotations_v2(Blackboard& blackboard, const char* text, std::size_t length) {
  JsonToResult result;
  // Borrowed from the blackboard, so the second pass, which reads blackboard.document, sees the
  // sentences the first one appended.
  result.collection = blackboard.document.get();
  json_to_jov_results_v2(result, text, length);
  results_to_annotations_v2(blackboard, result);
}

}  // namespace norvik
}  // namespace jov
