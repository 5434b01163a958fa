// The morphology pass over sentences built directly: the order of lookups per
// token, the special chains, the fallbacks and default readings, header
// detection, the conditional pass for prepared documents, lower-cased
// re-reading and the cache of unanswered words.
#include "runtime/language/morphology_pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/word_lookup.h"
#include "runtime/document/blackboard.h"
#include "runtime/language/core/lookup_converter.h"
#include "runtime/language/lookup_condition.h"
#include "runtime/language/tests/pass_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::dump;
using testing::PassDocument;
using testing::punct;

// One lexicon for every case: the first link, a later link, the guesser and
// named chains.
void install(PassDocument& d, bool named_chains = true) {
  // Two links asked in order: "sat" and "dog" stand only in the second, so a reading for them
  // proves that the pass went on after the first gave no answer. "Hi" and "hi" are both listed to
  // give a sentence start two answers to merge, while "Hello" is left out so that only its lowered
  // form is found.
  d.bb.morph_data->chain = {d.link({{"hello", {"hello+Intj"}},
                                    {"Hi", {"Hi+Prop-Std"}},
                                    {"hi", {"hi+Intj"}},
                                    {"the", {"the+Det"}},
                                    {"new", {"new+Adj"}},
                                    {"times", {"time+Nn-Pl"}},
                                    {"Nasa", {"Nasa+Prop-Std"}},
                                    {"nasa", {"nasa+Nn-Sg"}},
                                    {"title", {"title+Nn-Sg"}},
                                    {"Bible", {"bible+Nn-Sg"}},  // as the lower-case link answers
                                    {"pro", {"pro+Nn-Sg"}},
                                    {"dogs", {"dog+Nn-Pl"}},
                                    {"12A", {"12A+Num"}},
                                    {"Ab1", {"Ab1+Num"}},
                                    {"A12", {"A12+Num"}}}),
                            d.link({{"sat", {"sit+V-Past"}}, {"dog", {"dog+Nn-Sg"}}})};
  // The two guesses differ on purpose. "zorb+V-Prog" has no third part and its token is expected
  // with "nf"; "clean+Adv+cleanup" carries a property, shown after the weight as "/cleanup", and
  // its token has no "nf".
  d.bb.morph_data->guess_chain = {
      d.link({{"zorbing", {"zorb+V-Prog"}}, {"cleanly", {"clean+Adv+cleanup"}}})};
  // Without this block a token flagged as an abbreviation has no chain to ask and must still get
  // its fallback reading. The keys matter: "geo" is reached through a token property of the same
  // name.
  if (named_chains) {
    d.bb.named_lookups = {{"abbrev", {d.link({{"e.g.", {"e.g.+Adv"}}})}},
                          {"apostrophe", {d.link({{"'s", {"be+V"}}})}},
                          {"geo", {d.link({{"Oslo", {"Oslo+Prop-Geo"}}})}}};
  }
}

using Prepare = void (*)(PassDocument&);

// The rows fill these fields by position, so a new field belongs at the end with a default, as
// named_chains has, or every row must change. The texts are plain pointers to literals, which
// outlive the test registration.
struct PassCase {
  const char* name;
  const char* call_options;
  const char* sentence;
  Prepare prepare;  // flags and tokenizer readings; may be null
  const char* tokens;
  bool header;
  bool named_chains = true;
};

// Finds the token by its literal, so the sentence must already have been added. The bit comes back
// in the dump as a hexadecimal number at the end of the token: an abbreviation shows 0x20, final
// readings 0x800.
void flag(PassDocument& d, const char* literal, size_t bit) {
  d.token(literal)->token_flags.set(bit);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PassCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// Single quotes as the lexicon reads them.
void possessives(PassDocument& d) {
  // Every single quote starts as a possessive, whatever its place. The pass has to sort them out:
  // around "pro" both become Punct-Quote, after "dogs" the mark keeps Part-Poss.
  for (Token* t : d.tokens) {
    if (t->literal == "'") punct(t, "Part-Poss");
  }
}

// Empty because each case builds its own PassDocument in the test body; no lexicon, cache or token
// is shared between cases.
class MorphologyPass : public ::testing::TestWithParam<PassCase> {};

// The order is fixed: the chains must be in place before the pass runs, and prepare needs the
// tokens that add() creates. The whole sentence is compared as one text, so an extra reading,
// property or flag fails the case as surely as a missing one.
TEST_P(MorphologyPass, Readings) {
  const PassCase& c = GetParam();
  PassDocument d(c.call_options);
  install(d, c.named_chains);
  Sentence* s = d.add(c.sentence);
  if (c.prepare != nullptr) c.prepare(d);
  add_dictionary_lookup_information(d.bb);
  EXPECT_EQ(dump(s->collection), c.tokens);
  // The first item of the collection is a Concept standing for the sentence itself, not a word,
  // which is what makes this cast valid. The header mark is kept there as an attribute and does
  // not appear in the dump.
  auto* own = static_cast<Concept*>(s->collection.first());
  EXPECT_EQ(own->has_attribute("header"), c.header);
  if (c.header) {
    EXPECT_EQ(own->get_attribute("header"), "true");
  }
}

// In the sentences a space separates tokens and "|" splits them without one, so the quote in
// "AfterOpeningQuote" ends at 5 where Hello begins. A dumped token reads: literal, offsets,
// "+tag/stem/weight" per reading, dotted properties, then flags in hexadecimal. Weights are shared
// among the readings found: "Hi" opening a sentence is found as "Hi" and as "hi", so each gets 1/2
// = 0.5. The later "Hello" in "the Hello" is not lowered, so it gets the default Prop-Std with
// "nf".
INSTANTIATE_TEST_SUITE_P(
    Situations, MorphologyPass,
    ::testing::Values(
        PassCase{"InitialWordFoundLowered", "{}", "Hello world", nullptr,
                 "Hello 0-5 +Intj/hello/1 .init-cap .init-token | world 6-11 "
                 "+Nn-Std/world/1 .nf",
                 false},
        PassCase{"InitialWordBothForms", "{}", "Hi there", nullptr,
                 "Hi 0-2 +Prop-Std/Hi/0.5 +Intj/hi/0.5 .init-cap .init-token"
                 " | there 3-8 +Nn-Std/there/1 .nf",
                 false},
        PassCase{"NotInitialNotLowered", "{}", "the Hello", nullptr,
                 "the 0-3 +Det/the/1 .init-token | Hello 4-9 +Prop-Std/Hello/1 "
                 ".init-cap .nf",
                 false},
        PassCase{"AfterOpeningQuote", "{}", "the \"|Hello",
                 [](PassDocument& d) { punct(d.token("\""), "Punct-Quote"); },
                 "the 0-3 +Det/the/1 .init-token | \" 4-5 +Punct-Quote/\"/1 0x4"
                 " | Hello 5-10 +Intj/hello/1 .init-cap",
                 false},
        PassCase{"InitialLowerCasingOff", "{\"initial_lower_casing\":\"false\"}", "Hello world",
                 nullptr,
                 "Hello 0-5 +Prop-Std/Hello/1 .init-cap .init-token .nf"
                 " | world 6-11 +Nn-Std/world/1 .nf",
                 false},
        PassCase{"HeaderSentence", "{}", "New York Times", nullptr,
                 "New 0-3 +Adj/new/1 .init-cap .init-token | York 4-8 "
                 "+Prop-Std/York/1 .init-cap .nf"
                 " | Times 9-14 +Nn-Pl/time/1 .init-cap",
                 true},
        PassCase{"HeaderDetectionOff", "{\"detect_headers\":\"false\"}", "New York Times", nullptr,
                 "New 0-3 +Adj/new/1 .init-cap .init-token | York 4-8 "
                 "+Prop-Std/York/1 .init-cap .nf"
                 " | Times 9-14 +Prop-Std/Times/1 .init-cap .nf",
                 false},
        PassCase{"AllCapitals", "{}", "the NASA", nullptr,
                 "the 0-3 +Det/the/1 .init-token | NASA 4-8 +Prop-Std/Nasa/0.5 "
                 "+Nn-Sg/nasa/0.5"
                 " .all-cap",
                 false},
        PassCase{"AllCapitalsLaterLinks", "{}", "the DOG", nullptr,
                 "the 0-3 +Det/the/1 .init-token | DOG 4-7 +Nn-Sg/dog/1 .all-cap", false},
        PassCase{"LaterLinks", "{}", "the sat", nullptr,
                 "the 0-3 +Det/the/1 .init-token | sat 4-7 +V-Past/sit/1", false},
        PassCase{"GuesserOnly", "{}", "the zorbing cleanly", nullptr,
                 "the 0-3 +Det/the/1 .init-token | zorbing 4-11 +V-Prog/zorb/1 .nf"
                 " | cleanly 12-19 +Adv/clean/1/cleanup",
                 false},
        // The second time, the guesses come from the document's cache, already read.
        PassCase{"GuesserRepeated", "{}", "the zorbing cleanly zorbing cleanly", nullptr,
                 "the 0-3 +Det/the/1 .init-token | zorbing 4-11 +V-Prog/zorb/1 .nf"
                 " | cleanly 12-19 +Adv/clean/1/cleanup"
                 " | zorbing 20-27 +V-Prog/zorb/1 .nf | cleanly 28-35 +Adv/clean/1/cleanup",
                 false},
        PassCase{"GuesserOff", "{\"guesser\":\"false\"}", "the zorbing", nullptr,
                 "the 0-3 +Det/the/1 .init-token | zorbing 4-11 "
                 "+Nn-Std/zorbing/1 .nf",
                 false},
        PassCase{"OneCodePointLiterals", "{}", "the \xC2\xA7 x Q", nullptr,
                 "the 0-3 +Det/the/1 .init-token | \xC2\xA7 4-6 +Punct/\xC2\xA7/1 "
                 ".nf"
                 " | x 7-8 +Nn-Std/x/1 .nf | Q 9-10 +Prop-Std/Q/1 .init-cap .nf",
                 false},
        PassCase{"UnicodeWord", "{}", "the \xC5\x9D\xC5\x9D",
                 [](PassDocument& d) { flag(d, "\xC5\x9D\xC5\x9D", token_flag::unicode); },
                 "the 0-3 +Det/the/1 .init-token | \xC5\x9D\xC5\x9D 4-8"
                 " +Unicode/\xC5\x9D\xC5\x9D/1 .nf 0x80",
                 false},
        PassCase{"Markup", "{}", "the <br>",
                 [](PassDocument& d) { flag(d, "<br>", token_flag::markup); },
                 "the 0-3 +Det/the/1 .init-token | <br> 4-8 +Markup/<br>/1 0x100", false},
        PassCase{"ReadingsFinal", "{}", "12 cats",
                 [](PassDocument& d) {
                   // The reading has to be given here, because the flag set next makes the pass
                   // leave the token's readings alone. "12" is in no link, and it still comes out
                   // as Num without "nf". It does get "init-token": the flag protects readings,
                   // not properties.
                   d.token("12")->add("Num", "12", 1.0);
                   flag(d, "12", token_flag::readings_final);
                 },
                 "12 0-2 +Num/12/1 .init-token 0x800 | cats 3-7 +Nn-Std/cats/1 .nf", false},
        PassCase{"NumAlphanum", "{}", "the 12A Ab1 A12", nullptr,
                 "the 0-3 +Det/the/1 .init-token | 12A 4-7 +Nn-Std/12A/1 .alphanum"
                 " | Ab1 8-11 +Prop-Std/Ab1/1 .alphanum .init-cap | A12 12-15 "
                 "+Nn-Std/A12/1 .alphanum",
                 false},
        PassCase{"NumNotANoun", "{}", "the 12A",
                 [](PassDocument& d) { d.token("12A")->properties.insert("_not_a_noun_"); },
                 "the 0-3 +Det/the/1 .init-token | 12A 4-7 +Num/12A/1 "
                 "._not_a_noun_ .alphanum",
                 false},
        PassCase{"AbbreviationInItsChain", "{}", "the e.g.",
                 [](PassDocument& d) { flag(d, "e.g.", token_flag::abbreviation); },
                 "the 0-3 +Det/the/1 .init-token | e.g. 4-8 +Adv/e.g./1 .abbrev "
                 "0x20",
                 false},
        PassCase{"AbbreviationFallbacks", "{}", "the U.S. etc. 3. -x.",
                 [](PassDocument& d) {
                   // None of the four is in the "abbrev" chain, so the shape of the word decides.
                   // A capital gives Prop-Std, a lower-case word Nn-Std and a number Num-Std, all
                   // at the low weight 0.1. "-x." matches none of these shapes and ends with the
                   // ordinary default noun at weight 1, marked "nf".
                   for (const char* w : {"U.S.", "etc.", "3.", "-x."}) {
                     flag(d, w, token_flag::abbreviation);
                   }
                 },
                 "the 0-3 +Det/the/1 .init-token | U.S. 4-8 +Prop-Std/U.S./0.1 "
                 ".abbrev .init-cap .nf"
                 " 0x20 | etc. 9-13 +Nn-Std/etc./0.1 .abbrev 0x20 | 3. 14-16 "
                 "+Num-Std/3./0.1 .abbrev"
                 " 0x20 | -x. 17-20 +Nn-Std/-x./1 .abbrev .nf 0x20",
                 false},
        PassCase{"AbbreviationWithoutChain", "{}", "the U.S.",
                 [](PassDocument& d) { flag(d, "U.S.", token_flag::abbreviation); },
                 "the 0-3 +Det/the/1 .init-token | U.S. 4-8 +Prop-Std/U.S./0.1 "
                 ".abbrev .init-cap .nf"
                 " 0x20",
                 false, false},
        PassCase{"ApostropheChain", "{}", "the 's",
                 [](PassDocument& d) { flag(d, "'s", token_flag::apostrophe); },
                 "the 0-3 +Det/the/1 .init-token | 's 4-6 +V/be/1 0x40", false},
        PassCase{"PropertyChain", "{}", "the Oslo Bergen",
                 [](PassDocument& d) {
                   // Both words are sent to the "geo" chain, which knows only Oslo. Bergen shows
                   // what follows a miss there: the default Prop-Std for a capitalised word. Oslo
                   // has "nf" as well, so that property does not mean that a token is without a
                   // looked-up reading.
                   for (const char* w : {"Oslo", "Bergen"}) {
                     flag(d, w, token_flag::property_lookup);
                     // The flag alone names no chain; this property does, and it stays on the
                     // token, as ".geo" in the expected dump shows.
                     d.token(w)->properties.insert("geo");
                   }
                 },
                 "the 0-3 +Det/the/1 .init-token | Oslo 4-8 +Prop-Geo/Oslo/1 "
                 ".geo .init-cap .nf 0x2"
                 " | Bergen 9-15 +Prop-Std/Bergen/1 .geo .init-cap .nf 0x2",
                 false},
        PassCase{"TaggedByTheTokenizer", "{}", "the ,|x",
                 [](PassDocument& d) { punct(d.token(","), "Punct"); },
                 "the 0-3 +Det/the/1 .init-token | , 4-5 +Punct/,/1 0x4 | x "
                 "5-6 +Nn-Std/x/1 .nf",
                 false},
        PassCase{"InitialAgainAfterColon", "{}", "Note : Hi there you",
                 [](PassDocument& d) { punct(d.token(":"), "Punct"); },
                 "Note 0-4 +Prop-Std/Note/1 .init-cap .init-token .nf | : 5-6 "
                 "+Punct/:/1 0x4"
                 " | Hi 7-9 +Prop-Std/Hi/0.5 +Intj/hi/0.5 .init-cap .init-token"
                 " | there 10-15 +Nn-Std/there/1 .nf | you 16-19 +Nn-Std/you/1 .nf",
                 false},
        PassCase{"NameFoundInLowerCase", "{}", "the Bible", nullptr,
                 "the 0-3 +Det/the/1 .init-token | Bible 4-9 +Nn-Sg/bible/1 +Prop-Std/Bible/1"
                 " .init-cap",
                 false},
        PassCase{"InitialNameFoundInLowerCase", "{}", "Bible x", nullptr,
                 "Bible 0-5 +Nn-Sg/bible/1 .init-cap .init-token | x 6-7 +Nn-Std/x/1 .nf", false},
        PassCase{"SingleQuotesAroundAWord", "{}", "the '|pro|' x", possessives,
                 "the 0-3 +Det/the/1 .init-token | ' 4-5 +Punct-Quote/'/1 0x4 | pro 5-8"
                 " +Nn-Sg/pro/1 | ' 8-9 +Punct-Quote/'/1 0x4 | x 10-11 +Nn-Std/x/1 .nf",
                 false},
        PassCase{"PossessiveAfterAWord", "{}", "the dogs|' x", possessives,
                 "the 0-3 +Det/the/1 .init-token | dogs 4-8 +Nn-Pl/dog/1 | ' 8-9"
                 " +Part-Poss/'/1 0x4 | x 10-11 +Nn-Std/x/1 .nf",
                 false},
        PassCase{"HeaderPrefix", "{}", "## intro",
                 [](PassDocument& d) { flag(d, "##", token_flag::header_prefix); },
                 "## 0-2 +Nn-Std/##/1 .hdr-prefix .init-token .nf 0x1000"
                 " | intro 3-8 +Nn-Std/intro/1 .nf",
                 true}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// install() is left out, so the chain is empty. All three entry points must then return without
// touching the sentence: no default readings, no properties and no header mark, although is_header
// alone accepts "New York Times" in a document just as bare.
TEST(MorphologyPass, NothingWithoutLookupChain) {
  PassDocument d;
  Sentence* s = d.add("New York Times");
  const std::string before = dump(s->collection);
  add_dictionary_lookup_information(d.bb);
  add_morphdata(d.bb, *s);
  additional_dictionary_lookup_information(d.bb);
  EXPECT_EQ(dump(s->collection), before);
  EXPECT_FALSE(static_cast<Concept*>(s->collection.first())->has_attribute("header"));
}

// Only the outer sentence is handed to add_morphdata, so a reading on "sat" means that the pass
// went down into the inner one. That reading comes from the second link, so the nested sentence
// gets the full chain.
TEST(MorphologyPass, EntersNestedSentences) {
  PassDocument d;
  install(d);
  Sentence* outer = d.add("the");
  // The inner sentence takes offsets 4 to 7, after "the" at 0 to 3. It is built by hand because
  // the document's add() makes top-level sentences. Both raw pointers are handed over to the
  // collections; nothing here deletes them.
  auto* inner = new Sentence(4, 7);
  inner->collection.push_back(new Token(4, 7, "sat"));
  outer->collection.insert(outer->collection.last()->prev, inner);
  add_morphdata(d.bb, *outer);
  EXPECT_EQ(dump(inner->collection), "sat 4-7 +V-Past/sit/1");
}

TEST(IsHeader, CountsCapitalAndLowerWords) {
  struct Case {
    const char* sentence;
    bool header;
  };
  // The rows fit one rule: a header needs more capitalised words than lower-case ones, and a tie
  // is not enough. "Big Red Dog and cat" has 3 against 2 and passes, one more lower-case word
  // makes it 3 against 3 and fails. "The elephants" is a tie at 1 to 1.
  const Case cases[] = {
      {"New York Times", true},         {"The cat sat on the mat", false},
      {"The elephants", false},         {"Big Red Dog and cat", true},
      {"Big Red Dog and a cat", false},                         // lower 3, capital 3
      {"small Things", false},          {"Top 10 Hits", true},  // the number is not counted
  };
  for (const Case& c : cases) {
    PassDocument d;
    Sentence* s = d.add(c.sentence);
    // The number reading must be there before is_header runs, since no lookup happens in this
    // test. The guard keeps d.token() from being asked for a literal that the other rows do not
    // contain.
    if (d.text.find("10") != std::string::npos) d.token("10")->add("Num", "10", 1.0);
    EXPECT_EQ(is_header(d.bb, s->collection), c.header) << c.sentence;
  }
  // No word here is capitalised, so counting alone would say no. The opening Punct-Line token
  // makes the sentence a header by itself.
  PassDocument line;
  Sentence* s = line.add("-- see below");
  punct(line.token("--"), "Punct-Line");
  EXPECT_TRUE(is_header(line.bb, s->collection));
  // The same words were accepted in the first row, so the refusal can come only from the option.
  PassDocument off("{\"detect_headers\":\"false\"}");
  EXPECT_FALSE(is_header(off.bb, off.add("New York Times")->collection));
  // With no words the counts are 0 and 0, and an empty sentence must not be taken for a header.
  PassDocument empty;
  EXPECT_FALSE(is_header(empty.bb, empty.add("")->collection));
}

// Calls the function on single tokens, without the pass around it, so each token shows the effect
// of its own call. The dump expects "nf" on Hello and both forms of Hi although they have
// readings, so the property must not be read here as "no reading".
TEST(AddLowercaseMorphdata, RereadsTheSentenceStart) {
  PassDocument d;
  install(d);
  Sentence* s = d.add("Hello \"|Hi Hi . , 12A NASA");
  punct(d.token("\""), "Punct-Quote");
  punct(d.token("."), "Punct-Sent");
  punct(d.token(","), "Punct");
  d.token("12A")->add("Num", "12A", 1.0);
  // The indices used below are 0 Hello, 1 the quote, 2 and 3 the two Hi, 4 the full stop, 5 the
  // comma, 6 12A, 7 NASA. Positions are needed because "Hi" occurs twice and a search by literal
  // could not tell the two apart. Token 2 is never passed itself; its readings come from the call
  // on the quote.
  std::vector<Token*> t(d.tokens);
  t[3]->add("Prop-Std", "Hi",
            1.0);  // the second Hi keeps what it has when asked again
  // The lexicon would give Hi a second reading, "hi+Intj", at weight 0.5 each. That this token
  // ends with its one reading at weight 1 shows that the flag stopped the lookup.
  t[3]->token_flags.set(token_flag::readings_final);

  add_lowercase_morphdata(d.bb, t[0]);  // Hello: found lower-cased only
  add_lowercase_morphdata(d.bb, t[1]);  // the quote passes to the word after it
  add_lowercase_morphdata(d.bb, t[3]);  // readings final: nothing
  add_lowercase_morphdata(d.bb,
                          t[4]);        // "." is followed by punctuation: nothing
  add_lowercase_morphdata(d.bb, t[6]);  // a number: nothing
  add_lowercase_morphdata(d.bb, t[7]);  // unknown: "nf"
  EXPECT_EQ(dump(s->collection),
            "Hello 0-5 +Intj/hello/1 .init-cap .nf | \" 6-7 +Punct-Quote/\"/1 0x4"
            " | Hi 7-9 +Prop-Std/Hi/0.5 +Intj/hi/0.5 .init-cap .nf | Hi 10-12 "
            "+Prop-Std/Hi/1"
            " .init-cap .nf 0x800 | . 13-14 +Punct-Sent/./1 0x4 | , 15-16 +Punct/,/1 "
            "0x4"
            " | 12A 17-20 +Num/12A/1 .alphanum .nf | NASA 21-25 .all-cap .nf");

  // A punctuation token that ends the list, or is followed by no token, is
  // handled by itself.
  PassDocument last;
  // A second document needs its own install(), since chains belong to the document and not to the
  // test.
  install(last);
  Sentence* alone = last.add("hello");
  // Makes the only word of the sentence count as punctuation, so there is no following token to
  // pass the request to. The lookup then serves the token itself: the Punct reading set here is
  // replaced by Intj, while the punctuation flag 0x4 stays.
  punct(last.tokens[0], "Punct");
  add_lowercase_morphdata(last.bb, last.tokens[0]);
  EXPECT_EQ(dump(alone->collection), "hello 0-5 +Intj/hello/1 0x4");
}

// Serves tokens with the property "lookup-me"; the action drops their readings.
class Replace : public LookupConditionInterface {
 public:
  // Lets a test choose by property which tokens are asked again, independent of their spelling.
  bool is_valid(const Token* token) const override {
    return token->properties.count("lookup-me") != 0;
  }
  // Drops the readings but leaves the properties, so "lookup-me" is still visible in the expected
  // dumps. It must run before the new readings are appended, or it would wipe them too.
  void action(Token* token) const override { token->readings.clear(); }
  std::string_view text(const Token* token) const override { return token->literal; }
};

// The words cover each outcome of the second lookup. Where something is found, the new readings go
// in and the token gets "english". Where nothing is found and the token has no reading, it gets a
// default with "nf", as "zorp" does. "kept" is not found either but already has a reading, so it
// stays as it was.
TEST(AdditionalMorphdata, AppendsUnderTheLanguageConditions) {
  PassDocument d;
  install(d);
  // The null entry comes first on purpose: it has to be skipped, and the condition after it must
  // still be applied.
  d.module->data->conditions = {nullptr, std::make_shared<Replace>()};
  // An extra last link whose single word has two answers, so that one lookup alone has to share
  // the weight: Num and Nn-Sg get 0.5 each.
  d.bb.morph_data->chain.push_back(d.link({{"two", {"two+Num", "two+Nn-Sg"}}}));
  Sentence* s = d.add("\"|Hi NASA sat zorp q word two kept");
  punct(d.token("\""), "Punct-Quote");
  // Given before the lookup, so "kept" is the one word that enters with a reading. Since the
  // lexicon does not know it, the condition's action must not run; otherwise V-Past would be
  // cleared and a default would take its place.
  d.token("kept")->add("V-Past", "keep", 1.0);
  for (Token* t : d.tokens) {
    if (t->literal != "\"") t->properties.insert("lookup-me");
  }
  additional_dictionary_lookup_information(d.bb);
  EXPECT_EQ(dump(s->collection),
            "\" 0-1 +Punct-Quote/\"/1 0x4"
            " | Hi 1-3 +Prop-Std/Hi/0.5 +Intj/hi/0.5 .english .init-cap .lookup-me"
            " | NASA 4-8 +Prop-Std/Nasa/0.5 +Nn-Sg/nasa/0.5 .all-cap .english "
            ".lookup-me"
            " | sat 9-12 +V-Past/sit/1 .english .lookup-me"
            " | zorp 13-17 +Nn-Std/zorp/1 .lookup-me .nf | q 18-19 +Nn-Std/q/1 "
            ".lookup-me .nf"
            " | word 20-24 +Nn-Std/word/1 .lookup-me .nf"
            " | two 25-28 +Num/two/0.5 +Nn-Sg/two/0.5 .english .lookup-me"
            " | kept 29-33 +V-Past/keep/1 .lookup-me");
}

// Two or more readings found make the sentence tagged again, when the language has a model.
TEST(AdditionalMorphdata, TagsAgainWhenReadingsWereAdded) {
  // Both rounds find the same two readings for Hi. Without a model both remain; with one, tagging
  // keeps Intj alone, so the difference in the dump comes from the tagger and not from the lookup.
  for (bool model : {false, true}) {
    PassDocument d;
    install(d);
    d.module->data->conditions = {std::make_shared<Replace>()};
    // Keys are a word and a tag joined by "^^". Only Intj is listed, under both spellings of the
    // word, which leaves Prop-Std with no support in the model.
    if (model) d.module->data->hmm.emission = {{"Hi^^Intj", 0.5f}, {"hi^^Intj", 0.5f}};
    d.add("\"|Hi");
    punct(d.token("\""), "Punct-Quote");
    d.token("Hi")->properties.insert("lookup-me");
    additional_dictionary_lookup_information(d.bb);
    EXPECT_EQ(dump(*d.bb.sentences[0].second.collection),
              std::string("\" 0-1 +Punct-Quote/\"/1 0x4 | Hi 1-3 ") +
                  (model ? "+Intj/hi/0.5" : "+Prop-Std/Hi/0.5 +Intj/hi/0.5") +
                  " .english .init-cap .lookup-me");
  }
}

// The first pass leaves the answer for "the" in the document's cache. If the second lookup used
// it, the count would not move. One more question, answered by the first link, shows that the
// cache was emptied and then asked anew.
TEST(AdditionalMorphdata, EmptiesTheLookupCacheFirst) {
  PassDocument d;
  install(d);
  d.module->data->conditions = {std::make_shared<Replace>()};
  d.add("the");
  add_dictionary_lookup_information(d.bb);
  const int asked = d.questions();
  // Set only after the first pass and its count, since Replace would otherwise find no token to
  // serve and the second call would ask nothing.
  d.token("the")->properties.insert("lookup-me");
  additional_dictionary_lookup_information(d.bb);
  EXPECT_EQ(d.questions(), asked + 1);  // asked again: the cache was emptied
}

// Unknown words cost their queries once per document; the readings stay the
// same.
TEST(LookupCache, UnansweredWordsAreAskedOncePerDocument) {
  // Index 0 holds the run that forgets unanswered words, index 1 the run that remembers them. The
  // texts must be equal while the counts differ: remembering may save questions but must not
  // change a reading.
  std::string dumps[2];
  int questions[2];
  for (int remember = 0; remember < 2; ++remember) {
    PassDocument d;
    install(d);
    // Must be set before the pass, which fills the cache. It concerns misses only: "the" has an
    // answer and is cached in both runs, which is why it costs nothing from the second sentence
    // on.
    d.bb.lookup_cache->set_remember_unanswered(remember == 1);
    for (int i = 0; i < 3; ++i) d.add("Zorp zorp ZORP the");
    add_dictionary_lookup_information(d.bb);
    for (Annotation* a = d.bb.document->first(); a != nullptr; a = a->next) {
      dumps[remember] += dump(static_cast<Sentence*>(a)->collection) + "\n";
    }
    questions[remember] = d.questions();
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  // Asked each time, a sentence costs Zorp 6 (first, lowered, later links,
  // guesser), zorp 3, ZORP 6 and "the" 1, then 0 once cached: 16 + 15 + 15.
  // Remembered, each link asks each form once: "the" once, and Zorp, zorp and
  // ZORP once per link.
  EXPECT_EQ(questions[0], 46);
  // Three forms times three links, the guesser included, make 9, and "the" adds 1 because the
  // first link answers it.
  EXPECT_EQ(questions[1], 10);
}

// A dump with its offsets (" 14-16") left out, for comparing sentences at different places.
std::string without_offsets(const std::string& text) {
  // The minus sign is included so that a range such as "14-16" goes as one piece. The cast is
  // needed because isdigit is undefined for negative values, which bytes of UTF-8 text can have
  // where char is signed.
  const auto offset_char = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A range is recognised by a space with a digit after it. In "Hi 0-2 +Prop-Std/Hi/0.5" the
    // part " 0-2" goes, while 0.5 follows a slash and stays. For the same reason the helper suits
    // only dumps in which no token begins with a digit and no flags are printed: both would lose
    // their leading digits.
    if (text[i] == ' ' && i + 1 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0) {
      while (i + 1 < text.size() && offset_char(text[i + 1])) ++i;
      // The inner loop stops on the last character of the range, and the step of the outer loop
      // moves past it, so the space before the next reading is kept.
      continue;
    }
    out += text[i];
  }
  return out;
}

// A word that opens many sentences is read at the first of them: the later ones ask no
// lexicon and get the same merged readings, with lower-casing and without.
TEST(LookupCache, SentenceStartsAreReadOncePerDocument) {
  struct Case {
    bool lower_casing;
    const char* sentence;  // each of them, offsets left out
  };
  // The two rows differ in the first word alone. With lower-casing "Hi" merges the answers for
  // "Hi" and "hi" at 0.5 each; without it one answer keeps the full weight. The words after it are
  // not sentence starts and read the same in both.
  const Case cases[] = {
      {true, "Hi +Prop-Std/Hi/0.5 +Intj/hi/0.5 .init-cap .init-token | hello +Intj/hello/1 | "
             "Nasa +Prop-Std/Nasa/1 .init-cap"},
      {false, "Hi +Prop-Std/Hi/1 .init-cap .init-token | hello +Intj/hello/1 | "
              "Nasa +Prop-Std/Nasa/1 .init-cap"},
  };
  for (const Case& c : cases) {
    int questions[2];
    // Runs with one sentence and then with three, each in a new document, so nothing cached by the
    // first run can help the second.
    for (int sentences = 1; sentences <= 3; sentences += 2) {
      PassDocument d;
      install(d);
      d.bb.settings.initial_lower_casing = c.lower_casing;
      for (int i = 0; i < sentences; ++i) d.add("Hi hello Nasa");
      add_dictionary_lookup_information(d.bb);
      for (Annotation* a = d.bb.document->first(); a != nullptr; a = a->next) {
        EXPECT_EQ(without_offsets(dump(static_cast<Sentence*>(a)->collection)), c.sentence);
      }
      // Integer division turns 1 and 3 into the indices 0 and 1.
      questions[sentences / 2] = d.questions();
    }
    // Equal counts mean that the second and third sentence asked nothing at all, including for the
    // merged answer of "Hi".
    EXPECT_EQ(questions[1], questions[0]) << c.lower_casing;
  }
}

// A guessed word met again gets the guess's readings, plain ones and ones with a property, in
// later sentences too, and costs no further question.
TEST(LookupCache, GuessesAreReadOncePerDocument) {
  // "zorbing" stands twice, so the repeat is tested within one sentence as well as across
  // sentences. Its second reading must carry "nf" again, and "cleanly" must keep its property
  // without gaining "nf".
  const char* const sentence =
      "the +Det/the/1 .init-token | zorbing +V-Prog/zorb/1 .nf | cleanly +Adv/clean/1/cleanup | "
      "zorbing +V-Prog/zorb/1 .nf";
  int questions[2];
  for (int sentences = 1; sentences <= 3; sentences += 2) {
    PassDocument d;
    install(d);
    for (int i = 0; i < sentences; ++i) d.add("the zorbing cleanly zorbing");
    add_dictionary_lookup_information(d.bb);
    for (Annotation* a = d.bb.document->first(); a != nullptr; a = a->next) {
      EXPECT_EQ(without_offsets(dump(static_cast<Sentence*>(a)->collection)), sentence);
    }
    questions[sentences / 2] = d.questions();
  }
  // The guesser is asked last, after both ordinary links have missed, so a repeated guess that was
  // not cached would raise the count of the three-sentence run.
  EXPECT_EQ(questions[1], questions[0]);
}

// A plain lexicon's lookup as a lookup of another kind: its answers are not kept by the thread,
// and the pass asks it through the document's cache.
class Unkept : public jov::tlex::LookupInterface {
 public:
  explicit Unkept(std::shared_ptr<jov::tlex::WordLookup> lookup) : lookup_(std::move(lookup)) {}
  // Passes on the type of the wrapped lookup, so that the two kinds of link differ in who keeps
  // the answers and not in how they are treated otherwise.
  int type() const override { return lookup_->type(); }
  std::vector<std::string> up(const std::string& word) override { return lookup_->up(word); }

 private:
  std::shared_ptr<jov::tlex::WordLookup> lookup_;
};

// Links whose answers the thread keeps read every document as links read through each
// document's own cache: a first document, later ones from what the first left, a word
// answered by the lower-casing link, guesses with their suffix, unknown words, and the merged
// answers of sentence starts with lower-casing and without.
TEST(LookupCache, KeptAnswersReadAsTheDocumentsOwn) {
  using jov::tlex::testing::lexicon_from_lines;
  // "dogs" has two entries, so one answer with several readings also has to survive being kept.
  // The words are stored in one spelling each: "The" and "WALK" can be answered only after
  // lowering.
  const jov::tlex::TLexPtr lexicon = lexicon_from_lines(
      {"the:the[+Det]", "dogs:dog[+Nn-Pl]", "dogs:dog[+V-Pres]", "sat:sit[+V-Past]",
       "walk:walk[+V]", "Oslo:Oslo[+Prop-Geo]"});
  const jov::tlex::TLexPtr guesser = lexicon_from_lines({"zorbing:zorb[+V-Prog]"});
  const jov::tlex::ConverterPtr lower = jov::tlex::get_lowercase_converter();
  const char* const text[] = {"The dogs sat", "WALK the dogs", "Walk to Oslo",
                              "the zorbing dogs zorbing", "Zorp ZORP zorp the"};
  // Builds a complete new document per call and returns its readings as text. The networks and the
  // converter are shared by all calls, while lookups, proxies and the document's cache are made
  // anew, so whatever carries over between runs does not live in the document.
  auto run = [&](bool kept, bool lower_casing) {
    PassDocument d;
    d.bb.settings.initial_lower_casing = lower_casing;
    auto link = [&](const jov::tlex::TLexPtr& network, const jov::tlex::ConverterPtr& converter,
                    const char* suffix) {
      // The kept form hands the WordLookup over directly. The other wraps it in Unkept, which
      // hides its concrete kind from the proxy while giving the same answers.
      auto plain = std::make_shared<jov::tlex::WordLookup>(network, converter);
      std::shared_ptr<jov::tlex::LookupInterface> lookup = plain;
      if (!kept) lookup = std::make_shared<Unkept>(plain);
      // The proxy gets a plain pointer to the cache of d, so it must not be used after d is gone.
      // Here the links are stored in d itself and are never returned from run().
      auto proxy = std::make_shared<core::LookupProxy>(lookup, d.bb.lookup_cache.get());
      proxy->additional_properties = suffix;
      // Checks the premise of the whole test: a non-zero id marks a link whose answers the thread
      // keeps. If both kinds had the same id, the comparison below would pass without testing
      // anything.
      EXPECT_EQ(proxy->kept_id() != 0, kept);
      return proxy;
    };
    // The exact link comes before the lower-casing one over the same network, so "Oslo" is found
    // as written and "WALK" falls through to the second.
    d.bb.morph_data->chain = {link(lexicon, nullptr, ""), link(lexicon, lower, "")};
    d.bb.morph_data->guess_chain = {link(guesser, nullptr, "+guess")};
    for (const char* sentence : text) d.add(sentence);
    add_dictionary_lookup_information(d.bb);
    std::string out;
    for (Annotation* a = d.bb.document->first(); a != nullptr; a = a->next) {
      out += dump(static_cast<Sentence*>(a)->collection) + "\n";
    }
    return out;
  };
  // Both settings run on the same thread, so the second one starts with answers left by the first.
  // A merged sentence start kept without regard to the setting would show up there.
  for (const bool lower_casing : {true, false}) {
    const std::string expected = run(false, lower_casing);
    // These two checks make sure that the reference text covers the paths of interest: a guess
    // with its suffix, and a word answered through lowering, since the sentences have "WALK" and
    // "Walk" but no "walk". Without them two equally poor outputs would count as agreement.
    EXPECT_NE(expected.find("zorb/1/guess"), std::string::npos) << expected;
    EXPECT_NE(expected.find("walk/1"), std::string::npos) << expected;
    // In the first round document 0 fills the thread's answers and the next two read from them;
    // all must match the reference.
    for (int document = 0; document < 3; ++document) {
      EXPECT_EQ(run(true, lower_casing), expected) << document << lower_casing;
    }
    // Runs the reference form once more, to show that the kept runs in between left nothing that
    // changes a document reading through its own cache.
    EXPECT_EQ(run(false, lower_casing), expected) << lower_casing;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
