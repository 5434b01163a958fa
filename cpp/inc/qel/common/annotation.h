// The client's document model: sentences, concepts and tokens with their readings, read back
// from the library's result JSON into an intrusive annotation list, and the concept walks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qel/common/raw_ptr_list.h"

namespace qel {
namespace common {

using json = nlohmann::json;

// Shared with the plugin interface's kind numbers.
enum class AnnotationType : int32_t { Invalid = 0, Sentence = 1, Concept = 2, Token = 3, End = 4 };

// Offsets as the result document gives them: UTF-8 bytes, or code points when printed so.
using offset_type = int32_t;
using uuid_type = uint32_t;

class Annotation;
using AnnotationCollection = RawPtrList<Annotation>;
using AnnotationCollectionPtr = std::shared_ptr<AnnotationCollection>;
using AttributeCollection = std::vector<std::pair<std::string, std::string>>;
using MorphoSyntaxCollection = std::vector<std::string>;

inline constexpr char JID_DOCUMENT[] = "document";
inline constexpr char JID_SENTENCES[] = "sentences";

// One reading of a token; components are the readings of compound parts, to any depth.
struct MorphData {
  std::string pos;
  std::string stem;
  MorphoSyntaxCollection morpho_syntax;
  std::vector<MorphData> components;
  double relevancy = 1.0;

  bool is_compound() const { return !components.empty(); }
};

class Annotation : public BaseHook<Annotation> {
 public:
  Annotation(AnnotationType type, offset_type begin, offset_type end)
      : type(type), begin_offset(begin), end_offset(end) {}
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;
  virtual ~Annotation() = default;

  AnnotationType type;
  offset_type begin_offset;
  offset_type end_offset;
};

// Unlinks and deletes every annotation of `list`, front first; the list is empty afterwards.
inline void delete_annotations(AnnotationCollection& list) {
  while (Annotation* front = list.front()) delete list.unlink(front);
}

// Owns the concepts and tokens of its `annotations`.
class Sentence : public Annotation {
 public:
  Sentence(offset_type begin, offset_type end)
      : Annotation(AnnotationType::Sentence, begin, end) {}
  ~Sentence() override { delete_annotations(annotations); }

  AnnotationCollection annotations;
};

class Token : public Annotation {
 public:
  Token(offset_type begin, offset_type end, std::string literal)
      : Annotation(AnnotationType::Token, begin, end), literal(std::move(literal)) {}

  void add_reading(MorphData reading) { morph_list.push_back(std::move(reading)); }

  std::string literal;
  std::vector<MorphData> morph_list;
  std::set<std::string> properties;
};

class Concept : public Annotation {
 public:
  Concept(offset_type begin, offset_type end, std::string uri)
      : Annotation(AnnotationType::Concept, begin, end), uri(std::move(uri)) {}

  void add_attribute(std::string key, std::string value) {
    attributes.emplace_back(std::move(key), std::move(value));
  }
  // The first value of `key`, or null.
  const std::string* find_attribute(const std::string& key) const {
    for (const auto& [k, v] : attributes) {
      if (k == key) return &v;
    }
    return nullptr;
  }

  std::string uri;
  std::string instance_id;
  uuid_type uuid = 0;  // never set by the reader
  AttributeCollection attributes;
};

// Where a parse appends its sentences (not owned), and the document's language and id.
struct JsonToResult {
  explicit JsonToResult(AnnotationCollection& collection) : collection(collection) {}

  AnnotationCollection& collection;
  std::string language;
  std::string id;
};

namespace detail {

// Elements are read by position: a shorter array is refused instead of read past its end.
// Values that are not arrays are left to the JSON library's own positional errors.
inline void require_elements(const json& array, size_t needed, const std::string& where) {
  if (array.is_array() && array.size() < needed) {
    throw std::runtime_error(where + " has " + std::to_string(array.size()) +
                             " elements, " + std::to_string(needed) + " expected.");
  }
}

inline void add_morph_data(std::vector<MorphData>& morph_list, const json& morphs,
                           const std::string& where) {
  size_t index = 0;
  for (const json& reading : morphs) {
    const std::string here = where + " reading " + std::to_string(index++);
    require_elements(reading, 2, here);
    MorphData data;
    data.stem = reading[0].get<std::string>();
    data.pos = reading[1].get<std::string>();
    morph_list.push_back(std::move(data));
    MorphData& added = morph_list.back();
    for (size_t i = 2; i < reading.size(); ++i) {
      const json& element = reading[i];
      if (element.is_array()) {
        add_morph_data(added.components, element, here + " component");
      } else if (element.is_string()) {
        added.morpho_syntax.push_back(element.get<std::string>());
      }
    }
  }
}

}  // namespace detail

// Appends the readings of the JSON array `morphs` (each [stem, pos, attributes or component
// arrays...]) to `morph_list`. Throws the JSON library's type errors, and std::runtime_error
// for a reading of fewer than two elements.
inline void add_morph_data(std::vector<MorphData>& morph_list, const json& morphs) {
  detail::add_morph_data(morph_list, morphs, "");
}

// Appends one sentence array [kind, begin, end, [items]] with its concepts and tokens to
// `list`. Throws as add_morph_data; the sentence stays in `list` when one of its items fails.
inline void add_sentence(const json& sentence, AnnotationCollection& list,
                         const std::string& where = "sentence") {
  detail::require_elements(sentence, 4, where);
  sentence[0].get<int32_t>();  // the kind: unused, but must be a number
  auto* added = new Sentence(sentence[1].get<int32_t>(), sentence[2].get<int32_t>());
  list.push_back(added);
  size_t index = 0;
  for (const json& item : sentence[3]) {
    const std::string here = where + " annotation " + std::to_string(index++);
    // The kind must be readable before the length it implies can be checked.
    detail::require_elements(item, 1, here);
    const unsigned kind = item[0].get<unsigned>();
    const size_t needed = kind == 3 ? 6 : kind == 2 ? 4 : 3;
    detail::require_elements(item, needed, here);
    const offset_type begin = item[1].get<int32_t>();
    const offset_type end = item[2].get<int32_t>();
    if (kind == static_cast<unsigned>(AnnotationType::Token)) {
      auto* token = new Token(begin, end, item[3].get<std::string>());
      added->annotations.push_back(token);
      for (const json& property : item[4]) token->properties.insert(property.get<std::string>());
      detail::add_morph_data(token->morph_list, item[5], here);
    } else if (kind == static_cast<unsigned>(AnnotationType::Concept)) {
      auto* concept_ = new Concept(begin, end, item[3].get<std::string>());
      added->annotations.push_back(concept_);
      if (item.size() > 4) {
        for (const auto& member : item[4].items()) {
          for (const json& value : member.value()) {
            concept_->attributes.emplace_back(member.key(), value.get<std::string>());
          }
        }
      }
    }
  }
}

// Reads a parsed result document ({"language", "id", "sentences"} or the same under
// "document") into `result`. Every failure is a std::runtime_error "Invalid nvk/json format,"
// followed by the cause; sentences read before it stay in the collection.
inline void json_to_jov_results_v2(JsonToResult& result, const json& document) {
  try {
    const json* sentences = nullptr;
    if (document.is_object()) {
      if (document.contains("language")) result.language = document["language"].get<std::string>();
      if (document.contains("id")) result.id = document["id"].get<std::string>();
      if (document.contains(JID_DOCUMENT)) {
        sentences = &document.at(JID_DOCUMENT).at(JID_SENTENCES);
      } else if (document.contains(JID_SENTENCES)) {
        sentences = &document[JID_SENTENCES];
      }
    }
    if (sentences == nullptr) {
      throw std::runtime_error("Invalid document object, missing 'sentence' section.");
    }
    size_t index = 0;
    for (const json& sentence : *sentences) {
      add_sentence(sentence, result.collection, "sentence " + std::to_string(index++));
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Invalid nvk/json format,") + e.what());
  }
}

// As above from the text; a null text reads as the empty text.
inline void json_to_jov_results_v2(JsonToResult& result, const char* json_text) {
  json document;
  try {
    document = json::parse(json_text == nullptr ? "" : json_text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Invalid nvk/json format,") + e.what());
  }
  json_to_jov_results_v2(result, document);
}

// Calls `fn` for each concept that follows `concept_` in its list and begins before its end
// (the concepts it covers and the ones that overlap its end); stops at the first false.
inline void foreach_concept(const Concept& concept_, const std::function<bool(const Concept&)>& fn) {
  for (const Annotation* a = concept_.next; a != nullptr && a->begin_offset < concept_.end_offset;
       a = a->next) {
    if (a->type == AnnotationType::Concept && !fn(static_cast<const Concept&>(*a))) return;
  }
}

// Calls `fn` for each concept of the sentence in order; stops at the first false.
inline void foreach_concept(const Sentence& sentence,
                            const std::function<bool(const Concept&)>& fn) {
  for (const Annotation* a : sentence.annotations) {
    if (a->type == AnnotationType::Concept && !fn(static_cast<const Concept&>(*a))) return;
  }
}

}  // namespace common
}  // namespace qel
