// Canonical token and rule texts, identity texts, the readable printer and its token and
// attribute forms, and the failure on an unknown operator.
#include "compiler/frontend/printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "compiler/frontend/tests/tree_builders.h"
#include "util/exception.h"
#include "util/output.h"

namespace jov {
namespace compiler {
namespace {

using namespace testing;

// Collects whatever operator<< writes for a node. Tokens, rules, concepts, captures and the
// attribute printer's result all pass through here, so each of them needs a stream operator.
template <typename T>
std::string canonical(const T& node) {
  std::ostringstream os;
  os << node;
  return os.str();
}

// Uses ast_print, which writes the blank-separated form with the rule name after the closing
// brace, as in `{ "a" }= R `. That form ends in a blank, so the expected texts keep one too.
std::string readable(const Rule& r) {
  std::ostringstream os;
  ast_print(os, r);
  return os.str();
}

std::string readable_token(const RuleToken& token) {
  std::ostringstream os;
  print_nvk_token(os, token);
  return os.str();
}

// Lets a token with only some fields set be built inside one expression, which the
// ::testing::Values lists need. `fill` has run by the time this returns, so a lambda that captures
// locals by reference can be passed.
RuleToken make_token(std::function<void(RuleToken&)> fill) {
  RuleToken token;
  fill(token);
  return token;
}

// One token with its three expected texts. The identity is the canonical text with each double
// quote turned into `l` and each single quote into `s`, so `"the"` becomes `lthel` and `'be'`
// becomes `sbes`.
struct TokenCase {
  const char* name;
  RuleToken token;
  const char* canonical;
  const char* id;
  const char* readable;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TokenCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenTexts : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTexts, CanonicalIdentityAndReadable) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(canonical(c.token), c.canonical);
  EXPECT_EQ(make_id(c.token), c.id);
  EXPECT_EQ(readable_token(c.token), c.readable);
}

// Properties and components are expected in ascending order whatever order they were given in:
// {"b", "a"} prints as `a;b`. The readable form leaves out the length, so a token with nothing
// else prints `<>`, and it puts `+` before each property. Canonical text without anything before
// the properties has no comma ahead of the component, `a;bc'x'`, whereas with a part of speech it
// does, `N,a;b,c'x'`.
INSTANTIATE_TEST_SUITE_P(
    Parts, TokenTexts,
    ::testing::Values(
        TokenCase{"LiteralStemPos", make_token([](RuleToken& t) {
                    t.literal = "the";
                    t.stem = "be";
                    t.pos = "DET";
                  }),
                  R"("the",'be',DET)", "lthel,sbes,DET", R"("the",'be',DET)"},
        TokenCase{"LengthRange", make_token([](RuleToken& t) { t.length = RuleToken::Length(2, 3); }),
                  "len(2,3)", "len(2,3)", "<>"},
        TokenCase{"LengthMinimum",
                  make_token([](RuleToken& t) { t.length = RuleToken::Length(2, boost::none); }),
                  "len(2)", "len(2)", "<>"},
        TokenCase{"PropertiesThenComponentNoComma", make_token([](RuleToken& t) {
                    t.properties = {"b", "a"};
                    t.components = {"x"};
                  }),
                  "a;bc'x'", "a;bcsxs", "+a,+b,c'x'"},
        TokenCase{"PosPropertiesComponent", make_token([](RuleToken& t) {
                    t.pos = "N";
                    t.properties = {"b", "a"};
                    t.components = {"x"};
                  }),
                  "N,a;b,c'x'", "N,a;b,csxs", "N,+a,+b,c'x'"},
        TokenCase{"LengthAndComponents", make_token([](RuleToken& t) {
                    t.length = RuleToken::Length(1, boost::none);
                    t.components = {"y", "x"};
                  }),
                  "len(1),c'x';c'y'", "len(1),csxs;csys", "c'x';c'y'"},
        TokenCase{"ComponentsOnly", make_token([](RuleToken& t) { t.components = {"x"}; }),
                  "c'x'", "csxs", "c'x'"},
        TokenCase{"LengthAndProperty", make_token([](RuleToken& t) {
                    t.length = RuleToken::Length(-3, 200);
                    t.properties = {"cap"};
                  }),
                  "len(-3,200),cap", "len(-3,200),cap", "+cap"},
        TokenCase{"QuotesInsideTexts", make_token([](RuleToken& t) {
                    t.literal = "it's";
                    t.stem = "say \"x\"";
                  }),
                  R"("it's",'say "x"')", "litssl,ssay lxls", R"("it's",'say "x"')"},
        TokenCase{"HeadIsNotCanonical", make_token([](RuleToken& t) {
                    t.literal = "a";
                    t.head = "h";
                  }),
                  R"("a")", "lal", R"("a",h'h')"},
        TokenCase{"EverythingReadable", make_token([](RuleToken& t) {
                    t.literal = "a";
                    t.stem = "b";
                    t.pos = "N";
                    t.properties = {"q", "p"};
                    t.components = {"y", "x"};
                    t.head = "z";
                    t.closure = "+";
                    t.length = RuleToken::Length(1, 4);
                  }),
                  R"(len(1,4),"a",'b',N,p;q,c'x';c'y')", "len(1,4),lal,sbs,N,p;q,csxs;csys",
                  R"("a",'b',N,+p,+q,c'x';c'y',h'z')"},
        TokenCase{"AnyToken", make_token([](RuleToken& t) { t.closure = "*"; }), "", "", "<>"}),
    [](const auto& info) { return std::string(info.param.name); });

// This holds for a token on its own. The identity of a whole rule adds the closure and the head,
// so the two make_id overloads must not be expected to agree on these fields.
TEST(TokenIdentity, IgnoresHeadClosureIdAndPosition) {
  RuleToken a = literal("x");
  RuleToken b = a;
  b.head = "h";
  b.closure = "{2,3}";
  b.id = 7;
  b.location.offset = 40;
  b.location.line = 3;
  EXPECT_EQ(make_id(a), make_id(b));
}

// Applies to a concept or capture printed by itself. The canonical text of a lone concept adds its
// attributes but not its nested items, and that of a lone capture is the bare name. Inside a rule
// both are written with attributes and contents, as EveryItemKind shows.
TEST(ConceptAndCapture, IdentityIsTheUriOnly) {
  const RuleConcept reference = concept_ref("Name", {{"a", "1"}, {"b", "2"}}, {literal("x")});
  EXPECT_EQ(make_id(reference), "Name");
  EXPECT_EQ(canonical(reference), "Name@(a=1;b=2)");
  EXPECT_EQ(canonical(concept_ref("Name")), "Name");

  const RuleCapture group = capture("Cap", {literal("x")}, {{"k", "v"}});
  EXPECT_EQ(make_id(group), "Cap");
  EXPECT_EQ(canonical(group), "Cap");
}

// Values are written as stored, so quotes that belong to a value appear unchanged. An empty list
// writes nothing at all, not even `@()`, in both forms.
TEST(Attributes, CanonicalSeparatesWithSemicolonsReadableWithCommas) {
  const PairList pairs = {{"a", "1"}, {"b", "\"x y\""}};
  EXPECT_EQ(canonical(attribute_printer(pairs)), "@(a=1;b=\"x y\")");
  EXPECT_EQ(canonical(attribute_printer(PairList{})), "");
  std::ostringstream os;
  print_attributes(os, pairs);
  EXPECT_EQ(os.str(), "@(a=1,b=\"x y\")");
  std::ostringstream empty;
  print_attributes(empty, {});
  EXPECT_EQ(empty.str(), "");
}

// One rule holding every item kind.
Rule every_item() {
  RuleToken tagged;
  tagged.pos = "N";
  tagged.properties = {"p"};
  return rule({literal("the"), concept_ref("Name", {{"a", "1"}}, {stem("x")}),
               op(RuleOperator::skip),
               group({literal("a"), op(RuleOperator::alternative), literal("b")}, "2,5", true),
               capture("Cap", {literal("c")}, {{"t", "u"}}), op(RuleOperator::sequence), tagged},
              "Person", {{"k", "v"}});
}

// The same rule goes through all three printers, so the differences can be read side by side. The
// closure is `[2,5]` canonically but `{2,5}` in readable form, a capture's name moves from before
// its braces to after them, and the sequence operator `>>` shrinks to a blank.
TEST(RuleTexts, EveryItemKind) {
  const Rule r = every_item();
  EXPECT_EQ(canonical(r), R"(rule:Person@(k=v){"the"Name@(a=1)['x']..!("a"|"b")[2,5]Cap@(t=u){"c"}>>N,p})");
  EXPECT_EQ(make_id(r), "rule:Person@(k=v){lthelName@(a=1)[sxs]..!(lal|lbl)[2,5]Cap@(t=u){lcl}>>N,p}");
  EXPECT_EQ(readable(r),
            R"({ "the" Name@(a=1)[ 'x' ] .. !( "a" | "b" ){2,5} { "c" }= Cap@(t=u)  N,+p }= Person@(k=v) )");
}

// The canonical form puts nothing between adjacent items, giving `"a"C"b"`. In readable form a
// concept without nested items is followed by two blanks here. A rule without items still prints
// its braces and its name.
TEST(RuleTexts, ItemsWithoutOperatorFollowEachOther) {
  const Rule r = rule({literal("a"), concept_ref("C"), literal("b")});
  EXPECT_EQ(canonical(r), R"(rule:R{"a"C"b"})");
  EXPECT_EQ(readable(r), R"({ "a" C  "b" }= R )");
  EXPECT_EQ(canonical(rule({})), "rule:R{}");
  EXPECT_EQ(readable(rule({})), "{ }= R ");
}

// Canonically, captures nest in braces and concepts in square brackets. The readable form closes
// the inner capture with its own `}= Inner` before the concept starts, so each name follows the
// brace it belongs to.
TEST(RuleTexts, NestedCapturesAndConcepts) {
  const Rule r = rule({capture("Outer", {capture("Inner", {literal("x")}),
                                         concept_ref("C", {}, {concept_ref("D", {}, {stem("y")})})})});
  EXPECT_EQ(canonical(r), R"(rule:R{Outer{Inner{"x"}C[D['y']]}})");
  EXPECT_EQ(readable(r), R"({ { { "x" }= Inner C[ D[ 'y' ] ] }= Outer }= R )");
}

// Two rules that match differently must not share an identity: the rule row of the second
// would be taken for the first's and skipped. Rules without these marks keep their texts.
TEST(RuleIdentity, KeepsTokenRepetitionHeadAndConceptMarkers) {
  // Builds the token `'in'` with one extra mark, followed by a concept. The stem is set before
  // `fill` runs, so a case needs to name only the field in which it differs.
  auto with = [](std::function<void(RuleToken&)> fill) {
    return rule({make_token([&](RuleToken& t) {
                   t.stem = "in";
                   fill(t);
                 }),
                 concept_ref("City")});
  };
  // Builds a concept with a marker before its nested items, after them, both or neither. Unset
  // markers must add no text, which the (false, false) case checks with `City[soslos]`.
  auto marked = [](bool leading, bool trailing) {
    RuleConcept c = concept_ref("City", {}, {stem("oslo")});
    if (leading) c.leading_marker = std::string("^");
    if (trailing) c.trailing_marker = std::string("^");
    return rule({c});
  };
  // Repetition is normalised for the identity: "?", "*" and "+" stay bare, while "2,5" and "{3}"
  // end up in square brackets as `[2,5]` and `[3]`. The head `h'x'` becomes `hsxs`, which gives
  // `sins` + `hsxs` + `City`.
  const struct {
    Rule rule;
    const char* id;
  } cases[] = {
      {with([](RuleToken&) {}), "rule:R{sinsCity}"},
      {with([](RuleToken& t) { t.closure = "?"; }), "rule:R{sins?City}"},
      {with([](RuleToken& t) { t.closure = "*"; }), "rule:R{sins*City}"},
      {with([](RuleToken& t) { t.closure = "+"; }), "rule:R{sins+City}"},
      {with([](RuleToken& t) { t.closure = "2,5"; }), "rule:R{sins[2,5]City}"},
      {with([](RuleToken& t) { t.closure = "{3}"; }), "rule:R{sins[3]City}"},
      {with([](RuleToken& t) { t.head = "x"; }), "rule:R{sinshsxsCity}"},
      {marked(false, false), "rule:R{City[soslos]}"},
      {marked(true, false), "rule:R{City[^soslos]}"},
      {marked(false, true), "rule:R{City[soslos^]}"},
      {marked(true, true), "rule:R{City[^soslos^]}"},
  };
  // insert() reports false in `second` for a text already present, so this also fails if two rows
  // of the table were ever given the same expected identity.
  std::set<std::string> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(make_id(c.rule), c.id);
    EXPECT_TRUE(seen.insert(make_id(c.rule)).second) << c.id;
  }
}

struct ClosureCase {
  const char* closure;
  const char* canonical;
  const char* readable;
};

// The closure is shown in quotes so that the case with the empty closure remains visible in a
// failure message.
void PrintTo(const ClosureCase& c, std::ostream* os) { *os << "closure \"" << c.closure << '"'; }

class GroupClosures : public ::testing::TestWithParam<ClosureCase> {};

// The closure comes directly after the group's closing parenthesis in both forms. For "2,5" the
// texts are `rule:R{("a")[2,5]}` and `{ ( "a" ){2,5} }= R `.
TEST_P(GroupClosures, CanonicalAndReadable) {
  const ClosureCase& c = GetParam();
  const Rule r = rule({group({literal("a")}, c.closure)});
  EXPECT_EQ(canonical(r), std::string(R"(rule:R{("a"))") + c.canonical + "}");
  EXPECT_EQ(readable(r), std::string(R"({ ( "a" ))") + c.readable + " }= R ");
}

INSTANTIATE_TEST_SUITE_P(Forms, GroupClosures,
                         ::testing::Values(ClosureCase{"", "", ""}, ClosureCase{"*", "*", "*"},
                                           ClosureCase{"+", "+", "+"}, ClosureCase{"?", "?", "?"},
                                           ClosureCase{"3", "[3]", "{3}"},
                                           ClosureCase{"2,5", "[2,5]", "{2,5}"},
                                           // Only an exact mark is kept bare canonically; the
                                           // readable form looks at the first character.
                                           ClosureCase{"+3", "[+3]", "+3"}));

// The negation mark stands directly before the parenthesis, and an empty closure adds nothing
// after it.
TEST(RuleTexts, GroupNegationAndOperatorsInside) {
  const Rule r = rule({group({literal("a"), op(RuleOperator::unordered_longest), literal("b")}, "",
                             true)});
  EXPECT_EQ(canonical(r), R"(rule:R{!("a"%%%"b")})");
  EXPECT_EQ(readable(r), R"({ !( "a" %%% "b" ) }= R )");
}

// The readable text includes the blank that follows the operator. A sequence consists of that
// blank alone, so two blanks separate its operands in the joined text.
struct OperatorCase {
  RuleOperator::Type type;
  const char* canonical;
  const char* readable;
};

void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.canonical; }

class Operators : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(Operators, Texts) {
  const OperatorCase& c = GetParam();
  const Rule r = rule({literal("a"), op(c.type), literal("b")});
  EXPECT_EQ(canonical(r), std::string(R"(rule:R{"a")") + c.canonical + R"("b"})");
  EXPECT_EQ(readable(r), std::string(R"({ "a" )") + c.readable + R"("b" }= R )");
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, Operators,
    ::testing::Values(OperatorCase{RuleOperator::sequence, ">>", " "},
                      OperatorCase{RuleOperator::skip, "..", ".. "},
                      OperatorCase{RuleOperator::alternative, "|", "| "},
                      OperatorCase{RuleOperator::unordered_adjacent, "%", "% "},
                      OperatorCase{RuleOperator::unordered_shortest, "%%", "%% "},
                      OperatorCase{RuleOperator::unordered_longest, "%%%", "%%% "},
                      OperatorCase{RuleOperator::shortest_skip, ".?", ".? "},
                      OperatorCase{RuleOperator::any_skip, "...", "... "}));

class InvalidOperator : public ::testing::TestWithParam<int> {};

// The bad value is put into the message as a signed number, for example `[-1]`, so -1 and 255 must
// stay distinguishable.
TEST_P(InvalidOperator, BothPrintersThrow) {
  const int type = GetParam();
  const std::string expected = "Norvikian Parser: invalid operator.[" + std::to_string(type) + "]";
  // Inside a group, so that the failure has to leave a nested walk.
  const Rule r = rule({group({literal("a"), op(static_cast<RuleOperator::Type>(type))})});
  // Returns a fixed text when nothing is thrown, so a missing failure shows up as a plain string
  // mismatch. An exception of a type other than Exception is not handled here and would fail the
  // test.
  auto message_of = [](auto&& print) -> std::string {
    try {
      print();
    } catch (const Exception& e) {
      return e.what();
    }
    return "no exception";
  };
  // The identity, the canonical stream operator and the readable printer each have to reject the
  // operator with the same message.
  EXPECT_EQ(message_of([&] { (void)make_id(r); }), expected);
  EXPECT_EQ(message_of([&] { std::ostringstream os; os << r; }), expected);
  EXPECT_EQ(message_of([&] { std::ostringstream os; ast_print(os, r); }), expected);
}

INSTANTIATE_TEST_SUITE_P(OutOfRange, InvalidOperator, ::testing::Values(8, -1, 255));

TEST(Tab, WritesBlanksToTheLibraryOutput) {
  std::ostringstream captured;
  output::set_output_stream(&captured);
  tab(3);
  tab(0);
  // The library holds a pointer to the local stream, so it is reset before the stream goes out of
  // scope. Resetting ahead of the check also keeps the redirection from reaching later tests.
  output::set_output_stream(nullptr);
  EXPECT_EQ(captured.str(), "   ");
}

}  // namespace
}  // namespace compiler
}  // namespace jov
