// The handler tree: handler lists, groups, the collecting visitors, foreach, the function visitor
// and the scoped error reporter.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "klim/klim.h"

namespace klim {
namespace {

using core::handler::IHandler;
using core::handler::visitor::ApplyFunction;
using core::handler::visitor::foreach;
using core::handler::visitor::collector::NonRecursive;
using core::handler::visitor::collector::Recursive;
using handler::Flag;
using Group = handler::group::Interface;

// flag --a, group outer (flag --b, group inner (flag --c)), flag --d.
core::Handlers nested_set() {
  // The groups are filled from the inside out, each one complete before it is added to its owner.
  // The returned set outlives these locals, so its handlers must be its own copies.
  Group inner("inner", "Group");
  inner.add(Flag("--c"));
  Group outer("outer", "Group", "Outer help.");
  outer.add(Flag("--b")).add(inner);
  core::Handlers set;
  set.add(Flag("--a"));
  set.add(outer);
  set.add(Flag("--d"));
  return set;
}

// Runs one fresh collector over the top-level handlers and writes what it found as text, in the
// order found. The collector holds pointers into the set, so the set must outlive it.
template <class Collector>
std::string collect(const core::Handlers& set) {
  Collector collector;
  for (const auto& handler : set.handlers) handler->accept(collector);
  std::string out;
  for (const auto& entry : collector.handlers) {
    // NonRecursive stores plain pointers and Recursive stores pairs of pointer and depth. The
    // choice must be made at compile time, since neither branch compiles for the other's entries.
    if constexpr (std::is_pointer_v<std::decay_t<decltype(entry)>>) {
      out += entry->name() + " ";
    } else {
      out += entry.first->name() + "@" + std::to_string(entry.second) + " ";
    }
  }
  return out;
}

TEST(HandlerTree, CollectorsWalkGroupsOrNot) {
  const core::Handlers set = nested_set();
  // The depth is raised on entering a group and lowered on leaving it: --b is met at 1, --c at 2,
  // and --d is back at 0 after both groups have ended.
  EXPECT_EQ(collect<Recursive<Flag>>(set), "--a@0 --b@1 --c@2 --d@0 ");
  EXPECT_EQ(collect<NonRecursive<Flag>>(set), "--a --d ");
  // A group is recorded before the depth is raised for its elements, so outer has 0 and inner 1.
  EXPECT_EQ(collect<Recursive<Group>>(set), "outer@0 inner@1 ");
  EXPECT_EQ(collect<NonRecursive<Group>>(set), "outer ");
  // Kinds are compared as exact types, so the flags in the set do not count as options.
  EXPECT_EQ(collect<Recursive<handler::Option>>(set), "");
}

TEST(HandlerTree, EmptyGroupLeavesTheDepthAsItWas) {
  Recursive<Flag> collector;
  const Group empty("empty", "Group");
  // An empty group must answer true here: the collector lowers its depth again only after a true
  // answer, which the depth check below relies on.
  EXPECT_TRUE(empty.accept_on_elements(collector));
  EXPECT_TRUE(empty.accept(collector));
  EXPECT_EQ(collector.depth, 0u);
  EXPECT_TRUE(collector.handlers.empty());
}

TEST(HandlerTree, CopiesOfAGroupOwnTheirElements) {
  const core::Handlers set = nested_set();
  // Index 1 is the outer group because the set keeps the order of the adds: --a, outer, --d.
  const auto& outer = dynamic_cast<const Group&>(*set.handlers[1]);
  ASSERT_EQ(outer.elements.size(), 2u);
  // The parent must be the copy held by the set, not the local group in nested_set, which is gone
  // by now. The same has to hold one level further down for inner.
  EXPECT_EQ(outer.elements[0]->parent, &outer);
  const auto& inner = dynamic_cast<const Group&>(*outer.elements[1]);
  EXPECT_EQ(inner.parent, &outer);
  EXPECT_EQ(inner.elements[0]->parent, &inner);
  EXPECT_EQ(set.handlers[0]->parent, nullptr);
}

TEST(HandlerTree, HandlerListRefusesInvalidAndTakenNames) {
  // Handlers are told apart by display name, so "--tool", "--tool (-t)" and "--tool (-x)" can
  // stand side by side. A refused add leaves the list as it was, and so the last accepted one has
  // index 2.
  core::Handlers set;
  EXPECT_TRUE(set.add(Flag("--tool")));
  EXPECT_FALSE(set.add(Flag("--tool"))) << "same display name";
  EXPECT_TRUE(set.add(Flag("--tool", "-t"))) << "the short name makes another display name";
  EXPECT_TRUE(set.add(Flag("--tool", "-x")));
  EXPECT_FALSE(set.add(Flag("-5"))) << "invalid";
  ASSERT_EQ(set.handlers.size(), 3u);
  EXPECT_EQ(set.index.at("--tool (-x)"), 2u);

  Group owner("owner", "Group");
  core::Handlers owned;
  // The parent is set before the add, and the stored handler then carries it.
  owned.parent = &owner;
  owned.add(Flag("--a"));
  EXPECT_EQ(owned.handlers[0]->parent, &owner);
}

TEST(HandlerTree, ForeachStopsWhenTheFunctionSaysSo) {
  const core::Handlers set = nested_set();
  std::vector<std::string> seen;
  const auto record = [&](const Flag& flag, std::uint32_t) {
    seen.push_back(flag.name());
    // True after the first flag (size 1) and false after the second (size 2), so the walk ends at
    // --b.
    return seen.size() < 2;
  };
  EXPECT_FALSE(foreach<Recursive<Flag>>(set, record, core::AlwaysTrueOrFalse<true>()));
  EXPECT_EQ(seen, (std::vector<std::string>{"--a", "--b"}));

  seen.clear();
  // A handler the filter turns down is skipped without ending the walk, so --d is still reached
  // after --b and --c.
  const auto top_level = [](const Flag&, std::uint32_t depth) { return depth == 0; };
  const auto all = [&](const Flag& flag, std::uint32_t) {
    seen.push_back(flag.name());
    return true;
  };
  EXPECT_TRUE(foreach<Recursive<Flag>>(set, all, top_level));
  EXPECT_EQ(seen, (std::vector<std::string>{"--a", "--d"}));

  EXPECT_TRUE(foreach<Recursive<Flag>>(core::Handlers(), record, core::AlwaysTrueOrFalse<false>()));
  // The filter has to agree here, because the empty function throws only when it is called.
  EXPECT_THROW(foreach<Recursive<Flag>>(set, {}, core::AlwaysTrueOrFalse<true>()),
               std::bad_function_call);
}

TEST(HandlerTree, ApplyFunctionVisitsEveryKind) {
  std::string tool;
  std::vector<std::string> files;
  bool stem = false;
  core::Handlers set;
  set.add(Flag("--a"));
  set.add(handler::Option("tool", tool));
  set.add(handler::Toggle("stem", stem));
  set.add(handler::ResponseFile("@"));
  set.add(handler::Positional("files", files));
  set.add(Group("g", "Group"));
  std::vector<std::string> types;
  // Answering false for the positional argument ends the loop below, so the group added after it
  // is not visited and five types are seen for six handlers.
  ApplyFunction<true> visitor([&](const IHandler& handler) {
    types.push_back(handler.type());
    return handler.type() != "Positional argument";
  });
  bool walked_through = true;
  for (const auto& handler : set.handlers) {
    if (!handler->accept(visitor)) {
      walked_through = false;
      break;
    }
  }
  EXPECT_FALSE(walked_through);
  EXPECT_EQ(types, (std::vector<std::string>{"Flag", "Option", "Toggle", "Response file handler",
                                             "Positional argument"}));
  ApplyFunction<true> empty({});
  EXPECT_THROW(set.handlers[0]->accept(empty), std::bad_function_call);
}

TEST(HandlerTree, StreamWritesTheDisplayName) {
  int threads = 0;
  std::ostringstream out;
  // The option is given bare names, and the output shows them with dashes and with "_" turned into
  // "-". The flag's names already have their dashes.
  out << handler::Option("nrof_threads", "j", threads) << "|" << Flag("--help", "-h");
  EXPECT_EQ(out.str(), "--nrof-threads (-j)|--help (-h)");
}

TEST(ScopedError, SetsTheResultWhenItEnds) {
  Result result;
  { core::Error error(result); }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.message, "Parsing failed");
  // The temporary ends with the full expression, so the message is already in the result on the
  // next line. Each later reporter replaces the message of the one before.
  core::Error(result) << "Option " << 1 << " failed";
  EXPECT_EQ(result.message, "Option 1 failed");
  { core::Error later(result); later.stream() << "later"; }
  EXPECT_EQ(result.message, "later");
}

}  // namespace
}  // namespace klim
