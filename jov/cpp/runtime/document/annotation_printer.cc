// The debug annotation printer.
#include "runtime/document/annotation_printer.h"

namespace jov {
namespace norvik {

// Writes each kind of annotation as plain text, with the visitor base choosing the overload from
// the annotation's kind. A sentence prints just its own range; the base walks its collection next,
// so its annotations follow below it. Tokens hand their readings to the MorphData overload, which
// recurses through nested components. The overloads share one stream and keep no other state
// between calls.
void RawAnnotationPrinter::visit(const Sentence& sentence) {
  *out << "Sentence:(" << sentence.begin << ',' << sentence.end << ')' << std::endl;
}

void RawAnnotationPrinter::visit(const Concept& c) {
  // The mark goes before the leading space, so a deleted concept over 0 to 3 starts with "x
  // c(0,3)" and a live one with " c(0,3)".
  if (c.is_deleted()) *out << 'x';
  *out << " c(" << c.begin << ',' << c.end << ')';
  if (c.instance_id) *out << ", lid=" << *c.instance_id << ':';
  if (c.instance_key) *out << ", did=" << *c.instance_key << ':';
  *out << ':' << c.uri << " { " << print_verbose(c.attributes) << std::endl;
}

void RawAnnotationPrinter::visit(const Token& token) {
  *out << "  t(" << token.begin << ',' << token.end << ") " << token.literal;
  // Each reading starts with its own line break, which is why nothing ends the token's line before
  // this loop.
  for (const MorphData& reading : token.readings) visit(reading, 1, " ((( ", " )))");
  if (token.readings.empty()) *out << "\n\t{not-found}";
  if (!token.properties.empty()) {
    *out << " @(";
    for (const std::string& property : token.properties) *out << property << ", ";
    *out << ')';
  }
  *out << std::endl;
}

void RawAnnotationPrinter::visit(const EndAnnotation& end) {
  *out << " e(" << end.begin << ',' << end.end << "):";
  for (const Concept* c : end.concepts) *out << " }:" << c->uri;
  *out << std::endl;
}

void RawAnnotationPrinter::visit(const EndOfStream& eos) {
  *out << " eos(" << eos.begin << ',' << eos.end << "):" << std::endl;
}

void RawAnnotationPrinter::visit(const MorphData& reading, int depth, const std::string& open,
                                 const std::string& close) {
  *out << '\n' << std::string(depth, '\t');
  *out << reading.stem << ':' << reading.pos << '(' << reading.pos_id << "),r=" << reading.weight;
  if (!reading.morpho_syntax.empty()) {
    *out << open;
    for (size_t i = 0; i < reading.morpho_syntax.size(); ++i) {
      if (i != 0) *out << ", ";
      *out << reading.morpho_syntax[i];
    }
    *out << close;
  }
  // Recursion ends at a reading without components; one at depth 1 puts its components behind two
  // tabs.
  for (const MorphData& component : reading.components) visit(component, depth + 1, " ( ", " )");
}

}  // namespace norvik
}  // namespace jov
