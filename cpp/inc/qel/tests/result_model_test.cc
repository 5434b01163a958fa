// Reading result documents back into the client's annotation tree: the document forms, the
// fields of sentences, tokens, concepts and readings, the errors with their prefixes, and the
// concept walks.
#include "qel/common/annotation.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qel {
namespace common {
namespace {

// A readable dump of a parsed tree: one line per annotation.
void dump_reading(std::ostream& out, const MorphData& m) {
  out << '[' << m.stem << ':' << m.pos;
  for (const auto& a : m.morpho_syntax) out << " +" << a;
  for (const auto& c : m.components) dump_reading(out, c);
  out << ']';
}

void dump_sentence(std::ostream& out, const Sentence& s) {
  out << "S " << s.begin_offset << '-' << s.end_offset << '\n';
  for (const Annotation* item : s.annotations) {
    if (item->type == AnnotationType::Concept) {
      const auto& c = static_cast<const Concept&>(*item);
      out << " C " << c.begin_offset << '-' << c.end_offset << ' ' << c.uri;
      for (const auto& [k, v] : c.attributes) out << ' ' << k << '=' << v;
    } else {
      const auto& t = static_cast<const Token&>(*item);
      out << " T " << t.begin_offset << '-' << t.end_offset << ' ' << t.literal << " (";
      for (const auto& p : t.properties) out << p << ';';
      out << ')';
      for (const auto& m : t.morph_list) dump_reading(out, m);
    }
    out << '\n';
  }
}

std::string dump(const AnnotationCollection& list) {
  std::ostringstream out;
  for (const Annotation* a : list) dump_sentence(out, static_cast<const Sentence&>(*a));
  return out.str();
}

struct Parsed {
  AnnotationCollection list;
  std::string language, id, error;
  ~Parsed() { delete_annotations(list); }
};

void parse(const char* text, Parsed& out) {
  JsonToResult result(out.list);
  try {
    json_to_jov_results_v2(result, text);
  } catch (const std::runtime_error& e) {
    out.error = e.what();
  }
  out.language = result.language;
  out.id = result.id;
}

TEST(ResultReader, DocumentForms) {
  const struct {
    const char* text;
    const char* tree;
    const char* language;
    const char* id;
  } cases[] = {
      {R"({"id":"d1","language":"english","sentences":[ ]})", "", "english", "d1"},
      {R"({"language":"english","sentences":null})", "", "english", ""},
      {R"({"sentences":[[1,0,3,[[3,0,3,"Hi",[],[]]]]]})", "S 0-3\n T 0-3 Hi ()\n", "", ""},
      // Under "document" only its sentences count.
      {R"({"document":{"sentences":[[1,5,6,[]]]},"sentences":[[1,0,1,[]]]})", "S 5-6\n", "", ""},
      // Sentences of an object come in key order; a single value is one sentence.
      {R"({"sentences":{"b":[1,2,3,[]],"a":[1,0,1,[]]}})", "S 0-1\nS 2-3\n", "", ""},
      // Floats are truncated, booleans are numbers; kinds 1 and 4 inside make nothing.
      {R"({"sentences":[[1.0,0.9,true,[[4,0,1],[1,0,1]]]]})", "S 0-1\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p;
    parse(c.text, p);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(dump(p.list), c.tree);
    EXPECT_EQ(p.language, c.language);
    EXPECT_EQ(p.id, c.id);
  }
}

TEST(ResultReader, TokensConceptsAndReadings) {
  Parsed p;
  parse(R"({"language":"english","sentences":[ [1,0,15,[)"
        R"([2,0,9,"Person",{"b":["2","1"],"a":"x"}],)"
        R"([2,0,4,"First"],)"
        R"([2,0,4,"Arr",["p","q"]],)"
        R"([3,0,4,"John",["cap","_x","cap"],[["john","Prop","sg",7,[["jo","N"]],[["hn","N","pl"]]],["j","N"]]],)"
        R"([3,5,9,"Smith",[],[["smith","Prop",[["a","B",[["c","D"]]]]]]]],)"
        R"({"topic":["t"]}]]})",
        p);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(dump(p.list),
            "S 0-15\n"
            " C 0-9 Person a=x b=2 b=1\n"
            " C 0-4 First\n"
            " C 0-4 Arr 0=p 1=q\n"
            " T 0-4 John (_x;cap;)[john:Prop +sg[jo:N][hn:N +pl]][j:N]\n"
            " T 5-9 Smith ()[smith:Prop[a:B[c:D]]]\n");
  const auto& token = static_cast<const Token&>(*static_cast<Sentence*>(p.list.front())->annotations.back()->prev);
  EXPECT_EQ(token.morph_list[0].relevancy, 1.0);
}

TEST(ResultReader, ErrorsAreWrappedWithTheirPrefix) {
  const std::string prefix = "Invalid nvk/json format,";
  const struct {
    const char* text;
    const char* message;  // after the prefix; a leading part only where the JSON library words it
    size_t sentences;     // read before the failure
  } cases[] = {
      {"[]", "Invalid document object, missing 'sentence' section.", 0},
      {R"({"language":"x"})", "Invalid document object, missing 'sentence' section.", 0},
      {"", "[json.exception.parse_error.101]", 0},
      {R"({"sentences":[]} x)", "[json.exception.parse_error.101]", 0},
      {R"({"document":{}})", "[json.exception.out_of_range.403]", 0},
      {R"({"sentences":[[1,0,1,[]],[1,"a",2,[]]]})",
       "[json.exception.type_error.302] type must be number, but is string", 1},
      {R"({"sentences":[[1,0,1,[[3,0,1,7,[],[]]]]]})",
       "[json.exception.type_error.302] type must be string, but is number", 1},
      {R"({"sentences":[[1,0,1,[[2,0,1,"C",{"k":[1]}]]]]})",
       "[json.exception.type_error.302] type must be string, but is number", 1},
      {R"({"sentences":[[1,0,1,[[3,0,1,"a",[],["x"]]]]]})", "[json.exception.type_error.305]", 1},
      {R"({"language":7,"sentences":[]})", "[json.exception.type_error.302]", 0},
      // Fractions beyond an offset's or a kind's range are refused, not cast.
      {R"({"sentences":[[1,0,4.1e60,[]]]})", "sentence 0 has a number out of range: 4.1e+60.", 0},
      {R"({"sentences":[[-3e9,0,1,[]]]})", "sentence 0 has a number out of range: -3000000000.0.",
       0},
      {R"({"sentences":[[1,0,1,[[3,1e300,1,"a",[],[]]]]]})",
       "sentence 0 annotation 0 has a number out of range: 1e+300.", 1},
      {R"({"sentences":[[1,0,1,[[-1.5,0,1]]]]})",
       "sentence 0 annotation 0 has a number out of range: -1.5.", 1},
      // Short arrays are refused, naming what is short and where.
      {R"({"sentences":[[1,0,1]]})", "sentence 0 has 3 elements, 4 expected.", 0},
      {R"({"sentences":[[1,0,1,[]],[1,0,1,[[3,0,1,"a",[]]]]]})",
       "sentence 1 annotation 0 has 5 elements, 6 expected.", 2},
      {R"({"sentences":[[1,0,1,[[2,0,1]]]]})", "sentence 0 annotation 0 has 3 elements, 4 expected.", 1},
      {R"({"sentences":[[1,0,1,[[4,0]]]]})", "sentence 0 annotation 0 has 2 elements, 3 expected.", 1},
      {R"({"sentences":[[1,0,1,[[]]]]})", "sentence 0 annotation 0 has 0 elements, 1 expected.", 1},
      {R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["s","N"],["t"]]]]]]})",
       "sentence 0 annotation 0 reading 1 has 1 elements, 2 expected.", 1},
      {R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["s","N",[["c"]]]]]]]]})",
       "sentence 0 annotation 0 reading 0 component reading 0 has 1 elements, 2 expected.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p;
    parse(c.text, p);
    ASSERT_EQ(p.error.rfind(prefix + c.message, 0), 0u) << p.error;
    size_t n = 0;
    for (const Annotation* a : p.list) n += a != nullptr;
    EXPECT_EQ(n, c.sentences);
  }
}

TEST(ResultReader, AddMorphDataAlone) {
  std::vector<MorphData> readings;
  add_morph_data(readings, json::parse(R"([["a","N",null,"x"],["b","V",[]]])"));
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0].morpho_syntax, MorphoSyntaxCollection{"x"});
  EXPECT_FALSE(readings[1].is_compound());
  EXPECT_THROW(add_morph_data(readings, json::parse(R"([["a"]])")), std::runtime_error);
}

// The text is read as it is parsed when it has the usual shape, and through a JSON value
// otherwise: either way the tree, the texts and the error are those of the reading of the value.
TEST(ResultReader, StreamingReadMatchesTheValueReading) {
  const char* const cases[] = {
      // The library's own form.
      R"({"id":"x.txt","language":"english","sentences":[[1,0,9,[)"
      R"([2,0,9,"Person",{"a":["1"],"b":["2","3"]}],)"
      R"([3,0,4,"John",["cap"],[["john","Prop","sg"],["jo","N",[["j","N","pl"]]]]],)"
      R"([3,5,9,"Sm\u00efth\n",[],[]]]]]})",
      // Sentences after a larger one: what the reader reuses from it reads as new.
      R"({"sentences":[[1,0,9,[[2,0,9,"P",{"a":["1"],"b":["2"]}],)"
      R"([3,0,4,"John",["cap","x"],[["john","Prop","sg",[["j","N","pl"],["k","V"]]],["jo","N"]]],)"
      R"([3,5,9,"Smith",["y"],[["s","N","pl"]]]]],)"
      R"([1,10,12,[[3,10,11,"a",[],[["a","D"]]],[2,10,12,"Q",{}],[3,11,12,"b",[],[]]]],)"
      R"([1,13,14,[[3,13,14,"c",[],[["c","N",[["d","X"]]]]],[2,13,14,"R",{"z":["9"]}]]],)"
      R"([1,15,16,[]]]})",
      // Attribute keys out of order, a lone value, empty lists, a null where a list may be.
      R"({"sentences":[[1,0,1,[[2,0,1,"C",{"z":["1"],"b":"2","a":[],"c":["3","4"]}],)"
      R"([2,0,1,"D",{}],[2,0,1,"E",null],[2,0,1,"F",["p"]]]]]})",
      R"({"sentences":[[1,0,1,[[2,0,1,"C",{"k":["1"],"k":["2"]}]]]]})",
      // Elements past the read ones, of any type, are read over; other kinds make nothing.
      R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["s","N",7,null,{"x":[1]},"f",[["c","D"]]]],)"
      R"({"y":[[]]},[9]],[2,0,1,"C",{},[1,{}]],[4,0,1,"x",[[]]],[1,2,3]],{"z":1},[2]]]})",
      // Other keys of the document, duplicates, and the "document" form.
      R"({"meta":{"a":[1,{"b":null}]},"x":[],"y":3,"sentences":[],"language":"en"})",
      R"({"language":"a","language":"b","sentences":[]})",
      R"({"sentences":[[1,0,1,[]]],"sentences":[[1,2,3,[]]]})",
      R"({"document":{"sentences":[[1,5,6,[]]]},"sentences":[[1,0,1,[]]]})",
      // Numbers of other types where integers are read.
      R"({"sentences":[[2.5,1.9,-2,[[3,-1,4294967297,"a",[],[]],[2.0,0,1,"C"]]],[true,0,1,[]]]})",
      R"({"sentences":null})",
      R"({"sentences":{"b":[1,2,3,[]],"a":[1,0,1,[]]}})",
      // Errors, with what was read before them.
      R"({"sentences":[[1,0,1,[]],[1,0,1,[[3,0,1,"a",[],[["s"]]]]]]})",
      R"({"sentences":[[1,0,1,[]],[1,0,1,[[3,0,1,"a",["p",1],[]]]]]})",
      R"({"sentences":[[1,0,1,[]],[1,0,1,[[3,0,1,"a",[],[]]]]] )",
      R"({"sentences":[[1,0,1,[]]]}{})",
      R"({"language":null,"sentences":[]})",
      R"({"id":"i"})",
      R"([{"sentences":[]}])",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Parsed streamed;
    parse(text, streamed);
    Parsed valued;
    JsonToResult result(valued.list);
    json document;
    try {
      document = json::parse(text);
    } catch (const std::exception& e) {
      valued.error = std::string("Invalid nvk/json format,") + e.what();
    }
    if (valued.error.empty()) {
      try {
        json_to_jov_results_v2(result, document);
      } catch (const std::exception& e) {
        valued.error = e.what();
      }
    }
    EXPECT_EQ(dump(streamed.list), dump(valued.list));
    EXPECT_EQ(streamed.language, result.language);
    EXPECT_EQ(streamed.id, result.id);
    EXPECT_EQ(streamed.error, valued.error);
    // Sentence by sentence: the same sentences whenever the whole text was taken.
    std::ostringstream sentences;
    const bool whole =
        stream_sentences(text, [&](const Sentence& s) { dump_sentence(sentences, s); });
    if (whole) {
      EXPECT_EQ(sentences.str(), dump(valued.list));
      EXPECT_EQ(valued.error, "");
    } else {
      EXPECT_NE(text, cases[0]);
    }
  }
}

// The reading of a text through a whole JSON value: the tree, texts and error the quick
// reader must reproduce.
void parse_through_value(const char* text, Parsed& out) {
  JsonToResult result(out.list);
  json document;
  try {
    document = json::parse(text);
  } catch (const std::exception& e) {
    out.error = std::string("Invalid nvk/json format,") + e.what();
    return;
  }
  try {
    json_to_jov_results_v2(result, document);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.language = result.language;
  out.id = result.id;
}

// Texts the quick reader takes itself or hands on: either way the tree (or the error) must be
// the one the reading through a JSON value gives, and the one written here.
TEST(ResultReader, TrickyTextsReadAsThroughAValue) {
  using namespace std::string_view_literals;
  const struct {
    const char* text;
    std::string_view tree;  // the dump, when the text reads
    const char* error;      // the start of the message after the prefix, when it fails
  } cases[] = {
      // Every escape, in a literal, a stem, a property and an attribute.
      {R"({"sentences":[[1,0,1,[[3,0,1,"a\"b\\c\/d\be\ff\ng\rh\ti",["p\u0041"],)"
       R"([["\u00e9\u20ac","N","x\\"]]],[2,0,1,"C\"",{"k\n":["v\t"]}]]]]})",
       "S 0-1\n T 0-1 a\"b\\c/d\be\ff\ng\rh\ti (pA;)[\xC3\xA9\xE2\x82\xAC:N +x\\]\n"
       " C 0-1 C\" k\n=v\t\n",
       nullptr},
      // Surrogate pairs, upper-case hex, and the same characters as plain UTF-8.
      {R"({"sentences":[[1,0,1,[[3,0,1,"\ud83d\ude00\uD834\uDD1E",[],[]],)"
       "[3,0,1,\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\",[],[]]]]]}",
       "S 0-1\n T 0-1 \xF0\x9F\x98\x80\xF0\x9D\x84\x9E ()\n"
       " T 0-1 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ()\n",
       nullptr},
      // An escaped NUL stays in the text.
      {R"({"sentences":[[1,0,1,[[3,0,1,"a\u0000b",[],[]]]]]})",
       "S 0-1\n T 0-1 a\0b ()\n"sv, nullptr},
      // Numbers: the widest offsets, negatives, a wrapped unsigned, fractions and exponents.
      {R"({"sentences":[[1,2147483647,-2147483648,[[3,0,4294967295,"a",[],[]],)"
       R"([3,1e1,2.9,"b",[],[]],[3,-0,0E0,"c",[],[]]]]]})",
       "S 2147483647--2147483648\n T 0--1 a ()\n T 10-2 b ()\n T 0-0 c ()\n", nullptr},
      // Empty lists everywhere, and blanks between every piece.
      {" {\n\"sentences\" : [ [ 1 , 0 , 0 , [ [ 3 , 0 , 0 , \"\" , [ ] , [ ] ] ] ] , "
       "[1,0,0,[]] ] } \n",
       "S 0-0\n T 0-0  ()\nS 0-0\n", nullptr},
      // Keys it does not know, at the top and past the read elements, of any nesting.
      {R"({"x":{"y":[[{"z":[]}]]},"language":"en","sentences":[[1,0,1,[)"
       R"([3,0,1,"a",[],[["s","N",{"q":[1,2]},[["t","V",[["u","W",[["v","X"]]]]]]]],{"w":null},[[]]],)"
       R"([7,0,1,{"n":[]}]],{"topic":["t"]},[9]]],"id":"d"})",
       "S 0-1\n T 0-1 a ()[s:N[t:V[u:W[v:X]]]]\n", nullptr},
      // Strings read a word of 8 bytes at a time: lengths about one and two words, an escape on
      // either side of a word's edge, a quote right after an escaped backslash, and bytes past
      // ASCII at an edge.
      {R"({"sentences":[[1,0,1,[[3,0,1,"abcdefg",[],[]],[3,0,1,"abcdefgh",[],[]],)"
       R"([3,0,1,"abcdefghi",[],[]],[3,0,1,"abcdefghijklmno",[],[]],)"
       R"([3,0,1,"abcdefghijklmnop",[],[]],[3,0,1,"abcdefghijklmnopq",[],[]]]]]})",
       "S 0-1\n T 0-1 abcdefg ()\n T 0-1 abcdefgh ()\n T 0-1 abcdefghi ()\n"
       " T 0-1 abcdefghijklmno ()\n T 0-1 abcdefghijklmnop ()\n"
       " T 0-1 abcdefghijklmnopq ()\n",
       nullptr},
      {R"({"sentences":[[1,0,1,[[3,0,1,"abcdefg\n",[],[]],[3,0,1,"abcdefgh\t",[],[]],)"
       R"([3,0,1,"abcdefghijklmno\\",[],[]],[3,0,1,"abcdefghijklmnop\"",[],[]],)"
       R"([3,0,1,"\\",[],[]],[3,0,1,"abcdef\\\\",[],[]],[3,0,1,"a\\\"bcdefghij",[],[]]]]]})",
       "S 0-1\n T 0-1 abcdefg\n ()\n T 0-1 abcdefgh\t ()\n T 0-1 abcdefghijklmno\\ ()\n"
       " T 0-1 abcdefghijklmnop\" ()\n T 0-1 \\ ()\n T 0-1 abcdef\\\\ ()\n"
       " T 0-1 a\\\"bcdefghij ()\n",
       nullptr},
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"abcdefg\xC3\xA9\",[],[]],"
       "[3,0,1,\"abcdefgh\xE2\x82\xAC\",[],[]],[3,0,1,\"\xC3\xA9" "abcdefgh\",[],[]]]]]}",
       "S 0-1\n T 0-1 abcdefg\xC3\xA9 ()\n T 0-1 abcdefgh\xE2\x82\xAC ()\n"
       " T 0-1 \xC3\xA9" "abcdefgh ()\n",
       nullptr},
      // Invalid texts fail as the JSON library words it.
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"abcdefgh\x01\",[],[]]]]]}", {},
       "[json.exception.parse_error.101]"},
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"abcdefghijklmnop\xC0\xAF\",[],[]]]]]}", {},
       "[json.exception.parse_error.101]"},
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"abcdefghijklmnopq", {},
       "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[[3,0,1,"\ud800",[],[]]]]]})", {},
       "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[[3,0,1,"\udc00\ud800",[],[]]]]]})", {},
       "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[[3,0,1,"\x",[],[]]]]]})", {},
       "[json.exception.parse_error.101]"},
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"a\x01\",[],[]]]]]}", {},
       "[json.exception.parse_error.101]"},
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"\xC0\xAF\",[],[]]]]]}", {},
       "[json.exception.parse_error.101]"},
      {"{\"sentences\":[[1,0,1,[[3,0,1,\"\xED\xA0\x80\",[],[]]]]]}", {},
       "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[],]]]]})", {},
       "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,01,1,[]]]})", {}, "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[]]])", {}, "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[]]]}])", {}, "[json.exception.parse_error.101]"},
      {R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[]]]]],"id":7})", {},
       "[json.exception.type_error.302]"},
  };
  const std::string prefix = "Invalid nvk/json format,";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed quick, valued;
    parse(c.text, quick);
    parse_through_value(c.text, valued);
    EXPECT_EQ(dump(quick.list), dump(valued.list));
    EXPECT_EQ(quick.error, valued.error);
    EXPECT_EQ(quick.language, valued.language);
    EXPECT_EQ(quick.id, valued.id);
    if (c.error == nullptr) {
      EXPECT_EQ(quick.error, "");
      EXPECT_EQ(dump(quick.list), c.tree);
    } else {
      EXPECT_EQ(quick.error.rfind(prefix + c.error, 0), 0u) << quick.error;
    }
  }
}

// Every event of a parse, as one line each.
struct EventLog {
  std::string log;
  bool null() { return add("null"); }
  bool boolean(bool v) { return add(v ? "true" : "false"); }
  bool number_integer(json::number_integer_t v) { return add("i" + std::to_string(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add("u" + std::to_string(v)); }
  bool number_float(json::number_float_t, const std::string& s) { return add("f" + s); }
  bool string(std::string& v) { return add("s" + v); }
  bool binary(json::binary_t&) { return add("b"); }
  bool start_object(std::size_t) { return add("{"); }
  bool key(std::string& v) { return add("k" + v); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
  bool add(const std::string& event) {
    log += event + '\n';
    return true;
  }
};

// The quick scanner takes a text only when the JSON library takes it too, with the same
// events; it may leave a valid text to the library, never take an invalid one. Checked on a
// table of edge cases and on many deterministic mutations of a result document.
TEST(ResultReader, QuickScannerNeverTakesMoreThanTheJsonLibrary) {
  std::vector<std::string> texts = {
      R"({"a":[1,-2,0,true,false,null,"x\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00"]})",
      "{\"caf\xC3\xA9\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\"}", " [ ] ", "[1.5]", "[1e3]", "[-0]",
      "[01]", "[1,]", "[,1]", "{,}", R"({"a" 1})", R"({"a":})", "[\"\x01\"]", "[\"\xC0\x80\"]",
      "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xE2\x82\"]", R"(["\ud800"])",
      R"(["\udc00"])", R"(["\ud800\u0041"])", R"(["\x"])", R"(["\u12"])", "[1] x", "[tru]",
      "[nul]", "[9223372036854775807]", "[18446744073709551616]", "\xEF\xBB\xBF[1]", "",
      "[\"\x7F\"]", "{\"a\":{\"b\":[[[]]]}}", "[\"abc", "[1 2]", "{\"a\":1,}",
  };
  std::string document =
      R"({"id":"x.txt","language":"english","sentences":[[1,0,9,[)"
      R"([2,0,9,"Person",{"a":["1"],"b":["2","3"]}],)"
      R"([3,0,4,"Jo\u00e9",["cap"],[["john","Prop","sg"],["jo","N",[["j","N","pl"]]]]]]]]})";
  texts.push_back(document);
  const std::string pieces[] = {"", "\"", "\\", ",", "[", "]", "{", "}", ":", "-", "0", "7",
                                ".", "e", " ", "\xC3", "\xA9", "\\u", "null", "\x01"};
  uint64_t state = 12345;
  const auto next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string mutated = document;
    for (int k = 0, n = 1 + static_cast<int>(next(3)); k < n; ++k) {
      const size_t at = next(mutated.size());
      mutated.replace(at, next(3), pieces[next(std::size(pieces))]);
    }
    texts.push_back(mutated);
  }
  for (size_t i = 0; i < 3; ++i) {
    EventLog quick;
    EXPECT_TRUE(detail::scan_json(texts[i].c_str(), quick)) << texts[i];
  }
  size_t taken = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EventLog quick;
    if (!detail::scan_json(text.c_str(), quick)) continue;
    ++taken;
    EventLog library;
    ASSERT_TRUE(json::sax_parse(text.c_str(), &library));
    EXPECT_EQ(quick.log, library.log);
  }
  EXPECT_GT(taken, 100u);
}

// The hooks a walk of the result shape calls, in order; with `kWhole` off the token arrays are
// read event by event, as before they could be read whole.
template <bool kWhole>
class HookLog : public detail::ResultShapeWalk<HookLog<kWhole>> {
 public:
  std::string log;
  size_t taken_whole = 0;
  const char* whole_item(const char* p) {
    const char* after = kWhole ? detail::ResultShapeWalk<HookLog<kWhole>>::whole_item(p) : nullptr;
    taken_whole += after != nullptr;
    return after;
  }

 private:
  friend class detail::ResultShapeWalk<HookLog<kWhole>>;
  void add(const char* what, std::string_view value = {}) {
    log += what;
    log += '(';
    log += value;
    log += ')';
  }
  void on_sentence_begin() { add("S", std::to_string(this->span_begin())); }
  void on_sentence_end() { add("/S"); }
  void on_item_begin() { add("I"); }
  void on_token(std::string_view v) {
    add("T", std::to_string(this->span_begin()) + "-" + std::to_string(this->span_end()) + " " +
                 std::string(v));
  }
  void on_concept(std::string_view v) { add("C", v); }
  void on_property(std::string_view v) { add("p", v); }
  void on_item_end() { add("/I", std::to_string(this->item_kind())); }
  void on_readings_begin(size_t depth) { add("Rs", std::to_string(depth)); }
  void on_reading_begin(size_t depth) { add("R", std::to_string(depth)); }
  void on_stem(size_t, std::string_view v) { add("s", v); }
  void on_pos(size_t, std::string_view v) { add("pos", v); }
  void on_morpho_syntax(size_t, std::string_view v) { add("m", v); }
  void on_reading_end(size_t depth) { add("/R", std::to_string(depth)); }
};

// A token read whole calls exactly the hooks its events call, and a token of any other form
// is left to the events: on a table of token forms, and on mutations of them.
TEST(ResultReader, WholeTokensCallTheHooksTheirEventsCall) {
  const std::string tokens[] = {
      R"([3,0,3,"The",["init-cap","init-token"],[["the", "Det-Def"]]])",
      R"([3,4,9,"quick",[],[["quick","Adj-Std","x","y"],["q","N"]]])",
      R"( [ 3 , 10 ,15 , "br\u00f8wn" , [ "p" ] , [ [ "b" , "N" ] ] ] )",
      "[3,1,2,\"caf\xC3\xA9 \xF0\x9F\x98\x80\",[],[[\"\xE2\x82\xAC\",\"N\"]]]",
      "[3,1,2,\"bad\xC3\",[],[]]", "[3,1,2,\"bad\xED\xA0\x80\",[],[]]",
      R"([3,1,2,"a",[],[["s","N",[["c","D"]]]]])",   // components
      R"([3,1,2,"a",[],[["s","N",7,null]]])",        // values read over
      R"([3,1,2,"a",[],[],{"x":1},[9]])",            // elements past the readings
      R"([3,1,2,"a",[],[["s"]]])", R"([3,1,2,"a",["p",1],[]])", R"([3,1,2,"a",[]])",
      R"([3,01,2,"a",[],[]])", R"([3,-1,2,"a",[],[]])", R"([3,1.5,2,"a",[],[]])",
      R"([3,1234567890123456789,2,"a",[],[]])", R"([3,123456789012345678,4294967297,"a",[],[]])",
      R"([2,0,1,"C",{}])", R"([4,0,1,"x",[[]]])", R"([03,0,1,"a",[],[]])",
      R"([3,0,1,"a",["1","2","3","4","5","6","7","8","9"],[]])",
      R"([3,0,1,"a",[],[["1","N"],["2","N"],["3","N"],["4","N"],["5","N"],["6","N"],)"
      R"(["7","N"],["8","N"],["9","N"]]])",
      R"([3,0,1,"a",[],[["s","N","1","2","3","4","5","6","7","8","9","10","11","12","13",)"
      R"("14","15","16","17"]]])",
      "[3,0,1,\"a\x01\",[],[]]", "[3,0,1,\"a\x7F\",[],[]]",
  };
  std::vector<std::string> texts;
  for (const std::string& token : tokens) {
    texts.push_back(R"({"sentences":[[1,0,9,[)" + token + "," + tokens[0] + "]]]}");
  }
  const std::string pieces[] = {"", "\"", "\\", ",", "[", "]", "0", "7", "3", " ", "\xC3",
                                "\xA9", "\\u", "null", "\x01", "2", "-", "."};
  uint64_t state = 4242;
  const auto next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string mutated = texts[next(4)];
    for (int k = 0, n = 1 + static_cast<int>(next(2)); k < n; ++k) {
      const size_t at = 14 + next(mutated.size() - 14);
      mutated.replace(at, next(3), pieces[next(std::size(pieces))]);
    }
    texts.push_back(mutated);
  }
  size_t read = 0, taken_whole = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    HookLog<true> whole;
    HookLog<false> events;
    const bool whole_read = detail::scan_json(text.c_str(), whole);
    EXPECT_EQ(whole_read, detail::scan_json(text.c_str(), events));
    EXPECT_EQ(whole.log, events.log);
    read += whole_read;
    taken_whole += whole.taken_whole;
  }
  // Both paths are tried often: texts that read, tokens read whole.
  EXPECT_GT(read, 400u);
  EXPECT_GT(taken_whole, 1500u);
}

// Sentences already in the list stay when a later read fails or gives up.
TEST(ResultReader, AppendsToWhatTheListHolds) {
  Parsed p;
  parse(R"({"language":"en","sentences":[[1,0,1,[]]]})", p);
  parse(R"({"sentences":[[1,2,3,[]],[1,4,5,[[3,0,1,"a",[],[[]]]]]]})", p);
  EXPECT_EQ(dump(p.list), "S 0-1\nS 2-3\nS 4-5\n T 0-1 a ()\n");
  EXPECT_NE(p.error, "");
}

class ConceptWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    parse(R"({"sentences":[ [1,0,20,[)"
          R"([2,0,10,"Outer"],[3,0,4,"a",[],[]],[2,5,9,"Inner"],[3,5,9,"b",[],[]],)"
          R"([2,9,12,"Overlap"],[2,10,12,"After"],[3,10,12,"c",[],[]]]],)"
          R"([1,21,30,[[2,21,25,"Second"],[2,26,30,"Third"]]]]})",
          parsed);
    ASSERT_EQ(parsed.error, "");
  }
  std::vector<std::string> walk(const Concept& c, size_t stop_after = 100) {
    std::vector<std::string> seen;
    foreach_concept(c, [&](const Concept& x) {
      seen.push_back(x.uri);
      return seen.size() < stop_after;
    });
    return seen;
  }
  const Sentence& sentence(int n) {
    const Annotation* a = parsed.list.front();
    while (n-- > 0) a = a->next;
    return static_cast<const Sentence&>(*a);
  }
  Parsed parsed;
};

TEST_F(ConceptWalk, ConceptCoversWhatBeginsBeforeItsEnd) {
  const auto& outer = static_cast<const Concept&>(*sentence(0).annotations.front());
  // "Overlap" begins one byte before the end, "After" exactly at it.
  EXPECT_EQ(walk(outer), (std::vector<std::string>{"Inner", "Overlap"}));
  EXPECT_EQ(walk(outer, 1), (std::vector<std::string>{"Inner"}));
}

TEST_F(ConceptWalk, SentencesAndFalseStops) {
  std::vector<std::string> seen;
  foreach_concept(sentence(1), [&](const Concept& c) {
    seen.push_back(c.uri);
    return false;
  });
  EXPECT_EQ(seen, std::vector<std::string>{"Second"});
  const std::function<bool(const Concept&)> empty;
  EXPECT_THROW(foreach_concept(sentence(1), empty), std::bad_function_call);
}

}  // namespace
}  // namespace common
}  // namespace qel
