// The plain-text printers over a parsed result: the token and stem lines, and the annotation
// tree with its concept marks, readings and the final line break.
#include "qel/common/printers.h"

#include "qel/common/annotation_rich_printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// The tree printed straight from a text against the printer over the objects read from the
// same text. `taken` is false when the direct printing gives up; `tree` is empty and `read`
// false when the text does not read into objects.
struct TwoPrintouts {
  bool taken = false, read = false;
  std::string direct, tree;
};

TwoPrintouts print_both(const std::string& text, bool offsets) {
  TwoPrintouts both;
  std::ostringstream direct;
  both.taken = print_tree_from_json(text.c_str(), direct, offsets);
  both.direct = direct.str();
  AnnotationCollection list;
  JsonToResult result(list);
  try {
    json_to_jov_results_v2(result, text.c_str());
    both.read = true;
  } catch (const std::runtime_error&) {
  }
  if (both.read) {
    std::ostringstream tree;
    {
      AnnotationPrinter printer(tree, offsets);
      for (const Annotation* a : list) printer.visit(a);
    }
    both.tree = tree.str();
  }
  delete_annotations(list);
  return both;
}

// A document of every shape the printout shows: concepts nested, overlapping and left open at
// a sentence's end, attributes out of order with lone and repeated values, properties out of
// order and repeated, readings with attributes and components to some depth, escapes.
constexpr char kRichDocument[] =
    R"({"id":"d","language":"en","sentences":[ )"
    R"([1,0,20,[[2,0,9,"Outer",{"z":["1"],"b":"2","a":[],"c":["3","4"]}],[2,0,4,"In\"ner",{}],)"
    R"([3,0,4,"Jo\u00e9",["x","cap","x","a"],[["john","Prop","sg"],)"
    R"(["jo","N","pl",[["j","N",[["k","X","y"]]],["l","V"]],"m"]]],)"
    R"([2,5,30,"Open"],[3,5,9,"Sm\\th",[],[]],[3,10,20,"\t",["p"],[["\t","Punct"]]]]],)"
    R"([1,21,25,[[3,21,25,"next",[],[["next","A"]]],[2,21,25,"Last",{"k":["v"]}]]]]})";

TEST(TreeFromJson, PrintsWhatThePrinterPrintsOfTheObjects) {
  const std::string texts[] = {
      kRichDocument,
      kDocument,
      // Elements past the read ones, other kinds, keys of the document it does not know.
      R"({"meta":{"a":[1]},"sentences":[[1,0,1,[[3,0,1,"a",[],[["s","N",7,null,{"x":[1]},"f",)"
      R"([["c","D"]]]],{"y":[[]]},[9]],[2,0,1,"C",{},[1,{}]],[4,0,1,"x",[[]]],[1,2,3]],{"z":1},[2]]]})",
      // Numbers at the edges, negatives and wrapped values.
      R"({"sentences":[[1,2147483647,-2147483648,[[3,0,4294967295,"a",[],[]],)"
      R"([3,-5,-1,"b",[],[]],[3,4294967299,7,"c",[],[]]]]]})",
      // No sentences, an empty sentence, a concept that ends before the token after it.
      R"({"sentences":[]})",
      R"({"sentences":[[1,0,0,[]],[1,0,5,[[2,0,1,"C",{}],[3,2,5,"b",[],[]]]]]})",
      // Empty texts everywhere, an escaped NUL.
      R"({"sentences":[[1,0,0,[[3,0,0,"",[""],[["","",""]]],[2,0,0,"",{"":[""]}],)"
      R"([3,0,0,"a\u0000b",[],[]]]]]})",
  };
  for (const std::string& text : texts) {
    for (const bool offsets : {true, false}) {
      SCOPED_TRACE(text);
      const TwoPrintouts both = print_both(text, offsets);
      EXPECT_TRUE(both.taken);
      EXPECT_TRUE(both.read);
      EXPECT_EQ(both.direct, both.tree);
    }
  }
  // Offsets of every digit count, both signs: the two printers share the number step.
  EXPECT_EQ(print_both(texts[3], true).direct,
            "s(2147483647,-2147483648)\n    t(0,-1) \"a\" \n    t(-5,-1) \"b\" \n"
            "    t(3,7) \"c\" \n");
  EXPECT_EQ(print_both(R"({"sentences":[[1,9,10,[]],[1,99,100,[]],[1,12345,-123456,[]],)"
                       R"([1,999999999,1000000000,[]],[1,0,-10,[]]]})",
                       true)
                .direct,
            "s(9,10)\ns(99,100)\ns(12345,-123456)\ns(999999999,1000000000)\ns(0,-10)\n");
  EXPECT_EQ(print_both(kRichDocument, true).direct,
            "s(0,20)\n"
            "   {Outer @ b=2; c=3; c=4; z=1; \n"
            "   {In\"ner\n"
            "    t(0,4) \"Jo\xC3\xA9\" (a, cap, x)['john':Prop, +sg], "
            "['jo':N, +pl, +m ['j':N ['k':X, +y]]['l':V]]\n"
            "   }In\"ner\n"
            "   {Open\n"
            "    t(5,9) \"Sm\\th\" \n"
            "   }Outer\n"
            "    t(10,20) \"\t\" (p)['\t':Punct]\n"
            "s(21,25)\n"
            "    t(21,25) \"next\" ['next':A]\n"
            "   {Last @ k=v; \n");
}

// Texts it gives up on print only whole sentences, and whatever it takes it prints as the
// printer prints the objects read from it: checked on texts that read only through a JSON
// value, on errors, and on many deterministic mutations of a document.
TEST(TreeFromJson, GivesUpWhereTheObjectsReadOtherwise) {
  std::vector<std::string> texts = {
      R"({"document":{"sentences":[[1,5,6,[]]]}})",
      R"({"sentences":[[1,0,1,[[2,0,1,"C",{"k":["1"],"k":["2"]}]]]]})",
      R"({"language":"a","language":"b","sentences":[]})",
      R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[]]]]],"id":7})",
      R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[]]]],[1,0,1,[[3,0,1,"a",["p",1],[]]]]]})",
      R"({"sentences":[[1.5,0,1,[]]]})",
      R"({"sentences":[[1,0,1,[[2,0,1,"E",null]]]]})",
      R"({"sentences":null})",
      R"({"id":"i"})",
      "",
  };
  const size_t fixed = texts.size();
  const std::string pieces[] = {"", "\"", "\\", ",", "[", "]", "{", "}", ":", "-", "0", "7",
                                "3", "2", " ", "\xC3", "\\u", "null", "[]", "{}"};
  uint64_t state = 6789;
  const auto next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string mutated = kRichDocument;
    for (int k = 0, n = 1 + static_cast<int>(next(3)); k < n; ++k) {
      const size_t at = next(mutated.size());
      mutated.replace(at, next(3), pieces[next(std::size(pieces))]);
    }
    texts.push_back(mutated);
  }
  size_t taken = 0, given_up = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const TwoPrintouts both = print_both(texts[i], true);
    if (i < fixed) EXPECT_FALSE(both.taken);
    if (both.taken) {
      ++taken;
      EXPECT_TRUE(both.read);
      EXPECT_EQ(both.direct, both.tree);
      continue;
    }
    ++given_up;
    // What went out is whole sentences: a start of the full printout, up to a sentence line.
    if (both.read && !both.direct.empty()) {
      EXPECT_EQ(both.tree.compare(0, both.direct.size(), both.direct), 0);
      EXPECT_TRUE(both.tree.size() == both.direct.size() ||
                  both.tree.compare(both.direct.size(), 2, "s(") == 0 ||
                  both.tree.compare(both.direct.size(), 3, "\ns(") == 0);
    }
  }
  EXPECT_GT(taken, 100u);
  EXPECT_GT(given_up, 100u);
}

}  // namespace
}  // namespace common
}  // namespace qel
