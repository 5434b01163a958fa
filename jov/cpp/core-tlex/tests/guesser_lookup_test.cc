// Tests of the guesser lookup: the cleaned word, the fault kinds with their scores, the choice
// of readings and the bounds of the walk.
#include "core-tlex/guesser_lookup.h"
#include "core-tlex/guesser_search.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"

namespace jov {
namespace tlex {
namespace {

using testing::lexicon_from_lines;
using testing::tlex_from_arcs;
using Strings = std::vector<std::string>;

// Runs are counted in characters, not bytes: three é (six bytes) come back as two é (four bytes).
// A run of exactly two stays. A digit or a space fails the case check, while the empty word passes
// it because nothing in it fails.
TEST(GuesserLookup, CleanedWordAndCase) {
  EXPECT_EQ(copy_cleanword_guesser("helloooo"), "helloo");
  EXPECT_EQ(copy_cleanword_guesser("walkkkk"), "walkk");
  EXPECT_EQ(copy_cleanword_guesser("aabb"), "aabb");
  EXPECT_EQ(copy_cleanword_guesser("\xC3\xA9\xC3\xA9\xC3\xA9x"), "\xC3\xA9\xC3\xA9x");
  EXPECT_EQ(copy_cleanword_guesser(""), "");
  EXPECT_THROW(copy_cleanword_guesser("a\xFF"), utf8::exception);
  EXPECT_TRUE(all_lowecase("walk"));
  EXPECT_TRUE(all_lowecase("\xC3\xBC" "ber"));
  EXPECT_TRUE(all_lowecase(""));
  EXPECT_FALSE(all_lowecase("Walk"));
  EXPECT_FALSE(all_lowecase("walk2"));
  EXPECT_FALSE(all_lowecase("wa lk"));
}

// replace takes a begin offset, an end offset that is excluded, and the new text: replace(2, 3)
// without text drops the 'c', then replace(0, 3) puts "da" in place of "abd". reset names the
// offset where the edit to undo began. The latest edit has to go first, so reset(2) throws while
// the edit at 0 still stands.
TEST(GuesserLookup, FactoryUndoesInReverseOrder) {
  GuesserFactory factory;
  factory.assign("abcdeeee");
  EXPECT_EQ(factory.text(), "abcdee");
  EXPECT_EQ(factory.length(), 6u);
  factory.replace(2, 3, nullptr, nullptr);
  EXPECT_EQ(factory.text(), "abdee");
  const std::string swapped = "da";
  factory.replace(0, 3, swapped.data(), swapped.data() + 2);
  EXPECT_EQ(factory.text(), "daee");
  EXPECT_THROW(factory.reset(2), std::logic_error);
  factory.reset(0);
  EXPECT_EQ(factory.text(), "abdee");
  factory.reset(2);
  EXPECT_EQ(factory.text(), "abcdee");
  EXPECT_EQ(factory.length(), 6u);
  // The limit applies to the word as given: these 51 bytes are refused although cleaning would
  // leave just "aab".
  EXPECT_THROW(factory.assign(std::string(50, 'a') + "b"), std::length_error);
  const std::string long_text(50, 'x');
  EXPECT_THROW(factory.replace(0, 0, long_text.data(), long_text.data() + 50), std::length_error);
}

// A score with one fix adds 100 for each byte in the buffer, the offset of the fault and an amount
// set by its kind (60 superfluous, 80 swapped, 30 missing), then divides by n and by 100. For
// "abdce" that is (500 + 2 + 80) / 6 / 100 = 0.97, for "abde" (400 + 2 + 30) / 5 / 100 = 0.864. A
// missing last character adds 20 and no offset.
TEST(GuesserLookup, FaultKindsAndScores) {
  const TLexPtr guesser = lexicon_from_lines({"abcde:abcde", "walk:walk"});
  struct Case {
    const char* what;
    const char* word;
    const char* output;  // "" for no result
    double score;
    unsigned fixes;
  };
  const Case cases[] = {
      {"no fault", "abcde", "abcde", 1.0, 0},
      {"no fault, short", "walk", "walk", 1.0, 0},
      // The buffer holds 5 bytes after the deletion: n = 6.
      {"superfluous at 3", "abcxde", "abcde", (5 * 100 + 3 + 60) / 6.0 / 100, 1},
      {"swapped at 2", "abdce", "abcde", (5 * 100 + 2 + 80) / 6.0 / 100, 1},
      {"missing at 2", "abde", "abcde", (4 * 100 + 2 + 30) / 5.0 / 100, 1},
      {"last missing", "abcd", "abcde", (4 * 100 + 20) / 5.0 / 100, 1},
      {"no fault at the first character", "xbcde", "", 0, 0},
      // Cut to abcdee first; the last e cannot go (one byte left), the one before it can.
      {"runs cut to two first", "abcdeeee", "abcde", (5 * 100 + 4 + 60) / 6.0 / 100, 1},
  };
  for (const Case& c : cases) {
    GuesserLookupSession session(*guesser);
    const std::vector<ResultEntry>& results = session.lookup(c.word);
    // The search tries its fixes by editing the factory's buffer, so every edit must have been
    // undone when lookup returns, with or without a result.
    EXPECT_EQ(session.factory().text(), copy_cleanword_guesser(c.word)) << c.what;
    if (!*c.output) {
      EXPECT_TRUE(results.empty()) << c.what << ": " << results.front().output;
      continue;
    }
    ASSERT_FALSE(results.empty()) << c.what;
    EXPECT_EQ(results[0].output, c.output) << c.what;
    EXPECT_EQ(results[0].tag, "+guess") << c.what;
    EXPECT_DOUBLE_EQ(results[0].score, c.score) << c.what;
    EXPECT_EQ(results[0].fixes, c.fixes) << c.what;
  }
}

// The search over the arc index (made from the network, or read from its bytes) finds what
// the same search finds walking the network itself, in the same order with the same scores.
TEST(GuesserLookup, IndexWalkAgreesWithTheNetworkOnRandomNetworks) {
  const std::vector<std::string> inputs = {"a", "b", "c", "\xC3\xA9", "ab", "eps", "EPS", "??",
                                           "#mark", "#end1", "a", "b", "c"};
  const std::vector<std::string> outputs = {"eps", "a", "b", "+N", "c", "", "\xC3\xA9"};
  const char* const letters[] = {"a", "b", "c", "\xC3\xA9"};
  // The fixed seed repeats the same networks and words on each run, so the round and word in a
  // failure message identify the case.
  std::mt19937 random(31);
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    const NetworkPtr network = testing::random_network(random, inputs, outputs, 6, 16);
    const TLex reference(network, TLex::Keep::kNetwork);
    const TLex indexed(network);
    std::ostringstream saved;
    ASSERT_TRUE(ops::write_with_tables(*network, saved));
    const std::string bytes = saved.str();
    const TLexPtr read = TLex::read(bytes.data(), bytes.size());
    ASSERT_NE(read, nullptr);
    for (int query = 0; query < 8; ++query) {
      std::string word;
      for (int length = 1 + static_cast<int>(random() % 5); length > 0; --length) {
        word += letters[random() % (sizeof letters / sizeof *letters)];
      }
      GuesserSearch<testing::NetworkArcs> walk(reference);
      const std::vector<ResultEntry> expected = walk.lookup(word);
      found += !expected.empty();
      for (const TLex* tlex : {&indexed, static_cast<const TLex*>(read.get())}) {
        GuesserLookupSession session(*tlex);
        const std::vector<ResultEntry>& results = session.lookup(word);
        ASSERT_EQ(results.size(), expected.size()) << "round " << round << ", " << word;
        for (std::size_t i = 0; i < results.size(); ++i) {
          EXPECT_EQ(results[i].output, expected[i].output) << "round " << round << ", " << word;
          // Compared exactly, without a tolerance: both sides do the same arithmetic and differ
          // just in where the arcs come from.
          EXPECT_EQ(results[i].score, expected[i].score) << "round " << round << ", " << word;
          EXPECT_EQ(results[i].fixes, expected[i].fixes) << "round " << round << ", " << word;
        }
      }
    }
  }
  // Of the 3200 words (400 rounds of 8) more than 200 must have a guess; otherwise the loop would
  // mostly compare empty lists.
  EXPECT_GT(found, 200) << "too few words with guesses to compare";
}

TEST(GuesserLookup, EqualOutputsRecordedOnce) {
  const TLexPtr guesser = lexicon_from_lines({"walk:walk", "walk:walk"}, false);
  GuesserLookupSession session(*guesser);
  EXPECT_EQ(session.lookup("walk").size(), 1u);
}

TEST(GuesserLookup, Readings) {
  const TLexPtr guesser = lexicon_from_lines({"walkk:walk", "walk:walk[+V]", "runs:run"});
  // The escaped plus makes the third key the text walk+V, which is what the guesser puts out for
  // "walk". That output is looked up as a word of its own and gives walk+V+Pres. "walkkkk" is cut
  // to "walkk", its output is "walk", and both lexicon readings of "walk" come back.
  const TLexPtr lexicon = lexicon_from_lines(
      {"walk:walk[+V]", "walk:walk[+Nn]", "walk\\+V:walk[+V+Pres]", "run:run[+V]"});
  GuesserLookup lookup(guesser, lexicon, nullptr);
  // Without a lexicon the outputs themselves become readings, tagged +guess; for "walk" the output
  // walk+V is also given untagged.
  GuesserLookup bare(guesser, nullptr, nullptr);
  struct Case {
    std::string word;
    Strings readings;
    Strings bare;
  };
  const Case cases[] = {
      {"walkkkk", {"walk+Nn+guess+nf", "walk+V+guess+nf"}, {"walk+guess"}},
      // The output begins with the word and '+': its own lexicon readings only.
      {"walk", {"walk+V+Pres+guess+nf"}, {"walk+V", "walk+V+guess"}},
      {"runs", {"run+V+guess+nf"}, {"run+guess"}},
      {"rnus", {"run+V+guess+nf"}, {"run+guess"}},
      {"Walk", {}, {}},
      {"walk2", {}, {}},
      {"wal\xFF", {}, {}},
      {std::string(50, 'a'), {}, {}},
      {"xyz", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup.up(c.word), c.readings) << c.word;
    EXPECT_EQ(bare.up(c.word), c.bare) << c.word;
  }
  EXPECT_EQ(lookup.type(), kLookupGuesser);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(lookup.print_results("runs"), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  -g- run+V+guess+nf\n");
  EXPECT_THROW(GuesserLookup(nullptr, lexicon, nullptr), std::invalid_argument);
}

// Fewer fixes rank above a higher score, and the score decides among equal fixes: "a" with 0.8 and
// no fix beats "b" with 0.9 and one. The loser is listed first in both cases, so simply taking the
// front entry would fail.
TEST(GuesserLookup, FilterOrder) {
  const TLexPtr lexicon = lexicon_from_lines({"walk:walk[+V]", "talk:talk[+V]"});
  GuesserLookup bare(lexicon, nullptr, nullptr);
  GuesserLookup with_lexicon(lexicon, lexicon, nullptr);
  auto entry = [](const char* output, double score, unsigned fixes) {
    return ResultEntry{"+guess", output, score, fixes};
  };
  EXPECT_EQ(filter(bare, "zzz", {entry("b", 0.9, 1), entry("a", 0.8, 0)}), Strings{"a+guess"});
  EXPECT_EQ(filter(bare, "zzz", {entry("b", 0.8, 1), entry("a", 0.9, 1)}), Strings{"a+guess"});
  EXPECT_EQ(filter(bare, "zzz", {}), Strings{});
  // The first result without lexicon readings is passed over...
  EXPECT_EQ(filter(with_lexicon, "walk", {entry("walkx", 1.0, 0), entry("talk", 0.9, 1)}),
            Strings{"talk+V+guess+nf"});
  // ...but not one that begins with the word and '+'.
  EXPECT_EQ(filter(with_lexicon, "walk", {entry("walk+V", 1.0, 0), entry("talk", 0.9, 1)}),
            Strings{});
}

TEST(GuesserLookup, BoundsAndBadNetworks) {
  // 0 and 1 form a cycle of epsilons; the walk stops at its bounds, keeping what it found.
  const TLexPtr cycle = tlex_from_arcs(
      3, {{0, 2, "a", "a"}, {0, 1, "eps", "eps"}, {1, 0, "EPS", "eps"}}, {2});
  GuesserLookupSession session(*cycle);
  // One session serves all these lookups, so none may depend on what an earlier one left behind.
  // "ab" finds nothing because a superfluous last character is not deleted, and "b" because no
  // fault is tried at the first character.
  ASSERT_EQ(session.lookup("a").size(), 1u);
  EXPECT_EQ(session.lookup("a")[0].output, "a");
  EXPECT_TRUE(session.lookup("ab").empty());
  EXPECT_TRUE(session.lookup("b").empty());

  // A label that is not UTF-8 is met while a fault is being tried (the 'x' deleted): the
  // error leaves the session, and up gives no readings instead of ending the process.
  const TLexPtr bad_label = tlex_from_arcs(
      3, {{0, 1, "a", "a"}, {1, 2, "\xC3\x28", "y"}, {1, 2, "b", "b"}}, {2});
  GuesserLookupSession failing(*bad_label);
  EXPECT_THROW(failing.lookup("ax\xC3\xA9"), utf8::exception);
  GuesserLookup lookup(bad_label, nullptr, nullptr);
  EXPECT_EQ(lookup.up("ax\xC3\xA9"), Strings{});
  EXPECT_EQ(lookup.up("ab"), Strings{"ab+guess"});

  // The state is never made the start, so a walk has nowhere to begin. The symbol setters copy the
  // local table.
  auto no_start = std::make_shared<fst::StdVectorFst>();
  no_start->AddState();
  fst::SymbolTable table("t");
  table.AddSymbol("eps");
  no_start->SetInputSymbols(&table);
  no_start->SetOutputSymbols(&table);
  GuesserLookup empty(std::make_shared<TLex>(no_start), nullptr, nullptr);
  EXPECT_EQ(empty.up("walk"), Strings{});
}

TEST(GuesserLookup, SharedBetweenThreads) {
  // The threads use one object without locking. Half of the calls need the swap in "rnus", which
  // edits a buffer; if that buffer were shared, threads would disturb each other's words.
  GuesserLookup lookup(lexicon_from_lines({"runs:run", "walkk:walk"}),
                       lexicon_from_lines({"run:run[+V]", "walk:walk[+V]"}), nullptr);
  const Strings expected = {"run+V+guess+nf"};
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start, so no two threads write the same
  // element; they are read after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (lookup.up(i % 2 ? "rnus" : "runs") != expected) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tlex
}  // namespace jov
