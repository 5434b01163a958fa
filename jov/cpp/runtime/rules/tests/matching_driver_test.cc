#include "runtime/rules/matching_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/rules/candidate_execution.h"
#include "runtime/rules/instance_stores.h"
#include "runtime/rules/rule_loading.h"
#include "runtime/rules/tests/fake_rules.h"
#include "runtime/rules/tests/rule_document.h"
#include "runtime/rules/tests/test_domain.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace {

using testing::FakeRule;
using testing::join;

// An executor that counts its calls and lets a test act on each.
class CountingExecutor : public IExecuteCandidates {
 public:
  // Notes the size of the pool it is handed and leaves the pool as it is, so when a later pass
  // shows fewer candidates the caller has taken them away.
  void operator()(RuleCandidateCollectionBase& candidates,
                  const AnnotationCollection&) override {
    sizes.push_back(std::to_string(candidates.candidates.size()));
    // Runs after the size is noted, so whatever it changes can show up in the next pass at the
    // earliest. An empty function would throw when called, hence the test first.
    if (on_call) on_call();
  }

  std::vector<std::string> sizes;
  std::function<void()> on_call;
};

// The expected text holds one number per executor call, so it states two things at once: how many
// passes ran, and how many candidates each of them got.
struct PassCase {
  bool changed_before;
  bool set_every_pass;
  const char* candidates_per_pass;
};

class RunSentence : public ::testing::TestWithParam<PassCase> {};

// With the flag set beforehand and a quiet executor the result is "1 0": the first pass takes the
// one rule, the second finds an empty pool and leaves the flag down. With the flag clear
// beforehand there is still one pass, so the flag decides about repeats and not about the first
// run.
TEST_P(RunSentence, PassesWhileTheSentenceChanges) {
  testing::RuleDocument doc;
  Sentence* sentence = doc.doc.sentence_list.front();
  sentence->changed = GetParam().changed_before;
  FakeRule rule("r");
  RuleCandidateCollection pool;
  pool.candidates = {&rule};
  CountingExecutor executor;
  // Raising the flag in each call means the sentence never settles by itself. The two long rows of
  // the table show that the passes end all the same, after the same number whether or not the flag
  // was up at the start.
  if (GetParam().set_every_pass) executor.on_call = [sentence] { sentence->changed = true; };
  run_sentence(sentence, pool, executor);
  EXPECT_EQ(join(executor.sizes, " "), GetParam().candidates_per_pass);
  // The flag has to be down on return even when the last executor call raised it; otherwise the
  // next collection run on this sentence would begin with a stale change.
  EXPECT_FALSE(sentence->changed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunSentence,
    ::testing::Values(
        // The flag left by the encoding makes a second pass; the pool gave its rule away.
        PassCase{true, false, "1 0"}, PassCase{false, false, "1"},
        PassCase{true, true, "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        PassCase{false, true, "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}));

// Each recorded entry reads "sentence begin:pool kind:rule ids". For "a b" and "c d" the plain
// kind gives "0:0:r1r2 4:0:r1r2": the second sentence begins at offset 4 and gets both rules
// again, so the pool is filled anew for each sentence.
TEST(MatchSentence, OnePoolOfTheCollectionsKindPerSentence) {
  testing::RuleDocument doc({"a b", "c d"});
  // A concept between sentences is not a sentence.
  doc.doc.bb.document->insert(doc.doc.sentence_list[1], new Concept(3, 4, "Top", Attributes()));
  auto r1 = std::make_shared<FakeRule>("r1");
  auto r2 = std::make_shared<FakeRule>("r2");
  CountingExecutor executor;
  // The value 7 belongs to neither of the two known kinds. No pool is made for it, the callback is
  // not reached, and the joined text stays empty.
  for (RuleCollectionBaseId kind :
       {kPlainCollection, kPriorityGroupCollection, static_cast<RuleCollectionBaseId>(7)}) {
    RuleCollectionBase collection("grammar", "g", kind);
    collection.rules = {r1, r2};
    std::vector<std::string> seen;
    match_sentence(*doc.doc.bb.document, collection, executor,
                   [&](Sentence* s, RuleCandidateCollectionBase& pool, IExecuteCandidates& e) {
                     // Comparing addresses shows that the callback gets the caller's own executor
                     // and not a copy, which matters for executors that keep state between
                     // sentences.
                     EXPECT_EQ(&e, &executor);
                     std::string line = std::to_string(s->begin) + ":" +
                                        std::to_string(pool.kind) + ":";
                     for (RuleInterface* rule : pool.candidates) line += rule->id();
                     seen.push_back(line);
                   });
    EXPECT_EQ(join(seen, " "), kind == kPlainCollection          ? "0:0:r1r2 4:0:r1r2"
                               : kind == kPriorityGroupCollection ? "0:1:r1r2 4:1:r1r2"
                                                                  : "");
  }
}

// A stand-in instance store that records the concepts it is asked about.
class RecordingStore : public instances::IStore {
 public:
  bool is_instance(Concept* c) override {
    asked.push_back(c->uri);
    return false;
  }
  void check_concept(Blackboard&, Concept*) override {}
  std::shared_ptr<instances::Instance> get_instance(Blackboard&, const Concept*) override {
    return nullptr;
  }
  std::vector<std::string> asked;
};

// A domain with one collection per namespace named, each holding one rule that is never a
// candidate (its log tells it was asked), all marked last of their namespace; concepts "G",
// "E", "I", "A" and "L" are removed by the namespaces "grammar", "entities", "instances",
// "anaphora" and "last".
class DriverFixture {
 public:
  // The rules are made with candidate off, so they are asked but do not match, and any concept
  // that disappears was removed by a namespace action. The marker concepts all lie on the first
  // token, which is why they are left out when there are no sentences and so no token to put them
  // on.
  explicit DriverFixture(const std::vector<std::string>& namespaces,
                         const std::vector<std::string>& sentences = {"w0 w1 w2 w3 w4"},
                         const char* analyzer_options = "{}")
      : doc(sentences, analyzer_options), domain(std::make_shared<testing::TestDomain>("dom")) {
    for (const std::string& name : namespaces) {
      auto rule = std::make_shared<FakeRule>(name);
      rule->candidate = false;
      rule->log = log;
      RuleCollection collection(name, name + "-group");
      collection.rules = {rule};
      collection.last_of_namespace = true;
      domain->rule_collections.emplace_back(name, collection);
    }
    domain->concepts_by_scope = {{"grammar", {"G"}},     {"entities", {"E"}},
                                 {"instances", {"I"}},   {"anaphora", {"A"}},
                                 {"last", {"L"}}};
    if (!sentences.empty()) {
      for (const char* uri : {"G", "E", "I", "A", "L"}) doc.insert(uri, "", 0, 0);
    }
  }

  // The rules asked and the live concepts of the first sentence, each name once and sorted.
  std::string run(const std::set<std::string>& namespaces) {
    // The log is not cleared here, so a second run on the same fixture would also list the rules
    // asked by the first. A rule may be asked in more than one pass; going through a set lists it
    // once and makes the order independent of the passes.
    EXPECT_TRUE(match_ids(doc.doc.bb, domain, namespaces));
    std::set<std::string> asked(log->begin(), log->end());
    std::string out = join(std::vector<std::string>(asked.begin(), asked.end()), " ") + " |";
    // Calling front() on an empty sentence list is undefined, so a document without sentences
    // returns before the concepts are read.
    if (doc.doc.sentence_list.empty()) return out;
    std::set<std::string> live;
    for (Annotation* a : doc.doc.sentence_list.front()->collection) {
      if (a->kind != Annotation::kConcept) continue;
      auto* c = static_cast<Concept*>(a);
      // A removed concept stays in the collection with its deleted mark, so presence alone does
      // not mean it is live. The concept that stands for the sentence itself is left out because
      // it would appear in each result.
      if (!c->is_deleted() && c->uri != "Sentence") live.insert(c->uri);
    }
    for (const std::string& uri : live) out += " " + uri;
    return out;
  }

  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  testing::RuleDocument doc;
  std::shared_ptr<testing::TestDomain> domain;
};

// An empty set chooses every collection, so all five markers go and nothing follows the bar. With
// {"grammar"} only that rule is asked; "G" goes through its own namespace and "L" through the
// closing step, leaving "A E I". A name without a collection, such as "unnamed", asks no rule, yet
// "L" still goes.
TEST(MatchIds, NamespaceSetChoosesCollectionsAndTheirActions) {
  const std::vector<std::string> all = {"grammar", "entities", "instances", "anaphora"};
  struct Case {
    std::set<std::string> namespaces;
    const char* expected;
  } cases[] = {
      {{}, "anaphora? entities? grammar? instances? |"},
      {{"grammar"}, "grammar? | A E I"},
      {{"entities", "unnamed"}, "entities? | A G I"},
      {{"unnamed"}, " | A E G I"},
  };
  for (const Case& c : cases) {
    DriverFixture fixture(all);
    EXPECT_EQ(fixture.run(c.namespaces), c.expected);
  }
}

// "G" survives although "grammar" is requested, because the action of a namespace hangs on a
// collection of that namespace and this domain has none. The closing step needs no collection, so
// "L" is gone.
TEST(MatchIds, LastRunsAlsoWithoutCollections) {
  DriverFixture fixture({});
  EXPECT_EQ(fixture.run({"grammar"}), " | A E G I");
}

// The two concepts are put straight into the document's own collection. No sentence means that no
// rule is asked, hence the bare " |", but both the "grammar" action and the closing step must
// still reach concepts at document level.
TEST(MatchIds, DocumentWithoutSentencesStillRunsTheNamespaceActions) {
  DriverFixture fixture({"grammar"}, {});
  auto* top = new Concept(0, 0, "G", Attributes());
  auto* last = new Concept(0, 0, "L", Attributes());
  fixture.doc.doc.bb.document->push_back(top);
  fixture.doc.doc.bb.document->push_back(last);
  EXPECT_EQ(fixture.run({}), " |");
  EXPECT_TRUE(top->is_deleted());
  EXPECT_TRUE(last->is_deleted());
}

// Both runs use the same document and domain and differ in the chosen namespace. Running
// "entities" turns the guessed reading under the "Person" concept into "Prop-Std/Ann", with the
// stem spelled as in the text; running "grammar" alone leaves "Noun/ann" untouched.
TEST(MatchIds, EntityFixUpRunsAfterTheLastEntitiesCollection) {
  for (const char* ran : {"entities", "grammar"}) {
    DriverFixture fixture({"grammar", "entities"}, {"Ann w1"});
    Token* ann = fixture.doc.doc.tokens[0];
    MorphData guess("Noun", "ann", 0);
    guess.morpho_syntax = {"guess"};
    ann->readings = {guess};
    fixture.doc.insert("Person", "", 0, 0);
    fixture.run({ran});
    const MorphData& reading = ann->readings.front();
    EXPECT_EQ(reading.pos + "/" + reading.stem, std::string(ran) == "entities"
                                                    ? "Prop-Std/Ann"
                                                    : "Noun/ann")
        << ran;
  }
}

// Without the option anaphora counts as switched on, so the first row resolves with the domain
// flag alone. An explicit "false" wins over the flag, and the last row shows that the flag for
// instances does not stand in for the one for anaphora.
TEST(MatchIds, AnaphoraNeedsTheOptionAndTheDomainFlag) {
  struct Case {
    const char* analyzer_options;
    unsigned flags;
    bool resolved;
  } cases[] = {
      {"{}", kAnaphoraEnabled, true},
      {R"({"anaphora":"false"})", kAnaphoraEnabled, false},
      {R"({"anaphora":"true"})", kAnaphoraEnabled, true},
      {"{}", kInstancesEnabled, false},
  };
  for (const Case& c : cases) {
    DriverFixture fixture({"anaphora"}, {"w0 w1"}, c.analyzer_options);
    fixture.domain->flags = c.flags;
    fixture.run({});
    // Resolution makes the document's anaphora store.
    EXPECT_EQ(fixture.doc.doc.bb.anaphora_store != nullptr, c.resolved) << c.analyzer_options;
  }
}

// The store must be on the blackboard before the run, since the test looks at whether the driver
// consulted it. The anaphora flag is tried as well to show that a nonzero value is not enough: the
// instances bit is what counts.
TEST(MatchIds, InstancesNeedTheDomainFlag) {
  for (unsigned flags : {0u, kInstancesEnabled, kAnaphoraEnabled}) {
    DriverFixture fixture({"grammar", "instances"}, {"w0 w1"});
    fixture.domain->flags = flags;
    auto store = std::make_shared<RecordingStore>();
    fixture.doc.doc.bb.short_term_store = store;
    fixture.run({});
    EXPECT_EQ(!store->asked.empty(), flags == kInstancesEnabled) << flags;
  }
}

// The library is given a pointer to the member stream, so the destructor must take it back before
// the stream goes. Output written after that no longer lands here.
class CapturedOutput {
 public:
  CapturedOutput() { output::set_output_stream(&stream); }
  ~CapturedOutput() { output::set_output_stream(nullptr); }
  std::ostringstream stream;
};

// Only "entities" is chosen, yet the trace has a heading for "grammar" too: headings are written
// for collections that are skipped. This route puts the domain name in front, follows it with 27
// times " -", and ends the line without a blank.
TEST(MatchIds, InsertionTracesEveryCollectionOfTheDomain) {
  CapturedOutput out;
  DriverFixture fixture({"grammar", "entities"}, {"w0"}, R"({"dbg":"insertion"})");
  out.stream.str("");  // the fixture's own insertions
  fixture.run({"entities"});
  std::string rule;
  for (int i = 0; i < 27; ++i) rule += " -";
  EXPECT_EQ(out.stream.str(), "Cluster: dom:grammar:grammar-group\n" + rule +
                                  "\nCluster: dom:entities:entities-group\n" + rule + "\n");
}

// The overload for a single collection writes a different trace: no domain name, 37 times " -" and
// a blank before the line end. Both forms are compared exactly, so a change to one must not be
// carried over to the other.
TEST(MatchIds, OneCollectionInsertsThroughTheGivenAdder) {
  testing::RuleDocument doc({"w0 w1"}, R"({"dbg":"insertion"})");
  auto domain = std::make_shared<testing::TestDomain>("dom");
  domain->concept_names = {{1, "X"}};
  auto rule = std::make_shared<FakeRule>("r");
  // The match opens label 1 at w0 and closes it at w1, and the domain names label 1 "X". The end
  // is exclusive, so the adder notes "X[w0,w1)".
  rule->all = {{{doc.doc.tokens[0], testing::begin_label(1)},
                {doc.doc.tokens[1], testing::end_label(1)}}};
  RuleCollection collection("conjecture", "c-group");
  collection.rules = {rule};
  testing::RecordingAdder adder;
  auto profiler = std::make_shared<testing::RecordingProfiler>();
  doc.doc.bb.profiler = profiler;
  CapturedOutput out;
  EXPECT_TRUE(match_ids(doc.doc.bb, domain, collection, adder));
  std::string rule_line;
  for (int i = 0; i < 37; ++i) rule_line += " -";
  EXPECT_EQ(out.stream.str(), "Cluster: conjecture:c-group\n" + rule_line + " \n");
  EXPECT_EQ(join(adder.calls), "X[w0,w1) by r");
  // The second pass finds the plain pool empty: one start and stop.
  EXPECT_EQ(join(profiler->log, ", "), "init 1, start r, stop r");
  // The match went to the adder that was passed in and not to the document's collector, so no "X"
  // may show in the document.
  EXPECT_EQ(doc.doc.shape(), "Sentence w0 w1 ] $");
}

// The order of the two calls matters. The empty collection comes first and uses up the flag left
// by the encoding, giving "0 0"; the second collection then gets a single pass with its one rule,
// giving "1". The profiler hears of the second collection only.
TEST(MatchRulesOnDocument, ProfilerInitOnlyForCollectionsWithRules) {
  testing::RuleDocument doc({"w0"});
  auto profiler = std::make_shared<testing::RecordingProfiler>();
  doc.doc.bb.profiler = profiler;
  CountingExecutor executor;
  RuleCollection empty("grammar", "g");
  match_rules_on_document(doc.doc.bb, empty, *doc.doc.bb.document, executor);
  EXPECT_TRUE(profiler->log.empty());
  RuleCollection one("grammar", "g");
  one.rules = {std::make_shared<FakeRule>("r")};
  match_rules_on_document(doc.doc.bb, one, *doc.doc.bb.document, executor);
  EXPECT_EQ(join(profiler->log), "init 1");
  // The encoding's flag gives the first collection a second pass.
  EXPECT_EQ(join(executor.sizes, " "), "0 0 1");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
