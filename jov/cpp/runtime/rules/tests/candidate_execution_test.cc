/*
 * Checks how the matches of rules become concepts in a sentence: labelled positions are turned
 * into items, overlapping matches are reduced, and the remaining items are inserted with enclosing
 * captures as parents. Some tests call one of these stages directly. Others go through dispatch,
 * where a plain pool runs its rules over the whole sentence and a priority group tries them in
 * order at a position before moving on. Fake rules supply prepared matches, a recording adder logs
 * the requests it gets, refused ones included, and a recording profiler logs starts and stops.
 */
#include "runtime/rules/candidate_execution.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/rules/matching_driver.h"
#include "runtime/rules/tests/fake_rules.h"
#include "runtime/rules/tests/rule_document.h"
#include "runtime/rules/tests/test_domain.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace {

using optimisation::Item;
using optimisation::Items;
using optimisation::Results;
using testing::begin_label;
using testing::end_label;
using testing::FakeRule;
using testing::join;
using testing::RecordingAdder;
using testing::RecordingProfiler;

// Matches written as "name=id:from-to[s][]],...": captures over stand-alone annotations at
// offsets 10 * index; "s" marks match="shortest", "]" an end marker as the capture's end.
class OverlapTable {
 public:
  // Token i and marker i begin at the same offset, so "0-2" and "0-2]" end at the same place and
  // differ only in the kind of annotation found there. Indexes run from 0 to 7; at() throws on a
  // larger one.
  OverlapTable() {
    for (int i = 0; i < 8; ++i) {
      tokens_.push_back(std::make_unique<Token>(10 * i, 10 * i + 5, "t" + std::to_string(i)));
      markers_.push_back(std::make_unique<EndAnnotation>(10 * i));
    }
  }

  // Returns the names of the matches left by the reduction.
  std::string reduce(const std::vector<std::string>& matches) {
    Results results;
    for (const std::string& spec : matches) results.push_back(parse(spec));
    ExecuteCandidatesBase executor;
    executor.optimized_results(results);
    std::vector<std::string> left;
    // The reduction drops and moves whole matches, so a survivor's position no longer tells which
    // match it was; the key in its first item still does.
    for (const Items& items : results) left.push_back(names_.at(items.front().attributes));
    return join(left, " ");
  }

 private:
  // A spec needs at least one capture, since the key goes into the first item. For example
  // "1:0-2]" has its colon at 1 and its dash at 3: the id is 1, the begin is token 0, then stoul
  // reads the 2 and reports one digit, which leaves "]" as the rest and makes marker 2 the end.
  Items parse(const std::string& spec) {
    const std::string name = spec.substr(0, spec.find('='));
    std::istringstream in(spec.substr(spec.find('=') + 1));
    std::string capture;
    Items items;
    while (std::getline(in, capture, ',')) {
      Item item{};
      const size_t colon = capture.find(':');
      const size_t dash = capture.find('-');
      item.id = static_cast<std::uint32_t>(std::stoul(capture.substr(0, colon)));
      const size_t from = std::stoul(capture.substr(colon + 1, dash - colon - 1));
      size_t digits = 0;
      const size_t to = std::stoul(capture.substr(dash + 1), &digits);
      const std::string rest = capture.substr(dash + 1 + digits);
      item.shortest = rest.find('s') != std::string::npos;
      item.begin = tokens_.at(from).get();
      item.end = rest.find(']') != std::string::npos
                     ? static_cast<const Annotation*>(markers_.at(to).get())
                     : tokens_.at(to).get();
      items.push_back(item);
    }
    // The first item's attribute text carries a key back to the match's name.
    const std::string key = std::to_string(names_.size());
    // The map grows by one with each match, so the keys run "0", "1", "2" and no two matches of a
    // table share one.
    items.front().attributes = key;
    names_[key] = name;
    return items;
  }

  std::vector<std::unique_ptr<Token>> tokens_;
  std::vector<std::unique_ptr<EndAnnotation>> markers_;
  std::map<std::string, std::string> names_;
};

// The survivors are given by name, in their final order and separated by spaces; the description
// is printed when a case fails.
struct OverlapCase {
  const char* what;
  std::vector<std::string> matches;
  const char* left;
};

class OverlapReduction : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapReduction, KeepsTheAllowedMatches) {
  OverlapTable table;
  EXPECT_EQ(table.reduce(GetParam().matches), GetParam().left) << GetParam().what;
}

// Captures are compared pair by pair. "1:0-4,2:1-2" and "1:0-4,2:1-3" tie on the first pair; on
// the second both begin at 1 and the later match reaches further, so it stays. With "2:1-3"
// against "2:2-4" the second captures begin apart and both matches stay. The rows with more
// matches fix the order of comparison: after 0-4 drops 0-2, the match 0-3 is passed over and stays
// although 0-4 covers it, and then 0-1 goes. Comparing every pair would change that result.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlapReduction,
    ::testing::Values(
        OverlapCase{"three captures beat two", {"m0=1:0-3,2:0-1", "m1=1:0-3,2:0-1,3:2-3"}, "m1"},
        OverlapCase{"three captures beat two, earlier", {"m0=1:0-3,2:0-1,3:2-3", "m1=1:0-3,2:0-1"},
                    "m0"},
        OverlapCase{"earlier longer stays", {"m0=1:0-3", "m1=1:0-2"}, "m0"},
        OverlapCase{"earlier longer but shortest goes", {"m0=1:0-3s", "m1=1:0-2"}, "m1"},
        OverlapCase{"earlier shorter goes", {"m0=1:0-2", "m1=1:0-3"}, "m1"},
        OverlapCase{"earlier shorter goes, shortest or not", {"m0=1:0-2s", "m1=1:0-3"}, "m1"},
        OverlapCase{"identical: the later stays", {"m0=1:0-2", "m1=1:0-2"}, "m1"},
        OverlapCase{"identical: earlier on an end marker stays", {"m0=1:0-2]", "m1=1:0-2"}, "m0"},
        OverlapCase{"identical: later on an end marker", {"m0=1:0-2", "m1=1:0-2]"}, "m1"},
        OverlapCase{"identical: both on end markers", {"m0=1:0-2]", "m1=1:0-2]"}, "m1"},
        OverlapCase{"identical: the moved match is compared next",
                    {"m0=1:0-2]", "m1=1:0-2", "m2=1:0-2"}, "m0"},
        OverlapCase{"different starts all stay", {"m0=1:0-3", "m1=1:1-2", "m2=1:2-5"},
                    "m0 m1 m2"},
        OverlapCase{"different ids are not compared", {"m0=1:0-3", "m1=2:0-2"}, "m0 m1"},
        OverlapCase{"the decision falls on the second pair",
                    {"m0=1:0-4,2:1-2", "m1=1:0-4,2:1-3"}, "m1"},
        OverlapCase{"crossing pairs decide nothing", {"m0=1:0-4,2:1-3", "m1=1:0-4,2:2-4"},
                    "m0 m1"},
        OverlapCase{"after dropping an inner match, the next one is skipped too",
                    {"m0=1:0-4", "m1=1:0-2", "m2=1:0-3", "m3=1:0-1"}, "m0 m2"},
        OverlapCase{"dropping a smaller later match ends the earlier's comparisons",
                    {"m0=1:0-3,2:0-1", "m1=1:0-3", "m2=1:0-3,2:0-1"}, "m0 m2"},
        OverlapCase{"dropping the earlier match compares its successor",
                    {"m0=1:0-1", "m1=1:0-2", "m2=1:0-3"}, "m2"}));

// A document "w0 w1 w2 w3 w4" with a domain whose concept ids 1..3 are "A", "B", "C".
struct ExecutorFixture : public ::testing::Test {
  // The options are passed on to the document, which lets a derived fixture switch on debug
  // output.
  explicit ExecutorFixture(const char* analyzer_options = "{}")
      : doc({"w0 w1 w2 w3 w4"}, analyzer_options),
        domain(std::make_shared<testing::TestDomain>("dom")),
        adder(doc.doc.bb.collector.get()) {
    domain->concept_names = {{1, "A"}, {2, "B"}, {3, "C"}};
  }

  const Annotation* t(size_t i) const { return doc.doc.tokens.at(i); }
  // What follows a token serves as an exclusive capture end. It is read from the list at the time
  // of the call, and inserting a concept that ends behind the token puts an end marker there, so
  // build the items before inserting over the same words. Behind w4 it is already an end marker,
  // shown as "]".
  const Annotation* after(size_t i) const { return doc.doc.tokens.at(i)->next; }
  AnnotationCollection& sentence() { return doc.doc.sentence_list.front()->collection; }
  std::shared_ptr<ExecuteCandidates> executor() {
    return create_matcher(doc.doc.bb, domain, adder);
  }
  Item item(std::uint32_t id, const Annotation* b, const Annotation* e,
            std::string attributes = "") {
    return Item{id, b, e, std::move(attributes), false};
  }

  testing::RuleDocument doc;
  std::shared_ptr<testing::TestDomain> domain;
  RecordingAdder adder;
};

TEST_F(ExecutorFixture, CapturesBecomeItemsInBeginOrder) {
  FakeRule rule("r");
  // The labels 1 and 2 on null positions below index this list, and each text goes to the capture
  // that ended just before it. B gets match="shortest", which also sets its shortest flag, and A
  // gets @k=v;.
  rule.strings = {"", "@match=\"shortest\";", "@k=v;"};
  testing::FakeMatcher matcher(&rule);
  matcher.matches() = {
      // A over w0..w2 enclosing B over w1, the attribute text after B's end.
      {{t(0), begin_label(1)}, {t(1), begin_label(2)}, {t(2), end_label(2)}, {nullptr, 1},
       {t(3), end_label(1)}, {nullptr, 2}},
      // A capture that does not start before its end, one without end, one with a null end.
      {{t(2), begin_label(1)}, {t(2), end_label(1)}, {t(3), begin_label(2)},
       {t(4), begin_label(3)}, {nullptr, end_label(3)}},
      // A label from 0x1000000 up after the end is no attribute text.
      {{t(0), begin_label(3)}, {t(1), end_label(3)}, {t(1), 0x1000000u}},
  };
  ExecuteCandidatesBase executor;
  Results results;
  for (size_t i = 0; i < matcher.matches().size(); ++i) {
    // A match without a usable capture adds no entry: all three captures of the second match fall
    // away, so three matches give two results.
    executor.collect_convert_results(results, matcher, i);
  }
  std::vector<std::string> dump;
  for (const Items& items : results) {
    std::string line;
    for (const Item& x : items) {
      line += std::to_string(x.id) + "[" + testing::describe(x.begin) + "," +
              testing::describe(x.end) + ")" + x.attributes + (x.shortest ? "!" : "") + " ";
    }
    dump.push_back(line);
  }
  // B closes before A, yet A comes first, because the order follows the begins.
  EXPECT_EQ(join(dump),
            "1[w0,w3)@k=v; 2[w1,w2)@match=\"shortest\";! \n"
            "3[w0,w1) ");
}

TEST_F(ExecutorFixture, OutOfRangeAttributeLabelPropagates) {
  FakeRule rule("r");
  testing::FakeMatcher matcher(&rule);
  // Label 7 asks for a text that the rule does not have. The exception must reach the caller
  // instead of leaving an item without its text.
  matcher.matches() = {{{t(0), begin_label(1)}, {t(1), end_label(1)}, {nullptr, 7}}};
  ExecuteCandidatesBase executor;
  Results results;
  EXPECT_THROW(executor.collect_convert_results(results, matcher, 0), std::out_of_range);
}

TEST_F(ExecutorFixture, NestedCapturesGetTheEnclosingConceptAsParent) {
  FakeRule rule("r");
  // In the first match C begins at w3, after B has ended, so its parent is A and not B. The second
  // match starts afresh: its captures get no parent, although the A of the first match covers w1.
  Results results = {
      {item(1, t(0), after(3)), item(2, t(0), after(1)), item(3, t(3), after(3))},
      {item(3, t(1), after(1)), item(2, t(3), after(4))},
  };
  executor()->base.insert_optimized_results(results, &rule);
  EXPECT_EQ(join(adder.calls),
            "A[w0,w4) by r\n"
            "B[w0,w2) ^A by r\n"
            "C[w3,w4) ^A by r\n"
            "C[w1,w2) by r\n"
            "B[w3,]) by r");
  // Three end markers serve five concepts, since concepts that end at the same place share one: B
  // and C before w2, A and C before w4.
  EXPECT_EQ(doc.doc.shape(), "Sentence A B w0 C w1 ] w2 B C w3 ] w4 ] $");
}

TEST_F(ExecutorFixture, RefusedOutermostCaptureStopsItsMatchOnly) {
  FakeRule rule("r");
  // In the first and the third match the refused A is the outermost capture, so the inner B and C
  // are not even requested.
  adder.refused = {"A", "B"};
  Results results = {
      {item(1, t(0), after(2)), item(2, t(0), after(0))},
      {item(3, t(0), after(2)), item(2, t(0), after(0)), item(1, t(1), after(1)),
       item(2, t(2), after(2))},
      {item(1, t(4), after(4)), item(3, t(4), after(4))},
  };
  executor()->base.insert_optimized_results(results, &rule);
  // A refused inner capture with a parent lets the rest of its match go on.
  EXPECT_EQ(join(adder.calls),
            "A[w0,w3) by r\n"
            "C[w0,w3) by r\n"
            "B[w0,w1) ^C by r\n"
            "A[w1,w2) ^C by r\n"
            "B[w2,w3) ^C by r\n"
            "A[w4,]) by r");
}

TEST_F(ExecutorFixture, InnerCaptureOnAnEndMarkerStartsAfterIt) {
  FakeRule rule("r");
  // Refusing B and C keeps these captures on the end marker out of the list; only A goes in.
  adder.refused = {"B", "C"};
  const Annotation* marker = after(4);
  Results results = {{item(1, t(0), marker), item(2, marker, marker->next)},
                     {item(3, marker, marker->next)}};
  executor()->base.insert_optimized_results(results, &rule);
  // Only a capture with a parent moves off the marker.
  EXPECT_EQ(join(adder.calls), "A[w0,]) by r\nB[$,$) ^A by r\nC[],$) by r");
}

TEST_F(ExecutorFixture, MissingConceptNameIsEmpty) {
  FakeRule rule("r");
  adder.refused = {""};
  Results results = {{item(9, t(0), after(0))}};
  executor()->base.insert_optimized_results(results, &rule);
  EXPECT_EQ(join(adder.calls), "[w0,w1) by r");
  // The lookup must not add the missing id to the domain's names, as indexing the map with []
  // would.
  EXPECT_EQ(domain->concept_names.count(9), 0u);
}

// The names an executor found stay its domain's: a domain put in its place names anew, and
// ids past the small ones are found too.
TEST_F(ExecutorFixture, ConceptNamesFollowTheExecutorsDomain) {
  FakeRule rule("r");
  // With all the names refused the list stays unchanged, so the end behind w0 is w1 in each call.
  adder.refused = {"A", "Z", "big", ""};
  domain->concept_names[70000] = "big";
  // One executor serves all the calls, so whatever names it remembers from one call are still
  // there in the next.
  auto run = executor();
  auto insert = [&](std::uint32_t id) {
    Results results = {{item(id, t(0), after(0))}};
    run->base.insert_optimized_results(results, &rule);
  };
  insert(1);
  insert(70000);
  insert(70001);
  auto other = std::make_shared<testing::TestDomain>("other");
  other->concept_names = {{1, "Z"}};
  // Id 1 has already been found as A. A name remembered by id alone would come back here in place
  // of Z, and Z in place of A after the switch back.
  run->base.domain = other;
  insert(1);
  run->base.domain = domain;
  insert(1);
  EXPECT_EQ(join(adder.calls),
            "A[w0,w1) by r\n"
            "big[w0,w1) by r\n"
            "[w0,w1) by r\n"
            "Z[w0,w1) by r\n"
            "A[w0,w1) by r");
}

TEST_F(ExecutorFixture, PlainDispatchRunsEveryRuleOverTheSentence) {
  FakeRule first("r1"), second("r2"), third("r3");
  first.all = {{{t(1), begin_label(1)}, {after(2), end_label(1)}}};
  third.all = {{{t(3), begin_label(2)}, {t(3), end_label(2)}}};  // no item
  RecordingProfiler profiler;
  auto run = executor();
  run->base.profiler = &profiler;
  RuleCandidateCollection pool;
  pool.candidates = {&first, &second, &third};
  // The second rule finds nothing and the third has only an empty capture, yet both are run and
  // profiled like the first. Each rule's stop comes before the next rule's start.
  run->base.dispatch_match_type(pool, sentence());
  EXPECT_EQ(join(*first.log) + "|" + join(*second.log) + "|" + join(*third.log),
            "r1 from Sentence|r2 from Sentence|r3 from Sentence");
  EXPECT_EQ(join(adder.calls), "A[w1,w3) by r1");
  EXPECT_EQ(join(profiler.log, ", "), "start r1, stop r1, start r2, stop r2, start r3, stop r3");
}

TEST_F(ExecutorFixture, UnknownPoolKindDoesNothing) {
  FakeRule rule("r");
  // The rule would match if it were run, so its empty log shows that the unknown kind stopped the
  // dispatch and not a lack of matches.
  rule.all = {{{t(1), begin_label(1)}, {after(2), end_label(1)}}};
  RuleCandidateCollectionBase pool(static_cast<RuleCollectionBaseId>(7));
  pool.candidates = {&rule};
  (*executor())(pool, sentence());
  EXPECT_TRUE(rule.log->empty());
  EXPECT_TRUE(adder.calls.empty());
}

TEST_F(ExecutorFixture, PriorityGroupFirstRuleWinsAndScanResumesAtItsCaptureEnd) {
  FakeRule first("r1"), second("r2");
  // r1 at w1: two matches, the longer kept; the scan goes on at w3.
  first.at[t(1)] = {{{t(1), begin_label(1)}, {after(1), end_label(1)}},
                    {{t(1), begin_label(1)}, {after(2), end_label(1)}}};
  // The second rule could match at w1 too, but the first one comes earlier in the pool and wins
  // there, so this match is never asked for.
  second.at[t(1)] = {{{t(1), begin_label(2)}, {after(1), end_label(2)}}};
  second.at[t(4)] = {{{t(4), begin_label(2)}, {after(4), end_label(2)}}};
  RecordingProfiler profiler;
  auto run = executor();
  run->base.profiler = &profiler;
  RuleCandidateCollectionBase pool(kPriorityGroupCollection);
  pool.candidates = {&first, &second};
  (*run)(pool, sentence());
  // The kept match ends at w3, so w2 is skipped; the shorter match would have resumed at w2. The
  // logs also show that the scan visits neither the new concept A nor the end marker placed before
  // w3.
  EXPECT_EQ(join(*first.log, " "), "r1@Sentence r1@w0 r1@w1 r1@w3 r1@w4 r1@] r1@$");
  EXPECT_EQ(join(*second.log, " "), "r2@Sentence r2@w0 r2@w3 r2@w4 r2@] r2@$");
  EXPECT_EQ(join(adder.calls), "A[w1,w3) by r1\nB[w4,]) by r2");
  // A start and a stop per rule tried: r1 at 7 positions, r2 at 6.
  EXPECT_EQ(profiler.log.size(), 2u * (7u + 6u));
}

TEST_F(ExecutorFixture, PriorityGroupMatchWithoutItemsResumesAtTheNextAnnotation) {
  FakeRule first("r1"), second("r2");
  // The capture from w1 to w1 gives no item and so no end to resume at; the scan steps on to w2
  // instead. The rule still counts as having matched, so the second rule is not tried at w1 and
  // its usable match there is not inserted.
  first.at[t(1)] = {{{t(1), begin_label(1)}, {t(1), end_label(1)}}};
  second.at[t(1)] = {{{t(1), begin_label(2)}, {after(1), end_label(2)}}};
  RuleCandidateCollectionBase pool(kPriorityGroupCollection);
  pool.candidates = {&first, &second};
  (*executor())(pool, sentence());
  EXPECT_EQ(join(*first.log, " "), "r1@Sentence r1@w0 r1@w1 r1@w2 r1@w3 r1@w4 r1@] r1@$");
  EXPECT_EQ(join(*second.log, " "), "r2@Sentence r2@w0 r2@w2 r2@w3 r2@w4 r2@] r2@$");
  EXPECT_TRUE(adder.calls.empty());
}

TEST_F(ExecutorFixture, EmptyPriorityGroupMakesNoMatcher) {
  // There is no first rule to start from, so the dispatch has to return without touching the
  // candidates.
  RuleCandidateCollectionBase pool(kPriorityGroupCollection);
  (*executor())(pool, sentence());
  EXPECT_TRUE(adder.calls.empty());
}

class TracedExecutor : public ExecutorFixture {
 public:
  TracedExecutor() : ExecutorFixture(R"({"dbg":"rule_trigger,rule_info"})") {
    // The trace lines go to a stream set for the whole program, here redirected so that a test can
    // compare the text.
    output::set_output_stream(&out);
  }
  // The stream object dies with the fixture, so it must be taken out of use first; otherwise later
  // output would go to a destroyed stream.
  ~TracedExecutor() override { output::set_output_stream(nullptr); }

  std::ostringstream out;
};

TEST_F(TracedExecutor, RuleTriggerLinesCountUpPerPriorityGroupRule) {
  FakeRule first("r1"), second("r2");
  auto run = executor();
  // The counter is global and earlier tests may have raised it, so the expected numbers are
  // relative to its value here.
  const int before = global_debug_rule_counter.load();
  for (int dispatch = 0; dispatch < 2; ++dispatch) {
    RuleCandidateCollectionBase pool(kPriorityGroupCollection);
    pool.candidates = {&first, &second};
    (*run)(pool, sentence());
  }
  const std::string rule_line(54, '=');
  std::string expected;
  // Two dispatches of two rules give four entries, one per rule and dispatch, however many
  // positions are tried. From a counter of 10 they would read 11 for r1, 12 for r2, 13 for r1 and
  // 14 for r2.
  for (int i = 1; i <= 4; ++i) {
    expected += rule_line + "\nMATCH RULE:(" + std::to_string(before + i) + "):" +
                (i % 2 == 1 ? "r1" : "r2") + "\n";
  }
  EXPECT_EQ(out.str(), expected);
}

TEST_F(TracedExecutor, RuleInfoAppendsTheRuleTrace) {
  FakeRule traced("r");
  traced.attributes["debug_info"] = "rule_grammar_$MCF:x__l3_y";
  FakeRule plain("p");
  // One capture has no text and one has some, which covers both ways of adding the trace: a new
  // text opened with "@", and the old text followed by ";" and the trace.
  Results results = {{item(1, t(0), after(0)), item(2, t(0), after(0), "@k=\"v\"")}};
  auto run = executor();
  run->base.insert_optimized_results(results, &traced);
  // Each later insertion uses the next token, since the concepts before it have put an end marker
  // behind theirs. This rule has no debug_info, so its capture keeps its text as it is.
  Results again = {{item(3, t(1), after(1), "@k=\"v\"")}};
  run->base.insert_optimized_results(again, &plain);
  // With the rule's source file known, the trace names it.
  doc.doc.bb.rule_files["rule_grammar_$MCF"] = "g.nvk";
  // The part of debug_info before the colon is the key in rule_files. It is replaced by "file:/"
  // and the file name, while the rest, x__l3_y, is kept.
  Results named = {{item(3, t(2), after(2))}};
  run->base.insert_optimized_results(named, &traced);
  EXPECT_EQ(join(adder.calls),
            "A[w0,w1) @_rule=\"rule_grammar_$MCF:x__l3_y\" by r\n"
            "B[w0,w1) @k=\"v\";_rule=\"rule_grammar_$MCF:x__l3_y\" ^A by r\n"
            "C[w1,w2) @k=\"v\" by p\n"
            "C[w2,w3) @_rule=\"file:/g.nvk:x__l3_y\" by r");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
