// Token tests over readings and properties.
#include "runtime/document/token_tests.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace jov {
namespace norvik {
namespace {

// A token with readings of the given parts of speech; the first reading has the attribute
// "guess" and one component of part of speech "Num".
Token make(const std::vector<std::string>& pos) {
  Token token(0, 3, "Abc");
  for (const std::string& p : pos) token.add(p, "abc", 1);
  if (!token.readings.empty()) {
    token.readings.front().morpho_syntax = {"guess"};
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
  token.readings.back().morpho_syntax = {"late"};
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

TEST(TokenTests, Punctuation) {
  Token comma(0, 1, ",");
  EXPECT_FALSE(is_punctuation(&comma));
  comma.add("Nn", ",", 1);
  EXPECT_FALSE(is_punctuation(&comma));
  comma.add("Punct-Comma", ",", 1);
  EXPECT_TRUE(is_punctuation(&comma));
}

// is_punctuation reads the tags' first bytes itself; it answers as the prefix search does,
// for tags of the table and others.
TEST(TokenTests, PunctuationAsThePrefixSearch) {
  const std::vector<std::vector<std::string>> cases = {
      {},           {"Nn"},          {"Punct"},      {"Punc"},       {"Punctuation"},
      {"XPunct"},   {"punct"},       {""},           {"Nn", "Punct-Comma"},
      {"Punct-Sent", "Nn"},          {"Adj", "V", "Punct-Quote"}};
  for (const std::vector<std::string>& tags : cases) {
    Token token(0, 1, ".");
    for (const std::string& tag : tags) token.add(tag, ".", 1);
    EXPECT_EQ(is_punctuation(&token), has_pos(&token, std::string("Punct")))
        << ::testing::PrintToString(tags);
  }
}

// init_cap and all_caps compare table entries by address; they answer as the properties'
// own search does.
TEST(TokenTests, CapitalisationAsThePropertySearch) {
  const std::vector<std::vector<std::string>> cases = {
      {},          {"init-cap"},          {"all-cap", "nf"},    {"alphanum", "init-cap", "nf"},
      {"init-ca"}, {"init-capx"},         {"all-capx", "nf"},   {"nf"},
      {"all-cap"}, {"all-cap", "init-cap"}, {"abbrev", "hdr-prefix", "unit"}};
  const auto check = [](const std::vector<std::string>& names) {
    Token token(0, 3, "Abc");
    for (const std::string& name : names) token.properties.insert(name);
    EXPECT_EQ(init_cap(&token), token.properties.count("init-cap") != 0)
        << ::testing::PrintToString(names);
    EXPECT_EQ(all_caps(&token), token.properties.count("all-cap") != 0)
        << ::testing::PrintToString(names);
  };
  for (const std::vector<std::string>& names : cases) check(names);
}

TEST(TokenTests, ShapeProperties) {
  const std::pair<const char*, const char*> cases[] = {
      {"NASA", "all-cap,nf"},
      {"A", "init-cap,nf"},  // one upper-case byte is an initial capital
      {"B2B", "alphanum,init-cap,nf"},  // the digit is not upper case
      {"abc", ""},
      {"", ""},
      {"a1", "alphanum,nf"},
      {"1A", "alphanum,nf"},
      {"12", ""},
      {"\xC3\x89", "all-cap,nf"},            // one two-byte upper-case letter
      {"\xC3\x89" "cole", "init-cap,nf"},
      {"\xC3\x89" "COLE", "all-cap,nf"},
      {"\xCE\xA3\xCE\xA9", "all-cap,nf"},  // Greek capitals
      {"\xC3\xA9" "A1", "alphanum,nf"},          // starts lower case
      {"A-B", "init-cap,nf"},
  };
  for (const auto& [literal, expected] : cases) {
    Token token(0, 1, literal);
    add_properties(&token);
    std::string got;
    for (const std::string& p : token.properties) got += (got.empty() ? "" : ",") + p;
    EXPECT_EQ(got, expected) << literal;
  }
  Token kept(0, 3, "abc");
  kept.properties = {"nf", "tag"};
  add_properties(&kept);
  EXPECT_EQ(kept.properties, (std::set<std::string>{"nf", "tag"}));
}

TEST(TokenTests, ShapePropertiesOfInvalidText) {
  for (const char* literal : {"A\xC3", "\xFF", "AB\xE2\x82"}) {
    Token token(0, 1, literal);
    EXPECT_ANY_THROW(add_properties(&token)) << literal;
    EXPECT_TRUE(token.properties.empty()) << literal;
  }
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
