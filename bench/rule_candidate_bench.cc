// Rule preselection and rule loading over generated fixture domains. (1) `is_candidate` calls
// per second over generated bitset transducers (chains of 2 to 5 labels, some with an
// alternative branch) and sentences of random label sets, against a bare `std::set` membership
// test of the same chain labels in the same run (the floor). (2) The load of the rule
// collections of a 1,000-rule fixture domain against reading the same rule and bitset rows
// with the store alone (the floor). A plain program; the best of five rounds is kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "core-tlex/transducer_store.h"
#include "runtime/document/annotation.h"
#include "runtime/rules/rule_facade.h"
#include "runtime/rules/rule_loading.h"
#include "runtime/rules/tests/dom_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace norvik = jov::norvik;
namespace store = jov::tlex::serialization;
using norvik::testing::DomWriter;
using norvik::testing::FixtureArc;
using norvik::testing::make_chain;
using norvik::testing::make_graph;
using norvik::testing::rule_id;

constexpr int kRules = 200;
constexpr int kSentences = 200;
// Chains and sentences draw from label(0) to label(63). label(64) stays out of both, which the
// alternative branch below depends on.
constexpr int kAlphabet = 64;
// Must not exceed kAlphabet, or filling a sentence with distinct labels would never end. With 24
// of 64 present, a chain of two distinct labels passes in about one sentence of seven, one of five
// in about one of 180.
constexpr int kSentenceLabels = 24;
constexpr int kLoadRules = 1000;

// Keeps the fastest round, so a round slowed by other work on the machine does not count. The huge
// start value loses to the first round; with zero rounds it would be returned as it is.
template <typename Body>
double best_seconds(int rounds, const Body& body) {
  double best = 1e100;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Distinct for each i and always odd: label(0) is 0x10000001, label(1) 0x10000003, label(64)
// 0x10000081. All fit a positive int, as the arc labels need.
std::uint32_t label(int i) { return 0x10000001u + 2u * static_cast<std::uint32_t>(i); }

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("rule_candidate_bench_" +
                                                       std::to_string(::getpid()));
  fs::create_directories(folder);
  // A fixed seed, with draws reduced by % instead of a library distribution, gives the same chains
  // and sentences on every run. Chains are drawn first, so one more draw there changes all the
  // sentences too.
  std::mt19937 random(42);

  // (1) Preselection.
  std::vector<std::vector<std::uint32_t>> chains(kRules);
  {
    DomWriter writer(folder / "candidates.dom");
    for (int r = 0; r < kRules; ++r) {
      const int length = 2 + static_cast<int>(random() % 4);
      for (int i = 0; i < length; ++i) chains[r].push_back(label(random() % kAlphabet));
      std::sort(chains[r].begin(), chains[r].end());
      // Repeated draws collapse, so a chain can end up shorter than its drawn length: two equal
      // draws leave one label. The set test's answer is the same either way.
      chains[r].erase(std::unique(chains[r].begin(), chains[r].end()), chains[r].end());
      fst::StdVectorFst bitset = make_chain(chains[r]);
      if (r % 4 == 0) {  // an alternative first label the floor does not need: never taken
        // The arc leads from the start state past the whole chain, to the state numbered by the
        // chain's length. A sentence holding label(64) could pass without the chain's labels, and
        // the two answers would differ.
        bitset.AddArc(0, fst::StdArc(static_cast<int>(label(kAlphabet)), static_cast<int>(label(kAlphabet)), 0,
                                     static_cast<int>(chains[r].size())));
      }
      // Every rule gets the same one-label main chain; the rules differ in name and bitset.
      writer.rule(rule_id("grammar", "r" + std::to_string(r)), "", make_chain({label(0)}), bitset,
                  "{}");
    }
    writer.version();
    writer.commit();
  }
  const store::Database db = store::open_file(folder / "candidates.dom");
  std::vector<std::shared_ptr<norvik::RuleInterface>> rules;
  for (int r = 0; r < kRules; ++r) {
    // The same id arguments as in the writing loop, in the same order, so that rules[r] belongs to
    // chains[r].
    rules.push_back(norvik::make_rule(db, rule_id("grammar", "r" + std::to_string(r)), ""));
  }
  std::vector<std::unique_ptr<norvik::Sentence>> sentences;
  for (int s = 0; s < kSentences; ++s) {
    auto sentence = std::make_unique<norvik::Sentence>(0, 1);
    // Counts the set's size, not the draws, as a repeated label adds nothing.
    while (sentence->encoded_bits.size() < kSentenceLabels) {
      sentence->encoded_bits.insert(label(random() % kAlphabet));
    }
    sentences.push_back(std::move(sentence));
  }
  // An untimed pass over all 40,000 pairs, to show that both sides answer the same question before
  // their times are compared.
  long agree = 0, candidates = 0;
  for (const auto& s : sentences) {
    for (int r = 0; r < kRules; ++r) {
      const bool walk = rules[r]->is_candidate(s.get());
      const bool plain = std::all_of(chains[r].begin(), chains[r].end(),
                                     [&](std::uint32_t l) { return s->encoded_bits.count(l) != 0; });
      agree += walk == plain;
      candidates += walk;
    }
  }
  const long calls = static_cast<long>(kRules) * kSentences;
  // Collects the answers of both timed loops so that their work has a use and cannot be dropped.
  long sink = 0;
  const double walk_time = best_seconds(5, [&] {
    for (const auto& s : sentences) {
      for (const auto& rule : rules) sink += rule->is_candidate(s.get());
    }
  });
  const double set_time = best_seconds(5, [&] {
    for (const auto& s : sentences) {
      for (const auto& chain : chains) {
        bool all = true;
        // After the first missing label the lookups stop, though the loop still steps through the
        // rest of the chain.
        for (std::uint32_t l : chain) all = all && s->encoded_bits.count(l) != 0;
        sink += all;
      }
    }
  });
  std::printf("is_candidate: %d rules x %d sentences (%d labels each of %d), %ld candidates, "
              "%ld of %ld answers as the set test's\n",
              kRules, kSentences, kSentenceLabels, kAlphabet, candidates, agree, calls);
  std::printf("  is_candidate %12.0f calls/s\n  std::set     %12.0f calls/s\n  x_set %.3f "
              "(time over the set test's)\n",
              calls / walk_time, calls / set_time, walk_time / set_time);

  // (2) Loading.
  {
    DomWriter writer(folder / "load.dom");
    for (int r = 0; r < kLoadRules; ++r) {
      // Three of every ten rules share a group: 20, 21 and 22 are in g2, while 23 to 29 have none.
      // Since odd and even rules get different first id arguments, each group has members under
      // both "grammar" and "main".
      const std::string group = r % 10 < 3 ? "g" + std::to_string(r / 10) : "";
      writer.rule(rule_id(r % 2 ? "grammar" : "main", "r" + std::to_string(r), group), "rt=1",
                  make_chain({label(r % kAlphabet), label((r + 1) % kAlphabet)}),
                  make_chain({label(r % kAlphabet)}), "{\"tlb\":[2415919104]}");
    }
    writer.version();
    writer.commit();
  }
  const store::Database load_db = store::open_file(folder / "load.dom");
  std::size_t loaded = 0;
  const double load_time = best_seconds(5, [&] {
    // New collections each round, so nothing loaded earlier is reused; their destruction falls
    // within the measured time.
    norvik::RuleCollections collections;
    unsigned flags = 0;
    norvik::load_rule_collections(load_db, collections, flags);
    // Reset so that the printed count is that of one round, not the sum of five.
    loaded = 0;
    for (const auto& c : collections) loaded += c.second.rules.size();
  });
  std::size_t rows = 0, bytes = 0;
  const double read_time = best_seconds(5, [&] {
    rows = bytes = 0;
    store::foreach_rule(load_db, [&](const store::RuleRow& row) {
      bytes += store::get_binary_data(load_db.get(), row.first).second.size();
      // Dropping the five characters of "rule_" gives the key of the matching bitset row: "rule_x"
      // leads to "bitset_x".
      bytes += store::get_binary_data(load_db.get(), "bitset_" + row.first.substr(5)).second.size();
      rows += 2;
      return true;
    }, "rule\\_%");
  });
  std::printf("load: %d rules, %zu loaded into collections; store alone read %zu rows (%zu bytes)\n",
              kLoadRules, loaded, rows, bytes);
  std::printf("  load_rule_collections %8.2f ms\n  store rows alone      %8.2f ms\n  x_store %.3f\n",
              load_time * 1e3, read_time * 1e3, load_time / read_time);
  fs::remove_all(folder);
  (void)argc;
  (void)argv;
  // sink starts at zero and only grows, so this is false and the exit status 0; returning it keeps
  // the sum in use.
  return sink == -1;
}
