// The lookup proxy in front of a document's cache and the chain runners.
#include "runtime/language/core/lookup_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/guesser_lookup.h"
#include "core-tlex/word_lookup.h"
#include "runtime/language/core/lookup_converter.h"
#include "runtime/language/core/tests/language_test_engine.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

using Strings = std::vector<std::string>;
using jov::norvik::testing::MapCache;

// Answers from a fixed table and counts the questions.
class CountingLookup : public jov::tlex::LookupInterface {
 public:
  explicit CountingLookup(std::map<std::string, Strings> answers) : answers_(std::move(answers)) {}
  int type() const override { return jov::tlex::kLookupPlain; }
  Strings up(const std::string& word) override {
    ++asked[word];
    auto found = answers_.find(word);
    return found == answers_.end() ? Strings() : found->second;
  }
  std::map<std::string, int> asked;

 private:
  std::map<std::string, Strings> answers_;
};

struct Link {
  std::shared_ptr<CountingLookup> lexicon;
  std::shared_ptr<LookupProxy> proxy;
};

Link make_link(std::map<std::string, Strings> answers, ILookupCache* cache,
               const std::string& suffix = "") {
  Link link;
  link.lexicon = std::make_shared<CountingLookup>(std::move(answers));
  link.proxy = std::make_shared<LookupProxy>(link.lexicon, cache);
  link.proxy->additional_properties = suffix;
  return link;
}

TEST(LookupProxy, CachesAnswersWithTheirSuffixOnce) {
  MapCache cache;
  Link link = make_link({{"house", {"house+Nn"}}}, &cache, "+Foo");
  EXPECT_TRUE(link.proxy->additional_properties == "+Foo");
  EXPECT_EQ(link.proxy->lookup("house"), Strings({"house+Nn+Foo"}));
  EXPECT_EQ(link.proxy->lookup("house"), Strings({"house+Nn+Foo"}));  // from the cache
  EXPECT_EQ(link.lexicon->asked["house"], 1);
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.entries.begin()->second, Strings({"house+Nn+Foo"}));

  // Unknown words are asked again every time and never cached.
  EXPECT_TRUE(link.proxy->lookup("xyz").empty());
  EXPECT_TRUE(link.proxy->lookup("xyz").empty());
  EXPECT_EQ(link.lexicon->asked["xyz"], 2);
  EXPECT_EQ(cache.entries.size(), 1u);

  // The cache-free form neither reads nor fills the cache, and still appends the suffix.
  EXPECT_EQ(link.proxy->lookup_no_cache("house"), Strings({"house+Nn+Foo"}));
  EXPECT_EQ(link.lexicon->asked["house"], 2);
  cache.clear();
  EXPECT_EQ(link.proxy->lookup_no_cache("house"), Strings({"house+Nn+Foo"}));
  EXPECT_TRUE(cache.entries.empty());
}

TEST(LookupProxy, WithoutCacheEveryLookupAsksTheLexicon) {
  Link link = make_link({{"a", {"a+X"}}}, nullptr);
  EXPECT_EQ(link.proxy->lookup("a"), Strings({"a+X"}));
  EXPECT_EQ(link.proxy->lookup("a"), Strings({"a+X"}));
  EXPECT_EQ(link.lexicon->asked["a"], 2);
}

TEST(LookupProxy, LinksDoNotShareCachedAnswers) {
  MapCache cache;
  Link first = make_link({{"w", {"w+A"}}}, &cache, "+One");
  Link second = make_link({{"w", {"w+A"}}}, &cache, "+Two");
  EXPECT_EQ(first.proxy->lookup("w"), Strings({"w+A+One"}));
  EXPECT_EQ(second.proxy->lookup("w"), Strings({"w+A+Two"}));
  EXPECT_NE(first.proxy->id(), second.proxy->id());
}

// A plain lexicon's answers, which a thread keeps from one document to the next, stay those of
// that lexicon and converter: two lexicons that read a word apart, a lower-casing converter,
// lexicons made and dropped one after the other (a dropped lexicon's address may come back),
// more lexicons than a thread keeps, and the first ones again after them.
TEST(LookupProxy, KeptAnswersAreTheirLexiconsOwn) {
  using jov::tlex::ConverterPtr;
  using jov::tlex::TLexPtr;
  using jov::tlex::testing::lexicon_from_lines;
  // Each time a new document: its own cache and link.
  auto ask = [](const TLexPtr& lexicon, const ConverterPtr& converter, const std::string& word) {
    MapCache cache;
    LookupProxy link(std::make_shared<jov::tlex::WordLookup>(lexicon, converter), &cache);
    return link.lookup(word);
  };
  auto direct = [](const TLexPtr& lexicon, const ConverterPtr& converter, const std::string& word) {
    return jov::tlex::WordLookup(lexicon, converter).up(word);
  };
  const TLexPtr verbs = lexicon_from_lines({"walk:walk[+V]", "Walk:Walk[+Prop]"});
  const TLexPtr nouns = lexicon_from_lines({"walk:walk[+Nn]"});
  const ConverterPtr lower = jov::tlex::get_lowercase_converter();
  ASSERT_NE(direct(verbs, nullptr, "walk"), direct(nouns, nullptr, "walk"));
  ASSERT_NE(direct(verbs, nullptr, "Walk"), direct(verbs, lower, "Walk"));
  for (int round = 0; round < 2; ++round) {  // the second from what the first kept
    EXPECT_EQ(ask(verbs, nullptr, "walk"), direct(verbs, nullptr, "walk")) << round;
    EXPECT_EQ(ask(nouns, nullptr, "walk"), direct(nouns, nullptr, "walk")) << round;
    EXPECT_EQ(ask(verbs, nullptr, "Walk"), direct(verbs, nullptr, "Walk")) << round;
    EXPECT_EQ(ask(verbs, lower, "Walk"), direct(verbs, lower, "Walk")) << round;
    EXPECT_TRUE(ask(nouns, nullptr, "run").empty()) << round;
  }
  for (int i = 0; i < 20; ++i) {
    const TLexPtr lexicon = lexicon_from_lines({"x:x[+T" + std::to_string(i) + "]"});
    const Strings expected = direct(lexicon, nullptr, "x");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(ask(lexicon, nullptr, "x"), expected) << i;
    EXPECT_EQ(ask(lexicon, nullptr, "x"), expected) << i;
  }
  EXPECT_EQ(ask(verbs, nullptr, "walk"), direct(verbs, nullptr, "walk"));
  EXPECT_EQ(ask(nouns, nullptr, "walk"), direct(nouns, nullptr, "walk"));

  // Guessers: the guesser network and its lexicon each tell the answers apart.
  auto guess = [](const TLexPtr& guesser, const TLexPtr& lexicon, const std::string& word) {
    MapCache cache;
    LookupProxy link(std::make_shared<jov::tlex::GuesserLookup>(guesser, lexicon, nullptr), &cache);
    return link.lookup(word);
  };
  auto guessed = [](const TLexPtr& guesser, const TLexPtr& lexicon, const std::string& word) {
    return jov::tlex::GuesserLookup(guesser, lexicon, nullptr).up(word);
  };
  const TLexPtr walk = lexicon_from_lines({"walks:walk"});
  const TLexPtr talk = lexicon_from_lines({"walks:talk"});
  ASSERT_NE(guessed(walk, nullptr, "walks"), guessed(talk, nullptr, "walks"));
  ASSERT_NE(guessed(walk, nullptr, "walks"), guessed(walk, nouns, "walks"));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(guess(walk, nullptr, "walks"), guessed(walk, nullptr, "walks")) << round;
    EXPECT_EQ(guess(talk, nullptr, "walks"), guessed(talk, nullptr, "walks")) << round;
    EXPECT_EQ(guess(walk, nouns, "walks"), guessed(walk, nouns, "walks")) << round;
    EXPECT_EQ(guess(walk, verbs, "walks"), guessed(walk, verbs, "walks")) << round;
  }
}

// Many words kept at once, as a document's first pass keeps them: words of none, one and two
// readings, long answers, the longest word kept and one byte more, a suffix on the readings;
// each asked from a new document after all were kept must read as the lexicon gives it.
TEST(LookupProxy, KeptAnswersOfManyWords) {
  using jov::tlex::TLexPtr;
  using jov::tlex::testing::lexicon_from_lines;
  const std::string longest(64, 'q');
  std::vector<std::string> lines = {longest + ":" + longest + "[+Long]",
                                    longest + "q:" + longest + "q[+Longer]"};
  std::vector<std::string> words = {longest, longest + "q", "nothing"};
  for (int i = 0; i < 1500; ++i) {
    const std::string word = "w" + std::to_string(i);
    words.push_back(word);
    if (i % 5 == 0) continue;  // unknown
    lines.push_back(word + ":" + word + "[+Nn]");
    if (i % 3 == 0) lines.push_back(word + ":" + word + std::string(40, 'x') + "[+Vb]");
  }
  const TLexPtr lexicon = lexicon_from_lines(lines);
  auto direct = [&](const std::string& word, const std::string& suffix) {
    Strings readings = jov::tlex::WordLookup(lexicon, nullptr).up(word);
    for (std::string& reading : readings) reading += suffix;
    return readings;
  };
  for (const std::string suffix : {"+guess", ""}) {
    for (int round = 0; round < 2; ++round) {  // the second from what the first kept
      for (const std::string& word : words) {
        MapCache cache;
        LookupProxy link(std::make_shared<jov::tlex::WordLookup>(lexicon, nullptr), &cache);
        link.additional_properties = suffix;
        ASSERT_EQ(link.lookup(word), direct(word, suffix)) << word << " " << round;
      }
    }
  }
  ASSERT_EQ(direct("w3", "").size(), 2u);
  ASSERT_TRUE(direct("w5", "").empty());
  ASSERT_EQ(direct(longest + "q", "").size(), 1u);
}

// A converting lexicon's lookup takes what the same lexicon without a converter has kept for
// the converted word, and keeps for it what it searched; neither reads the other's own words.
TEST(LookupProxy, ConvertedWordsShareTheUnconvertedLexiconsAnswers) {
  using jov::tlex::ConverterPtr;
  using jov::tlex::TLexPtr;
  const TLexPtr lexicon = jov::tlex::testing::lexicon_from_lines(
      {"walk:walk[+V]", "Walk:Walk[+Prop]", "run:run[+V]", "hop:hop[+V]"});
  const ConverterPtr lower = std::make_shared<jov::tlex::testing::AsciiLower>();
  struct Case {
    bool converted;
    std::string word;
  };
  const Case cases[] = {
      {true, "HOP"},  // before the unconverted lexicon keeps anything
      {false, "walk"}, {true, "WALK"},  {true, "Walk"},         {false, "Walk"},
      {true, "Run"},   {false, "run"},  {false, "RUN"},         {true, "RUN"},
      {true, "HOP"},   {false, "hop"},  {true, "W\xff" "alk"}, {false, "W\xff" "alk"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const ConverterPtr converter = c.converted ? lower : nullptr;
      MapCache cache;
      LookupProxy link(std::make_shared<jov::tlex::WordLookup>(lexicon, converter), &cache);
      EXPECT_EQ(link.lookup(c.word), jov::tlex::WordLookup(lexicon, converter).up(c.word))
          << c.word << " " << c.converted << " " << round;
    }
  }
}

// The id a thread keeps a link's answers under names its networks, converter and suffix: links
// of new documents over the same ones share it, any difference gives another, a suffix changed
// on a link changes its id, and lookups whose answers are not kept have none.
TEST(LookupProxy, KeptIdsNameTheLinksAnswers) {
  using jov::tlex::ConverterPtr;
  using jov::tlex::TLexPtr;
  using jov::tlex::testing::lexicon_from_lines;
  const TLexPtr verbs = lexicon_from_lines({"walk:walk[+V]"});
  const TLexPtr nouns = lexicon_from_lines({"walk:walk[+Nn]"});
  const ConverterPtr lower = jov::tlex::get_lowercase_converter();
  MapCache cache;
  auto plain = [&](const TLexPtr& lexicon, const ConverterPtr& converter,
                   const std::string& suffix) {
    LookupProxy link(std::make_shared<jov::tlex::WordLookup>(lexicon, converter), &cache);
    link.additional_properties = suffix;
    return link.kept_id();
  };
  const LookupId id = plain(verbs, nullptr, "");
  EXPECT_NE(id, 0u);
  EXPECT_EQ(plain(verbs, nullptr, ""), id);
  const LookupId others[] = {plain(nouns, nullptr, ""), plain(verbs, lower, ""),
                             plain(verbs, nullptr, "+guess")};
  for (const LookupId other : others) {
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, id);
  }
  EXPECT_NE(others[0], others[1]);
  EXPECT_NE(others[1], others[2]);
  EXPECT_EQ(plain(verbs, nullptr, "+guess"), others[2]);

  LookupProxy link(std::make_shared<jov::tlex::WordLookup>(verbs, nullptr), &cache);
  EXPECT_EQ(link.kept_id(), id);
  link.additional_properties = "+guess";
  EXPECT_EQ(link.kept_id(), others[2]);
  EXPECT_EQ(link.as_proxy(), &link);

  LookupProxy guesser(std::make_shared<jov::tlex::GuesserLookup>(verbs, nouns, nullptr), &cache);
  EXPECT_NE(guesser.kept_id(), 0u);
  EXPECT_NE(guesser.kept_id(), id);
  EXPECT_NE(guesser.kept_id(), others[0]);
  EXPECT_EQ(make_link({{"w", {"w+A"}}}, &cache).proxy->kept_id(), 0u);
}

TEST(LookupChain, FirstAnswerWins) {
  MapCache cache;
  Link silent = make_link({}, &cache);
  Link second = make_link({{"w", {"w+Second"}}}, &cache);
  Link third = make_link({{"w", {"w+Third"}}}, &cache);
  const LookupChain chain = {silent.proxy, second.proxy, third.proxy};
  EXPECT_EQ(lookup_chain(chain, "w"), Strings({"w+Second"}));
  EXPECT_EQ(lookup_chain_no_cache(chain, "w"), Strings({"w+Second"}));
  EXPECT_EQ(third.lexicon->asked.count("w"), 0u);
  EXPECT_EQ(silent.lexicon->asked["w"], 2);
  EXPECT_TRUE(lookup_chain(chain, "none").empty());
  EXPECT_TRUE(lookup_chain({}, "w").empty());
  EXPECT_TRUE(lookup_chain_no_cache({}, "w").empty());
}

}  // namespace
}  // namespace core
}  // namespace norvik
}  // namespace jov
