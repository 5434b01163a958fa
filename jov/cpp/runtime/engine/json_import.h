// Import of a JSON result document (format version 2) into a blackboard: sentences, their
// concepts and tokens with properties and readings, attributes, the language and the id, then
// the end markers and sentence table that make it look like a document analysed from text.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class Blackboard;

extern const char JID_DOCUMENT[];   // "document"
extern const char JID_SENTENCES[];  // "sentences"

// The state of one import.
struct JsonToResult {
  AnnotationCollection* collection = nullptr;  // the blackboard's document; not owned
  std::string language;                        // "language"; empty when absent
  std::string id;                              // "id"; empty when absent
};

// Parses `length` bytes of JSON text (a NUL is not needed; one inside is a parse error),
// appends the sentences to the blackboard's document, then links concepts to end markers,
// fills the sentence table and closes each sentence (results_to_annotations_v2). Throws
// std::runtime_error "Invalid nvk/json format," + the reason, naming the element at fault;
// sentences appended before the failing one stay, the finishing pass then does not run.
void json_to_annotations_v2(Blackboard& blackboard, const char* text, std::size_t length);

// Parses and converts into result.collection; throws as above.
void json_to_jov_results_v2(JsonToResult& result, const char* text, std::size_t length);

// Appends one sentence array [kind, begin, end, [items], {attributes}?] with its concepts and
// tokens. `index` names the sentence in errors. Throws std::runtime_error (the reason, without
// the format prefix) for a shape outside the format, and the JSON library's type errors.
void add_sentence(const nlohmann::json& sentence, AnnotationCollection& collection,
                  std::size_t index = 0);

// Appends the readings [stem, pos, attribute strings..., [component readings]...] of `value`
// to `readings`; `depth` is 0 for a token's readings, 1 below. Throws as add_sentence.
template <class List>
void add_morph_data(Token* token, List& readings, const nlohmann::json& value, int depth);
extern template void add_morph_data<Readings>(Token*, Readings&,
                                                         const nlohmann::json&, int);

// The finishing pass: language, id call option, sentence table, end markers, end of stream.
// Throws std::runtime_error "Invalid nvk/json format,..." for a concept whose begin lies in no
// sentence.
void results_to_annotations_v2(Blackboard& blackboard, JsonToResult& result);

}  // namespace norvik
}  // namespace jov
