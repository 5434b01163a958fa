// Appending the readings found under a lookup condition.
#include "runtime/language/lookup_condition.h"

#include <gtest/gtest.h>

namespace jov {
namespace norvik {
namespace {

// Overwrites: the token loses its readings and properties before new readings go in.
class Overwrite : public LookupConditionInterface {
 public:
  bool is_valid(const Token*) const override { return true; }
  void action(Token* token) const override {
    ++calls;
    token->readings.clear();
    token->properties.clear();
  }
  std::string_view text(const Token* token) const override { return token->literal; }

  mutable int calls = 0;
};

TEST(LookupCondition, AppendsAfterTheAction) {
  const Overwrite condition;
  Token token(0, 4, "NASA");
  token.add("Nn", "old", 1);
  token.properties.insert("nf-old");

  append_tlex_results_token_obj(&token, {}, &condition);
  EXPECT_EQ(condition.calls, 0);  // nothing found: nothing changes
  EXPECT_EQ(token.readings.size(), 1u);
  EXPECT_EQ(token.properties, (std::set<std::string>{"nf-old"}));

  append_tlex_results_token_obj(&token, {"NASA+Prop", "#+tag#NA+Nn#SA+Nn"}, &condition);
  EXPECT_EQ(condition.calls, 1);
  ASSERT_EQ(token.readings.size(), 2u);
  EXPECT_EQ(token.readings.front().pos, "Prop");
  EXPECT_DOUBLE_EQ(token.readings.front().weight, 0.5);
  EXPECT_EQ(token.readings.back().stem, "NASA");
  EXPECT_EQ(token.properties, (std::set<std::string>{"all-cap", "nf", "tag"}));
  EXPECT_TRUE(token.token_flags.test(token_flag::tag));
  EXPECT_TRUE(token.token_flags.test(token_flag::compound));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
