// The plain-text printers over a parsed result: the token and stem lines, and the annotation
// tree with its concept marks, readings and the final line break.
#include "qel/common/printers.h"

#include "qel/common/annotation_rich_printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace qel {
namespace common {
namespace {

// Two sentences: "John Smith" as a Person inside a Name, both ending at "Smith"; then a token
// without readings and one with properties, attributes and a compound reading.
constexpr char kDocument[] =
    R"({"language":"english","sentences":[ )"
    R"([1,0,11,[[2,0,10,"Name",{}],[2,0,10,"Person",{"g":["m"],"a":["1","2"]}],)"
    R"([3,0,4,"John",[],[["john","Prop"],["john","N","sg"]]],)"
    R"([3,5,10,"Smith",[],[["smith","Prop"]]],[3,10,11,".",[],[[".","Punct"]]]]],)"
    R"([1,12,20,[[3,12,15,"Hmm",[],[]],)"
    R"([3,16,20,"Ship",["nf","cap"],[["ship","N","a","b",[["sh","X"]]]]]]]]})";

class Printers : public ::testing::Test {
 protected:
  void SetUp() override {
    JsonToResult result(list);
    json_to_jov_results_v2(result, kDocument);
  }
  void TearDown() override { delete_annotations(list); }
  template <class P>
  void walk(P& printer) {
    for (const Annotation* a : list) printer.visit(a);
  }
  AnnotationCollection list;
};

TEST_F(Printers, TokensAndStemsOnOneLine) {
  std::ostringstream tokens, stems;
  TokenPrinter token_printer(tokens);
  StemPrinter stem_printer(stems);
  walk(token_printer);
  walk(stem_printer);
  EXPECT_EQ(tokens.str(), "John Smith . Hmm Ship");
  EXPECT_EQ(stems.str(), "john smith .  ship");  // "Hmm" has no reading: only its blank
  EXPECT_EQ(token_printer.count, 5);
  EXPECT_EQ(stem_printer.count, 5);
}

TEST(StemPrinter, FirstTokenWithoutReadingWritesNothing) {
  AnnotationCollection list;
  JsonToResult result(list);
  json_to_jov_results_v2(result, R"({"sentences":[[1,0,3,[[3,0,1,"a",[],[]],[3,2,3,"b",[],[["b","N"]]]]]]})");
  std::ostringstream out;
  StemPrinter printer(out);
  for (const Annotation* a : list) printer.visit(a);
  EXPECT_EQ(out.str(), " b");
  delete_annotations(list);
}

TEST_F(Printers, AnnotationTree) {
  const struct {
    bool offsets;
    const char* text;
  } cases[] = {
      {false,
       "s(0,11)\n"
       "   {Name\n"
       "   {Person @ a=1; a=2; g=m; \n"
       "    \"John\" ['john':Prop], ['john':N, +sg]\n"
       "    \"Smith\" ['smith':Prop]\n"
       "   }Person }Name\n"
       "    \".\" ['.':Punct]\n"
       "s(12,20)\n"
       "    \"Hmm\" \n"
       "    \"Ship\" (cap, nf)['ship':N, +a, +b ['sh':X]]\n"},
      {true,
       "s(0,11)\n"
       "   {Name\n"
       "   {Person @ a=1; a=2; g=m; \n"
       "    t(0,4) \"John\" ['john':Prop], ['john':N, +sg]\n"
       "    t(5,10) \"Smith\" ['smith':Prop]\n"
       "   }Person }Name\n"
       "    t(10,11) \".\" ['.':Punct]\n"
       "s(12,20)\n"
       "    t(12,15) \"Hmm\" \n"
       "    t(16,20) \"Ship\" (cap, nf)['ship':N, +a, +b ['sh':X]]\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    {
      AnnotationPrinter printer(out, c.offsets);
      walk(printer);
    }
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(AnnotationPrinter, DestructorEndsTheClosingLine) {
  AnnotationCollection list;
  JsonToResult result(list);
  json_to_jov_results_v2(result, R"({"sentences":[[1,0,1,[[2,0,1,"C",{}],[3,0,1,"a",[],[]]]]]})");
  std::ostringstream out;
  auto printer = std::make_unique<AnnotationPrinter>(out, false);
  for (const Annotation* a : list) printer->visit(a);
  EXPECT_EQ(out.str(), "s(0,1)\n   {C\n    \"a\" \n   }C");
  printer.reset();
  EXPECT_EQ(out.str(), "s(0,1)\n   {C\n    \"a\" \n   }C\n");
  delete_annotations(list);
}

// A printer that asks for readings and records the walk's events.
class EventPrinter : public Visitor<EventPrinter> {
 public:
  EventPrinter() : Visitor<EventPrinter>(*this) {}
  bool on_sentence(const Sentence& s) {
    events += "S";
    return s.begin_offset == 0;  // skips the second sentence
  }
  void on_concept(const Concept& c) { events += "{" + c.uri; }
  bool on_token(const Token& t) {
    events += "<" + t.literal;
    return true;
  }
  void on_reading(const MorphData& m) { events += "/" + m.stem; }
  void on_close(const Concept& c) { events += "}" + c.uri; }
  std::string events;
};

TEST_F(Printers, WalkerPassesReadingsAndSkipsRefusedSentences) {
  EventPrinter printer;
  walk(printer);
  EXPECT_EQ(printer.events,
            "S{Name{Person<John/john/john<Smith/smith}Person}Name<./.S");
}

TEST_F(Printers, RichPrinterTagsTheTree) {
  std::ostringstream out;
  {
    AnnotationRichPrinter printer(out, true);
    walk(printer);
  }
  EXPECT_EQ(out.str(),
            "s(0,11)\n"
            "   {<uri>Name</uri>\n"
            "   {<uri>Person</uri> @ <default>a=1; a=2; g=m; </default>\n"
            "    t(0,4) \"<literal>John</literal>\" ['<stem>john</stem>':Prop], "
            "['<stem>john</stem>':N, +sg]\n"
            "    t(5,10) \"<literal>Smith</literal>\" ['<stem>smith</stem>':Prop]\n"
            "   }Person }Name\n"
            "    t(10,11) \"<literal>.</literal>\" ['<stem>.</stem>':Punct]\n"
            "s(12,20)\n"
            "    t(12,15) \"<literal>Hmm</literal>\" \n"
            "    t(16,20) \"<literal>Ship</literal>\" (cap, nf)"
            "['<stem>ship</stem>':N, +a, +b ['<stem>sh</stem>':X]]\n");
}

}  // namespace
}  // namespace common
}  // namespace qel
