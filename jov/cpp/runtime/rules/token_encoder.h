// The token-id stream encoder: gives every token and concept of a document the rule-input ids
// of one domain (and every sentence the set of its members' ids), and clears them again.
#pragma once

#include <fst/fst-decl.h>

#include <map>
#include <memory>
#include <string>

#include "runtime/document/annotation.h"
#include "runtime/document/annotation_printer.h"
#include "runtime/rules/rule_domain.h"

namespace jov {
namespace norvik {

class Blackboard;

namespace idstrm {
// The tables the encoder walk reads (label texts and what each label does, final states),
// made once per encoder network by make_encoder_tables and shared read-only.
class EncoderTables;
}  // namespace idstrm

// The tables of `network`, which must outlive them.
std::shared_ptr<const idstrm::EncoderTables> make_encoder_tables(const fst::StdFst& network);

namespace idstrm {

// The neutral item value of the encoder walk.
extern const std::string eps;
// The text of the exhausted input a walk goes on with after a property match.
extern const std::string property_dummy;

class TokenEncoder;

// Gives concepts their id from the domain's concept-id map. Holds pointers only: the map and
// the sentence must outlive it. Not thread-safe.
class ConceptEncoder {
 public:
  explicit ConceptEncoder(const std::map<std::string, unsigned>* ids) : ids_(ids) {}

  // A known URI sets the concept's id and adds id | 0x20000000 to the current sentence;
  // an unknown one leaves the concept as it is.
  void operator()(const Concept& c);

  void set_sentence(Sentence* sentence) { sentence_ = sentence; }

 private:
  const std::map<std::string, unsigned>* ids_;
  const Concept* concept_ = nullptr;
  Sentence* sentence_ = nullptr;
};

}  // namespace idstrm

// Encodes the document for the domain: every token's ids are recomputed (its old ones dropped),
// every concept whose URI the domain knows gets its id, and sentences collect the ids with
// their kind bit and are marked changed. Returns true. Throws std::out_of_range for an encoder
// arc whose labels fall outside its symbol tables, utfcpp's errors for texts that are not
// UTF-8; annotations then keep the ids pushed so far. Warns on the library's error stream when
// a token's walk is cut at the round limit. One call per document at a time.
bool encode_stream(Blackboard& document,
                   const std::shared_ptr<const RuleDomainInterface>& domain);
// The same over the top-level annotation list of a document.
bool encode_stream(AnnotationCollection& annotations, const RuleDomainInterface& domain);
// clear_encoded_stream then encode_stream, in one walk: each annotation is cleared just before
// it is encoded. When the encoding throws, the annotations it had not reached are cleared
// before the exception leaves, so the document is as after the two calls.
bool clear_and_encode_stream(AnnotationCollection& annotations,
                             const RuleDomainInterface& domain);

// Removes every encoded id from the document: concept ids become 0, token id vectors and the
// sentences' id sets are emptied; the sentences' changed flags are not touched.
void clear_encoded_stream(Blackboard& document);
void clear_encoded_stream(AnnotationCollection& annotations);

// Runs the encoders over an annotation list: a sentence becomes both encoders' current
// sentence before its own list is visited. Either encoder may be empty.
class DispatchVisitor : public Visitor<DispatchVisitor> {
 public:
  DispatchVisitor(std::shared_ptr<idstrm::TokenEncoder> tokens,
                  std::shared_ptr<idstrm::ConceptEncoder> concepts);
  ~DispatchVisitor() override;

  using Visitor<DispatchVisitor>::visit;
  void visit(const Sentence& s);
  void visit(const Token& t);
  void visit(const Concept& c);
  void visit(const EndAnnotation&) {}
  void visit(const EndOfStream&) {}

 private:
  std::shared_ptr<idstrm::TokenEncoder> tokens_;
  std::shared_ptr<idstrm::ConceptEncoder> concepts_;
};

class ClearEncodedStreamVisitor : public Visitor<ClearEncodedStreamVisitor> {
 public:
  ClearEncodedStreamVisitor() : Visitor<ClearEncodedStreamVisitor>(this) {}

  using Visitor<ClearEncodedStreamVisitor>::visit;
  void visit(const Sentence& s);
  void visit(const Token& t);
  void visit(const Concept& c);
  void visit(const EndAnnotation&) {}
  void visit(const EndOfStream&) {}
};

// Calls f for each reading of the token and, when f returned false for it, for each of that
// reading's compound components (one level).
template <typename F>
void foreach_morph_data_recursive(const Token& token, F&& f) {
  for (const MorphData& reading : token.readings) {
    if (f(reading)) continue;
    for (const MorphData& component : reading.components) f(component);
  }
}

// Calls f with each reading's POS id.
template <typename F>
void foreach_pos_id(const Token& token, F&& f) {
  for (const MorphData& reading : token.readings) f(reading.pos_id);
}

}  // namespace norvik
}  // namespace jov
