// The stem check without an engine: the display form of entries, the scoring of an analysis
// against the words of its text on hand-built documents, and the capitalised retry text.
#include "build_clients/stem_checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/frontend/parser.h"
#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace analytics {
namespace {

TEST(UnicodePrint, Cases) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"walk", "walk"},
      {"New York-City, (x)", "New York-City, (x)"},
      {"a:b", "a<\\u3a>b"},
      {"a_b", "a<\\u5f>b"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\\u003a", "<\\u3a>"},
      {"\\x41\\U0001F600", "A<\\u1f600>"},
      {"tab\there", "tab<\\u9>here"},
      {"\xE2\x80\x99", "<\\u2019>"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_print(c.text), c.shown) << c.text;
}

// The outcome of comparing `words` with the tokens of a result document.
StemCollectorResults score(const std::vector<std::string>& words, const char* document) {
  // The list holds the parsed annotations and has to be freed by hand. That may happen before the
  // return because status and stem are held by value in the outcome.
  qel::common::AnnotationCollection list;
  qel::common::JsonToResult parsed(list);
  qel::common::json_to_jov_results_v2(parsed, document);
  StemCollectorResults outcome;
  // The collector keeps a reference to `outcome` and writes into it while visiting, so `outcome`
  // must outlive it.
  StemCollector collector(words, outcome);
  collector.visit(list);
  qel::common::delete_annotations(list);
  return outcome;
}

// A reading is a pair of stem and tag. Stems that differ from the word are listed with a blank
// behind them, skipping one equal to its predecessor: walk, walk, stroll, walk gives "walk stroll
// walk ,". A token without readings leaves a bare ",". A mismatch does not reset the status, so
// "home" then "ran" stays 0 even though "run ," is recorded.
TEST(StemCollector, Scoring) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    const char* tokens;  // the items of one sentence
    int status;
    const char* stem;
  } cases[] = {
      {"StemIsAReading", {"walk"}, R"([3,0,4,"walk",[],[["walk","VB"],["walk","NN"]]])", 0, ""},
      {"OtherStemsListedOnceInARow",
       {"walked"},
       R"([3,0,6,"walked",[],[["walk","VB"],["walk","VBN"],["stroll","VB"],["walk","NN"]]])",
       1,
       "walk stroll walk ,"},
      {"NoReadings", {"zq"}, R"([3,0,2,"zq",[],[]])", 1, ","},
      {"NotFoundToken", {"zq"}, R"([3,0,2,"zq",["nf"],[["zq","NP"]]])", 2, ""},
      {"LastMatchingWordCounts",
       {"ran", "home"},
       R"([3,0,3,"ran",[],[["run","VB"]]],[3,4,8,"home",[],[["home","NN"]]])",
       0,
       "run ,"},
      {"FirstMatchesSecondNot",
       {"home", "ran"},
       R"([3,0,4,"home",[],[["home","NN"]]],[3,5,8,"ran",[],[["run","VB"]]])",
       0,
       "run ,"},
      {"TokensBeyondTheWordsAreNotCompared",
       {"a"},
       R"([2,0,3,"Concept"],[3,0,1,"a",[],[["b","X"]]],[3,2,3,"c",[],[["d","X"]]])",
       1,
       "b ,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wraps the tokens into a document of one sentence, so the cases list just the items inside
    // it.
    const std::string document = std::string(R"({"sentences":[[1,0,9,[)") + c.tokens + "]]]}";
    const StemCollectorResults outcome = score(c.words, document.c_str());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.stem, c.stem);
  }
}

// The word index carries on from one sentence to the next. "b" is compared with the second word
// and matches; if the index started again, it would be compared with "a" and the status would
// remain 1.
TEST(StemCollector, WordsAcrossSentences) {
  const StemCollectorResults outcome =
      score({"a", "b"}, R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["x","X"]]]]],)"
                        R"([1,2,3,[[3,2,3,"b",[],[["b","X"]]]]]]})");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.stem, "x ,");
}

// Two conditions must hold for a change: the token is marked "nf" and starts with a-z. "lower"
// fails the first and "émile" the second. The blank behind the last literal is part of the result.
TEST(CapitalizeNotFounds, OnlyUnknownLowerCaseInitials) {
  qel::common::AnnotationCollection list;
  qel::common::JsonToResult parsed(list);
  qel::common::json_to_jov_results_v2(
      parsed, R"({"sentences":[[1,0,20,[[3,0,5,"paris",["nf"],[]],[3,6,8,"is",[],[]],)"
              R"([3,9,14,"\u00e9mile",["nf"],[]],[3,15,20,"lower",[],[]]]]]})");
  CapitalizeNotFounds capitalized;
  capitalized.visit(list);
  qel::common::delete_annotations(list);
  EXPECT_EQ(capitalized.text, "Paris is \xC3\xA9mile lower ");
}

// The source has both kinds of checked entry, a stem lexicon and a rule token, with inflected
// forms that could draw warnings. Without an analyser the visit must leave the sinks without even
// an entry for a file.
TEST(StemCheck, NothingWithoutAnAnalyzer) {
  testing::BoundBuild build;
  auto [ok, errors, root] = unit_test::parse_data(
      "lexicon:(input=\"stem\"){ walked, run } = Verb;\nrule:{ <'ran'> } = Ran;\n");
  ASSERT_TRUE(ok);
  visit(build.blackboard(), root);
  EXPECT_TRUE(build.sinks().empty());
}

}  // namespace
}  // namespace analytics
}  // namespace compiler
}  // namespace jov
