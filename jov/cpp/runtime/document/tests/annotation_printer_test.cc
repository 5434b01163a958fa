// The debug annotation printer's lines.
#include "runtime/document/annotation_printer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace jov {
namespace norvik {
namespace {

// Builds one sentence holding concepts, tokens, an end marker and an end of stream, prints the
// document into a string and compares the whole text. The document deletes the sentence, whose own
// collection deletes what is pushed into it, so nothing here is freed by hand.
TEST(RawAnnotationPrinter, PrintsEveryKind) {
  AnnotationCollection document;
  auto* sentence = new Sentence(0, 13);
  document.push_back(sentence);
  AnnotationCollection& list = sentence->collection;

  Attributes attributes;
  attributes.add("b", "2");
  attributes.add("a", "1");
  auto* person = new Concept(0, 8, "Person", attributes);
  // The shared set must exist before the prefer_shared add, whose pair then prints as s: while the
  // constructor's pairs print as l:, a before b.
  person->attributes.shared = std::make_shared<Attributes>();
  person->add("s", "x", prefer_shared);
  person->instance_id = 3;
  person->instance_key = "k9";
  auto* gone = new Concept(0, 3, "Gone", Attributes());
  gone->flags.set(concept_flag::deleted);
  auto* plain = new Concept(4, 8, "Plain", Attributes());

  // Without readings the token prints {not-found}.
  auto* ann = new Token(0, 3, "Ann");
  auto* runs = new Token(4, 8, "runs");
  MorphData& reading = runs->add("V", "run", 1);
  reading.morpho_syntax = {"pres", "3sg"};
  runs->properties = {"nf"};
  auto* dot = new Token(12, 13, ".");
  MorphData& compound = dot->add("Punct", "dotcomp", 0.25);
  MorphData& part = compound.components.emplace_back("Nn", "dot", 1);
  part.morpho_syntax = {"a"};
  // Each nesting level indents one more tab; the tag X gets id 0.
  part.components.emplace_back("X", "d", 2);
  dot->properties = {"a", "b"};

  auto* end = new EndAnnotation(8);
  // Markers close the innermost concept first: Plain begins at 4, Person at 0, so Plain prints
  // first.
  end->add(person);
  end->add(plain);

  for (Annotation* a : std::initializer_list<Annotation*>{
           person, gone, ann, plain, runs, end, dot, new EndOfStream(13)}) {
    list.push_back(a);
  }

  std::ostringstream os;
  RawAnnotationPrinter printer(&os);
  EXPECT_TRUE(printer.visit(document));
  EXPECT_EQ(os.str(),
            "Sentence:(0,13)\n"
            " c(0,8), lid=3:, did=k9::Person { l:a:1;l:b:2;s:s:x;\n"
            "x c(0,3):Gone { \n"
            "  t(0,3) Ann\n\t{not-found}\n"
            " c(4,8):Plain { \n"
            "  t(4,8) runs\n\trun:V(268435457),r=1 ((( pres, 3sg ))) @(nf, )\n"
            " e(8,8): }:Plain }:Person\n"
            "  t(12,13) .\n\tdotcomp:Punct(134217729),r=0.25\n\t\tdot:Nn(2097153),r=1 ( a )"
            "\n\t\t\td:X(0),r=2 @(a, b, )\n"
            " eos(13,13):\n");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
