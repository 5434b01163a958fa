// The debug printer of annotation chains: one plain-text line per annotation, for people (no
// quoting, nothing parses it), and the visitor template it is built on.
#pragma once

#include <ostream>
#include <string>

#include "runtime/document/annotation.h"
#include "util/output.h"

namespace jov {
namespace norvik {

// Dispatches annotations by kind to T's visit overloads for Sentence, Concept, Token,
// EndAnnotation and EndOfStream; a sentence's own collection is visited after it.
template <class T>
class Visitor {
 public:
  explicit Visitor(T* self) : self_(self) {}
  virtual ~Visitor() = default;

  // Visits every annotation from first to last; returns true.
  virtual bool visit(const AnnotationCollection& collection) {
    for (Annotation* a = collection.front(); a != nullptr; a = a->next) visit(a);
    return true;
  }

  bool visit(const Annotation* a) {
    switch (a->kind) {
      case Annotation::kSentence: {
        const auto& sentence = static_cast<const Sentence&>(*a);
        self_->visit(sentence);
        visit(sentence.collection);
        break;
      }
      case Annotation::kConcept:
        self_->visit(static_cast<const Concept&>(*a));
        break;
      case Annotation::kToken:
        self_->visit(static_cast<const Token&>(*a));
        break;
      case Annotation::kEndAnnotation:
        self_->visit(static_cast<const EndAnnotation&>(*a));
        break;
      case Annotation::kEndOfStream:
        self_->visit(static_cast<const EndOfStream&>(*a));
        break;
      default:
        break;
    }
    return true;
  }

 protected:
  T* self_;
};

// Writes the lines to its stream (not owned; output::out() by default), flushing after
// each. Not synchronised: prints from several threads can interleave.
class RawAnnotationPrinter : public Visitor<RawAnnotationPrinter> {
 public:
  explicit RawAnnotationPrinter(std::ostream* os = &output::out())
      : Visitor<RawAnnotationPrinter>(this), out(os) {}

  using Visitor<RawAnnotationPrinter>::visit;
  void visit(const Sentence& sentence);
  void visit(const Concept& c);
  void visit(const Token& token);
  void visit(const EndAnnotation& end);
  void visit(const EndOfStream& eos);
  // One reading on a new line indented by depth tabs, its attributes between open and close,
  // then its components one level deeper.
  void visit(const MorphData& reading, int depth, const std::string& open,
             const std::string& close);

  std::ostream* out;
};

}  // namespace norvik
}  // namespace jov
