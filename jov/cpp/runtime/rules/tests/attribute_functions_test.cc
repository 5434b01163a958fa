// The attribute functions push_att and inherit.
#include "runtime/rules/attribute_functions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runtime/document/tests/log_capture.h"
#include "runtime/rules/tests/rule_document.h"

namespace jov {
namespace norvik {
namespace {

using testing::LogCapture;
using testing::RuleDocument;

// Own and shared attributes print as one text, so a single comparison shows what a function added,
// what it left alone and whether a pair stands twice.
std::string text(const Concept* c) {
  std::ostringstream out;
  out << c->attributes;
  return out.str();
}

// The error-level messages logged since the last take.
std::vector<std::string> errors() {
  // Taking the log empties it. Tests that expect exact messages therefore take once at the start,
  // to drop what earlier tests left behind.
  std::vector<std::string> out;
  for (const auto& [level, message] : LogCapture::instance().take()) {
    if (level == wlog::kError) out.push_back(message);
  }
  return out;
}

TEST(PushAtt, IntoEveryTargetOfTheRule) {
  RuleDocument t;
  Concept* rule = t.insert("Rule", "", 0, 3);
  Concept* source = t.insert("Source", "@gender=male;number=sing", 0, 0, rule);
  Concept* near = t.insert("Target", "", 1, 1, rule);
  // Holder puts the second target one level further down, and the target over token 4 has no
  // parent. The expected texts thus show that targets are also found below a child of the rule,
  // but not outside the rule.
  Concept* holder = t.insert("Holder", "", 2, 3, rule);
  Concept* deep = t.insert("Target", "", 3, 3, holder);
  Concept* outside = t.insert("Target", "", 4, 4);
  t.insert(FUNC_PUSH_ATT, "@from=Source;to=Target", 0, 0, source);
  EXPECT_EQ(text(near), "");  // queued until the queue runs
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(text(near), "gender=male;number=sing;");
  EXPECT_EQ(text(deep), "gender=male;number=sing;");
  EXPECT_EQ(text(outside), "");
  EXPECT_EQ(text(holder), "");
}

TEST(PushAtt, KeysLimitedByARegex) {
  RuleDocument t;
  Concept* rule = t.insert("Rule", "", 0, 1);
  t.insert("Source", "@gender=male;genus=g;number=sing", 0, 0, rule);
  Concept* target = t.insert("Target", "", 1, 1, rule);
  Concept* f = t.insert(FUNC_PUSH_ATT, "@from=Source;to=Target", 0, 0, rule);
  // Slashes around the value make it a pattern for keys: gender and genus match gen.*, while
  // number does not and stays behind.
  f->add("attributes", "/gen.*/", own_only);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(text(target), "gender=male;genus=g;");
}

TEST(PushAtt, WithoutASourceTheFunctionConceptIsOne) {
  RuleDocument t;
  Concept* rule = t.insert("Rule", "", 0, 1);
  Concept* target = t.insert("Target", "", 1, 1, rule);
  // No Source exists here, so the attributes of the function's own concept are copied, from and to
  // included.
  t.insert(FUNC_PUSH_ATT, "@from=Source;to=Target;x=1", 0, 0, rule);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(text(target), "from=Source;to=Target;x=1;");
}

TEST(PushAtt, ArgumentsOfADefinitionWin) {
  RuleDocument t;
  Concept* rule = t.insert("Rule", "", 0, 1);
  // The concept handed to the handler is also the Source, and its own from and to name concepts
  // that do not exist. The copy works only if the context's arguments take precedence; both values
  // Nothing then arrive in the target as plain data.
  Concept* c = t.insert("Source", "@from=Nothing;to=Nothing;gender=male", 0, 0, rule);
  Concept* target = t.insert("Target", "", 1, 1, rule);
  runtime::Context context(&t.doc.bb, FUNC_PUSH_ATT, nullptr, c, rule);
  context.arguments = runtime::Context::Arguments{{"to", "Target"}, {"from", "Source"}};
  PushAttHandler()(context);
  EXPECT_EQ(text(target), "from=Nothing;gender=male;to=Nothing;");
}

TEST(PushAtt, OutsideARuleTheTopSiblingOfTheSourceIsTheTarget) {
  RuleDocument t;
  Concept* source = t.insert("Source", "@gender=male", 0, 1);
  Concept* target = t.insert("Target", "", 0, 1);
  Concept* f = t.insert("Fn", "@from=Source;to=Target", 0, 1);
  // The null last argument means that there is no enclosing rule to search. All three concepts
  // cover the same two words.
  PushAttHandler()(runtime::Context(&t.doc.bb, FUNC_PUSH_ATT, nullptr, f, nullptr));
  EXPECT_EQ(text(target), "gender=male;");
  EXPECT_EQ(text(source), "gender=male;");
}

TEST(PushAtt, MissingFromOrToIsAnError) {
  LogCapture::instance().take();
  RuleDocument t;
  Concept* rule = t.insert("Rule", "", 0, 1);
  Concept* target = t.insert("Target", "", 1, 1, rule);
  t.insert(FUNC_PUSH_ATT, "@to=Target", 0, 0, rule);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(text(target), "");
  EXPECT_EQ(errors(), std::vector<std::string>{
                          "nvk::push_att function requires a 'from' and 'to' attribute !to=Target;"});
}

TEST(Inherit, FirstSourceIntoFirstTarget) {
  RuleDocument t;
  Concept* person = t.insert("Person", "@gender=male", 0, 1);
  t.insert("Given", "@gender=neuter;name=Jo", 0, 0, person);
  t.insert(FUNC_INHERIT, "@from=Given;to=Person", 0, 1);
  apply_delayed_functions(t.doc.bb);
  // A second value stands beside the old one; an identical pair is not repeated.
  EXPECT_EQ(text(person), "gender=male;gender=neuter;name=Jo;");
}

TEST(Inherit, KeysLimitedByName) {
  RuleDocument t;
  Concept* person = t.insert("Person", "", 0, 1);
  t.insert("Given", "@gender=male;name=Jo", 0, 0, person);
  // A value without slashes is a plain key name, so gender is not copied.
  t.insert(FUNC_INHERIT, "@from=Given;to=Person;attributes=name", 0, 1);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(text(person), "name=Jo;");
}

TEST(Inherit, AbsentSourceCopiesNothingSilently) {
  LogCapture::instance().take();
  RuleDocument t;
  Concept* person = t.insert("Person", "", 0, 1);
  // Given covers token 3 and the function tokens 0 to 1, so it is no source. Both arguments are
  // present, so nothing is logged.
  t.insert("Given", "@name=Jo", 3, 3);
  t.insert(FUNC_INHERIT, "@from=Given;to=Person", 0, 1);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(text(person), "");
  EXPECT_TRUE(errors().empty());

  // This time a Given lies inside the span, so the missing to alone causes the error.
  t.insert(FUNC_INHERIT, "@from=Given", 2, 3);
  apply_delayed_functions(t.doc.bb);
  EXPECT_EQ(errors(),
            std::vector<std::string>{"nvk::inherit function requires a from and to attributes !"});
}

TEST(InheritAttributes, IntoTheTargetsSharedSet) {
  Concept from(0, 1, "From", Attributes());
  from.add("_rule", "r", own_only);
  from.add("gender", "male", own_only);
  from.attributes.shared = std::make_shared<Attributes>();
  from.attributes.shared->add("number", "sing");
  Concept to(0, 1, "To", Attributes());
  to.attributes.shared = std::make_shared<Attributes>();
  // The keys are split on arrival: gender and number go to the target's shared set, while _rule
  // stays among its own attributes and does not show in the shared text below.
  inherit_attributes(&from, &to, "");
  EXPECT_EQ(text(&to), "_rule=r;gender=male;number=sing;");
  std::ostringstream shared;
  shared << *to.attributes.shared;
  EXPECT_EQ(shared.str(), "gender=male;number=sing;");
  // Source and target sharing one set is no trouble.
  Concept same(0, 1, "Same", Attributes());
  // Copying gender=male puts it in the one set that both concepts hold, so it shows twice in From:
  // once from its own attributes and once from the shared ones. The pair number=sing was there
  // already and is not repeated.
  same.attributes.shared = from.attributes.shared;
  inherit_attributes(&from, &same, "");
  EXPECT_EQ(text(&from), "_rule=r;gender=male;gender=male;number=sing;");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
