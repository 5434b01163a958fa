// Tests of the lexicon-line tokenisers, push_arcs_line and formatted strings.
#include "core-tlex/lexicon_line.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/tests/network_language.h"

namespace jov {
namespace tlex {
namespace {

using jov::string::unicode::ErrorCode;
using testing::Language;
using testing::language_of;
using testing::up_to;

// Writes each token as (first,second) with single spaces between, so that a whole token list
// compares with one literal; an empty list gives an empty string.
std::string dump(const LineTokens& tokens) {
  std::string out;
  for (const LineToken& token : tokens) {
    if (!out.empty()) out += ' ';
    out += "(" + token.first + "," + token.second + ")";
  }
  return out;
}

// The tokens push_arcs_line works from.
std::string tokens_of(const std::string& line, ErrorCode& error) {
  const std::string prefix = "regex:";
  // compare cuts the range to the length of the line, so a line shorter than the prefix, such as
  // "ab", is simply unequal and goes to parseline_raw.
  if (line.compare(0, prefix.size(), prefix) == 0) {
    return dump(parseline(line.substr(prefix.size()), tlex_escape_characters, error));
  }
  return dump(parseline_raw(line, tlex_escape_characters, error));
}

struct TokenCase {
  const char* line;
  const char* tokens;
  // Whether the tokeniser must set an error code. The tokens are compared either way: a\qb sets
  // one and still yields a, q and b.
  bool escape_error;
};

// Keeps test names readable in CTest's listing.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.line; }

class TokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTest, Tokens) {
  const TokenCase& c = GetParam();
  ErrorCode error;
  ::testing::internal::CaptureStderr();
  // EXPECT lets the test go on after a mismatch, so the capture of standard error is still ended.
  EXPECT_EQ(tokens_of(c.line, error), c.tokens) << c.line;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.error != 0, c.escape_error) << c.line << ": " << error.text;
}

// The second half of a token is its output symbol, "in" where no colon splits the line, or
// "format" for the structure of a regex. The two sides are paired by position and the shorter is
// filled with eps: in ab:xyz the z is left with eps. Structure tokens use up no output symbol, so
// in (a)b:xy the x goes to a and the y to b. A closure is joined to its closing bracket, as in
// ")+".
INSTANTIATE_TEST_SUITE_P(
    LexiconLine, TokenTest,
    ::testing::Values(
        // Literal lines.
        TokenCase{"walk", "(w,in) (a,in) (l,in) (k,in)", false},
        TokenCase{"ab:xyz", "(a,x) (b,y) (eps,z)", false},
        TokenCase{"abc:x", "(a,x) (b,eps) (c,eps)", false},
        TokenCase{":b", "(eps,b)", false}, TokenCase{"a:", "(a,eps)", false},
        TokenCase{"run:run[+Verb]", "(r,r) (u,u) (n,n) (eps,+Verb)", false},
        TokenCase{"dog[#end]", "(d,in) (o,in) (g,in) (#end,in)", false},
        TokenCase{"[#end_x]:y", "(#end_x,y)", false},
        TokenCase{"[abc]", "([,in) (a,in) (b,in) (c,in) (],in)", false},
        TokenCase{"x:[abc]", "(x,abc)", false},
        // A colon inside brackets does not split, even when the bracket is no symbol.
        TokenCase{"[a:b]", "([,in) (a,in) (:,in) (b,in) (],in)", false},
        TokenCase{"(a|b)", "((,in) (a,in) (|,in) (b,in) (),in)", false},
        TokenCase{"a\\:b", "(a,in) (:,in) (b,in)", true},
        TokenCase{"\\[x\\]", "([,in) (x,in) (],in)", false},
        // The colon after an escaped backslash splits the line.
        TokenCase{"a\\\\:b", "(a,b) (\\,eps)", false},
        TokenCase{"\\u0041b", "(A,in) (b,in)", false},
        TokenCase{"\xC3\xA9t\xC3\xA9:ete", "(\xC3\xA9,e) (t,t) (\xC3\xA9,e)", false},
        TokenCase{"a\\qb", "(a,in) (q,in) (b,in)", true},
        // Regular-expression lines.
        TokenCase{"regex:", "", false},
        TokenCase{"regex:(a|b)c", "((,format) (a,in) (|,format) (b,in) (),format) (c,in)", false},
        TokenCase{"regex:(ab)+", "((,format) (a,in) (b,in) ()+,format)", false},
        TokenCase{"regex:(a){2,3}x", "((,format) (a,in) (){2,3},format) (x,in)", false},
        TokenCase{"regex:a.b", "(a,in) (??,in) (b,in)", false},
        TokenCase{"regex:(a)\\*", "((,format) (a,in) (),format) (*,in)", false},
        TokenCase{"regex:(a)b:xy", "((,format) (a,x) (),format) (b,y)", false},
        TokenCase{"regex:[abc]d", "(abc,in) (d,in)", false},
        TokenCase{"regex:[]", "(,in)", false},
        TokenCase{"regex:[a\\]b]", "(a]b,in)", false},
        TokenCase{"regex:\\(\\|\\.", "((,in) (|,in) (.,in)", false},
        TokenCase{"regex:a\\\\b", "(a,in) (\\,in) (b,in)", false},
        TokenCase{"regex:a)", "", false}, TokenCase{"regex:(a))b", "", false},
        // An unterminated brace is taken to the end of the side.
        TokenCase{"regex:(a){2,3", "((,format) (a,in) (){2,3,format)", false}));

TEST(SplitUpDown, Sides) {
  struct Case {
    const char* line;
    std::vector<std::string> parts;
  };
  // The first colon that is neither escaped nor inside brackets splits the line, and later ones
  // stay in the second part. Escapes are kept as written, for the tokeniser to resolve. A line
  // without such a colon gives one part, while ":" gives two empty ones.
  const Case cases[] = {
      {"ab", {"ab"}},
      {"ab:cd:e", {"ab", "cd:e"}},
      {"[x:y]:z", {"[x:y]", "z"}},
      {"a\\:b:c", {"a\\:b", "c"}},
      {"\\[x:y]:z", {"\\[x:y]", "z"}},
      {"a\\\\:b", {"a\\\\", "b"}},
      {":", {"", ""}},
  };
  for (const Case& c : cases) {
    // The old entry must be gone afterwards: split_up_down replaces what the vector holds and does
    // not append to it.
    std::vector<std::string> parts{"stale"};
    split_up_down(parts, c.line, nullptr, tlex_escape_characters);
    EXPECT_EQ(parts, c.parts) << c.line;
  }
}

TEST(GetClosureString, Closures) {
  struct Case {
    const char* after;  // the text after ")"
    const char* token;
    bool found;
    // How many characters after ")" the iterator has moved over; 0 when there is no closure, so
    // that the caller reads on from the same place.
    size_t consumed;
  };
  // The token holds at least the ")" itself, found or not. A closure must follow the bracket
  // directly and unescaped, so "x*" and "\*" give none, and "{2" without its end is taken up to
  // the end of the text.
  const Case cases[] = {
      {"", ")", false, 0},          {"*x", ")*", true, 1},      {"?", ")?", true, 1},
      {"{2,3}x", "){2,3}", true, 5}, {"{2", "){2", true, 2},      {"x*", ")", false, 0},
      {"\\*", ")", false, 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(")") + c.after;
    std::string::const_iterator it = text.cbegin() + 1;
    std::string token;
    EXPECT_EQ(get_closure_string(text.cbegin(), it, text.cend(), token), c.found) << c.after;
    EXPECT_EQ(token, c.token) << c.after;
    // The extra 1 takes off the ")" itself: for "{2,3}x" the iterator stops at offset 6, so 5
    // characters are consumed and x is left.
    EXPECT_EQ(static_cast<size_t>(it - text.cbegin() - 1), c.consumed) << c.after;
  }
}

// The language of one rule made of `line`, built as the conjecture rules build theirs.
Language line_language(const std::string& line, int expected = kLinePushed) {
  Builder builder;
  builder.open_rule();
  EXPECT_EQ(push_arcs_line(builder, line), expected) << line;
  builder.close_rule();
  // A rule with a loop accepts strings without end, so the limits make the set finite: of (ab)+
  // the strings ab and abab stay, and ababab is cut off.
  return up_to(language_of(*builder.build(true), 5), 4);
}

TEST(PushArcsLine, Languages) {
  struct Case {
    const char* line;
    Language language;
  };
  const Case cases[] = {
      {"walk", {"walk:inininin"}},
      {"ab:xyz", {"ab:xyz"}},
      {"run:run[+Verb]", {"run:run+Verb"}},
      {"regex:(a|b)c", {"ac:inin", "bc:inin"}},
      {"regex:(ab)+", {"ab:inin", "abab:inininin"}},
      {"regex:(a){2,3}x", {"aax:ininin", "aaax:inininin"}},
      {"regex:a.b", {"a??b:ininin"}},
      {"regex:(a)\\*", {"a*:inin"}},
      {"regex:", {":"}},
      // A group of empty members repeats nothing.
      {"regex:a(|)?", {"a:in"}},
      {"regex:a(|){0,3}b", {"ab:inin"}},
  };
  for (const Case& c : cases) EXPECT_EQ(line_language(c.line), c.language) << c.line;
}

// The arcs of a rule's chain as symbol texts, with the tables' order of symbols: what a literal
// line pushes, however push_arcs_line reads it.
std::string chain_dump(const Builder& builder) {
  const fst::StdVectorFst& network = *builder.current->network;
  std::string out;
  // Arcs are listed by state number, so the same chain with its states numbered differently would
  // also count as a difference.
  for (int state = 0; state < network.NumStates(); ++state) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      out += "(" + builder.lower_table->Find(arcs.Value().ilabel) + "," +
             builder.upper_table->Find(arcs.Value().olabel) + ")";
    }
  }
  // The symbols are listed in the order of the table, so a reader that adds one too many, or adds
  // them in another order, is caught even if its arcs read the same.
  for (const auto* table : {builder.lower_table.get(), builder.upper_table.get()}) {
    out += " |";
    for (const auto& entry : *table) out += " " + entry.Symbol();
  }
  return out;
}

// Literal lines have a quick reader of their own; it must push exactly the tokens of the
// general tokeniser, symbol for symbol, on lines it takes and on lines it leaves to it.
TEST(PushArcsLine, LiteralLinesPushTheTokensOfTheTokeniser) {
  // Besides plain lines these hold unclosed and empty brackets, second colons, escapes and
  // characters of two to four bytes. The line ":" has two empty sides and must still report
  // kLinePushed.
  const char* const lines[] = {
      "walk",          "ab:xyz",          "run:run[+Verb][+Pres]", "abc:x",
      "x:abc",         ":abc",            "abc:",                  ":",
      "a:[]",          "a:b[+X",          "a:[x:y]b",              "ab:c]d",
      "a:b:c",         "a.b*:c(d|e)",     "\xC3\xA4pfel:Apfel[+Noun]",
      "\xE2\x82\xAC:[EUR]",            "[#end]x:y",             "a[b:c",
      "a\\:b:c",     "a\\.b:c",       "ab[#endX]:c",           "\xF0\x9F\x98\x80:x",
  };
  for (const char* line : lines) {
    Builder reference;
    reference.open_rule();
    ErrorCode error;
    ::testing::internal::CaptureStderr();
    // The reference takes the tokeniser's output one token at a time, without push_arcs_line. Both
    // builders are new for each line, so their symbol tables start out equal.
    for (const LineToken& token : parseline_raw(line, tlex_escape_characters, error)) {
      reference.pushArc(token.first, token.second);
    }
    Builder builder;
    builder.open_rule();
    EXPECT_EQ(push_arcs_line(builder, line), kLinePushed) << line;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(chain_dump(builder), chain_dump(reference)) << line;
  }
}

// A wholly empty text reports kLineEmpty, whereas "regex:" with nothing after it is pushed and
// gives a rule that accepts the empty string.
TEST(PushArcsLine, EmptyLineChangesNothing) {
  Builder builder;
  builder.open_rule();
  const stack_item* rule = builder.current;
  EXPECT_EQ(push_arcs_line(builder, ""), kLineEmpty);
  EXPECT_EQ(builder.current, rule);
  // A newly opened rule has one state, so a count of 1 means that nothing was added to it.
  EXPECT_EQ(builder.current->network->NumStates(), 1);
}

// A refused line leaves the builder exactly as before it: same item, same network, same
// tables, and the rule goes on to accept what was pushed before and after.
TEST(PushArcsLine, UnbalancedGroupsLeaveTheBuilderAlone) {
  struct Case {
    const char* line;
    int code;
    const char* message;
  };
  // The messages quote the text after "regex:", not the whole line. A brace left open has a code
  // of its own, since the brackets in (x){2,3 do balance.
  const Case cases[] = {
      {"regex:x)", kLineUnbalancedGroup, "Error missing open bracket in FST push [x)]"},
      {"regex:(x))", kLineUnbalancedGroup, "Error missing open bracket in FST push [(x))]"},
      {"regex:(x", kLineUnbalancedGroup, "Error missing close bracket in FST push [(x]"},
      {"regex:((x|y)", kLineUnbalancedGroup, "Error missing close bracket in FST push [((x|y)]"},
      {"regex:(x){2,3", kLineUnclosedBrace, "Error missing } in FST push [(x){2,3]"},
  };
  for (const Case& c : cases) {
    Builder builder;
    builder.open_rule();
    // The rule gets some content first, so that a refused line has something it could damage.
    ASSERT_EQ(push_arcs_line(builder, "ab"), kLinePushed);
    const stack_item* before = builder.current;
    const int states = builder.current->network->NumStates();
    // None of the refused lines' letters x and y occur in "ab", so a line that entered its symbols
    // before being refused would raise the count.
    const size_t lower = builder.lower_table->NumSymbols();
    const size_t upper = builder.upper_table->NumSymbols();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(push_arcs_line(builder, c.line), c.code) << c.line;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.message), std::string::npos)
        << c.line;

    EXPECT_EQ(builder.current, before) << c.line;
    // Together with the unchanged item this shows that no group opened by a refused line, such as
    // the first bracket of ((x|y), is left behind.
    EXPECT_TRUE(builder.current->group.empty()) << c.line;
    EXPECT_EQ(builder.current->network->NumStates(), states) << c.line;
    EXPECT_EQ(builder.lower_table->NumSymbols(), lower) << c.line;
    EXPECT_EQ(builder.upper_table->NumSymbols(), upper) << c.line;

    // The pushes of one rule follow each other, so ab and then (c|d) must give abc and abd, with
    // no trace of x or y from the refused line between them.
    ASSERT_EQ(push_arcs_line(builder, "regex:(c|d)"), kLinePushed);
    builder.close_rule();
    EXPECT_EQ(language_of(*builder.build(true)), (Language{"abc:ininin", "abd:ininin"}))
        << c.line;
  }
}

TEST(PushArcsLine, InvalidInputThrowsBeforePushing) {
  for (const char* line : {"ab\xFF", "regex:a\\u12", "a\\"}) {
    Builder builder;
    builder.open_rule();
    EXPECT_ANY_THROW(push_arcs_line(builder, line)) << line;
    // The good characters before the fault, such as the ab in the first line, must not have been
    // pushed either.
    EXPECT_EQ(builder.current->network->NumStates(), 1) << line;
  }
}

// The language of `text` as the domain build wraps formatted strings: a rule holding a group.
Language formatted_language(const std::string& text) {
  auto builder = std::make_shared<Builder>();
  builder->open_rule();
  // The group gives a bar at the top level something to divide: "a|b" has no brackets of its own
  // and still yields both a and b.
  builder->open_group();
  add_formatted_string(builder, text);
  builder->close_group("");
  builder->close_rule();
  return up_to(language_of(*builder->build(true), 5), 4);
}

TEST(AddFormattedString, Languages) {
  struct Case {
    const char* text;
    Language language;
  };
  const Case cases[] = {
      {"a.b", {"a??b:"}},
      {"(a|b)*", up_to({":", "a:", "b:", "aa:", "ab:", "ba:", "bb:", "aaa:", "aab:", "aba:",
                        "abb:", "baa:", "bab:", "bba:", "bbb:", "aaaa:", "aaab:", "aaba:",
                        "aabb:", "abaa:", "abab:", "abba:", "abbb:", "baaa:", "baab:", "baba:",
                        "babb:", "bbaa:", "bbab:", "bbba:", "bbbb:"},
                       4)},
      {"a|b", {"a:", "b:"}},
      {"(ab)?", {":", "ab:"}},
      {"(a){2}", {"aa:"}},
      {"(a){1,2}b", {"ab:", "aab:"}},
      {"(a)b", {"ab:"}},
      {"(a)", {"a:"}},
      {"\\(a", {"(a:"}},
      {"ab\\", {"ab:"}},
      {"[#e]x", {"#ex:"}},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted_language(c.text), c.language) << c.text;
}

TEST(AddFormattedString, BracketedTextIsOneSymbol) {
  Builder builder;
  builder.open_rule();
  add_formatted_string(&builder, std::string("[abc]d"));
  // The start state and one more for each of the symbols abc and d; read letter by letter, the
  // text would need five.
  EXPECT_EQ(builder.current->network->NumStates(), 3);
  EXPECT_NE(builder.lower_table->Find("abc"), fst::kNoSymbol);
}

TEST(AddFormattedString, FaultsThrowBeforeAnythingIsPushed) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The texts are compared whole, so their spelling counts. In the last case the backslash at the
  // end is no fault in itself; the open bracket is.
  const Case cases[] = {
      {"ab[cd", "missing braket ]"},
      {"(a){2", "missing } braket]"},
      {"ab)", "missing open bracket in formatted string [ab)]"},
      {"(ab", "missing close bracket in formatted string [(ab]"},
      {"(ab\\", "missing close bracket in formatted string [(ab\\]"},
  };
  for (const Case& c : cases) {
    Builder builder;
    builder.open_rule();
    const stack_item* before = builder.current;
    try {
      add_formatted_string(&builder, c.text);
      ADD_FAILURE() << c.text << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A text like (ab opens a group before its fault can be known, so an unchanged item and a
    // single state show that the check comes before the first push.
    EXPECT_EQ(builder.current, before) << c.text;
    EXPECT_EQ(builder.current->network->NumStates(), 1) << c.text;
  }
}

}  // namespace
}  // namespace tlex
}  // namespace jov
