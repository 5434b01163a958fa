// Function names, the call context, the function table, the dispatch of rule-attached functions
// and the run of the queue.
#include "runtime/rules/rule_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/document/navigation.h"
#include "runtime/document/plugin_calls.h"
#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::RuleDocument;

// Matching is case-sensitive and anchored at the start: "::" counts only as a prefix, so "x::y" is
// refused, while a bare "nvk::" or "::" with nothing after it passes.
TEST(IsFunction, Prefixes) {
  const std::pair<const char*, bool> cases[] = {
      {"nvk::", true},  {"::", true},      {"nvk::filter", true}, {"::python::m::f", true},
      {"nvk:x", false}, {"x::y", false},   {"", false},           {"NVK::filter", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_function(name), expected) << name;
}

TEST(Context, NameFromCarryingConcept) {
  Concept carrier(0, 1, "nvk::set_memento", Attributes());
  Concept rule(0, 5, "Rule", Attributes());
  const runtime::Context with(nullptr, nullptr, &carrier, &rule);
  EXPECT_EQ(with.name, "nvk::set_memento");
  EXPECT_EQ(with.capture, &carrier);
  EXPECT_EQ(with.rule, &rule);
  EXPECT_FALSE(with.arguments.has_value());
  // The name comes from the capture, not the rule: with a null capture it stays empty although a
  // rule is given.
  const runtime::Context without(nullptr, nullptr, nullptr, &rule);
  EXPECT_EQ(without.name, "");
  // A name passed explicitly wins over the uri of the capture, here "nvk::set_memento".
  const runtime::Context named(nullptr, "nvk::push_att", nullptr, &carrier, nullptr);
  EXPECT_EQ(named.name, "nvk::push_att");
}

TEST(Context, OfOneConceptFindsItsSentence) {
  RuleDocument t({"a b", "c d"});
  // Token positions count across the whole document, so 3 falls in the second sentence, and the
  // context has to search for it by the concept's span.
  Concept* c = t.insert("Person", "", 3, 3);
  ASSERT_NE(c, nullptr);
  const runtime::Context context(&t.doc.bb, c);
  EXPECT_EQ(context.name, "Person");
  EXPECT_EQ(context.capture, c);
  EXPECT_EQ(context.rule, c);
  ASSERT_NE(context.sentence, nullptr);
  EXPECT_EQ(context.sentence->sentence, t.doc.sentence_list[1]);
  EXPECT_FALSE(context.arguments.has_value());
  // A null concept must not be dereferenced: the name stays empty and no sentence is looked up.
  const runtime::Context empty(nullptr, nullptr);
  EXPECT_EQ(empty.sentence, nullptr);
  EXPECT_EQ(empty.name, "");
}

TEST(FunctionCollection, ExecutionTimes) {
  const std::pair<const char*, execution_time> cases[] = {
      {FUNC_FILTER, execution_time::immediate},      {FUNC_DELETE, execution_time::immediate},
      {FUNC_REWRITE, execution_time::immediate},     {FUNC_PUSH_ATT, execution_time::delayed},
      {FUNC_INHERIT, execution_time::delayed},       {FUNC_SET_MEMENTO, execution_time::immediate},
      {FUNC_HAS_MEMENTO, execution_time::immediate},
  };
  for (const auto& [name, when] : cases) {
    auto found = function_collection().find(name);
    // This has to be an ASSERT, since the next line dereferences the iterator and a missing name
    // would give end().
    ASSERT_NE(found, function_collection().end()) << name;
    EXPECT_EQ(found->second.first, when) << name;
  }
  // The sweep also covers entries the list above leaves out. A name that is_function refuses would
  // not be taken for a function, and an empty handler would show only once it is called.
  for (const auto& [name, entry] : function_collection()) {
    EXPECT_TRUE(is_function(name)) << name;
    EXPECT_TRUE(static_cast<bool>(entry.second)) << name;
  }
}

// A function concept over a Person match: the filter functions delete it at once, other names
// leave it.
TEST(ApplyFunction, FilterNamesRunAtOnceOthersDoNothing) {
  // "nvk::filter_x" still deletes while "nvk::deletex" does not, so the two names tolerate
  // trailing text differently.
  const std::pair<const char*, bool> cases[] = {
      {"nvk::filter", true}, {"nvk::delete", true},   {"nvk::filter_x", true},
      {"nvk::deletex", false}, {"nvk::unknown", false},
  };
  for (const auto& [name, deletes] : cases) {
    RuleDocument t;
    Concept* person = t.insert("Person", "", 0, 1);
    // Inserting the function concept is what triggers it; "@concept=Person" selects the target
    // over the same tokens. No queue run is needed before the deletion shows.
    t.insert(name, "@concept=Person", 0, 1);
    EXPECT_EQ(person->is_deleted(), deletes) << name;
    // An empty queue shows that unknown names are dropped, not put off for later.
    EXPECT_TRUE(t.doc.bb.delayed_functions.empty()) << name;
  }
}

TEST(ApplyFunction, PluginCallWaitsForTheQueue) {
  auto host = std::make_shared<testing::FakePluginHost>();
  RuleDocument t;
  t.doc.engine->host = host;
  Concept* rule = t.insert("Rule", "", 0, 2);
  // The rule concept is passed as parent and comes back below as context.rule. Inserting "Rule"
  // itself queues nothing, because its name has no function prefix.
  Concept* call = t.insert("::python::mod::fn", "", 1, 1, rule);
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(t.doc.bb.delayed_functions.size(), 1u);
  EXPECT_TRUE(host->calls.empty());

  apply_delayed_functions(t.doc.bb);
  ASSERT_EQ(host->calls.size(), 1u);
  const auto& made = host->calls[0];
  EXPECT_EQ(made.kind, "trigger");
  EXPECT_EQ(made.uri, "::python::mod::fn");
  EXPECT_TRUE(made.arguments.empty());
  EXPECT_EQ(made.context.document, &t.doc.bb);
  EXPECT_EQ(made.context.capture, call);
  EXPECT_EQ(made.context.rule, rule);
  EXPECT_EQ(made.context.name, "::python::mod::fn");
  EXPECT_TRUE(t.doc.bb.delayed_functions.empty());
}

TEST(ApplyFunction, PluginCallNotMadeWhenPluginsAreOff) {
  auto host = std::make_shared<testing::FakePluginHost>();
  RuleDocument t({"w0 w1"}, R"({"allow_plugins": "false"})");
  t.doc.engine->host = host;
  t.insert("::python::mod::fn", "", 0, 0);
  // Checking after the queue has run makes the test hold whether the call is dropped on insertion
  // or when its turn comes.
  apply_delayed_functions(t.doc.bb);
  EXPECT_TRUE(host->calls.empty());
}

// Queues a call that appends the concept's uri to `calls`; it runs `then` afterwards.
void queue_recording(Blackboard& bb, Concept* c, std::vector<std::string>& calls,
                     std::function<void()> then = nullptr) {
  // The entry keeps a reference to `calls` and a raw pointer to the concept, so both must outlive
  // the run; `then` is copied. The uri is recorded before `then` runs, so anything it queues is
  // logged later.
  bb.delayed_functions.emplace_back(
      [&calls, then](const runtime::Context& context) {
        calls.push_back(context.capture != nullptr ? context.capture->uri : "none");
        if (then) then();
        return std::string();
      },
      runtime::Context(&bb, nullptr, c, nullptr));
}

TEST(ApplyDelayedFunctions, RunsInSpanOrderOnceAndEmptiesTheQueue) {
  RuleDocument t({"a b c"});
  Concept late(10, 20, "[10,20)", Attributes());
  Concept shorter(0, 5, "[0,5)", Attributes());
  Concept longer(0, 8, "[0,8)", Attributes());
  std::vector<std::string> calls;
  // Queued out of order on purpose. The run puts the call without a capture first, then sorts by
  // begin, then by end: [0,5) precedes [0,8), and [10,20) comes last.
  queue_recording(t.doc.bb, &late, calls);
  queue_recording(t.doc.bb, &shorter, calls);
  queue_recording(t.doc.bb, nullptr, calls);
  queue_recording(t.doc.bb, &longer, calls);
  // Reached through the document model's hook, which the analyzer's runner fills.
  run_delayed_functions(t.doc.bb);
  EXPECT_EQ(calls, (std::vector<std::string>{"none", "[0,5)", "[0,8)", "[10,20)"}));
  EXPECT_TRUE(t.doc.bb.delayed_functions.empty());
  run_delayed_functions(t.doc.bb);
  EXPECT_EQ(calls.size(), 4u);
}

// Neither span sorts before the other, so an ordering that treated equal spans as duplicates would
// lose a call. The result is sorted because their relative order is not promised.
TEST(ApplyDelayedFunctions, EqualSpansAllRun) {
  RuleDocument t({"a b c"});
  Concept x(0, 5, "x", Attributes());
  Concept y(0, 5, "y", Attributes());
  std::vector<std::string> calls;
  queue_recording(t.doc.bb, &x, calls);
  queue_recording(t.doc.bb, &y, calls);
  apply_delayed_functions(t.doc.bb);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"x", "y"}));
}

TEST(ApplyDelayedFunctions, CallsQueuedByAHandlerRunInTheNextRound) {
  RuleDocument t({"a b c"});
  Concept first(2, 3, "first", Attributes());
  Concept added_late(4, 5, "added late", Attributes());
  Concept added_early(0, 1, "added early", Attributes());
  Concept second(6, 7, "second", Attributes());
  std::vector<std::string> calls;
  // The handler adds to the queue while it is being run. "added early" at 0 still follows "second"
  // at 6, since span order holds only within a round; the next round then sorts 0 before 4.
  queue_recording(t.doc.bb, &first, calls, [&] {
    queue_recording(t.doc.bb, &added_late, calls);
    queue_recording(t.doc.bb, &added_early, calls);
  });
  queue_recording(t.doc.bb, &second, calls);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"first", "second", "added early", "added late"}));
  EXPECT_TRUE(t.doc.bb.delayed_functions.empty());
}

TEST(ApplyDelayedFunctions, CallsBeyondTheRoundBoundAreLoggedNotRun) {
  // Drains messages left by earlier tests, so that the single warning counted below belongs to
  // this run.
  testing::LogCapture::instance().take();
  RuleDocument t({"a b c"});
  Concept c(0, 1, "::p::m::again", Attributes());
  std::vector<std::string> calls;
  // The lambda refers to itself by reference, so `again` must live until the run ends. Each call
  // queues exactly one successor, which makes the number of calls equal the number of rounds.
  std::function<void()> again = [&] { queue_recording(t.doc.bb, &c, calls, again); };
  queue_recording(t.doc.bb, &c, calls, again);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(calls.size(), kDelayedFunctionRounds);
  // The call left over after the last round is discarded, not kept for a later run.
  EXPECT_TRUE(t.doc.bb.delayed_functions.empty());
  std::vector<std::string> warnings;
  for (const auto& [level, text] : testing::LogCapture::instance().take()) {
    if (level == wlog::kWarning) warnings.push_back(text);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("::p::m::again"), std::string::npos) << warnings[0];
}

TEST(ApplyDelayedFunctions, FailingRunKeepsTheQueue) {
  RuleDocument t({"a b"});
  Concept first(0, 1, "first", Attributes());
  Concept second(2, 3, "second", Attributes());
  std::vector<std::string> calls;
  queue_recording(t.doc.bb, &first, calls);
  // The throwing call sits at a later span, so "first" has already run when the exception leaves
  // the function.
  t.doc.bb.delayed_functions.emplace_back(
      [](const runtime::Context&) -> std::string { throw std::runtime_error("handler failed"); },
      runtime::Context(&t.doc.bb, nullptr, &second, nullptr));
  EXPECT_THROW(apply_delayed_functions(t.doc.bb), std::runtime_error);
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  // Both entries remain, including the one that ran: the queue is emptied only after success.
  EXPECT_EQ(t.doc.bb.delayed_functions.size(), 2u);
}

TEST(CountValidAttributes, RuleAndDomainDoNotCount) {
  struct Case {
    std::vector<const char*> own;
    std::vector<const char*> shared;
    long expected;
  };
  // A non-empty set never yields less than 1 here, even when it holds just "_rule" and "_domain";
  // only the empty set gives 0. Shared attributes add to own ones: "concept" plus shared "gender"
  // makes 2.
  const Case cases[] = {
      {{}, {}, 0},
      {{"concept"}, {}, 1},
      {{"concept", "_rule", "_domain"}, {}, 1},
      {{"_rule", "_domain"}, {}, 1},
      {{"_rule"}, {}, 1},
      {{"concept", "gender"}, {}, 2},
      {{"concept", "_rule"}, {"gender"}, 2},
  };
  for (const Case& c : cases) {
    ConceptAttributes attributes;
    for (const char* key : c.own) attributes.add(key, "v", own_only);
    // `shared` is left unassigned for cases without shared keys, so counting is also tried without
    // that set.
    if (!c.shared.empty()) {
      attributes.shared = std::make_shared<Attributes>();
      for (const char* key : c.shared) attributes.shared->add(key, "v");
    }
    EXPECT_EQ(count_valid_attributes(attributes), c.expected) << attributes;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
