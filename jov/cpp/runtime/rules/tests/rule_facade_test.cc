// Rule facades, their preselection, candidate pools and the loading of rule rows into
// collections, over hand-made domain files.
#include "runtime/rules/rule_facade.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/document/annotation.h"
#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/rule_loading.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "testing/scoped_env.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using testing::DomWriter;
using testing::make_chain;
using testing::make_graph;
using testing::rule_id;

constexpr std::uint32_t kA = 0x10000005u;
constexpr std::uint32_t kB = 0x10000007u;
constexpr std::uint32_t kC = 0x20000003u;

// A folder per NORVIK_OPTIMIZATION_LEVEL value: the processes of each value run side by side.
// The value is taken before any test runs, since one test changes the variable for a while.
std::string folder_for_level() {
  // Without the variable the folder is "rule_facade"; with the value "1" it is "rule_facade_1". An
  // empty value still adds the underscore and so gets a folder of its own.
  std::string folder = "rule_facade";
  if (const char* level = std::getenv("NORVIK_OPTIMIZATION_LEVEL")) {
    folder += "_" + std::string(level);
  }
  return folder;
}
const std::string kFixtureFolder = folder_for_level();

fs::path fixture_path(const std::string& name) {
  return fs::path(NORVIK_TEST_TMP_DIR) / kFixtureFolder / (name + ".dom");
}

// The ids are set by hand in place of an encoding run, and they are what preselection looks at
// here. They form a set, so neither the order nor the number of occurrences of a label in the
// sentence plays a part.
std::unique_ptr<Sentence> sentence_with(const std::set<std::uint32_t>& ids) {
  auto s = std::make_unique<Sentence>(0, 1);
  s->encoded_bits = ids;
  return s;
}

// Whether this process gives "rt" 2 rules forward facades. The CTest entries that start it with
// NORVIK_OPTIMIZATION_LEVEL set say what they expect in NORVIK_TEST_FORWARD_FACADES ("on" or
// "off"); a plain run follows the level read.
bool forward_facades_expected() {
  // Any value other than "on" counts as off, so a misspelt setting makes the tests expect no
  // forward facades.
  const char* expected = std::getenv("NORVIK_TEST_FORWARD_FACADES");
  if (expected == nullptr) return optimization_level != 0;
  return std::string(expected) == "on";
}

// One rule whose bitset transducer is `bitset`, in its own file.
std::shared_ptr<RuleInterface> rule_over(const std::string& name,
                                         const fst::StdVectorFst& bitset,
                                         const std::string& attributes = "",
                                         const std::string& bitset_attributes = "{}") {
  // The rule is read back from the file, so the commit must come before open_file. The matching
  // network is the same short chain for each rule; what varies is the bitset, on which
  // preselection depends, and the attributes, which go both into the file and to make_rule.
  DomWriter writer(fixture_path(name));
  const std::string id = rule_id("grammar", name);
  writer.rule(id, attributes, make_chain({kA}), bitset, bitset_attributes);
  writer.commit();
  return make_rule(tlex::serialization::open_file(fixture_path(name)), id, attributes);
}

// The value is read as a leading number, so "rt=2x" counts as 2 while an empty value does not. The
// key must be "rt" itself. An attribute that is not there reads as an empty text.
TEST(RuleFacade, KindByRuleType) {
  struct Case {
    const char* attributes;
    bool forward;
  };
  const Case cases[] = {{"rt=2", true}, {"rt=2x", true}, {"", false},
                        {"rt=1", false}, {"rt=", false},  {"x=2", false}};
  for (const Case& c : cases) {
    const auto rule = rule_over("kind", make_graph(1, {}, {0}), c.attributes);
    const bool forward = dynamic_cast<matcher::forward::RuleFacade*>(rule.get()) != nullptr;
    EXPECT_EQ(forward, c.forward && forward_facades_expected()) << c.attributes;
    EXPECT_EQ(rule->id(), rule_id("grammar", "kind"));
    EXPECT_EQ(rule->attribute("missing"), "");
  }
  EXPECT_EQ(rule_over("attr", make_graph(1, {}, {0}), "rt=1;debug_info=d")->attribute("debug_info"),
            "d");
}

// Unusable input gives no list rather than an exception: broken JSON, strings, null, a bare
// number, an empty array. The number 2415919104 is 0x90000000; alone it gives no list, but next to
// 5 it is kept, in its place. An object with two entries gives its values in order, while one with
// a single entry gives none.
TEST(RuleFacade, TopLevelIdsOfTheBitsetAttributes) {
  using Ids = std::optional<std::vector<unsigned>>;
  struct Case {
    const char* text;
    Ids ids;
  };
  const Case cases[] = {
      {"{\"tlb\":[5,7]}", std::vector<unsigned>{5, 7}},
      {"{\"tlb\":[2415919104]}", std::nullopt},
      {"{\"tlb\":[2415919104,5]}", std::vector<unsigned>{2415919104u, 5}},
      {"not json", std::nullopt},
      {"{\"tlb\":[\"a\",\"b\"]}", std::nullopt},
      {"{\"tlb\":{\"x\":5}}", std::nullopt},
      {"{\"tlb\":{\"x\":5,\"y\":6}}", std::vector<unsigned>{5, 6}},
      {"{\"tlb\":[]}", std::nullopt},
      {"{\"tlb\":null}", std::nullopt},
      {"{\"tlb\":5}", std::nullopt},
      {"[5]", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matcher::tlex::read_top_level_ids(c.text), c.ids) << c.text;
  }
  const auto rule = rule_over("tlb", make_graph(1, {}, {0}), "", "{\"tlb\":[5,7]}");
  // Without "rt=2" the rule gets this kind of facade at either optimization level, so the cast
  // holds in each process that runs the test.
  const auto* facade = dynamic_cast<matcher::tlex::RuleFacade*>(rule.get());
  ASSERT_NE(facade, nullptr);
  EXPECT_TRUE(facade->has_top_level_id());
  EXPECT_TRUE(facade->contains_top_level_id(7));
  EXPECT_FALSE(facade->contains_top_level_id(6));
}

// A final start state accepts before any label is looked at, so even a sentence without ids
// passes. The chain needs both labels but not their order, as the sentence has only a set. With
// alternatives, {kA} takes the second arc although the first asks for kC.
TEST(RuleFacade, PreselectionWalksTheSentencesLabels) {
  const auto empty = sentence_with({});
  const auto ab = sentence_with({kB, kA});
  const auto a = sentence_with({kA});
  EXPECT_TRUE(rule_over("final_start", make_graph(2, {{0, kA, 1}}, {0}))->is_candidate(empty.get()));
  // The store keeps no states without a start state: an empty network.
  EXPECT_FALSE(rule_over("no_start", make_graph(0, {}, {}, -1))->is_candidate(ab.get()));
  const auto chain = rule_over("chain", make_chain({kB, kA}));
  EXPECT_TRUE(chain->is_candidate(ab.get()));
  EXPECT_FALSE(chain->is_candidate(a.get()));
  // Alternatives: either path will do.
  const auto either = rule_over("either", make_graph(3, {{0, kC, 1}, {0, kA, 2}}, {1, 2}));
  EXPECT_TRUE(either->is_candidate(a.get()));
  EXPECT_FALSE(either->is_candidate(empty.get()));
}

// Labels are not used up by the walk, so kA alone can lead round the cycle again and again. With
// kB present, the walk has to come back to state 1 and try its second arc; without it, the answer
// must be no and must still be reached.
TEST(RuleFacade, CycleBeforeTheAcceptingPathDoesNotHideTheRule) {
  // 0 -a-> 1 -a-> 0 is tried before 1 -b-> 2: a walk that follows every arc goes round the
  // cycle until the round limit.
  const auto rule = rule_over("cycle", make_graph(3, {{0, kA, 1}, {1, kA, 0}, {1, kB, 2}}, {2}));
  const auto ab = sentence_with({kA, kB});
  EXPECT_TRUE(rule->is_candidate(ab.get()));
  const auto a = sentence_with({kA});
  EXPECT_FALSE(rule->is_candidate(a.get()));
}

// A bitset whose start leads along one path to a final state is answered from that path's
// labels without a walk; the answer is the walk's for every set of ids. Bitsets that branch,
// loop, lead outside the network or end without a final state keep the walk.
TEST(RuleFacade, SinglePathPreselectionAnswersAsTheWalk) {
  constexpr std::uint32_t kD = 0x10000009u;
  struct Case {
    const char* name;
    fst::StdVectorFst network;
    bool single_path;
  };
  // A final state inside the path is enough: "path_final_inside" accepts {kA, kB} without kC. What
  // lies behind the first final state does not matter either, so the later branch in
  // "path_then_branch" keeps the short form. A start that is itself final is left to the walk.
  const Case cases[] = {
      {"path", make_chain({kB, kA, kB}), true},
      {"path_final_inside", make_graph(4, {{0, kA, 1}, {1, kB, 2}, {2, kC, 3}}, {2, 3}), true},
      {"path_then_branch", make_graph(4, {{0, kA, 1}, {1, kB, 2}, {2, kC, 3}, {2, kD, 3}}, {1}),
       true},
      {"branch", make_graph(3, {{0, kA, 1}, {0, kB, 1}, {1, kC, 2}}, {2}), false},
      {"loop", make_graph(3, {{0, kA, 1}, {1, kB, 0}}, {2}), false},
      {"self_loop_then_final", make_graph(2, {{0, kA, 0}, {0, kB, 1}}, {1}), false},
      {"dead_end", make_graph(3, {{0, kA, 1}}, {2}), false},
      {"final_start", make_graph(2, {{0, kA, 1}}, {0}), false},
  };
  const std::uint32_t labels[] = {kA, kB, kC, kD};
  for (const Case& k : cases) {
    const BitsetArcs fast(jov::tlex::TLex(std::make_shared<fst::StdVectorFst>(k.network)));
    EXPECT_EQ(fast.single_path, k.single_path) << k.name;
    // The copy has the same arcs but its flag is switched off, which forces the walk. Both answers
    // therefore come from one network and can differ only in the method used.
    BitsetArcs walked = fast;
    walked.single_path = false;
    // The 16 values cover each combination of the four labels, with bit 0 for kA up to bit 3 for
    // kD. Subset 5, binary 0101, is the set of kA and kC.
    for (unsigned subset = 0; subset < 16; ++subset) {
      IdSet ids;
      for (unsigned bit = 0; bit < 4; ++bit) {
        if ((subset & (1u << bit)) != 0) ids.insert(labels[bit]);
      }
      // Each call reports through its own flag whether the round limit cut it short. The first
      // must stay down even for the looping networks, where that call walks as well.
      bool cut_fast = false;
      bool cut_walked = false;
      EXPECT_EQ(fast.accepts(ids, cut_fast), walked.accepts(ids, cut_walked))
          << k.name << " with ids " << subset;
      EXPECT_FALSE(cut_fast);
    }
  }
}

// The walk's round limit still holds: 10,000 arcs that lead back to the start spend it before
// the accepting arc after them is tried; one arc fewer and the rule is a candidate.
TEST(RuleFacade, PreselectionEndsAtTheRoundLimit) {
  const auto a = sentence_with({kA});
  // The two counts lie on either side of the limit. After 9998 loop arcs the accepting arc is the
  // 9999th and is still reached; after 10000 the rounds are spent and the rule is refused,
  // although kA would have led to the final state.
  for (const int loops : {9998, 10000}) {
    std::vector<testing::FixtureArc> arcs(static_cast<std::size_t>(loops), {0, kA, 0});
    // Arcs are tried in the order given, so the accepting one must be added last. In front of the
    // loops it would be found at once and the limit would not be tested.
    arcs.push_back({0, kA, 1});
    const auto rule = rule_over("loops" + std::to_string(loops), make_graph(2, arcs, {1}));
    EXPECT_EQ(rule->is_candidate(a.get()), loops < 10000) << loops;
  }
}

// The level is the one of start-up: a value set afterwards changes nothing.
TEST(RuleFacade, OptimizationLevelIsReadAtStartUp) {
  const bool forward = forward_facades_expected();
  EXPECT_EQ(optimization_level != 0, forward);
  std::shared_ptr<RuleInterface> rule;
  {
    // The variable is set to the opposite of the level in force, and the rule is made while it is.
    // If the level were read again at that moment, the kind of facade would flip and the check
    // after the block would fail.
    test_support::ScopedEnv late_level("NORVIK_OPTIMIZATION_LEVEL", forward ? "0" : "1");
    rule = rule_over("late", make_graph(1, {}, {0}), "rt=2");
  }
  EXPECT_EQ(dynamic_cast<matcher::forward::RuleFacade*>(rule.get()) != nullptr, forward);
}

// A label splits into its top part, the kind, and the rest, the identifier: 0x60000001 gives
// 0x60000000 and 1. The full list keeps all five arcs in order. The matched list holds two, the
// arcs for 0x90000000 and 2; the label 0x50000004 lies between them in the chain but is left out.
TEST(RuleFacade, ForwardArcLists) {
  // A capture arc comes first; the first matched arc gives the label.
  const auto network = std::make_shared<fst::StdVectorFst>(
      make_chain({0x60000001u, 0x90000000u, 0x50000004u, 0x00000002u, 0x70000001u}));
  const auto data = matcher::forward::collect_states(network);
  ASSERT_EQ(data.all.size(), 5u);
  ASSERT_EQ(data.matched.size(), 2u);
  EXPECT_EQ(data.all[0].kind, 0x60000000u);
  EXPECT_EQ(data.all[0].identifier, 1u);
  EXPECT_EQ(data.matched[0].kind, 0x90000000u);
  EXPECT_EQ(data.matched[1].kind, 2u);  // a string-table label is its own kind
  EXPECT_EQ(data.matched[1].identifier, 0u);
  // The chain of five arcs has the states 0 to 5, so the last arc leads to state 5.
  EXPECT_EQ(data.all[4].nextstate, 5);
}

TEST(RuleFacade, ForwardFacadeTopLevelLabel) {
  // With the level off make_rule gives the other kind of facade, and the cast below would yield
  // null, so the test is skipped and does not fail.
  if (!forward_facades_expected()) GTEST_SKIP() << "forward facades are off";
  DomWriter writer(fixture_path("forward"));
  const std::string token = rule_id("grammar", "token");
  writer.rule(token, "rt=2", make_chain({0x60000001u, kA, kB, 0x70000001u}),
              make_graph(1, {}, {0}));
  writer.commit();
  const auto db = tlex::serialization::open_file(fixture_path("forward"));
  const auto token_rule = make_rule(db, token, "rt=2");
  const auto* chain = dynamic_cast<matcher::forward::RuleFacade*>(token_rule.get());
  ASSERT_NE(chain, nullptr);
  // The label comes from the first matched arc, which is kA since the capture label before it is
  // passed over. kB is matched later in the chain but does not count as top level.
  EXPECT_EQ(chain->top_level_label, kA);
  EXPECT_TRUE(chain->has_top_level_id());
  EXPECT_TRUE(chain->contains_top_level_id(kA));
  EXPECT_FALSE(chain->contains_top_level_id(kB));
  EXPECT_EQ(chain->forward_data.all.size(), 4u);
}

// The file is the one written for the rule "chain" in the preselection test, so it has to be there
// before this runs. The identifier of three characters is too short to be taken apart, and that
// ends in an exception and not in an empty rule.
TEST(RuleFacade, ShortIdentifierCannotBeLoaded) {
  const auto db = tlex::serialization::open_file(fixture_path("chain"));
  EXPECT_THROW(make_rule(db, "rul", ""), std::out_of_range);
}

// The lookup respects case: "Grammar" is not a known name and gets 255, which is distinct from the
// 0xFFFF of "unnamed". A collection works out its id from its namespace when it is built and is
// not the last one until someone marks it.
TEST(RuleFacade, ClusterIds) {
  EXPECT_EQ(get_cluster_id("anaphora"), 5u);
  EXPECT_EQ(get_cluster_id("unknown_things"), 6u);
  EXPECT_EQ(get_cluster_id("unnamed"), 0xFFFFu);
  EXPECT_EQ(get_cluster_id("Grammar"), 255u);
  const RuleCollectionBase collection("entities", "x", kPriorityGroupCollection);
  EXPECT_EQ(collection.cluster_id, 3u);
  EXPECT_FALSE(collection.last_of_namespace);
}

// The pools hold plain pointers, so the shared pointers made first must outlive them.
TEST(CandidatePools, PlainPoolsKeepRejectedRulesAndGroupsRunOnce) {
  const auto on_a = rule_over("pool_a", make_chain({kA}));
  const auto on_b = rule_over("pool_b", make_chain({kB}));
  const auto a = sentence_with({kA});
  const auto ab = sentence_with({kA, kB});

  // A plain pool gives away the rules that fit and keeps the rest. For {kA} it hands out the first
  // rule and keeps the second; once kB has appeared it hands out the second and is empty.
  RuleCandidateCollection plain;
  plain.candidates = {on_a.get(), on_b.get()};
  EXPECT_EQ(plain.get_candidates(a.get()).candidates, (std::list<RuleInterface*>{on_a.get()}));
  EXPECT_EQ(plain.candidates, (std::list<RuleInterface*>{on_b.get()}));
  // The sentence changed: the rule left behind runs now; the first does not run again.
  const auto second = plain.get_candidates(ab.get());
  EXPECT_EQ(second.candidates, (std::list<RuleInterface*>{on_b.get()}));
  EXPECT_EQ(second.kind, kPlainCollection);
  EXPECT_TRUE(plain.candidates.empty());

  // A priority group is emptied by its first request, including the rule that did not fit. That
  // rule gets no second chance, even when the sentence later has the label it needs.
  PriorityGroupRuleCandidateCollection group;
  group.candidates = {on_a.get(), on_b.get()};
  const auto once = group.get_candidates(a.get());
  EXPECT_EQ(once.candidates, (std::list<RuleInterface*>{on_a.get()}));
  EXPECT_EQ(once.kind, kPriorityGroupCollection);
  EXPECT_TRUE(group.candidates.empty());
  EXPECT_TRUE(group.get_candidates(ab.get()).candidates.empty());

  EXPECT_EQ(make_new_collection(group).kind, kPriorityGroupCollection);
  EXPECT_EQ(make_new_collection(plain).kind, kPlainCollection);
  EXPECT_NE(dynamic_cast<PriorityGroupRuleCandidateCollection*>(
                make_new_collection_v1(group).get()),
            nullptr);
  // The kind 7 is unknown, and the pointer form answers with null, so a caller has to check before
  // using the result.
  RuleCandidateCollectionBase odd(static_cast<RuleCollectionBaseId>(7));
  EXPECT_EQ(make_new_collection_v1(odd), nullptr);

  // Removal works by occurrence and not by value: taking {a} from {a, b, a} drops the first a and
  // leaves {b, a}.
  RuleCandidateCollectionBase pool;
  pool.candidates = {on_a.get(), on_b.get(), on_a.get()};
  auto drop = std::make_shared<RuleCandidateCollectionBase>();
  drop->candidates = {on_a.get()};
  pool.remove(drop);
  EXPECT_EQ(pool.candidates, (std::list<RuleInterface*>{on_b.get(), on_a.get()}));
}

TEST(CandidatePools, LabelPredicates) {
  struct Case {
    std::uint32_t label;
    bool concept_begin, capture, capture_begin, capture_end, submatcher;
  };
  // The classes overlap, so one label may satisfy several tests: 0x70000001 is a capture end and
  // also counts as a concept begin. Being a capture does not imply a begin or an end, as
  // 0x00000004 and 0x61000001 show; the latter shares its top digit with a begin label but is
  // none.
  const Case cases[] = {
      {0x00000004u, false, true, false, false, false},
      {0x60000001u, false, true, true, false, false},
      {0x61000001u, false, true, false, false, false},
      {0x70000001u, true, true, false, true, false},
      {0x30000001u, true, false, false, false, false},
      {0xB0000002u, true, false, false, false, true},
      {0x10000001u, false, false, false, false, false},
      {matcher::invalid_id, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matcher::is_concept_begin(c.label), c.concept_begin) << std::hex << c.label;
    EXPECT_EQ(matcher::is_capture_group(c.label), c.capture) << std::hex << c.label;
    EXPECT_EQ(matcher::is_capture_group_begin(c.label), c.capture_begin) << std::hex << c.label;
    EXPECT_EQ(matcher::is_capture_group_end(c.label), c.capture_end) << std::hex << c.label;
    EXPECT_EQ(matcher::is_submatcher(c.label), c.submatcher) << std::hex << c.label;
  }
}

// The namespace runs from behind "rule_" to the last "_$MCF:", so an earlier marker stays part of
// it: "rule_a_b_$MCF:x_$MCF:y" gives "a_b_$MCF:x". Without a marker the namespace is empty, and an
// identifier without a priority group gives an empty group.
TEST(RuleLoading, IdentifierParts) {
  EXPECT_EQ(get_namespace(rule_id("grammar", "r")), "grammar");
  EXPECT_EQ(get_namespace("rule_a_b_$MCF:x_$MCF:y"), "a_b_$MCF:x");
  EXPECT_EQ(get_namespace("rule_grammar_rule:x"), "");
  EXPECT_EQ(get_priority_group(rule_id("grammar", "r", "g1-2")), "g1-2");
  EXPECT_EQ(get_priority_group(rule_id("grammar", "r")), "");
}

// (pass name, group, kind, last, rule names) of every collection.
std::vector<std::string> dump(const RuleCollections& collections) {
  std::vector<std::string> out;
  for (const auto& [pass, collection] : collections) {
    std::string line = pass + "|" + collection.group + "|" + std::to_string(collection.kind) +
                       (collection.last_of_namespace ? "|last|" : "||");
    for (const auto& rule : collection.rules) {
      // Cutting at the last colon leaves the short rule name. If there were no colon, rfind would
      // give npos, adding 1 would wrap to 0, and the whole identifier would be shown.
      line += rule->id().substr(rule->id().rfind(':') + 1) + " ";
    }
    out.push_back(line);
  }
  return out;
}

// The "grammar" pass also takes "GRAMMAR" and "grammarx", so it compares without case and accepts
// longer names. The groups "p1-1" and "p1-2" share the part before the dash and become one
// priority collection. Only the closing collection of a pass is marked last, and "other", which
// fits no named pass, ends up under "unnamed".
TEST(RuleLoading, PassesInNamespaceOrderWithPriorityGroups) {
  DomWriter writer(fixture_path("load"));
  writer.rule(rule_id("entities", "e1"));
  writer.rule(rule_id("grammar", "g1", "p1-1"));
  writer.rule(rule_id("grammar", "g2", "p1-2"));
  writer.rule(rule_id("grammar", "g3"));
  writer.rule(rule_id("grammarx", "gx"));
  writer.rule(rule_id("GRAMMAR", "up"));
  writer.rule(rule_id("anaphora", "an"));
  writer.rule(rule_id("other", "o1"));
  writer.rule("rule_conjecture_norule");  // no "rule:" part: no pass takes it
  writer.commit();
  RuleCollections collections;
  // The flags are handed in as zero and filled by the loader. The anaphora rule sets its bit; the
  // "instances" collection has no rules, and the bit for instances stays clear.
  unsigned flags = 0;
  load_rule_collections(tlex::serialization::open_file(fixture_path("load")), collections, flags);
  EXPECT_EQ(dump(collections),
            (std::vector<std::string>{
                "grammar|GRAMMAR|0||up ",
                "grammar|grammar_grammar_p1|1||g1 g2 ",
                "grammar|grammar|0||g3 ",
                "grammar|grammarx|0|last|gx ",
                "entities|entities|0|last|e1 ",
                "instances|instances|0|last|",
                "unknown_things|unknown_things|0|last|",
                "anaphora|anaphora|0|last|an ",
                "unnamed|other|0|last|o1 ",
            }));
  EXPECT_EQ(flags, kAnaphoraEnabled);
}

// Two passes leave a collection even when they have no rules, so that a last collection exists for
// them; the other passes leave nothing. An empty collection sets no flag.
TEST(RuleLoading, NoRulesGiveTheTwoEmptyCollections) {
  DomWriter writer(fixture_path("none"));
  writer.version();
  writer.commit();
  RuleCollections collections;
  unsigned flags = 0;
  load_rule_collections(tlex::serialization::open_file(fixture_path("none")), collections, flags);
  EXPECT_EQ(dump(collections), (std::vector<std::string>{"instances|instances|0|last|",
                                                         "unknown_things|unknown_things|0|last|"}));
  EXPECT_EQ(flags, 0u);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
