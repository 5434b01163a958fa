// The client's document model: sentences, concepts and tokens with their readings, read back
// from the library's result JSON into an intrusive annotation list, and the concept walks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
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

// A number of the result as T. The JSON library converts a fraction by a plain cast, undefined
// outside T's range: such a number is refused instead (a whole one converts as before).
template <class T>
T whole_number(const json& value, const std::string& where) {
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!(number > static_cast<double>(std::numeric_limits<T>::min()) - 1 &&
          number < static_cast<double>(std::numeric_limits<T>::max()) + 1)) {
      throw std::runtime_error(where + " has a number out of range: " + value.dump() + ".");
    }
  }
  return value.get<T>();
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
  detail::whole_number<int32_t>(sentence[0], where);  // the kind: unused, but must be a number
  auto* added = new Sentence(detail::whole_number<int32_t>(sentence[1], where),
                             detail::whole_number<int32_t>(sentence[2], where));
  list.push_back(added);
  size_t index = 0;
  for (const json& item : sentence[3]) {
    const std::string here = where + " annotation " + std::to_string(index++);
    // The kind must be readable before the length it implies can be checked.
    detail::require_elements(item, 1, here);
    const unsigned kind = detail::whole_number<unsigned>(item[0], here);
    const size_t needed = kind == 3 ? 6 : kind == 2 ? 4 : 3;
    detail::require_elements(item, needed, here);
    const offset_type begin = detail::whole_number<int32_t>(item[1], here);
    const offset_type end = detail::whole_number<int32_t>(item[2], here);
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

namespace detail {

// The walk of a result document's usual shape under scan_json, for the handlers that read it
// (Derived, by CRTP): it keeps the open containers and decides what is taken, and hands the
// values it meets to hooks of Derived. Whatever is not of that shape (a syntax error, a
// duplicate key, a value of an unusual type, the "document" form) makes the event return
// false, so every handler of it gives up on the same texts. The hooks are no-ops here; Derived
// hides those it needs (they may be private, with this class a friend):
//   on_language(v), on_id(v)              the document's language and id
//   on_sentence_begin(), on_sentence_end() a sentence's annotations open / the sentence closes;
//                                          span_begin()/span_end() hold its offsets
//   on_item_begin()                        an annotation array opens
//   on_token(literal), on_concept(uri)     the annotation's kind and offsets are known
//   on_property(v)                         a property of the token
//   on_attribute(key, v)                   a value of an attribute of the concept
//   on_attributes_end(sorted)              the attribute object closes; `sorted` when its keys
//                                          came in key order (the order a JSON value gives)
//   on_item_end()                          the annotation array closes; item_kind() says which
//   on_readings_begin(depth)               a list of readings opens: depth 0 for a token's,
//                                          d + 1 for the components of a reading of depth d
//   on_reading_begin(depth), on_reading_end(depth)
//   on_stem(depth, v), on_pos(depth, v), on_morpho_syntax(depth, v)
// Strings are views valid during the call. Not thread-safe: one walk per parse.
template <class Derived>
class ResultShapeWalk {
 public:
  static constexpr bool kTakesViews = true;

  ResultShapeWalk(const ResultShapeWalk&) = delete;
  ResultShapeWalk& operator=(const ResultShapeWalk&) = delete;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(int64_t value) { return integer(static_cast<uint64_t>(value)); }
  bool number_unsigned(uint64_t value) { return integer(value); }
  bool string(std::string_view value);
  bool start_object(std::size_t);
  bool key(std::string_view value);
  bool end_object();
  bool start_array(std::size_t);
  bool end_array();

  // Whether the whole document was read, sentences included.
  bool complete() const { return done_ && have_sentences_; }

  // scan_json hands each array here first: a token annotation of the plainest form (ASCII or
  // well-formed UTF-8 strings without escapes, readings without components, nothing past its
  // readings) is read at once and its hooks called as its events would call them; the return
  // is then the byte after it. Anything else returns null before any hook, and the events
  // read it.
  const char* whole_item(const char* p);

 protected:
  ResultShapeWalk() = default;
  ~ResultShapeWalk() = default;

  // The offsets of the sentence or annotation being read, and the kind of the annotation
  // (2 a concept, 3 a token).
  int32_t span_begin() const { return begin_; }
  int32_t span_end() const { return end_; }
  unsigned item_kind() const { return item_kind_; }

  void on_language(std::string_view) {}
  void on_id(std::string_view) {}
  void on_sentence_begin() {}
  void on_sentence_end() {}
  void on_item_begin() {}
  void on_token(std::string_view) {}
  void on_concept(std::string_view) {}
  void on_property(std::string_view) {}
  void on_attribute(std::string_view, std::string_view) {}
  void on_attributes_end(bool) {}
  void on_item_end() {}
  void on_readings_begin(size_t) {}
  void on_reading_begin(size_t) {}
  void on_stem(size_t, std::string_view) {}
  void on_pos(size_t, std::string_view) {}
  void on_morpho_syntax(size_t, std::string_view) {}
  void on_reading_end(size_t) {}

 private:
  enum class Place {
    kTop,         // the document object
    kTopValue,    // the value of a key of the document object
    kSentences,   // the sentence list
    kSentence,    // one sentence array
    kItems,       // the annotations of a sentence
    kItem,        // one annotation array
    kProperties,  // the properties of a token
    kAttributes,  // the attribute object of a concept
    kValues,      // the values of one attribute
    kReadings,    // a list of readings: a token's, or the components of a reading
    kReading,     // one reading array
    kSkip,        // a container that is read over
  };
  struct Frame {
    Place place;
    size_t index = 0;  // the position of the next element of an array
    size_t depth = 0;  // of a reading, or of the readings of a list: 0 for a token's own
  };
  // The open containers: a push is a store while the room lasts (a vector's push was a call
  // per container of the text).
  class FrameStack {
   public:
    bool empty() const { return top_ == nullptr; }
    Frame& back() { return *top_; }
    void pop_back() { top_ = top_ == frames_.data() ? nullptr : top_ - 1; }
    __attribute__((always_inline)) void push_back(const Frame& frame) {
      Frame* next = top_ == nullptr ? frames_.data() : top_ + 1;
      if (next == limit_) next = grow();
      *next = frame;
      top_ = next;
    }

   private:
    // The frame past the top, once there is room for it.
    __attribute__((noinline)) Frame* grow() {
      const size_t size = top_ == nullptr ? 0 : static_cast<size_t>(top_ - frames_.data()) + 1;
      frames_.resize(std::max<size_t>(16, 2 * size));
      limit_ = frames_.data() + frames_.size();
      if (size != 0) top_ = frames_.data() + size - 1;
      return frames_.data() + size;
    }
    std::vector<Frame> frames_;
    Frame* top_ = nullptr;
    Frame* limit_ = nullptr;
  };

  Derived& derived() { return static_cast<Derived&>(*this); }
  Frame& top() { return stack_.back(); }
  // Ends the container on top; its parent array moves on to its next element.
  void pop() {
    stack_.pop_back();
    if (!stack_.empty()) ++top().index;
  }
  bool skip() {
    stack_.push_back({Place::kSkip});
    skip_depth_ = 1;
    return true;
  }
  // An element of an annotation array that is read over, by kind and position.
  bool item_extra(size_t index) const {
    if (item_kind_ == 3) return index >= 6;
    if (item_kind_ == 2) return index >= 5;
    return index >= 3;
  }
  // A number, a boolean or null where one may stand, and nothing else.
  bool scalar();
  bool integer(uint64_t value);

  FrameStack stack_;
  // The key of the document object being read: 'l'anguage, 'i'd, 's'entences, or 0 for others.
  char top_key_ = 0;
  bool seen_language_ = false, seen_id_ = false, have_sentences_ = false, done_ = false;
  size_t skip_depth_ = 0;
  int32_t begin_ = 0, end_ = 0;
  unsigned item_kind_ = 0;
  // The keys of the attribute object being read, and whether they came in key order.
  std::vector<std::string> attribute_keys_;
  bool attributes_sorted_ = true;
};

template <class Derived>
inline bool ResultShapeWalk<Derived>::scalar() {
  if (stack_.empty()) return false;
  Frame& frame = top();
  switch (frame.place) {
    case Place::kSkip:
      return true;
    case Place::kTopValue:
      if (top_key_ != 0) return false;
      pop();
      return true;
    case Place::kSentence:
      if (frame.index < 4) return false;
      break;
    case Place::kItem:
      if (!item_extra(frame.index)) return false;
      break;
    case Place::kReading:
      if (frame.index < 2) return false;
      break;
    default:
      return false;
  }
  ++frame.index;
  return true;
}

template <class Derived>
__attribute__((always_inline)) inline bool ResultShapeWalk<Derived>::integer(uint64_t value) {
  if (stack_.empty()) return false;
  Frame& frame = top();
  if (frame.place == Place::kSentence && frame.index < 3) {
    if (frame.index == 1) begin_ = static_cast<int32_t>(value);
    if (frame.index == 2) end_ = static_cast<int32_t>(value);
    ++frame.index;
    return true;
  }
  if (frame.place == Place::kItem && frame.index < 3) {
    if (frame.index == 0) item_kind_ = static_cast<unsigned>(value);
    if (frame.index == 1) begin_ = static_cast<int32_t>(value);
    if (frame.index == 2) end_ = static_cast<int32_t>(value);
    ++frame.index;
    return true;
  }
  return scalar();
}

template <class Derived>
__attribute__((always_inline)) inline bool ResultShapeWalk<Derived>::string(
    std::string_view value) {
  if (stack_.empty()) return false;
  Frame& frame = top();
  switch (frame.place) {
    case Place::kSkip:
      return true;
    case Place::kTopValue:
      if (top_key_ == 'l') {
        derived().on_language(value);
      } else if (top_key_ == 'i') {
        derived().on_id(value);
      } else if (top_key_ != 0) {
        return false;
      }
      pop();
      return true;
    case Place::kSentence:
      if (frame.index < 4) return false;
      break;
    case Place::kItem:
      if (frame.index == 3 && item_kind_ == 3) {
        derived().on_token(value);
      } else if (frame.index == 3 && item_kind_ == 2) {
        derived().on_concept(value);
      } else if (!item_extra(frame.index)) {
        return false;
      }
      break;
    case Place::kProperties:
      derived().on_property(value);
      break;
    case Place::kAttributes:
    case Place::kValues:
      // A lone value stands for a list of one.
      derived().on_attribute(attribute_keys_.back(), value);
      break;
    case Place::kReading:
      if (frame.index == 0) {
        derived().on_stem(frame.depth, value);
      } else if (frame.index == 1) {
        derived().on_pos(frame.depth, value);
      } else {
        derived().on_morpho_syntax(frame.depth, value);
      }
      break;
    default:
      return false;
  }
  ++frame.index;
  return true;
}

template <class Derived>
inline bool ResultShapeWalk<Derived>::start_object(std::size_t) {
  if (stack_.empty()) {
    if (done_) return false;
    stack_.push_back({Place::kTop});
    return true;
  }
  Frame& frame = top();
  switch (frame.place) {
    case Place::kSkip:
      ++skip_depth_;
      return true;
    case Place::kTopValue:
      if (top_key_ != 0) return false;
      stack_.pop_back();
      return skip();
    case Place::kSentence:
      return frame.index >= 4 && skip();
    case Place::kItem:
      if (frame.index == 4 && item_kind_ == 2) {
        attribute_keys_.clear();
        attributes_sorted_ = true;
        stack_.push_back({Place::kAttributes});
        return true;
      }
      return item_extra(frame.index) && skip();
    case Place::kReading:
      return frame.index >= 2 && skip();
    default:
      return false;
  }
}

template <class Derived>
inline bool ResultShapeWalk<Derived>::key(std::string_view value) {
  Frame& frame = top();
  if (frame.place == Place::kSkip) return true;
  if (frame.place == Place::kTop) {
    bool* seen = nullptr;
    top_key_ = 0;
    if (value == "language") {
      top_key_ = 'l';
      seen = &seen_language_;
    } else if (value == "id") {
      top_key_ = 'i';
      seen = &seen_id_;
    } else if (value == "sentences") {
      top_key_ = 's';
      seen = &have_sentences_;
    } else if (value == JID_DOCUMENT) {
      return false;
    }
    if (seen != nullptr) {
      if (*seen) return false;
      *seen = true;
    }
    stack_.push_back({Place::kTopValue});
    return true;
  }
  if (frame.place != Place::kAttributes) return false;
  for (const std::string& seen : attribute_keys_) {
    if (seen == value) return false;
  }
  if (!attribute_keys_.empty() && value < attribute_keys_.back()) attributes_sorted_ = false;
  attribute_keys_.emplace_back(value);
  return true;
}

template <class Derived>
inline bool ResultShapeWalk<Derived>::end_object() {
  Frame& frame = top();
  switch (frame.place) {
    case Place::kSkip:
      if (--skip_depth_ == 0) pop();
      return true;
    case Place::kTop:
      stack_.pop_back();
      done_ = true;
      return true;
    case Place::kAttributes:
      derived().on_attributes_end(attributes_sorted_);
      pop();
      return true;
    default:
      return false;
  }
}

template <class Derived>
__attribute__((always_inline)) inline bool ResultShapeWalk<Derived>::start_array(std::size_t) {
  if (stack_.empty()) return false;
  Frame& frame = top();
  switch (frame.place) {
    case Place::kSkip:
      ++skip_depth_;
      return true;
    case Place::kTopValue:
      stack_.pop_back();
      if (top_key_ == 's') {
        stack_.push_back({Place::kSentences});
        return true;
      }
      return top_key_ == 0 && skip();
    case Place::kSentences:
      stack_.push_back({Place::kSentence});
      return true;
    case Place::kSentence:
      if (frame.index == 3) {
        derived().on_sentence_begin();
        stack_.push_back({Place::kItems});
        return true;
      }
      return frame.index >= 4 && skip();
    case Place::kItems:
      item_kind_ = 0;
      derived().on_item_begin();
      stack_.push_back({Place::kItem});
      return true;
    case Place::kItem:
      if (frame.index == 4 && item_kind_ == 3) {
        stack_.push_back({Place::kProperties});
        return true;
      }
      if (frame.index == 5 && item_kind_ == 3) {
        derived().on_readings_begin(0);
        stack_.push_back({Place::kReadings, 0, 0});
        return true;
      }
      return item_extra(frame.index) && skip();
    case Place::kAttributes:
      stack_.push_back({Place::kValues});
      return true;
    case Place::kReadings: {
      const size_t depth = frame.depth;
      derived().on_reading_begin(depth);
      stack_.push_back({Place::kReading, 0, depth});
      return true;
    }
    case Place::kReading:
      if (frame.index < 2) return false;
      derived().on_readings_begin(frame.depth + 1);
      stack_.push_back({Place::kReadings, 0, frame.depth + 1});
      return true;
    default:
      return false;
  }
}

template <class Derived>
__attribute__((always_inline)) inline bool ResultShapeWalk<Derived>::end_array() {
  Frame& frame = top();
  switch (frame.place) {
    case Place::kSkip:
      if (--skip_depth_ == 0) pop();
      return true;
    case Place::kSentence:
      if (frame.index < 4) return false;
      derived().on_sentence_end();
      break;
    case Place::kItem:
      if (frame.index < (item_kind_ == 3 ? 6u : item_kind_ == 2 ? 4u : 3u)) return false;
      derived().on_item_end();
      break;
    case Place::kReading:
      if (frame.index < 2) return false;
      derived().on_reading_end(frame.depth);
      break;
    case Place::kValues:
      // The list counts as the one value of its key.
      stack_.pop_back();
      return true;
    case Place::kSentences:
    case Place::kItems:
    case Place::kProperties:
    case Place::kReadings:
      break;
    default:
      return false;
  }
  pop();
  return true;
}

// Reads the usual shape of a result document into the client objects while the text is
// parsed, without building a JSON value first. Whatever it does not take in stride (see
// ResultShapeWalk) makes it give up; the caller then reads the text through a JSON value,
// which gives the same objects or the same error as ever. Not thread-safe: one reader per
// parse.
class ResultSaxReader : public ResultShapeWalk<ResultSaxReader> {
 public:
  // With `on_sentence`, each sentence is handed to it once read and deleted after the call.
  explicit ResultSaxReader(JsonToResult& result,
                           const std::function<void(const Sentence&)>* on_sentence = nullptr)
      : result_(result), on_sentence_(on_sentence) {}
  ~ResultSaxReader() {
    delete_annotations(spare_tokens_);
    delete_annotations(spare_concepts_);
    delete spare_sentence_;
  }

 private:
  friend class ResultShapeWalk<ResultSaxReader>;

  void on_language(std::string_view value) {
    result_.language.assign(value);
  }
  void on_id(std::string_view value) { result_.id.assign(value); }
  void on_sentence_begin() {
    sentence_ = new_sentence();
    result_.collection.push_back(sentence_);
  }
  void on_sentence_end() {
    if (on_sentence_ == nullptr) return;
    (*on_sentence_)(*sentence_);
    recycle(static_cast<Sentence*>(result_.collection.unlink(sentence_)));
    sentence_ = nullptr;
  }
  void on_token(std::string_view literal) {
    token_ = new_annotation(spare_tokens_, literal, &Token::literal);
    sentence_->annotations.push_back(token_);
  }
  void on_concept(std::string_view uri) {
    concept_ = new_annotation(spare_concepts_, uri, &Concept::uri);
    sentence_->annotations.push_back(concept_);
  }
  void on_property(std::string_view value) {
    token_->properties.emplace(value);
  }
  void on_attribute(std::string_view key, std::string_view value) {
    concept_->attributes.emplace_back(key, value);
  }
  void on_attributes_end(bool sorted) {
    if (!sorted) {
      std::stable_sort(concept_->attributes.begin(), concept_->attributes.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }
  void on_readings_begin(size_t depth) {
    if (readings_.size() <= depth) readings_.resize(depth + 1);
    readings_[depth] = depth == 0 ? &token_->morph_list : &readings_[depth - 1]->back().components;
  }
  void on_stem(size_t depth, std::string_view value) {
    new_reading(*readings_[depth]);
    readings_[depth]->back().stem.assign(value);
  }
  void on_pos(size_t depth, std::string_view value) {
    readings_[depth]->back().pos.assign(value);
  }
  void on_morpho_syntax(size_t depth, std::string_view value) {
    readings_[depth]->back().morpho_syntax.emplace_back(value);
  }

  // Sentence by sentence, the objects of a sentence handed on serve the next one: their strings
  // and lists keep their room, and no annotation is allocated once the reader has enough.
  Sentence* new_sentence();
  template <class Annotation>
  Annotation* new_annotation(AnnotationCollection& spares, std::string_view text,
                             std::string Annotation::*field);
  void new_reading(std::vector<MorphData>& readings);
  void recycle(Sentence* sentence);
  void recycle(std::vector<MorphData>& readings);

  JsonToResult& result_;
  const std::function<void(const Sentence&)>* on_sentence_;
  AnnotationCollection spare_tokens_, spare_concepts_;
  Sentence* spare_sentence_ = nullptr;
  std::vector<MorphData> spare_readings_;
  Sentence* sentence_ = nullptr;
  Token* token_ = nullptr;
  Concept* concept_ = nullptr;
  // The lists of readings open, by depth: a token's own, then the components of its readings.
  std::vector<std::vector<MorphData>*> readings_;
};

inline Sentence* ResultSaxReader::new_sentence() {
  Sentence* sentence = spare_sentence_;
  if (sentence == nullptr) return new Sentence(span_begin(), span_end());
  spare_sentence_ = nullptr;
  sentence->begin_offset = span_begin();
  sentence->end_offset = span_end();
  return sentence;
}

// A token or a concept: a spare one of `spares` when there is one, with `text` as its literal
// or uri (`field`).
template <class Annotation>
Annotation* ResultSaxReader::new_annotation(AnnotationCollection& spares, std::string_view text,
                                            std::string Annotation::*field) {
  auto* annotation = static_cast<Annotation*>(spares.front());
  if (annotation == nullptr) return new Annotation(span_begin(), span_end(), std::string(text));
  spares.unlink(annotation);
  annotation->begin_offset = span_begin();
  annotation->end_offset = span_end();
  (annotation->*field).assign(text);
  return annotation;
}

inline void ResultSaxReader::new_reading(std::vector<MorphData>& readings) {
  if (spare_readings_.empty()) {
    readings.emplace_back();
    return;
  }
  readings.push_back(std::move(spare_readings_.back()));
  spare_readings_.pop_back();
}

// Everything is emptied as the objects are set aside, so a reused one reads as a new one.
inline void ResultSaxReader::recycle(std::vector<MorphData>& readings) {
  for (MorphData& reading : readings) {
    recycle(reading.components);
    reading.pos.clear();
    reading.stem.clear();
    reading.morpho_syntax.clear();
    reading.relevancy = 1.0;
    spare_readings_.push_back(std::move(reading));
  }
  readings.clear();
}

inline void ResultSaxReader::recycle(Sentence* sentence) {
  while (Annotation* a = sentence->annotations.front()) {
    sentence->annotations.unlink(a);
    if (a->type == AnnotationType::Token) {
      auto* token = static_cast<Token*>(a);
      recycle(token->morph_list);
      token->properties.clear();
      spare_tokens_.push_back(token);
    } else if (a->type == AnnotationType::Concept) {
      auto* concept_ = static_cast<Concept*>(a);
      concept_->instance_id.clear();
      concept_->uuid = 0;
      concept_->attributes.clear();
      spare_concepts_.push_back(concept_);
    } else {
      delete a;
    }
  }
  if (spare_sentence_ == nullptr) {
    spare_sentence_ = sentence;
  } else {
    delete sentence;
  }
}

// Whether a handler of scan_json takes the values: true unless it declares
// `static constexpr bool kTakesText = false` (a check of the text's form only, whose strings and
// keys come empty and numbers as 0).
template <class Handler, class = void>
struct takes_text : std::true_type {};
template <class Handler>
struct takes_text<Handler, std::void_t<decltype(Handler::kTakesText)>>
    : std::bool_constant<Handler::kTakesText> {};
// Whether a handler takes strings and keys as std::string_view (valid during the call): true
// when it declares `static constexpr bool kTakesViews = true`. A string without escapes is then
// handed as a view into the text, never copied.
template <class Handler, class = void>
struct takes_views : std::false_type {};
template <class Handler>
struct takes_views<Handler, std::void_t<decltype(Handler::kTakesViews)>>
    : std::bool_constant<Handler::kTakesViews> {};

// Whether a handler reads some arrays whole itself (see ResultShapeWalk::whole_item).
template <class Handler, class = void>
struct reads_whole_items : std::false_type {};
template <class Handler>
struct reads_whole_items<Handler, std::void_t<decltype(&Handler::whole_item)>> : std::true_type {};

// The bytes that stand for themselves inside a JSON string: ASCII from the blank on, less the
// quote and the backslash. One look-up per byte of a string.
struct PlainStringBytes {
  bool plain[256] = {};
  constexpr PlainStringBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
inline constexpr PlainStringBytes kPlainStringBytes;

// Whether none of the 8 bytes at `at` needs a look: no quote, backslash, control character or
// byte past ASCII. A word-wide test, so runs of plain bytes cost about a step per 8 bytes.
inline bool plain_string_word(const char* at) {
  uint64_t w;
  std::memcpy(&w, at, sizeof w);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  // A byte below 0x20, or equal to '"' or '\\', borrows into its high bit (a borrow only ever
  // marks bytes above a real one, so a clean word is never misjudged).
  const uint64_t special = (w - kOnes * 0x20) | ((w ^ (kOnes * '"')) - kOnes) |
                           ((w ^ (kOnes * '\\')) - kOnes);
  return (((special & ~w) | w) & kHigh) == 0;
}

// The length of the well-formed UTF-8 sequence at `at` (its first byte past ASCII), or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
inline int utf8_sequence_length(const char* at) {
  const auto c = static_cast<unsigned char>(at[0]);
  const auto next = static_cast<unsigned char>(at[1]);
  int length = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c == 0xE0) {
    length = next >= 0xA0 && next <= 0xBF ? 3 : 0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    length = 3;
  } else if (c == 0xED) {
    length = next >= 0x80 && next <= 0x9F ? 3 : 0;
  } else if (c == 0xF0) {
    length = next >= 0x90 && next <= 0xBF ? 4 : 0;
  } else if (c >= 0xF1 && c <= 0xF3) {
    length = 4;
  } else if (c == 0xF4) {
    length = next >= 0x80 && next <= 0x8F ? 4 : 0;
  }
  for (int i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Most of a result text is tokens of one plain form; reading such a token in one go saves the
// event calls and frame changes of its dozen values. Only what the events would take the same
// way is taken: the numbers, strings and layout scan_json reads itself, a token's kind, and
// no more properties, readings or attributes of readings than fit the tables below.
// A piece of the text; trivial, so tables of them cost nothing to set up.
struct Span {
  const char* data;
  size_t size;
  std::string_view view() const { return {data, size}; }
};

template <class Derived>
inline const char* ResultShapeWalk<Derived>::whole_item(const char* p) {
  if (stack_.empty() || top().place != Place::kItems) return nullptr;
  const auto blank = [&p]() __attribute__((always_inline)) {
    if (static_cast<unsigned char>(*p) > ' ') return;
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
  };
  const auto expect = [&](char c) __attribute__((always_inline)) {
    blank();
    if (*p != c) return false;
    ++p;
    blank();
    return true;
  };
  // An unsigned integer without a leading zero, a fraction or an exponent, of at most 18 digits.
  const auto number = [&p](uint64_t& value) __attribute__((always_inline)) {
    const char* digits = p;
    value = 0;
    if (*p == '0') {
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    }
    return p != digits && p - digits <= 18 && *p != '.' && *p != 'e' && *p != 'E' &&
           !(*p >= '0' && *p <= '9');
  };
  const auto string = [&p](Span& value) __attribute__((always_inline)) {
    if (*p != '"') return false;
    const char* run = ++p;
    for (;;) {
      const auto c = static_cast<unsigned char>(*p);
      if (kPlainStringBytes.plain[c]) {
        ++p;
      } else if (c == '"') {
        value = {run, static_cast<size_t>(p - run)};
        ++p;
        return true;
      } else if (c >= 0x80) {
        const int length = utf8_sequence_length(p);
        if (length == 0) return false;
        p += length;
      } else {
        return false;  // an escape, a control character or the end of the text
      }
    }
  };
  constexpr size_t kMostProperties = 8, kMostReadings = 8, kMostAttributes = 16;
  // Left uninitialised: only the filled entries are read.
  Span literal, properties[kMostProperties];
  struct Reading {
    Span stem, pos;
    size_t first_attribute, attributes_end;
  } readings[kMostReadings];
  Span attributes[kMostAttributes];
  size_t property_count = 0, reading_count = 0, attribute_count = 0;
  uint64_t kind = 0, begin = 0, end = 0;

  ++p;
  blank();
  if (!number(kind) || kind != 3 || !expect(',') || !number(begin) || !expect(',') ||
      !number(end) || !expect(',') || !string(literal) || !expect(',') || !expect('[')) {
    return nullptr;
  }
  if (*p != ']') {
    for (;;) {
      if (property_count == kMostProperties || !string(properties[property_count++])) {
        return nullptr;
      }
      blank();
      if (*p == ']') break;
      if (!expect(',')) return nullptr;
    }
  }
  ++p;
  if (!expect(',') || !expect('[')) return nullptr;
  if (*p != ']') {
    for (;;) {
      if (reading_count == kMostReadings || !expect('[')) return nullptr;
      Reading& reading = readings[reading_count++];
      if (!string(reading.stem) || !expect(',') || !string(reading.pos)) return nullptr;
      reading.first_attribute = attribute_count;
      blank();
      while (*p == ',') {
        ++p;
        blank();
        if (attribute_count == kMostAttributes || !string(attributes[attribute_count++])) {
          return nullptr;  // components too are left to the events
        }
        blank();
      }
      reading.attributes_end = attribute_count;
      if (*p != ']') return nullptr;
      ++p;
      blank();
      if (*p == ']') break;
      if (!expect(',')) return nullptr;
    }
  }
  ++p;
  blank();
  if (*p != ']') return nullptr;
  ++p;

  item_kind_ = 0;
  derived().on_item_begin();
  item_kind_ = 3;
  begin_ = static_cast<int32_t>(begin);
  end_ = static_cast<int32_t>(end);
  derived().on_token(literal.view());
  for (size_t i = 0; i < property_count; ++i) derived().on_property(properties[i].view());
  derived().on_readings_begin(0);
  for (size_t r = 0; r < reading_count; ++r) {
    const Reading& reading = readings[r];
    derived().on_reading_begin(0);
    derived().on_stem(0, reading.stem.view());
    derived().on_pos(0, reading.pos.view());
    for (size_t i = reading.first_attribute; i < reading.attributes_end; ++i) {
      derived().on_morpho_syntax(0, attributes[i].view());
    }
    derived().on_reading_end(0);
  }
  derived().on_item_end();
  ++top().index;
  return p;
}

// A JSON scanner for the reader above, quicker than the JSON library's own parser on the
// library's result texts. It takes strict JSON only and never more than the JSON library
// would: whatever it is not sure of (a number with a fraction or an exponent, or too long for
// 64 bits, an ill-formed escape or UTF-8 sequence, a control character, any syntax error) makes
// it stop and return false, and the text is then read the JSON library's way. Calls `handler`
// as the JSON library's event interface does; returns true when the whole text was read and
// every call returned true.
template <class Handler>
bool scan_json(const char* text, Handler& handler) {
  const char* p = text;
  // Where whole words of the text may still be read at once.
  const char* const end = text + std::strlen(text);
  std::string value;
  // The open containers: '{' or '[', with kFilled added once a member or element was read.
  constexpr unsigned char kFilled = 0x80;
  std::vector<unsigned char> open;
  const auto blank = [&p] {
    while (static_cast<unsigned char>(*p) <= ' ' &&
           (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
  };
  const auto hex4 = [&p](unsigned& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p++;
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  };
  // A handler that takes no texts has its strings checked, not copied.
  constexpr bool keep = takes_text<Handler>::value;
  constexpr bool views = takes_views<Handler>::value;
  // The string just read: a view into the text, or `value` once an escape was decoded.
  std::string_view read;
  const auto add = [&]([[maybe_unused]] char c) {
    if constexpr (keep) value += c;
  };
  const auto add_run = [&]([[maybe_unused]] const char* run, [[maybe_unused]] size_t n) {
    if constexpr (keep) value.append(run, n);
  };
  // A string after its opening quote into `value`.
  const auto read_string = [&]() __attribute__((always_inline)) {
    value.clear();
    // Plain bytes and well-formed UTF-8 are taken in one piece up to the next escape or the
    // closing quote: most strings are one copy, or none for a handler of views.
    const char* run = p;
    bool escaped = false;
    while (true) {
      // Most strings are a few bytes, taken byte by byte; a longer run goes on a word at a time.
      int n = 0;
      while (n < 8 && kPlainStringBytes.plain[static_cast<unsigned char>(p[n])]) ++n;
      p += n;
      if (n == 8) {
        while (end - p >= 8 && plain_string_word(p)) p += 8;
        while (kPlainStringBytes.plain[static_cast<unsigned char>(*p)]) ++p;
      }
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        if (views && !escaped) {
          read = std::string_view(run, static_cast<size_t>(p - run));
        } else {
          add_run(run, static_cast<size_t>(p - run));
          read = value;
        }
        ++p;
        return true;
      }
      if (c < 0x20) return false;  // a control character, or the end of the text
      if (c == '\\') {
        escaped = true;
        add_run(run, static_cast<size_t>(p - run));
        ++p;
        const char e = *p++;
        switch (e) {
          case '"': add('"'); break;
          case '\\': add('\\'); break;
          case '/': add('/'); break;
          case 'b': add('\b'); break;
          case 'f': add('\f'); break;
          case 'n': add('\n'); break;
          case 'r': add('\r'); break;
          case 't': add('\t'); break;
          case 'u': {
            unsigned code = 0;
            if (!hex4(code)) return false;
            if (code >= 0xDC00 && code <= 0xDFFF) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
              unsigned low = 0;
              if (p[0] != '\\' || p[1] != 'u') return false;
              p += 2;
              if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (code < 0x80) {
              add(static_cast<char>(code));
            } else if (code < 0x800) {
              add(static_cast<char>(0xC0 | (code >> 6)));
              add(static_cast<char>(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
              add(static_cast<char>(0xE0 | (code >> 12)));
              add(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
              add(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
              add(static_cast<char>(0xF0 | (code >> 18)));
              add(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
              add(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
              add(static_cast<char>(0x80 | (code & 0x3F)));
            }
            break;
          }
          default:
            return false;
        }
        run = p;
        continue;
      }
      const int length = utf8_sequence_length(p);
      if (length == 0) return false;
      p += length;
    }
  };
  // One value, or the opening of a container.
  const auto read_value = [&]() __attribute__((always_inline)) {
    switch (*p) {
      case '{':
        ++p;
        open.push_back('{');
        return handler.start_object(static_cast<std::size_t>(-1));
      case '[':
        if constexpr (reads_whole_items<Handler>::value) {
          if (const char* after = handler.whole_item(p)) {
            p = after;
            return true;
          }
        }
        ++p;
        open.push_back('[');
        return handler.start_array(static_cast<std::size_t>(-1));
      case '"':
        ++p;
        if (!read_string()) return false;
        if constexpr (views) {
          return handler.string(read);
        } else {
          return handler.string(value);
        }
      case 't':
        if (std::strncmp(p, "true", 4) != 0) return false;
        p += 4;
        return handler.boolean(true);
      case 'f':
        if (std::strncmp(p, "false", 5) != 0) return false;
        p += 5;
        return handler.boolean(false);
      case 'n':
        if (std::strncmp(p, "null", 4) != 0) return false;
        p += 4;
        return handler.null();
      default: {
        const bool negative = *p == '-';
        if (negative) ++p;
        if (*p < '0' || *p > '9') return false;
        const char* digits = p;
        uint64_t number = 0;  // wraps past 19 digits, which are refused below
        if (*p == '0') {
          ++p;
        } else {
          while (*p >= '0' && *p <= '9') {
            if constexpr (keep) number = number * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
          }
        }
        // Fractions, exponents and numbers of 19 digits or more are left to the JSON library.
        if (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9') || p - digits > 18) {
          return false;
        }
        if (negative) {
          if (*digits == '0') return false;  // -0 is the JSON library's to word
          return handler.number_integer(-static_cast<int64_t>(number));
        }
        return handler.number_unsigned(number);
      }
    }
  };
  blank();
  if (!read_value()) return false;
  while (!open.empty()) {
    blank();
    const bool filled = (open.back() & kFilled) != 0;
    const auto kind = static_cast<char>(open.back() & ~kFilled);
    const char close = kind == '{' ? '}' : ']';
    if (*p == close) {
      ++p;
      open.pop_back();
      if (!(kind == '{' ? handler.end_object() : handler.end_array())) return false;
      continue;
    }
    if (filled) {
      if (*p != ',') return false;
      ++p;
      blank();
    } else {
      open.back() |= kFilled;
    }
    if (kind == '{') {
      if (*p != '"') return false;
      ++p;
      if (!read_string()) return false;
      if constexpr (views) {
        if (!handler.key(read)) return false;
      } else {
        if (!handler.key(value)) return false;
      }
      blank();
      if (*p != ':') return false;
      ++p;
      blank();
    }
    if (!read_value()) return false;
  }
  blank();
  return *p == '\0';
}

// A handler of scan_json that takes no value: a scan with it only checks the text's form.
struct FormCheck {
  static constexpr bool kTakesText = false;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(int64_t) { return true; }
  bool number_unsigned(uint64_t) { return true; }
  bool string(std::string&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
};

// True only when the NUL-terminated text is one strict JSON value; false when it is not, or
// when the scanner leaves it to the JSON library (see scan_json). Builds nothing.
inline bool quick_json_check(const char* text) {
  FormCheck check;
  return scan_json(text, check);
}

}  // namespace detail

// As above from the text; a null text reads as the empty text. The usual document is read as it
// is parsed; any other goes through a JSON value, with the same outcome.
inline void json_to_jov_results_v2(JsonToResult& result, const char* json_text) {
  if (json_text == nullptr) json_text = "";
  Annotation* const last = result.collection.back();
  const std::string language = result.language, id = result.id;
  detail::ResultSaxReader reader(result);
  if (detail::scan_json(json_text, reader) && reader.complete()) return;
  while (result.collection.back() != last) delete result.collection.unlink(result.collection.back());
  result.language = language;
  result.id = id;
  json document;
  try {
    document = json::parse(json_text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Invalid nvk/json format,") + e.what());
  }
  json_to_jov_results_v2(result, document);
}

// Reads the text sentence by sentence: `fn` gets each sentence once it is read, and the sentence
// is deleted after the call, so no tree is kept. Returns false, at any point of the text, when
// the document is not of the usual shape or does not read: `fn` may have had some sentences
// then, and json_to_jov_results_v2 gives the document's full reading or its error.
inline bool stream_sentences(const char* json_text,
                             const std::function<void(const Sentence&)>& fn) {
  AnnotationCollection list;
  JsonToResult result(list);
  detail::ResultSaxReader reader(result, &fn);
  bool read = false;
  try {
    read = detail::scan_json(json_text == nullptr ? "" : json_text, reader) && reader.complete();
  } catch (...) {
    delete_annotations(list);
    throw;
  }
  delete_annotations(list);
  return read;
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
