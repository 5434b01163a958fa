// The tag-style dump of a parsed result that a failed in-source test shows: the tree of the
// annotation printer with uris, attributes, literals and stems marked by tags.
#pragma once

#include <ostream>
#include <string>

#include "qel/common/annotation.h"
#include "qel/common/printers.h"

namespace qel {
namespace common {

// One line per sentence, per opened concept and per token, and after the token that ends
// concepts a line of their closing marks; the pending line is ended on destruction.
// Not thread-safe.
class AnnotationRichPrinter : public Visitor<AnnotationRichPrinter> {
 public:
  AnnotationRichPrinter(std::ostream& out, bool token_offsets)
      : Visitor<AnnotationRichPrinter>(*this), out(out), token_offsets(token_offsets) {}
  virtual ~AnnotationRichPrinter() {
    if (pending_line) out << std::endl;
  }

  using Visitor<AnnotationRichPrinter>::visit;

  // ['<stem>stem</stem>':pos, +attribute... [component]...]
  void visit(const MorphData& reading) {
    detail::append_reading(line_, reading, kTags);
    detail::write_line(out, line_, false);
  }

  bool on_sentence(const Sentence& sentence) {
    end_pending_line();
    detail::append_sentence_line(line_, sentence);
    detail::write_line(out, line_, true);
    return true;
  }
  void on_concept(const Concept& concept_) {
    end_pending_line();
    detail::append_concept_line(line_, concept_, kTags);
    detail::write_line(out, line_, true);
  }
  bool on_token(const Token& token) {
    end_pending_line();
    detail::append_token_line(line_, token, token_offsets, kTags);
    detail::write_line(out, line_, true);
    return false;
  }
  void on_reading(const MorphData&) {}
  void on_close(const Concept& concept_) {
    if (!pending_line) out << "  ";
    pending_line = true;
    out << " }" << concept_.uri;
  }

  std::ostream& out;
  bool pending_line = false;
  bool token_offsets;

 private:
  static constexpr detail::TreeTags kTags = {"<uri>",     "</uri>",     "<default>", "</default>",
                                             "<literal>", "</literal>", "<stem>",    "</stem>"};
  void end_pending_line() {
    if (pending_line) out << std::endl;
    pending_line = false;
  }
  detail::TreeLine line_;  // the line being built; empty between writes
};

}  // namespace common
}  // namespace qel
