// Interned texts: one table entry per text, string-like reads, and texts owned by their
// holders once the table is full.
#include "runtime/document/interned_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jov {
namespace norvik {
namespace {

TEST(InternedText, ReadsAsItsString) {
  struct Case {
    std::string text;
  };
  const std::vector<Case> cases = {{""}, {"Nn"}, {"Prop-Std"}, {std::string("a\0b", 3)},
                                   {std::string(100, 'x')}};
  for (const Case& c : cases) {
    const InternedText made(c.text);
    InternedText copy = made;
    const InternedText moved = std::move(copy);
    for (const InternedText* t : {&made, &moved}) {
      EXPECT_EQ(t->str(), c.text);
      EXPECT_TRUE(*t == c.text && c.text == *t);
      EXPECT_EQ(t->size(), c.text.size());
      EXPECT_EQ(t->empty(), c.text.empty());
      std::ostringstream out;
      out << *t;
      EXPECT_EQ(out.str(), c.text);
    }
    // Equal texts are one entry of the table.
    EXPECT_EQ(made.data(), InternedText(std::string(c.text)).data()) << c.text;
  }
  const InternedText noun("Nn-Pl");
  EXPECT_TRUE(noun == "Nn-Pl" && "Nn-Pl" == noun && noun != "Nn" && noun != InternedText("Nn"));
  EXPECT_EQ(noun.rfind("Nn", 0), 0u);
  EXPECT_EQ(noun.compare(0, 2, "Nn"), 0);
  EXPECT_EQ(noun.substr(3), "Pl");
  EXPECT_EQ(noun + "/x", "Nn-Pl/x");
  EXPECT_TRUE(InternedText("Adj") < noun);
  EXPECT_EQ(InternedText().str(), "");
}

// A thread keeps its recent texts at hand; with far more texts than it keeps, taken in turns by
// two threads, every text still reads as itself and equal texts are one table entry.
TEST(InternedText, TwoThreadsReadTheirOwnTexts) {
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back("attribute " + std::to_string(i * 7919 % 500));
  auto run = [&](std::vector<const char*>& entries) {
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const InternedText t(texts[(i * 31 + round) % texts.size()]);
        EXPECT_EQ(t.str(), texts[(i * 31 + round) % texts.size()]);
        if (round == 0) entries[(i * 31) % texts.size()] = t.data();
      }
    }
  };
  std::vector<const char*> first(texts.size()), second(texts.size());
  std::thread other(run, std::ref(second));
  run(first);
  other.join();
  EXPECT_EQ(first, second);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(InternedText(texts[i]).data(), first[i]) << texts[i];
  }
}

// Past its bound the table takes no more texts: new ones are owned by their holders, read the
// same, copy deep and still equal their table twins by text.
TEST(InternedText, OwnedPastTheBound) {
  const InternedText before("before the bound");
  for (int i = 0; InternedText::table_size() < (1u << 16); ++i) {
    InternedText("filler " + std::to_string(i));
  }
  const std::size_t full = InternedText::table_size();
  InternedText late("after the bound");
  InternedText twin("after the bound");
  EXPECT_NE(late.data(), twin.data());
  EXPECT_EQ(late, twin);
  InternedText copy = late;
  late = "changed";
  EXPECT_EQ(copy, "after the bound");
  EXPECT_EQ(late, "changed");
  EXPECT_EQ(InternedText("before the bound").data(), before.data());
  EXPECT_EQ(InternedText::table_size(), full);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
