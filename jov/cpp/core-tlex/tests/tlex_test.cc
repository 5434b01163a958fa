// Tests of the lookup-ready transducer, the lookup interface's printing and the kind names.
#include "core-tlex/tlex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core-tlex/cleaner_lookup.h"
#include "core-tlex/endings_lookup.h"
#include "core-tlex/icu_lookup.h"
#include "core-tlex/lookup_interface.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace tlex {
namespace {

using testing::lexicon_from_lines;
using testing::network_from_arcs;

TEST(TLex, CopiesLabelsAndFinality) {
  // An arc is given as source, target, input text and output text. The helper's tables begin with
  // eps and EPS as ids 0 and 1, so the first text of an arc gets id 2.
  auto network = network_from_arcs(3, {{0, 1, "a", "x"}, {1, 2, "b", "y"}}, {2});
  TLex tlex(network);
  EXPECT_EQ(tlex.input_labels(), (std::vector<std::string>{"eps", "EPS", "a", "b"}));
  EXPECT_EQ(tlex.output_labels(), (std::vector<std::string>{"eps", "EPS", "x", "y"}));
  EXPECT_EQ(tlex.final_states(), (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(tlex.has_network());  // the index is all it keeps
  // With Keep::kNetwork the TLex holds the very pointer it was given, so no second network is
  // made.
  EXPECT_EQ(TLex(network, TLex::Keep::kNetwork).network_ptr(), network);
  EXPECT_EQ(tlex.write_time_stamp, -1);
}

TEST(TLex, FinalWeightZeroIsFinalInfinityIsNot) {
  auto network = network_from_arcs(3, {}, {});
  // In the tropical semiring infinity, which is Zero(), means "not final", and weight 0 is the
  // best final weight. Testing the weight for being non-zero would therefore lose state 0.
  network->SetFinal(0, 0);
  network->SetFinal(1, 2.5);
  network->SetFinal(2, fst::TropicalWeight::Zero());
  EXPECT_EQ(TLex(network).final_states(), (std::vector<bool>{true, true, false}));
}

TEST(TLex, LabelIdsWithoutSymbolsAndMissingTables) {
  auto network = std::make_shared<fst::StdVectorFst>();
  network->AddState();
  fst::SymbolTable sparse;
  sparse.AddSymbol("eps", 0);
  sparse.AddSymbol("z", 2);  // no symbol for 1
  network->SetInputSymbols(&sparse);
  TLex tlex(network);
  // The vector is indexed by label id and has as many entries as the table has symbols, here 2. Id
  // 1 has no symbol and reads as an empty text, and "z" with id 2 falls outside.
  EXPECT_EQ(tlex.input_labels(), (std::vector<std::string>{"eps", ""}));
  EXPECT_TRUE(tlex.output_labels().empty());
  EXPECT_THROW(TLex(nullptr), std::invalid_argument);
}

TEST(TLex, LabelFacts) {
  using F = InputLabelInfo;
  struct Case {
    const char* text;
    std::uint16_t flags;
    std::uint32_t first;
  };
  // Flags are compared for equality, so a flag too many fails as well as one too few. Texts of up
  // to 5 bytes such as "#end1" are kShort, the 7 bytes of "#marker" are not. The first character
  // is the decoded code point: C3 A9 gives 0xE9, and undecodable or empty text gives 0.
  const Case cases[] = {
      {"", F::kEmpty, 0},
      {"eps", F::kEpsilon | F::kShort, 'e'},
      {"EPS", F::kEpsilon | F::kShort, 'E'},
      {"??", F::kAny | F::kShort, '?'},
      {"a", F::kShort, 'a'},
      {"\xC3\xA9", F::kShort, 0xE9},
      {":alpha:", F::kClass, ':'},
      {":#a#:", F::kClass | F::kShort, ':'},
      {":ab:", F::kShort, ':'},  // too short to be a class
      {"#end", F::kShort, '#'},  // 4 bytes: not a marker
      {"#end1", F::kMarker | F::kEndMarker | F::kShort, '#'},
      {"#mark", F::kMarker | F::kShort, '#'},
      {"#marker", F::kMarker, '#'},
      {"\xFF" "abc", F::kBadUtf8 | F::kShort, 0},
  };
  for (const Case& c : cases) {
    const InputLabelInfo info = classify_input_label(c.text);
    EXPECT_EQ(info.flags, c.flags) << c.text;
    EXPECT_EQ(info.first, c.first) << c.text;
  }
  EXPECT_EQ(classify_output_label(""), OutputKind::kEmpty);
  EXPECT_EQ(classify_output_label("eps"), OutputKind::kEpsilon);
  // Only the lower-case form is epsilon on the output side, whereas on the input side both
  // spellings are.
  EXPECT_EQ(classify_output_label("EPS"), OutputKind::kText);
  EXPECT_EQ(classify_output_label("in"), OutputKind::kIn);
  EXPECT_EQ(classify_output_label("input"), OutputKind::kInput);
  EXPECT_EQ(classify_output_label("+N"), OutputKind::kText);
}

TEST(LookupInterface, KindNames) {
  // The position in this array is the numeric value of the kind. The loop runs to
  // kLookupKindCount, so a new kind needs its name added here at its own number, and the bound 11
  // below moves with it.
  const char* const names[] = {"not_set", "plain",  "compound", "compound_v2",
                               "compound_v3", "compound_numbers", "cleaner", "guesser",
                               "endings", "tag", "icu"};
  for (int kind = 0; kind < kLookupKindCount; ++kind) {
    EXPECT_STREQ(lookup_kind_name(kind), names[kind]);
  }
  EXPECT_EQ(lookup_kind_name(-1), nullptr);
  EXPECT_EQ(lookup_kind_name(11), nullptr);
}

TEST(LookupInterface, Printing) {
  auto lexicon = lexicon_from_lines({"soo:soo[+Adv]", "Paris:Paris[+Prop]"});
  auto endings = lexicon_from_lines({"s:s[+Gen]"});
  WordLookup word(lexicon, nullptr);
  EndingsLookup ending(endings, nullptr);
  CleanerLookup cleaner(lexicon, nullptr);
  ICULookup icu(nullptr);
  struct Case {
    LookupInterface* lookup;
    const char* word;
    std::size_t count;
    const char* printed;
  };
  // WordLookup prints its heading even when nothing is found; the other three print nothing at all
  // in that case. The count returned is the number of readings and not of lines, so a heading on
  // its own still gives 0.
  const Case cases[] = {
      {&word, "Paris", 1, "up [Paris]\n  -- Paris+Prop\n"},
      {&word, "nothing", 0, "up [nothing]\n"},
      {&ending, "Beethovens", 1, "  -c- #$Beethovens#Beethoven+Prop#s+Gen+reverse\n"},
      {&ending, "nothing", 0, ""},
      {&cleaner, "soooo", 1, "  -g- soo+Adv+cleanup\n"},
      {&cleaner, "nothing", 0, ""},
      {&icu, "Paris", 1, "  -g- Paris+Prop-Std\n"},
      {&icu, "nothing", 0, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const std::size_t count = c.lookup->print_results(c.word);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.word;
    EXPECT_EQ(count, c.count) << c.word;
  }
  // The default printing of the base class, as the compound and tag lookups use it.
  ::testing::internal::CaptureStdout();
  // The qualified name bypasses virtual dispatch, so the base version runs even where WordLookup
  // overrides it.
  EXPECT_EQ(word.LookupInterface::print_results("Paris"), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "up [Paris]\n  -- Paris+Prop\n");
}

TEST(LookupInterface, TwoLookupsShareOneTLex) {
  auto lexicon = lexicon_from_lines({"work:work[+V]", "work:work[+Nn]"});
  WordLookup first(lexicon, nullptr);
  WordLookup second(lexicon, nullptr);
  EXPECT_EQ(first.up("work"), second.up("work"));
  // Equal pointers show that the two lookups work on one TLex and do not each index the lexicon
  // again.
  EXPECT_EQ(first.tlex(), second.tlex());
}

}  // namespace
}  // namespace tlex
}  // namespace jov
