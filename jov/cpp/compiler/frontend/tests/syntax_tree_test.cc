// Syntax-tree values, the visitor's traversal order and the JSON form of assignments.
#include "compiler/frontend/syntax_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "compiler/frontend/visitor.h"

namespace jov {
namespace compiler {
namespace ast {
namespace {

using namespace node;
using nlohmann::json;

// Walks one hand-built tree with small passes and compares what they record with fixed lists.
// every_kind() supplies the tree, Recorder writes the log, and kFullWalk holds the expected order;
// the refusal cases cut index ranges out of that list, so tree, list and ranges must be changed
// together. Two smaller passes show that unhandled kinds are still descended into and that a tree
// can be rewritten during the walk. The other tests work on single values: variant positions,
// defaults, independent copies, and the text and JSON forms of AssignCaptureGroup.
RuleToken token(const std::string& literal) {
  RuleToken t;
  t.literal = literal;
  return t;
}

RuleOperator op(RuleOperator::Type type) {
  RuleOperator o;
  o.type = type;
  return o;
}

// A tree holding every node kind, in a fixed order.
Root every_kind() {
  Lexicon lexicon;
  lexicon.entries = {LexiconEntry{"e1", "", {}, {}}, LexiconEntry{"e2", "", {}, {}}};

  // Nodes are built from the inside out, because a braced list copies its elements: a group filled
  // after it was put into concept_ref would stay empty there.
  RuleCapture nested;
  nested.items = {token("in_capture")};
  RuleGroup group;
  group.members = {token("in_group"), op(RuleOperator::alternative)};
  RuleConcept concept_ref;
  concept_ref.uri = "C";
  concept_ref.items = {group};
  Rule rule;
  // The order of these items is the order of the log: token, nested capture, operator, concept.
  rule.capture.items = {token("first"), nested, op(RuleOperator::skip), concept_ref};

  Rule chained;
  chained.capture.items = {token("chained")};
  PriorityGroup chain;
  chain.statements = {chained};
  Namespace space;
  space.name = "ns";
  // The chain is placed only here, inside the namespace, so the walk has to pass through two
  // containers to reach the chained rule.
  space.statements = {Variable{"v", "1"}, chain};

  Root root;
  root.statements = {lexicon,
                     rule,
                     space,
                     Instance{"i", {}},
                     AnnotationDefinition{"a", {}, 0},
                     StatementDecorator{"test", "x", {}}};
  return root;
}

// Records every call as "enter kind" / "leave kind"; enter returns false for `refused`.
struct Recorder {
  // A reference, because the visitor keeps its own copy of the pass and calls const handlers; the
  // entries must end up in the test's vector.
  std::vector<std::string>& log;
  // Compared with the whole recorded kind, text included, so "token first" would refuse that one
  // token. An empty string matches no kind and refuses nothing.
  std::string refused;

  // Logs before it compares, so a refused node still shows its enter line.
  bool record(const std::string& kind) const {
    log.push_back("enter " + kind);
    return kind != refused;
  }
  bool enter(const Lexicon&) const { return record("lexicon"); }
  // The visitor ignores the result for entries and other nodes without children, so refusing one
  // of them would change nothing in the walk.
  bool enter(const LexiconEntry& e) const { return record("entry " + e.text); }
  bool enter(const Rule&) const { return record("rule"); }
  bool enter(const RuleCapture&) const { return record("capture"); }
  // Leave handlers exist for the five kinds the visitor leaves: capture, concept, group, namespace
  // and chain. Lexicon and rule are entered only.
  void leave(const RuleCapture&) const { log.push_back("leave capture"); }
  // Dereferences the literal unchecked, so each token in the tree must have one, as those made by
  // token() do.
  bool enter(const RuleToken& t) const { return record("token " + *t.literal); }
  bool enter(const RuleConcept&) const { return record("concept"); }
  void leave(const RuleConcept&) const { log.push_back("leave concept"); }
  bool enter(const RuleGroup&) const { return record("group"); }
  void leave(const RuleGroup&) const { log.push_back("leave group"); }
  // Logs the enumerator's number: skip appears as 1 and alternative as 2.
  bool enter(const RuleOperator& o) const { return record("operator " + std::to_string(o.type)); }
  bool enter(const Namespace&) const { return record("namespace"); }
  void leave(const Namespace&) const { log.push_back("leave namespace"); }
  bool enter(const PriorityGroup&) const { return record("chain"); }
  void leave(const PriorityGroup&) const { log.push_back("leave chain"); }
  bool enter(const Instance&) const { return record("instance"); }
  bool enter(const Variable&) const { return record("variable"); }
  bool enter(const AnnotationDefinition&) const { return record("on"); }
  bool enter(const StatementDecorator&) const { return record("decorator"); }
};

struct TraversalCase {
  const char* refused;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by the refused kind,
// without dumping the expected list.
void PrintTo(const TraversalCase& c, std::ostream* os) { *os << "refused \"" << c.refused << '"'; }

class VisitorOrder : public ::testing::TestWithParam<TraversalCase> {};

TEST_P(VisitorOrder, CallsHandlersInSourceOrder) {
  std::vector<std::string> log;
  // Const, so this also shows that a tree can be walked without write access when the handlers
  // take const references.
  const Root root = every_kind();
  Visitor<Recorder>(Recorder{log, GetParam().refused})(root);
  EXPECT_EQ(log, GetParam().expected);
}

// Indexes run from 0 to 24, and the ranges given to skip() refer to them. "enter token first"
// follows "enter rule" directly, because the rule's own top-level capture gets no calls.
const std::vector<std::string> kFullWalk = {"enter lexicon",
                                            "enter entry e1",
                                            "enter entry e2",
                                            "enter rule",
                                            "enter token first",
                                            "enter capture",
                                            "enter token in_capture",
                                            "leave capture",
                                            "enter operator 1",
                                            "enter concept",
                                            "enter group",
                                            "enter token in_group",
                                            "enter operator 2",
                                            "leave group",
                                            "leave concept",
                                            "enter namespace",
                                            "enter variable",
                                            "enter chain",
                                            "enter rule",
                                            "enter token chained",
                                            "leave chain",
                                            "leave namespace",
                                            "enter instance",
                                            "enter on",
                                            "enter decorator"};

// The full walk without the entries [from, to): what refusing one enter skips.
std::vector<std::string> skip(std::size_t from, std::size_t to) {
  std::vector<std::string> walk = kFullWalk;
  // The end is exclusive. Refusing the concept uses skip(10, 14), which removes entries 10 to 13,
  // from "enter group" to "leave group", and keeps "leave concept" at 14.
  walk.erase(walk.begin() + from, walk.begin() + to);
  return walk;
}

// No refusal of a rule is listed. The lexicon case removes its two entries and has no leave line
// to keep.
INSTANTIATE_TEST_SUITE_P(Refusals, VisitorOrder,
                         ::testing::Values(TraversalCase{"", kFullWalk},
                                           // Children are skipped; leave still comes.
                                           TraversalCase{"lexicon", skip(1, 3)},
                                           TraversalCase{"capture", skip(6, 7)},
                                           TraversalCase{"concept", skip(10, 14)},
                                           TraversalCase{"group", skip(11, 13)},
                                           TraversalCase{"namespace", skip(16, 21)},
                                           TraversalCase{"chain", skip(18, 20)}));

// A pass for one kind only still reaches it through every container.
struct VariableCollector {
  std::vector<std::string>& names;
  // This pass has no handler for any container, and the visitor treats a missing enter as true,
  // which is what lets it get down to the variables.
  bool enter(const Variable& v) const {
    names.push_back(v.name);
    return true;
  }
};

TEST(Visitor, PassOfOneKindDescendsEverywhere) {
  Root root = every_kind();
  Namespace inner;
  inner.statements = {Variable{"deep", "x"}};
  PriorityGroup chain;
  chain.statements = {inner};
  // Adds a namespace inside a chain, the reverse of the nesting in every_kind(). It is appended
  // last, so "deep" comes after "v".
  root.statements.push_back(chain);
  std::vector<std::string> names;
  Visitor<VariableCollector>(VariableCollector{names})(root);
  EXPECT_EQ(names, (std::vector<std::string>{"v", "deep"}));
}

// Passes may rewrite the tree they walk.
struct Normalizer {
  // Takes a mutable reference, which cannot bind to a const node. On a const tree the visitor
  // would find no matching handler and pass over the entry without any error.
  bool enter(LexiconEntry& entry) const {
    entry.normalized = entry.text + "!";
    return true;
  }
  bool enter(RuleToken& token) const {
    token.id = 7;
    return true;
  }
};

TEST(Visitor, RewritesMutableTrees) {
  // Must not be const, or neither handler of Normalizer would be called.
  Root root = every_kind();
  Visitor<Normalizer>(Normalizer{})(root);
  // Positions follow every_kind(): statement 0 is the lexicon and 1 the rule. boost::get on a
  // reference throws if the kind is another.
  const Lexicon& lexicon = boost::get<Lexicon>(root.statements[0]);
  EXPECT_EQ(*lexicon.entries[1].normalized, "e2!");
  const Rule& rule = boost::get<Rule>(root.statements[1]);
  EXPECT_EQ(boost::get<RuleToken>(rule.capture.items[0]).id, 7u);
  // The token inside the nested capture must be changed as well, not just the one directly in the
  // rule.
  const RuleCapture& nested = boost::get<RuleCapture>(rule.capture.items[1]);
  EXPECT_EQ(boost::get<RuleToken>(nested.items[0]).id, 7u);
}

// The root itself triggers no handler, so a tree without statements leaves the log empty.
TEST(Visitor, EmptyRootCallsNothing) {
  std::vector<std::string> log;
  const Root empty;
  Visitor<Recorder>(Recorder{log, ""})(empty);
  EXPECT_TRUE(log.empty());
}

// which() and index() give the position in the variant's type list, so inserting or reordering
// alternatives breaks these numbers.
TEST(SyntaxTree, UnionIndexesAreFixed) {
  Statement statement = StatementDecorator{};
  EXPECT_EQ(statement.which(), 7);
  statement = PriorityGroup{};
  EXPECT_EQ(statement.which(), 4);
  RuleItem item = RuleOperator{};
  EXPECT_EQ(item.which(), 4);
  item = RuleCapture{};
  EXPECT_EQ(item.which(), 0);
  EXPECT_EQ(AttributeValue(PairList{}).index(), 3u);
}

TEST(SyntaxTree, DefaultsAreEmpty) {
  const RuleToken t;
  EXPECT_FALSE(t.literal || t.stem || t.pos || t.head || t.length);
  EXPECT_TRUE(t.properties.empty() && t.components.empty() && t.closure.empty());
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(RuleOperator{}.type, RuleOperator::sequence);
  EXPECT_FALSE(RuleGroup{}.negated);
  EXPECT_EQ(Rule{}.line, 0);
  const VariableDefinition defined("name", "value", "a.nvk");
  EXPECT_EQ(defined.offset, 0u);
  // Taken from the value: "value" has five characters, while "name" has four.
  EXPECT_EQ(defined.length, 5u);
  EXPECT_EQ(defined.file, "a.nvk");
}

// Three captures sit inside the rule's own one. Changing the innermost token of the copy must
// leave the source untouched, which would fail if any level were shared.
TEST(SyntaxTree, NestedCapturesCopyDeeply) {
  RuleCapture level3;
  level3.items = {token("deep")};
  RuleCapture level2;
  level2.items = {level3};
  RuleCapture level1;
  level1.items = {level2};
  Rule source;
  source.capture.items = {level1};

  Rule copy = source;
  // Returns a reference at each step, so the addresses compared are those in the trees and the
  // write below reaches the copy itself.
  auto deepest = [](Rule& rule) -> RuleToken& {
    RuleCapture& c1 = boost::get<RuleCapture>(rule.capture.items[0]);
    RuleCapture& c2 = boost::get<RuleCapture>(c1.items[0]);
    RuleCapture& c3 = boost::get<RuleCapture>(c2.items[0]);
    return boost::get<RuleToken>(c3.items[0]);
  };
  EXPECT_NE(&deepest(copy), &deepest(source));
  deepest(copy).literal = "changed";
  EXPECT_EQ(*deepest(source).literal, "deep");

  RuleToken assigned;
  // Covers assignment to an existing token, where the lines above covered copy construction.
  assigned = deepest(copy);
  EXPECT_EQ(*assigned.literal, "changed");
}

TEST(AssignCaptureGroup, Identifier) {
  // Without attributes the parentheses are left out, and an empty value keeps its equals sign, as
  // in P(k=).
  const std::pair<AssignCaptureGroup, const char*> cases[] = {
      {AssignCaptureGroup("P", {}), "P"},
      {AssignCaptureGroup("P", {{"a", "1"}, {"b", "2"}}), "P(a=1;b=2)"},
      {AssignCaptureGroup("P", {{"k", ""}}), "P(k=)"},
      {AssignCaptureGroup("", {}), ""},
  };
  for (const auto& [group, expected] : cases) EXPECT_EQ(group.identifier(), expected);
}

TEST(AssignCaptureGroup, JsonForm) {
  EXPECT_EQ(json(AssignCaptureGroup("P", {{"k", "v"}})).dump(), R"(["P",[["k","v"]]])");
  EXPECT_EQ(json(AssignCaptureGroup("P", {})).dump(), R"(["P",[]])");

  // Attributes are written as an array of pairs, which keeps their order and the repeated key a; a
  // JSON object could not hold both. The quotes in the last value test escaping.
  const AssignCaptureGroup original("P", {{"a", "1"}, {"a", "2"}, {"b", "\"q\""}});
  EXPECT_EQ(json(original).get<AssignCaptureGroup>(), original);
}

TEST(AssignCaptureGroup, JsonErrorsLeaveTargetUnchanged) {
  // Some cases fail only after a valid first element, such as ["P", 1], so the uri must not be
  // stored before the attributes have been read.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"3", "cannot use operator[] with a numeric argument with number"},
      {"{}", "cannot use operator[] with a numeric argument with object"},
      {"[1, []]", "type must be string, but is number"},
      {R"(["P", 1])", "type must be array, but is number"},
      {R"(["P", [["k", 2]]])", "type must be string, but is number"},
      {R"(["P"])", "array index 1 is out of range"},
  };
  for (const auto& c : cases) {
    AssignCaptureGroup group("old", {{"k", "v"}});
    try {
      json::parse(c.text).get_to(group);
      ADD_FAILURE() << c.text;
    } catch (const json::exception& e) {
      // Searches for a part of the text, because the library puts its own prefix with the error id
      // before the message.
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.text;
    }
    EXPECT_EQ(group, AssignCaptureGroup("old", {{"k", "v"}})) << c.text;
  }
}

}  // namespace
}  // namespace ast
}  // namespace compiler
}  // namespace jov
