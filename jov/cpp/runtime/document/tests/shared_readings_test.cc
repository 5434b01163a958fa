// Readings shared by the tokens of a document: what each token reads stays its own, and a
// change to one token's readings reaches no other.
#include "runtime/document/shared_readings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {
namespace {

std::unique_ptr<Token> shared_token(std::vector<MorphData> readings) {
  auto token = std::make_unique<Token>(0, 3, "cat");
  for (MorphData& r : readings) token->readings.push_back(std::move(r));
  return token;
}

std::string shared_dump(const Token& token) {
  std::string out;
  for (const MorphData& r : token.readings) {
    out += r.stem.str() + "+" + r.pos.str();
    for (const InternedText& a : r.morpho_syntax) out += "+" + a.str();
    out += "/" + std::to_string(r.weight) + " ";
  }
  return out;
}

MorphData shared_reading(const char* pos, const char* stem, double weight,
                  std::vector<const char*> attributes = {}) {
  MorphData r(pos, stem, weight);
  for (const char* a : attributes) r.morpho_syntax.push_back(InternedText(a));
  return r;
}

// Which sets are one: the same readings in the same order are; any field apart is not.
TEST(SharedReadings, EqualSetsShareOneCopy) {
  struct Case {
    const char* name;
    std::vector<MorphData> first;
    std::vector<MorphData> second;
    bool shared;
  } const cases[] = {
      {"same", {shared_reading("Nn-Sg", "cat", 1.0)}, {shared_reading("Nn-Sg", "cat", 1.0)}, true},
      {"two", {shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)},
       {shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)}, true},
      {"order", {shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)},
       {shared_reading("Vb-Inf", "cat", 0.5), shared_reading("Nn-Sg", "cat", 0.5)}, false},
      {"stem", {shared_reading("Nn-Sg", "cat", 1.0)}, {shared_reading("Nn-Sg", "cats", 1.0)}, false},
      {"tag", {shared_reading("Nn-Sg", "cat", 1.0)}, {shared_reading("Nn-Pl", "cat", 1.0)}, false},
      {"weight", {shared_reading("Nn-Sg", "cat", 1.0)}, {shared_reading("Nn-Sg", "cat", 0.5)}, false},
      {"attributes", {shared_reading("Nn-Sg", "cat", 1.0, {"guess"})}, {shared_reading("Nn-Sg", "cat", 1.0)},
       false},
      // Equal readings whose bytes differ: a stem on the heap, attributes in blocks apart.
      {"long stem", {shared_reading("Nn-Sg", "catastrophically", 1.0)},
       {shared_reading("Nn-Sg", "catastrophically", 1.0)}, true},
      {"same attributes", {shared_reading("Nn-Sg", "cat", 1.0, {"guess"})},
       {shared_reading("Nn-Sg", "cat", 1.0, {"guess"})}, true},
      {"fewer", {shared_reading("Nn-Sg", "cat", 1.0)},
       {shared_reading("Nn-Sg", "cat", 1.0), shared_reading("Nn-Sg", "cat", 1.0)}, false},
  };
  for (const Case& c : cases) {
    SharedReadings store;
    auto a = shared_token(c.first);
    auto b = shared_token(c.second);
    const std::string a_read = shared_dump(*a), b_read = shared_dump(*b);
    store.share(*a);
    store.share(*b);
    EXPECT_TRUE(a->readings.borrowed()) << c.name;
    EXPECT_TRUE(b->readings.borrowed()) << c.name;
    EXPECT_EQ(store.size(), c.shared ? 1u : 2u) << c.name;
    EXPECT_EQ(std::as_const(a->readings).data() == std::as_const(b->readings).data(), c.shared)
        << c.name;
    EXPECT_EQ(shared_dump(*a), a_read) << c.name;
    EXPECT_EQ(shared_dump(*b), b_read) << c.name;
  }
}

// A change through any non-const access copies first: the other token and the store keep
// what they read.
TEST(SharedReadings, AChangeCopiesFirst) {
  SharedReadings store;
  auto a = shared_token({shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)});
  auto b = shared_token({shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)});
  store.share(*a);
  store.share(*b);
  const std::string both = shared_dump(*b);

  a->readings.remove_if([](const MorphData& r) { return r.pos == "Vb-Inf"; });
  EXPECT_FALSE(a->readings.borrowed());
  EXPECT_EQ(shared_dump(*a), "cat+Nn-Sg/0.500000 ");
  EXPECT_EQ(shared_dump(*b), both);

  b->readings[0].weight = 1.0;
  EXPECT_FALSE(b->readings.borrowed());
  EXPECT_EQ(shared_dump(*b), "cat+Nn-Sg/1.000000 cat+Vb-Inf/0.500000 ");

  // Shared again, a later token with the first set still finds the store's copy unchanged.
  auto c = shared_token({shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)});
  store.share(*c);
  EXPECT_EQ(shared_dump(*c), both);
  EXPECT_EQ(store.size(), 1u);

  // Additions, erasures and a copy of the token's readings are its own too.
  c->add("Adj", "catty", 0.25);
  EXPECT_EQ(shared_dump(*c), both + "catty+Adj/0.250000 ");
  auto d = shared_token({shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)});
  store.share(*d);
  Readings copy = d->readings;
  EXPECT_FALSE(copy.borrowed());
  d->readings.erase(d->readings.begin());
  EXPECT_EQ(shared_dump(*d), "cat+Vb-Inf/0.500000 ");
  EXPECT_EQ(copy.size(), 2u);
  d->readings.clear();
  EXPECT_TRUE(d->readings.empty());
  auto e = shared_token({shared_reading("Nn-Sg", "cat", 0.5), shared_reading("Vb-Inf", "cat", 0.5)});
  store.share(*e);
  EXPECT_EQ(shared_dump(*e), both);
}

// Readings copied by their bytes from a lookup's answer, as the morphology pass gives them:
// each later token borrows the first one's copy, and letting its own go loses nothing.
TEST(SharedReadings, ByteCopiesOfOneAnswerShareOneCopy) {
  Readings answer;
  answer.push_back(shared_reading("Nn-Sg", "cat", 0.5));
  answer.push_back(shared_reading("Vb-Inf", "cat", 0.5));
  SharedReadings store;
  std::vector<std::unique_ptr<Token>> tokens;
  for (int i = 0; i < 3; ++i) {
    tokens.push_back(shared_token({}));
    tokens.back()->readings.assign_bytes(answer.data(), answer.size());
    store.share(*tokens.back());
  }
  EXPECT_EQ(store.size(), 1u);
  for (const auto& token : tokens) {
    EXPECT_TRUE(token->readings.borrowed());
    EXPECT_EQ(std::as_const(token->readings).data(), std::as_const(tokens[0]->readings).data());
    EXPECT_EQ(shared_dump(*token), "cat+Nn-Sg/0.500000 cat+Vb-Inf/0.500000 ");
  }
  // A set apart by one weight is another.
  auto other = shared_token({});
  other->readings.assign_bytes(answer.data(), answer.size());
  other->readings[1].weight = 0.25;
  store.share(*other);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(shared_dump(*other), "cat+Nn-Sg/0.500000 cat+Vb-Inf/0.250000 ");
}

TEST(SharedReadings, LeavesCompoundsAndEmptyReadingsAlone) {
  SharedReadings store;
  MorphData compound = shared_reading("Nn-Sg", "catfish", 1.0);
  compound.components.push_back(shared_reading("Nn-Sg", "cat", 1.0));
  auto a = shared_token({compound});
  auto empty = shared_token({});
  store.share(*a);
  store.share(*empty);
  EXPECT_FALSE(a->readings.borrowed());
  EXPECT_FALSE(empty->readings.borrowed());
  EXPECT_EQ(store.size(), 0u);
}

// Many distinct sets through the table's growth: each token still reads its own.
TEST(SharedReadings, ManySets) {
  SharedReadings store;
  std::vector<std::unique_ptr<Token>> tokens;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      tokens.push_back(shared_token({shared_reading("Nn-Sg", ("w" + std::to_string(i)).c_str(), 1.0)}));
      store.share(*tokens.back());
    }
  }
  EXPECT_EQ(store.size(), 5000u);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Readings& readings = tokens[i]->readings;
    EXPECT_EQ(readings.front().stem.str(), "w" + std::to_string(i % 5000));
    EXPECT_EQ(readings.data(), std::as_const(tokens[i % 5000]->readings).data());
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
