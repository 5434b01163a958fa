// Token tests over readings and properties.
#include "runtime/document/token_tests.h"

#include <gtest/gtest.h>

namespace jov {
namespace norvik {
namespace {

// A token with readings of the given parts of speech; the first reading has the attribute
// "guess" and one component of part of speech "Num".
Token make(const std::vector<std::string>& pos) {
  Token token(0, 3, "Abc");
  for (const std::string& p : pos) token.add(p, "abc", 1);
  if (!token.readings.empty()) {
    token.readings.front().attributes = {"guess"};
    token.readings.front().components.emplace_back("Num", "1", 1);
  }
  return token;
}

TEST(TokenTests, PartOfSpeech) {
  const Token nouns = make({"Nn-Sg", "V-Pres"});
  const Token name = make({"Prop-Std"});
  const Token bare = make({});
  EXPECT_TRUE(has_pos(&nouns, 0x00200000u));
  EXPECT_TRUE(has_pos(&nouns, 0x10000000u));
  EXPECT_FALSE(has_pos(&name, 0x00200000u));
  EXPECT_FALSE(has_pos(&bare, 0x00200000u));
  EXPECT_TRUE(has_pos(&name, std::string("Prop")));
  EXPECT_FALSE(has_pos(&name, std::string("Prop-Gen")));
  EXPECT_TRUE(has_pos(&name, std::string("")));
  EXPECT_FALSE(has_pos(&bare, std::string("")));
  EXPECT_FALSE(has_pos(&nouns, 0x00400000u));
  EXPECT_TRUE(has_pos_components(&nouns, 0x00400000u));
  EXPECT_TRUE(has_pos_components(&nouns, std::string("Nu")));
  EXPECT_FALSE(has_pos_components(&bare, std::string("")));
}

TEST(TokenTests, Properties) {
  Token token = make({"Nn", "V"});
  token.readings.back().attributes = {"late"};
  token.properties = {"init-cap"};
  EXPECT_TRUE(has_property(token, "init-cap"));
  EXPECT_TRUE(has_property(token, "guess"));
  EXPECT_FALSE(has_property(token, "late"));  // only the first reading counts
  EXPECT_FALSE(has_property(token, "gue"));   // whole attributes only
  EXPECT_TRUE(has_token_property(&token, "late"));
  EXPECT_TRUE(init_cap(&token));
  EXPECT_FALSE(all_caps(&token));
  const Token bare = make({});
  EXPECT_FALSE(has_property(bare, "guess"));
  EXPECT_FALSE(has_token_property(&bare, "guess"));
}

TEST(TokenTests, OpenQuote) {
  Token quote(0, 1, "\"");
  quote.add("Punct", "\"", 1);
  EXPECT_FALSE(is_open_quote(&quote));
  quote.add("Punct-Open", "\"", 1);
  EXPECT_TRUE(is_open_quote(&quote));
  EXPECT_FALSE(is_open_quote(nullptr));
  Concept c(0, 1, "Punct-Open", Attributes());
  EXPECT_FALSE(is_open_quote(&c));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
