// Whole rule sources through the parse entry points: the trees they build (as compact dumps)
// and the diagnostics users see (message, line, column, excerpt).
#include "compiler/frontend/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>
#include <stdexcept>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/parser_functions.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/tests/bound_build.h"
#include "format/pos_table.h"

namespace jov {
namespace compiler {
namespace {

using namespace ast::node;
using testing::BoundBuild;
using testing::BuildOptions;

// A compact dump of a tree, one text per statement joined by " ; ".
class Dump {
 public:
  // Dispatches on the type each statement holds, so a new kind of statement needs its own overload
  // below before this compiles. An empty list gives an empty string, which is why failed sources
  // are compared with "".
  static std::string of(const Statements& statements) {
    std::string text;
    for (const Statement& s : statements) {
      if (!text.empty()) text += " ; ";
      text += boost::apply_visitor(Dump(), s);
    }
    return text;
  }

  using result_type = std::string;

  // The capture overload writes the braces and the annotation, so a rule and a capture nested in
  // it read alike: the outer one merely gains the word in front, as in rule{{<'a'>}=Inner
  // <'b'>}=Outer.
  std::string operator()(const Rule& r) const { return "rule" + capture(r.capture); }
  // Entries are put in square brackets so that stray blanks around them would show in the
  // comparison. The part after a colon is written only when it is not empty: "b:second" becomes
  // [b]:[second].
  std::string operator()(const Lexicon& l) const {
    std::string text = "lexicon";
    if (!l.attributes.empty()) text += "(" + pairs(l.attributes) + ")";
    text += "{";
    for (std::size_t i = 0; i < l.entries.size(); ++i) {
      if (i != 0) text += ",";
      text += "[" + l.entries[i].text + "]";
      if (!l.entries[i].colon_text.empty()) text += ":[" + l.entries[i].colon_text + "]";
    }
    return text + "}=" + assignment(l.annotation);
  }
  // Calls of() again for the body, so statements at any depth are joined with " ; " in the same
  // way as at the top level.
  std::string operator()(const Namespace& n) const {
    return "namespace " + n.name + "{" + of(n.statements) + "}";
  }
  // Nothing of the content is dumped, so a comparison can only tell that an instance stands at
  // this place.
  std::string operator()(const Instance&) const { return "instance"; }
  std::string operator()(const PriorityGroup& g) const { return "chain[" + of(g.statements) + "]"; }
  std::string operator()(const Variable& v) const { return "define " + v.name + "=[" + v.value + "]"; }
  // The uri is written as stored, blanks included: "on Person, Org :" gives on[Person, Org ] with
  // the blank before the colon still there.
  std::string operator()(const AnnotationDefinition& d) const {
    std::string text = "on[" + d.uri + "]{";
    for (std::size_t i = 0; i < d.attributes.size(); ++i) {
      if (i != 0) text += ",";
      text += d.attributes[i].first + "=" + value(d.attributes[i].second);
    }
    return text + "}";
  }
  std::string operator()(const StatementDecorator& d) const {
    return "@" + d.keyword + ":[" + d.value + "]";
  }

  std::string operator()(const RuleCapture& c) const { return capture(c); }
  // Fields come out in the fixed order literal, stem, pos, properties, components, head, length,
  // whatever their order in the source. Expected dumps must therefore be written in this order.
  std::string operator()(const RuleToken& t) const {
    std::string text;
    // Adds the comma only when something has been written before, so a token without fields dumps
    // as <>, and so does <,>.
    auto field = [&text](const std::string& part) { text += (text.empty() ? "" : ",") + part; };
    if (t.literal) field("\"" + *t.literal + "\"");
    if (t.stem) field("'" + *t.stem + "'");
    if (t.pos) field("pos=" + *t.pos);
    for (const std::string& p : t.properties) field("+" + p);
    for (const std::string& c : t.components) field("c'" + c + "'");
    if (t.head) field("h'" + *t.head + "'");
    // The upper limit is optional: length(5) has none and is dumped with one number, while
    // length(2,) reaches this point with 200 filled in and is dumped as length(2,200).
    if (t.length) {
      field("length(" + std::to_string(t.length->first) +
            (t.length->second ? "," + std::to_string(*t.length->second) : "") + ")");
    }
    // The closure is appended as the tree stores it, without braces of its own: a star shows as
    // <...>*.
    return "<" + text + ">" + t.closure;
  }
  std::string operator()(const RuleConcept& c) const {
    std::string text = c.uri;
    if (!c.attributes.empty()) text += "@(" + pairs(c.attributes) + ")";
    // The square brackets appear when there is an item or at least one marker, so a concept with a
    // marker but no items still shows it. Markers touch their neighbours: [^<'b'> ... <'c'>^].
    if (!c.items.empty() || c.leading_marker || c.trailing_marker) {
      text += "[" + std::string(c.leading_marker ? "^" : "") + items(c.items) +
              (c.trailing_marker ? "^" : "") + "]";
    }
    return text;
  }
  // A repeat count follows the closing bracket without its braces, so (<'a'>){1,2} in the source
  // reads (<'a'>)1,2 here.
  std::string operator()(const RuleGroup& g) const {
    return (g.negated ? "!(" : "(") + items(g.members) + ")" + g.closure;
  }
  std::string operator()(const RuleOperator& o) const {
    // Indexed by the numeric value of the operator type, so the texts must stay in the order of
    // the enumerators. A type added to the enumeration needs a text here too, or the lookup reads
    // past the end of the array.
    static const char* const texts[] = {"", "..", "|", "%", "%%", "%%%", ".?", "..."};
    return texts[o.type];
  }

 private:
  // Items are separated by one blank however the source was spaced, which keeps layout out of the
  // expected dumps.
  static std::string items(const RuleItems& list) {
    std::string text;
    for (const RuleItem& item : list) {
      if (!text.empty()) text += " ";
      text += boost::apply_visitor(Dump(), item);
    }
    return text;
  }
  // The "=" part is left out when the capture has no annotation uri, so an unannotated capture
  // ends at its closing brace.
  static std::string capture(const RuleCapture& c) {
    std::string text = "{" + items(c.items) + "}";
    if (!c.annotation.uri().empty()) text += "=" + assignment(c.annotation);
    return text;
  }
  // Values are written as stored and no quotes are added here. The quotes in kind="house" belong
  // to the stored value, whereas a triple-quoted value is stored without them and dumps bare, as
  // in a=a *b* c.
  static std::string pairs(const PairList& list) {
    std::string text;
    for (const auto& [key, value] : list) text += (text.empty() ? "" : ",") + key + "=" + value;
    return text;
  }
  // Attributes are written only if there are some, so a plain annotation is just its uri: X1, but
  // X1@(k="v") with a pair.
  static std::string assignment(const AssignCaptureGroup& a) {
    return a.attributes().empty() ? a.uri() : a.uri() + "@(" + pairs(a.attributes()) + ")";
  }
  // The case numbers follow the order of the variant's alternatives: text, one annotation, a list
  // of annotations, then the pairs handled by the default branch. Reordering the alternatives
  // means reordering these cases. Unlike pairs(), the text case adds the quotes itself.
  static std::string value(const AttributeValue& v) {
    switch (v.index()) {
      case 0: return "\"" + std::get<0>(v) + "\"";
      case 1: return assignment(std::get<1>(v));
      case 2: {
        std::string text;
        for (const auto& a : std::get<2>(v)) text += (text.empty() ? "" : ",") + assignment(a);
        return "[" + text + "]";
      }
      default: return "@(" + pairs(std::get<3>(v)) + ")";
    }
  }
};

// The diagnostics of `file`: "E line:column message" for errors (followed by " | " and the
// excerpt line of the syntax error when one follows), "W" and "N" for warnings and notes.
std::vector<std::string> describe(const DiagnosticsSinks& sinks,
                                  const std::string& file = "rules.nvk") {
  std::vector<std::string> lines;
  // A file without a record in the sinks gives an empty list rather than a failure, so "no
  // diagnostics" and "file never mentioned" look the same to the caller.
  const auto it = sinks.find(file);
  if (it == sinks.end()) return lines;
  const std::vector<DiagnosticsInfo>& records = it->second;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DiagnosticsInfo& r = records[i];
    // Marker records are not diagnostics of their own; the text of the first one is picked up
    // below together with the error it follows.
    if (r.type == DiagnosticsInfo::error_marker) continue;
    std::ostringstream line;
    // Whatever is neither an error nor a warning is written as a note.
    line << (r.type == DiagnosticsInfo::error ? "E " : r.type == DiagnosticsInfo::warning ? "W " : "N ")
         << r.line << ":" << r.column << " " << r.message;
    // Only the record directly after a diagnostic is looked at, which is the excerpt. A second
    // marker record is dropped by the check above. A diagnostic without a marker gets no " | "
    // part, as with "E 1:1 Invalid statement:hello;".
    if (i + 1 < records.size() && records[i + 1].type == DiagnosticsInfo::error_marker) {
      line << " | " << records[i + 1].message;
    }
    lines.push_back(line.str());
  }
  return lines;
}

// Every line ends in a newline, the last one too, so expected texts in the tables must end in \n.
// An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The sorted tag list that follows "List of valid POS's:" in an invalid-POS error.
std::string valid_pos_list() {
  // Copied into a vector and sorted, so the order in which the table hands out its entries does
  // not matter.
  std::vector<std::string> tags;
  for (const auto& entry : language::pos_table::data()) tags.push_back(entry.first);
  std::sort(tags.begin(), tags.end());
  std::string list = "[";
  // Each tag is followed by a comma, the last one included, so two tags A and B would give [A,B,].
  // The error message is compared character by character, hence the trailing comma has to stay.
  for (const std::string& tag : tags) list += tag + ",";
  return list + "]";
}

// The expected diagnostics with "[...]" standing for the valid-POS list.
std::string with_pos_list(std::string text) {
  // The full marker with its square brackets is searched for, so the plain "..." in the excerpts
  // and in "rule:{ ... }" is left alone.
  const std::string marker = "[...]";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    const std::string list = valid_pos_list();
    text.replace(at, marker.size(), list);
    // Continues behind the inserted list, so the replacement text is not searched again and the
    // loop ends once no later marker is left.
    at += list.size();
  }
  return text;
}

// Gives each parse its own build, so diagnostics of one source do not leak into the next. Tests
// that need two sources in one build create a BoundBuild themselves instead of calling parse().
class ParserTest : public ::testing::Test {
 protected:
  // Parses `text` as rules.nvk of a fresh build.
  ParserResultType parse(const std::string& text, const BuildOptions& options = {}) {
    // Replaces the build of the previous call, and the new one is constructed before the old one
    // is destroyed. References into an earlier build must not be used after this line.
    build_ = std::make_unique<BoundBuild>(options);
    // The check is copied into the blackboard on each call, so a test has to set check_ before it
    // calls parse(), and a check left set also applies to later calls.
    build_->blackboard().function_attribute_check = check_;
    return parse_norvik_source(build_->blackboard(), text, "rules.nvk",
                               build_->blackboard().options);
  }

  // Kept as a member so that the last build is still alive while the test inspects its result.
  std::unique_ptr<BoundBuild> build_;
  FunctionAttributeCheck check_ = nullptr;
};

// One row of the table tests. Whether the parse should succeed is not stored; it is derived from
// the diagnostics text.
struct Case {
  const char* source;
  // The dump of the root.
  const char* tree;
  // The diagnostics, one per line; empty when none.
  const char* diagnostics;
  // Last and defaulted, so that rows may leave it out; SyntaxErrors turns it into the "strict"
  // build option.
  bool strict = false;
};

// Mostly sources that parse, together with a few near misses that show where the grammar draws the
// line, such as a blank between a token and its closure.
TEST_F(ParserTest, SourcesToTreesAndDiagnostics) {
  const Case cases[] = {
      // Statements and their shapes.
      {"", "", ""},
      {"  // only a comment\n/* and a block */ ", "", ""},
      {"rule:{ <'a'> } = X1;", "rule{<'a'>}=X1", ""},
      {"rule:{<'house',+cap>*} = Building@(kind=\"house\");",
       "rule{<'house',+cap>*}=Building@(kind=\"house\")", ""},
      {"rule:{ <\"New York\"> <'a','b'> <c'a',c'b',c'a'> <h'x'> } = Place;",
       "rule{<\"New York\"> <'b'> <c'a',c'b'> <h'x'>}=Place", ""},
      {"rule:{ <length(2,)> <length(5)> <length(5,10)> <> <,> } = Len;",
       "rule{<length(2,200)> <length(5)> <length(5,10)> <> <>}=Len", ""},
      // A closure needs no blank before it; the lone mark ends the body.
      {"rule:{ < 'a' > <'a'> * } = X1;", "",
       "E 1:22 Missing closing bracket '}', or maybe you used a operator without round brackets. "
       "( left %% right ) | ...  > <'a'> * } = X1; ...\n"},
      {"rule:{ Nn Person } = Pair;", "rule{<pos=Nn> Person}=Pair", ""},
      {"rule:{ { <'a'> } = Inner <'b'> } = Outer;", "rule{{<'a'>}=Inner <'b'>}=Outer", ""},
      {"rule:{ (<'a'> | <'b'> | <'c'>){1,2} <'d'> .. <'e'> } = G1;",
       "rule{(<'a'> | <'b'> | <'c'>)1,2 <'d'> .. <'e'>}=G1", ""},
      {"rule:{ (<'a'>) {1,2} } = G1;", "",
       "E 1:2 Invalid group name should be more than one Character and only contain A-Za-z0-9_: "
       "| ... 1,2} } = G ...\n"
       "E 1:2 Invalid expression. Missing < for a token or an invalid group name | ... {1,2} } "
       "=  ...\n"
       "E 1:16 Missing closing bracket '}', or maybe you used a operator without round brackets. "
       "( left %% right ) | ...  (<'a'>) {1,2} } = ...\n"},
      {"rule:{ !(<'a'> Person) Org@(type=\"x\")[^ <'b'> ... <'c'> ^] } = N1;",
       "rule{!(<'a'> Person) Org@(type=\"x\")[^<'b'> ... <'c'>^]}=N1", ""},
      {"rule:{ ns::a.b_c } = X1;", "rule{ns::a.b_c}=X1", ""},
      {"lexicon:{ New York , a, , b:second, \\u00e9 } = Place;",
       "lexicon{[New York],[a],[b]:[second],[\xC3\xA9]}=Place", ""},
      {"lexicon:(input=\"stem\"){ a } = X1@(k=\"v\");", "lexicon(input=\"stem\"){[a]}=X1@(k=\"v\")",
       ""},
      {"namespace n { rule:{<'a'>}=X1; chain [ rule:{<'b'>}=Y1; ] }",
       "namespace n{rule{<'a'>}=X1 ; chain[rule{<'b'>}=Y1]}", ""},
      {"chain [ rule:{<'a'>}=X1; rule:{<'b'>}=Y1; ]", "chain[rule{<'a'>}=X1 ; rule{<'b'>}=Y1]", ""},
      {"define: my_var = three words here ;", "define my_var=[three words here ]", ""},
      {"on Person, Org : { scope=\"sentence\", map=Notify, };",
       "on[Person, Org ]{scope=\"sentence\",trigger=Notify}", ""},
      {"on Pers : { triggers=[Aa, Bb], attributes=@(x=\"1\") };",
       "on[Pers ]{trigger=[Aa,Bb],attributes=@(x=\"1\")}", ""},
      {"@test: two words \nrule:{<'a'>}=X1;", "@test:[two words] ; rule{<'a'>}=X1", ""},
      {"@not_expected:x\n", "@not_expected:[x]", ""},
      {"rule:{<'a'>}=X1@(a=\"\"\"a *b* c\"\"\", b=/[0-9]+/, c=f\"{capture.literal}\");",
       "rule{<'a'>}=X1@(a=a *b* c,b=/[0-9]+/,c=f\"{capture.literal}\")", ""},
      {"rule:{<'a'>}=X1@(a=\"\\u00e9\\n\");", "rule{<'a'>}=X1@(a=\"\\u00e9\\n\")", ""},
      {"rule:{<'a'>}=X1; // last comment without a newline", "rule{<'a'>}=X1", ""},
      {"lexicon:{ caf\xC3\xA9 au lait } = Drink; rule:{ <'\xC3\xA9t\xC3\xA9'> }=Summer;",
       "lexicon{[caf\xC3\xA9 au lait]}=Drink ; rule{<'\xC3\xA9t\xC3\xA9'>}=Summer", ""},
      {"rule:{ <'don\\'t'> <'a:b'> <'a,b'> } = X1;", "rule{<'don\\'t'> <'a:b'> <'a,b'>}=X1", ""},
      {"lexicon:{ (ab)+ x, [aeiou]y, [:alpha:]z } = X1;",
       "lexicon{[(ab )+x],[[:#aeiou#:]y],[[:alpha:]z]}=X1", ""},
  };
  // The trace puts the source into the failure message, since all rows share the same three
  // checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ParserResultType result = parse(c.source);
    EXPECT_EQ(Dump::of(result.root.statements), c.tree);
    EXPECT_EQ(joined(describe(result.diagnostics)), with_pos_list(c.diagnostics));
    // Success is expected exactly when the row lists no error, so a row holding only warnings or
    // notes would still have to succeed.
    EXPECT_EQ(result.success, std::string(c.diagnostics).find("E ") == std::string::npos);
  }
}

// Where statements, entries, tokens and decorators begin.
TEST_F(ParserTest, SourcePositions) {
  const std::string text =
      "// head\n\nrule:{\n  <'a'> } = X1;\n  lexicon:{ a,\n b } = X1;\n"
      "@test: x\non Xx : { scope=\"s\" };\n";
  const ParserResultType result = parse(text);
  // Stops here on failure, because boost::get on a reference throws when the statement is of
  // another type and would hide the diagnostics printed by this line.
  ASSERT_TRUE(result.success) << joined(describe(result.diagnostics));
  const Statements& s = result.root.statements;
  ASSERT_EQ(s.size(), 4u);
  const Rule& rule = boost::get<Rule>(s[0]);
  EXPECT_EQ(rule.line, 3);
  const RuleToken& token = boost::get<RuleToken>(rule.capture.items.at(0));
  // The position holds the byte offset, the line and a character. In the positions compared here
  // that character is the one just before the offset: a blank for the token and the entry, a
  // newline for the decorator.
  EXPECT_EQ(token.location, (SourcePosition{text.find("<'a'>"), 4, ' '}));
  const Lexicon& lexicon = boost::get<Lexicon>(s[1]);
  EXPECT_EQ(lexicon.line, 5);
  EXPECT_EQ(lexicon.entries.at(1).location, (SourcePosition{text.find("b }"), 6, ' '}));
  const StatementDecorator& decorator = boost::get<StatementDecorator>(s[2]);
  EXPECT_EQ(decorator.location, (SourcePosition{text.find("@test"), 7, '\n'}));
  EXPECT_EQ(boost::get<AnnotationDefinition>(s[3]).line, 8);
}

// A check that throws, whatever it throws, becomes a diagnostic of its source; the build goes on
// with its next source.
TEST_F(ParserTest, ExceptionsBecomeDiagnostics) {
  // Throws a plain standard exception rather than a parser one, to show that the conversion into a
  // diagnostic does not depend on the type the parser itself throws.
  check_ = [](Root&) { throw std::runtime_error("checker broke"); };
  ParserResultType result = parse("rule:{<'a'>}=X1;");
  // Has to be cleared before the next call, as parse() would otherwise hand the throwing check to
  // the following sources as well.
  check_ = nullptr;
  EXPECT_FALSE(result.success);
  // The tree is complete although the parse counts as failed: the check throws after the
  // statements have been built.
  EXPECT_EQ(Dump::of(result.root.statements), "rule{<'a'>}=X1");
  // An error without a place in the source is reported at line -1, column 0.
  EXPECT_EQ(joined(describe(result.diagnostics)),
            "E -1:0 Parsing stopped by an internal error: checker broke\n");

  // A closure check throws ParseException after reporting; what was built stays.
  result = parse("rule:{<'a'>}=X1; lexicon:{ (ab){3,1} }=X1; rule:{<'b'>}=Y1;");
  EXPECT_FALSE(result.success);
  // The range {3,1} is refused because 3 is greater than 1. Only the rule in front of the lexicon
  // survives; the one behind it is never added.
  EXPECT_EQ(Dump::of(result.root.statements), "rule{<'a'>}=X1");
  EXPECT_EQ(joined(describe(result.diagnostics)),
            "E 1:0 Invalid closure value: left is bigger than the right value. [{3,1}]\n");

  // Invalid UTF-8 near a syntax error breaks the excerpt; the error still reaches the build.
  result = parse("rule:{<'a'>}=X1;\nrule:{ <'a'> \xff\xfe }=X1;");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(Dump::of(result.root.statements), "rule{<'a'>}=X1");
  const std::vector<std::string> lines = describe(result.diagnostics);
  // Guards the index below: without a line in the list, lines[0] would be undefined behaviour.
  ASSERT_EQ(lines.size(), 1u);
  // It points at the first bad byte.
  EXPECT_EQ(lines[0].rfind("E 2:14 Parsing stopped by an internal error: ", 0), 0u) << lines[0];

  // The same thread parses the next source normally.
  result = parse("rule:{<'b'>}=Y1;");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(Dump::of(result.root.statements), "rule{<'b'>}=Y1");
}

// Nesting is bounded: at the bound a rule parses, one level deeper is an error at the bracket
// that goes too deep, never a stack overflow, whatever the depth of the text.
TEST_F(ParserTest, NestingBound) {
  // Puts the brackets around the token, as groups of the rule. "rule:{ " takes seven columns, so
  // the first bracket stands in column 8.
  const auto rule = [](int depth) {
    return "rule:{ " + std::string(depth, '(') + "<'a'>" + std::string(depth, ')') + " } = Xy;";
  };
  // Puts the brackets inside the quotes, where they belong to the text of the stem rather than to
  // the rule.
  const auto token = [](int depth) {
    return "rule:{ <'" + std::string(depth, '(') + "a" + std::string(depth, ')') + "'> } = Xy;";
  };
  // A top-level item counts one level, its groups one more each.
  ParserResultType result = parse(rule(kMaxNesting - 1));
  // One less than the bound is the deepest rule that fits, since the item itself already uses a
  // level: 1 + (kMaxNesting - 1) = kMaxNesting.
  EXPECT_TRUE(result.success) << joined(describe(result.diagnostics));
  result = parse(token(kMaxNesting - 1));
  EXPECT_TRUE(result.success) << joined(describe(result.diagnostics));
  const std::string message =
      " Brackets nested too deeply, more than " + std::to_string(kMaxNesting) + " levels\n";
  // The first depth is the smallest that fails; the large ones show that parsing stops at the same
  // place however much text follows.
  for (const int depth : {kMaxNesting, 10000, 100000}) {
    result = parse(rule(depth));
    EXPECT_FALSE(result.success);
    // Bracket number kMaxNesting stands in column 7 + kMaxNesting, and the reported column is the
    // one right after it. It does not depend on depth, so all three sources share one expected
    // text.
    EXPECT_EQ(joined(describe(result.diagnostics)),
              "E 1:" + std::to_string(8 + kMaxNesting) + message);
  }
  // Brackets of a token's text and of the rule count together.
  result = parse("rule:{\n" + std::string(200, '(') + "<'" + std::string(100, '(') + "a" +
                 std::string(100, ')') + "'>" + std::string(200, ')') + " } = Xy;");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(joined(describe(result.diagnostics)),
            "E 2:" + std::to_string(200 + 2 + 56) + message);
  // The next source starts from no nesting.
  result = parse(rule(kMaxNesting - 1));
  // Run after several failed parses on purpose: a level that was not given back when a parse was
  // abandoned would make this source fail.
  EXPECT_TRUE(result.success) << joined(describe(result.diagnostics));

  // Namespaces in namespaces count the same way, each one level.
  const auto namespaces = [](int depth) {
    // Each namespace opens on a line of its own, so the number of the namespace that goes too deep
    // can be read from the line of the error.
    std::string text;
    for (int i = 0; i < depth; ++i) text += "namespace n{\n";
    text += "rule:{<'a'>}=Xy;\n";
    for (int i = 0; i < depth; ++i) text += "}\n";
    return text;
  };
  // These namespaces leave one level free, which the token of the innermost rule takes up.
  result = parse(namespaces(kMaxNesting - 1));
  EXPECT_TRUE(result.success) << joined(describe(result.diagnostics));
  for (const int depth : {kMaxNesting + 1, 30000}) {
    result = parse(namespaces(depth));
    EXPECT_FALSE(result.success);
    // Namespace number kMaxNesting + 1 is the first one too many. It opens in column 1 of the line
    // with the same number, again independent of the total depth.
    EXPECT_EQ(joined(describe(result.diagnostics)),
              "E " + std::to_string(kMaxNesting + 1) + ":1" + message);
  }
}

TEST_F(ParserTest, FunctionAttributeCheckSeesTheRoot) {
  // Static, so that the lambda below can write to it without a capture. It is reset on the next
  // line because its value would otherwise survive a repeated run of the test.
  static std::size_t seen;
  seen = 0;
  check_ = [](Root& root) { seen = root.statements.size(); };
  const ParserResultType result = parse("rule:{<'a'>}=X1; rule:{<'b'>}=Y1; oops");
  // The trailing "oops" is a syntax error, yet the check has run and has seen the two rules that
  // were built before it.
  EXPECT_EQ(seen, 2u);
  EXPECT_FALSE(result.success);
}

// Grammar alternatives that try the same rule at the same place report its error once.
TEST_F(ParserTest, EachSyntaxErrorIsReportedOnce) {
  for (const char* source :
       {"rule:{ab:cd}=Xx;", "rule:{a:b}=Xx;", "rule:{ab:}=Xx;", "rule:{ (ab:cd) }=Xx;"}) {
    const ParserResultType result = parse(source);
    EXPECT_FALSE(result.success) << source;
    const std::vector<std::string> lines = describe(result.diagnostics);
    std::set<std::string> seen;
    // insert() returns false in its second member for a line already in the set, so a repeated
    // diagnostic fails here. The excerpt is part of the line, so two errors count as equal only if
    // that matches too.
    for (const std::string& line : lines) EXPECT_TRUE(seen.insert(line).second) << source << ": " << line;
    const std::string all = joined(lines);
    std::size_t separators = 0;
    // Counts the occurrences by moving one character past each hit.
    for (std::size_t at = all.find("namespace separator"); at != std::string::npos;
         at = all.find("namespace separator", at + 1)) {
      ++separators;
    }
    // At most one instead of exactly one, because "a:b" is refused for its one-character name and
    // gets no separator error at all.
    EXPECT_LE(separators, 1u) << source << "\n" << all;
  }
  // The case users meet: the separator error with its two marker lines, then the bracket.
  const ParserResultType result = parse("rule:{ab:cd}=Xx;");
  const std::string all = joined(describe(result.diagnostics));
  // The first and the last hit agree when the phrase occurs at most once. That it does occur for
  // this source is checked by the exact list in the next test.
  EXPECT_EQ(all.find("namespace separator"), all.rfind("namespace separator")) << all;
}

// Every error of a syntax failure comes with exactly its two marker lines, once; the
// separator error keeps column 2, as the group-name rule reports it.
TEST_F(ParserTest, SeparatorErrorsOnceWithTheirMarkers) {
  struct SeparatorCase {
    const char* source;
    std::vector<std::string> errors;  // "line:column message"
  };
  // The message ends in a blank, which is part of the text and has to be kept for the comparison.
  const std::string separator = "1:2 Invalid group name namespace separator be '::' not ':' ";
  const std::string bracket =
      " Missing closing bracket '}', or maybe you used a operator without round brackets. "
      "( left %% right )";
  // In "rule:{ab:cd}" the colon is the ninth character, which is where the bracket error points,
  // because the body ends after "ab". The group-name error says column 2 wherever the name stands.
  const SeparatorCase cases[] = {
      {"rule:{ab:cd}=Xx;", {separator, "1:9" + bracket}},
      {"rule:{a:b}=Xx;",
       {"1:2 Invalid group name should be more than one Character and only contain A-Za-z0-9_:",
        "1:7 Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ab:}=Xx;", {separator, "1:9" + bracket}},
      {"rule:{ (ab:cd) }=Xx;",
       {separator, "1:5 Invalid expression. Missing < for a token or an invalid group name",
        "1:7 Invalid rule syntax: rule:{ ... };"}},
  };
  for (const SeparatorCase& c : cases) {
    const ParserResultType result = parse(c.source);
    EXPECT_FALSE(result.success) << c.source;
    const auto file = result.diagnostics.find("rules.nvk");
    ASSERT_NE(file, result.diagnostics.end()) << c.source;
    std::vector<std::string> errors;
    // Runs parallel to errors: entry i counts the marker records that follow error i.
    std::vector<int> markers;
    for (const DiagnosticsInfo& r : file->second) {
      if (r.type == DiagnosticsInfo::error_marker) {
        // Counts the marker for the latest error; a marker ahead of any error has nothing to
        // belong to and is passed over.
        if (!markers.empty()) ++markers.back();
        continue;
      }
      errors.push_back(std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.message);
      markers.push_back(0);
    }
    // Compares the whole list in order, so an additional, missing or swapped error fails as well.
    EXPECT_EQ(errors, c.errors) << c.source;
    for (std::size_t i = 0; i < markers.size(); ++i) {
      EXPECT_EQ(markers[i], 2) << c.source << ": " << errors[i];
    }
  }
}

// The define grammar's messages do not depend on the parsers built before it on the thread.
TEST_F(ParserTest, DefineMessagesDoNotDependOnEarlierParsers) {
  // Holds two incomplete defines, one without a value and one broken off after the keyword, so
  // that the grammar has something to complain about.
  const std::string source = "define: ab = ;\ndefine ";
  const auto define_messages = [&] {
    // Created inside the lambda, so the build is made on the same thread that parses with it, both
    // for the fresh thread and for this one.
    BoundBuild build;
    const ParserResultType result =
        parse_variable_data(build.blackboard(), source, "rules.nvk");
    return joined(describe(result.diagnostics));
  };
  std::string first;
  // A new thread has built no parser yet, which gives the reference text. The join on the next
  // line makes sure that it is written before it is read.
  std::thread fresh([&] { first = define_messages(); });
  fresh.join();
  (void)parse("rule:{<'a'>}=X1;");  // builds the rule grammar on this thread
  EXPECT_EQ(define_messages(), first);
  // Two empty texts would be equal as well, so this makes sure that messages were really compared.
  EXPECT_FALSE(first.empty());
}

// An error recorded for an earlier source of the build fails a later, correct source.
TEST_F(ParserTest, EarlierErrorFailsLaterSource) {
  // Both sources have to share one build, so the fixture's parse(), which starts a new one each
  // time, is not used here.
  BoundBuild build;
  Blackboard& blackboard = build.blackboard();
  // The file name on the blackboard is changed along with the one passed to the parser, so both
  // agree for each source.
  blackboard.set_source_filename("first.nvk");
  ParserResultType result = parse_norvik_source(blackboard, "rule:{", "first.nvk", nullptr);
  EXPECT_FALSE(result.success);
  blackboard.set_source_filename("second.nvk");
  result = parse_norvik_source(blackboard, "rule:{<'a'>}=X1;", "second.nvk", nullptr);
  // Fails only because of the error of first.nvk: the tree below is complete and second.nvk has no
  // diagnostics of its own.
  EXPECT_FALSE(result.success);
  EXPECT_EQ(Dump::of(result.root.statements), "rule{<'a'>}=X1");
  EXPECT_EQ(result.diagnostics.count("first.nvk"), 1u);
  EXPECT_EQ(result.diagnostics.count("second.nvk"), 0u);
}

// Shows that the define pass skips other statements without an error, and that its success depends
// on its own source only, unlike parse_norvik_source in the test above.
TEST_F(ParserTest, VariableDataKeepsOnlyDefines) {
  BoundBuild build;
  const std::string text =
      "rule:{<'a'>}=X1;\ndefine: first = one two;\n// define: hidden = no;\n"
      "lexicon:{ a } = X1;\ndefine:second=/x+/;\n";
  ParserResultType result = parse_variable_data(build.blackboard(), text, "rules.nvk");
  EXPECT_TRUE(result.success);
  // The define inside the comment is not picked up, and neither the rule nor the lexicon leaves a
  // trace. The second value keeps its slashes as part of the text.
  EXPECT_EQ(Dump::of(result.root.statements), "define first=[one two] ; define second=[/x+/]");

  // The closing semicolon is missing, so the define is reported and not added to the tree.
  result = parse_variable_data(build.blackboard(), "define: broken = x", "rules.nvk");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(Dump::of(result.root.statements), "");
  ASSERT_FALSE(describe(result.diagnostics).empty());

  // The errors of an earlier source stay, and do not fail a later clean parse.
  const std::vector<std::string> earlier = describe(result.diagnostics);
  result = parse_variable_data(build.blackboard(), "define: x = 1;", "rules.nvk");
  // The same build and file name still hold the error of the broken source, yet this parse
  // succeeds. A caller that wants the state of the whole build has to ask results::has_errors(),
  // as done below.
  EXPECT_TRUE(result.success);
  EXPECT_EQ(describe(result.diagnostics), earlier);
  EXPECT_TRUE(results::has_errors());
}

TEST_F(ParserTest, UnitTestEntryPoints) {
  BoundBuild outer;
  // Returns success, the error texts and the root by value; the names bound here are assigned
  // again by std::tie further down.
  auto [ok, errors, root] = unit_test::parse_data("rule:{<'a'>}=X1;", "t.nvk");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Dump::of(root.statements), "rule{<'a'>}=X1");
  // The caller's build is bound again afterwards.
  EXPECT_EQ(get_ctx().blackboard(), &outer.blackboard());

  // Called without a file name. The refused +Cap shows that this entry point parses in strict
  // mode, since the same token is accepted by a build without that option.
  std::tie(ok, errors, root) = unit_test::parse_data("rule:{<+Cap>}=X1;");
  EXPECT_FALSE(ok);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("Properties should be in lowercase in strict mode."),
            std::string::npos);

  // A named string and not a temporary, because the context keeps a pointer into its characters,
  // as the comparison with source.data() shows. It has to outlive the use of that context.
  const std::string source = "rule:{}";
  const auto blackboard = unit_test::set_context(source, "ctx.nvk");
  EXPECT_TRUE(get_parser_strict());
  EXPECT_EQ(get_current_parser_filename(), "ctx.nvk");
  EXPECT_EQ(get_ctx().source_start().base(), source.data());
  // Binds the outer build again while both blackboards still exist, so the context no longer
  // refers to the one made by set_context when this scope ends.
  get_ctx().set_blackboard(&outer.blackboard());
}

TEST_F(ParserTest, GroupOperatorCheck) {
  BoundBuild build;
  // Wraps an operator as a rule item, so the lists below can mix operators and tokens.
  const auto op = [](RuleOperator::Type type) { return RuleItem(RuleOperator{type}); };
  const RuleItem token = RuleToken();
  // A sequence operator may stand beside alternatives; it does not count as mixing.
  EXPECT_TRUE(check_group_operators({token, op(RuleOperator::alternative), token,
                                     op(RuleOperator::sequence), op(RuleOperator::alternative)}));
  EXPECT_TRUE(check_group_operators({}));
  // Alternative and unordered_adjacent exclude each other in one group. The refused list also
  // reports the error, and the comparison below shows that the two accepted lists reported
  // nothing.
  EXPECT_FALSE(check_group_operators(
      {token, op(RuleOperator::alternative), token, op(RuleOperator::unordered_adjacent)}));
  EXPECT_EQ(joined(describe(build.sinks())), "E -1:0 Cannot mix operators in a group '()'\n");

  // The check made at each new operator agrees with the check of the whole list.
  const std::vector<std::vector<RuleItem>> lists = {
      {},
      {token},
      {token, op(RuleOperator::alternative)},
      {token, op(RuleOperator::alternative), token, op(RuleOperator::sequence), token,
       op(RuleOperator::alternative)},
      {token, token, token, op(RuleOperator::unordered_adjacent), token,
       op(RuleOperator::unordered_adjacent)},
      {token, op(RuleOperator::alternative), token, op(RuleOperator::sequence), token,
       op(RuleOperator::unordered_longest)},
      {op(RuleOperator::sequence), op(RuleOperator::unordered_shortest)},
  };
  // The lists cover no operator, one operator, repeats of the same one, and a sequence standing
  // between or before the others, which a check of only the neighbouring operator could get wrong.
  for (const std::vector<RuleItem>& list : lists) {
    RuleItems grown;
    bool incremental = true;
    for (const RuleItem& item : list) {
      grown.push_back(item);
      // Called after the item has been added, since the check looks at the last operator of the
      // list. Once it fails the && skips further calls, so the result stays false for the rest of
      // the list.
      incremental = incremental && check_last_group_operator(grown);
    }
    EXPECT_EQ(incremental, check_group_operators(list)) << list.size();
  }
}

// Fixes the full text of what users see, including order and excerpts, so a change in the grammar
// that adds or moves a message shows up here.
TEST_F(ParserTest, SyntaxErrors) {
  // Errors come from the inside out: <+Cap> in strict mode gives the property error, then the
  // token error, then the rule error. Statements in front of the failing one stay in the tree. The
  // strict attribute key is the exception: the parse fails but its rule is kept. Inner errors
  // often count columns from a nearer start than the line, hence the small numbers.
  const Case cases[] = {
      {"rule: { <'a'> <'b'> }", "",
       "E 1:22 Invalid rule syntax: rule:{ ... }; | ... > <'b'> } ...\n"},
      {"rule:{ <'a'> | <'b'> }=X1;", "",
       "E 1:14 Missing closing bracket '}', or maybe you used a operator without round brackets. ( left %% right ) | ... :{ <'a'> | <'b'> } ...\n"},
      {"rule:{ ( <'a'> | <'b'> % <'c'> ) }=X1;", "",
       "E -1:0 Cannot mix operators in a group '()'\n"
       "E 1:18 Invalid expression. Missing < for a token or an invalid group name | ...  | <'b'> % <'c'> ) ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ ( <'a'>  ...\n"},
      {"rule:{ ! ( <'a'> ) }=X1;", "",
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ ! ( <'a' ...\n"},
      {"rule:{ !(<'a'> .. <'b'>) }=X1;", "",
       "E 1:10 Invalid negation expression. Only tokens or concepts are allowed in expression. Operators, Capture and Groups are not allowed.  | ...  !(<'a'> .. <'b'>) ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ !(<'a'>  ...\n"},
      {"lexicon:{ a$ } = X1;", "",
       "E 1:2 Invalid regular expression character, if you want to use this character as is you will need to escape it | ... a$ } = X1; ...\n"
       "E 1:11 Missing closing bracket '}', or maybe you used a operator without round brackets. ( left %% right ) | ... exicon:{ a$ } = X1 ...\n"},
      {"hello;\nrule:{<'a'>}=X1;", "",
       "E 1:1 Invalid statement:hello;\n"},
      {"namespace n { on Xx : { scope=\"s\" }; }", "",
       "E 1:15 Invalid namespace syntax ex: namespace my_name {...} | ... pace n { on Xx : { ...\n"},
      {"namespace n { rule:{ <'a'> } Xx; }", "",
       "E 1:17 Invalid rule syntax: rule:{ ... }; | ...  <'a'> } Xx; } ...\n"
       "E 1:15 Invalid namespace syntax ex: namespace my_name {...} | ... pace n { rule:{ <' ...\n"},
      {"rule:{<'a'>}=X1;\n/* open", "rule{<'a'>}=X1",
       "E 2:1 Invalid statement:/* open\n"},
      {"rule:{ <'a'\n> }=X1;", "",
       "E 1:6 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <'a'  ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <'a'  ...\n"},
      {"rule:{ <length()> }=X1;", "",
       "E 1:8 Invalid Token length format, requires a value, ex: length(5) or length(5,10) | ... length()> }=X1; ...\n"
       "E 1:0 Invalid POS : [length] List of valid POS's:[...]\n"
       "E 1:3 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <length()> ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <length( ...\n"},
      {"rule:{ <+Cap> }=X1;", "",
       "E 1:2 Properties should be in lowercase in strict mode. | ... +Cap> }=X1 ...\n"
       "E 1:3 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <+Cap> }=X ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <+Cap> } ...\n", true},
      {"rule:{ <+Cap> }=X1;", "rule{<+Cap>}=X1", ""},
      {"rule:{ <'abc> }=X1;", "",
       "E 1:2 Invalid character in the stem section of the token | ... 'abc> }=X1 ...\n"
       "E 1:3 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <'abc> }=X ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <'abc> } ...\n"},
      {"rule:{ <c'abc> }=X1;", "",
       "E 1:10 Missing closing stem delimiter ' | ...  <c'abc> }=X1; ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <c'abc>  ...\n"},
      {"rule:{ <''> }=X1;", "",
       "E 1:2 Invalid character in the stem section of the token | ... ''> }=X1; ...\n"
       "E 1:3 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <''> }=X1; ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <''> }=X ...\n"},
      {"rule:{ <\"\"> }=X1;", "",
       "E 1:2 Could not parse rule entry | ... \"\"> }=X1; ...\n"
       "E 1:3 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <\"\"> }=X1; ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <\"\"> }=X ...\n"},
      {"rule:{ <Xy> }=X1;", "",
       "E 1:0 Invalid POS : [Xy] List of valid POS's:[...]\n"
       "E 1:3 Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for the POS. | ...  <Xy> }=X1; ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ <Xy> }=X ...\n"},
      {"rule:{ <'a'>{2,} }=X1;", "",
       "E 1:2 Invalid group name should be more than one Character and only contain A-Za-z0-9_: | ... 2,} }=X1; ...\n"
       "E 1:2 Invalid expression. Missing < for a token or an invalid group name | ... {2,} }=X1; ...\n"
       "E 1:13 Missing closing bracket '}', or maybe you used a operator without round brackets. ( left %% right ) | ... e:{ <'a'>{2,} }=X1 ...\n"},
      {"rule:{ a }=X1;", "",
       "E 1:2 Invalid group name should be more than one Character and only contain A-Za-z0-9_: | ... a }=X1; ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ a }=X1; ...\n"},
      {"rule:{ ab:c }=X1;", "",
       "E 1:2 Invalid group name namespace separator be '::' not ':'  | ... :c }=X1; ...\n"
       "E 1:10 Missing closing bracket '}', or maybe you used a operator without round brackets. ( left %% right ) | ... rule:{ ab:c }=X1; ...\n"},
      {"rule:{ a:::b }=X1;", "",
       "E 1:2 Invalid group name should be more than one Character and only contain A-Za-z0-9_: | ... a:::b }=X1 ...\n"
       "E 1:7 Invalid rule syntax: rule:{ ... }; | ... rule:{ a:::b }= ...\n"},
      {"rule:{ <'a'> }=X;", "",
       "E 1:2 Invalid group name should be more than one Character and only contain A-Za-z0-9_: | ... X; ...\n"
       "E 1:16 Invalid rule syntax: rule:{ ... }; | ...  <'a'> }=X; ...\n"},
      {"rule:{ <'a'> }=X1@(a= );", "",
       "E 1:23 Invalid attribute value. | ... }=X1@(a= ); ...\n"},
      {"rule:{ <'a'> }=X1@(ns:key=\"v\");", "rule{<'a'>}=X1@(ns:key=\"v\")", ""},
      {"rule:{ <'a'> }=X1@(ns:key=\"v\");", "rule{<'a'>}=X1@(ns:key=\"v\")",
       "E 1:0 Invalid strict syntax attribute key name: [ns:key] attribute key should be in lowercase.\n", true},
      {"rule:{ <'a'> }=X1@(1a=\"v\");", "",
       "E 1:20 Invalid rule syntax: rule:{ ... }; | ... '> }=X1@(1a=\"v\"); ...\n"},
      {"rule:{ <'a'> }=Person@x;", "",
       "E 1:23 Invalid rule syntax: rule:{ ... }; | ... }=Person@x; ...\n"},
      {"@ test: x\n", "",
       "E 1:2 Could not parse rule decorator. Available decorators (@test:,@expected:,@dependency:@language) | ... @ test: x  ...\n"},
      {"@test :x\n", "",
       "E 1:2 Could not parse rule decorator. Available decorators (@test:,@expected:,@dependency:@language) | ... @test :x  ...\n"},
      {"@test:\n", "",
       "E 1:2 Could not parse rule decorator. Available decorators (@test:,@expected:,@dependency:@language) | ... @test:  ...\n"},
      {"@test: x", "",
       "E 1:2 Could not parse rule decorator. Available decorators (@test:,@expected:,@dependency:@language) | ... @test: x ...\n"},
      {"define: my-var = x;", "",
       "E 1:11 Could not parse Variable | ... efine: my-var = x; ...\n"},
      {"define x = y;", "",
       "E 1:1 Invalid statement:define x = y;\n"},
      {"on Xx : { foo=\"x\" };", "",
       "E 1:10 Invalid attribute key, supported name are [scope, attributes, triggers]  | ... on Xx : { foo=\"x\"  ...\n"},
      {"on Xx : { scope=\"s\", foo=\"x\" };", "",
       "E 1:22 Invalid on annotation section: syntax: on Annotation :{ ... } | ... ope=\"s\", "
       "foo=\"x\" } ...\n"},
      {"on Xx : { };", "",
       "E 1:10 Invalid attribute key, supported name are [scope, attributes, triggers]  | ... on Xx : { }; ...\n"},
      {"lexicon:(input=\"tokens\"){ a }=X1;", "",
       "E -1:0 Invalid lexicon input type, [ literal, stem, normalized_literal, normalized_stem, component, head ]\n"
       "E 1:10 Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;' | ... lexicon:(input=\"to ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // An empty option set leaves the build at its defaults, in which <+Cap> is accepted.
    const ParserResultType result =
        parse(c.source, c.strict ? BuildOptions{{"strict", "true"}} : BuildOptions{});
    EXPECT_EQ(Dump::of(result.root.statements), c.tree);
    // The list of valid tags is filled in from the table at run time, so adding a tag does not
    // require editing the rows for <Xy> and <length()>. The latter lists it because the failed
    // length is then tried as a POS.
    EXPECT_EQ(joined(describe(result.diagnostics)), with_pos_list(c.diagnostics));
    EXPECT_EQ(result.success, std::string(c.diagnostics).find("E ") == std::string::npos);
  }
}

}  // namespace
}  // namespace compiler
}  // namespace jov
