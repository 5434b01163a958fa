// Tests of the tag lookup: the tag property, segmenting tags, and both reading routes.
#include "core-tlex/tag_lookup.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"

namespace jov {
namespace tlex {
namespace {

using testing::lexicon_from_lines;
using Strings = std::vector<std::string>;

using testing::AsciiLower;

// is_camelcase gives half-open byte ranges into the whole word, tag character included, so first
// and second become a start and a length here. For "#a" the range is 1 to 2 and the text is "a".
Strings segment_texts(const std::string& word) {
  Strings texts;
  for (const TagSegment& segment : is_camelcase(word)) {
    texts.push_back(word.substr(segment.first, segment.second - segment.first));
  }
  return texts;
}

TEST(TagLookup, Segments) {
  struct Case {
    const char* word;
    Strings segments;
  };
  // The rows fix the boundary rules. The last capital of a run belongs to the lower-case letters
  // after it, so HTMLParser splits before the P, and digits form a segment of their own. An
  // underscore after lower-case letters leaves an empty segment, as in #big_day, while after
  // capitals, as in #ABC_DEF, it leaves none.
  const Case cases[] = {
      {"#HTMLParser", {"HTML", "Parser"}},
      {"#helloWorld", {"hello", "World"}},
      {"#HelloWorld", {"Hello", "World"}},
      {"#Summer2019", {"Summer", "2019"}},
      {"@NASA2020", {"NASA", "2020"}},
      {"@JohnSmith2020", {"John", "Smith", "2020"}},
      {"#ABC_DEF", {"ABC", "DEF"}},
      {"#big_day", {"big", "", "day"}},
      {"#abc_", {"abc", "_"}},
      {"#a__b", {"a", "", "b"}},
      {"#_abc", {"", "abc"}},
      {"#ab#cd", {"ab", "cd"}},  // a '#' inside restarts the segment
      {"#\xC3\x9C" "berAll", {"\xC3\x9C" "ber", "All"}},
      {"#a", {"a"}},
      {"#", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(segment_texts(c.word), c.segments) << c.word;
}

TEST(TagLookup, Helpers) {
  EXPECT_EQ(get_tag_property("#tag"), "#+hash-tag");
  EXPECT_EQ(get_tag_property("@name"), "#+add-tag");
  EXPECT_EQ(get_tag_property("word"), "");
  EXPECT_EQ(get_tag_property(""), "");
  // Equal addresses show that both calls return a reference to one string and not a copy per word.
  EXPECT_EQ(&get_tag_property("#a"), &get_tag_property("#b"));
  EXPECT_TRUE(is_tag_begin_char('#'));
  EXPECT_TRUE(is_tag_begin_char('@'));
  EXPECT_FALSE(is_tag_begin_char('+'));
  // The bytes C3 9C are one capital letter, so all_caps has to decode its range; a digit does not
  // count as a capital.
  const std::string caps = "NASA\xC3\x9C", mixed = "NASa", digits = "A1";
  EXPECT_TRUE(all_caps(caps.data(), caps.data() + caps.size()));
  EXPECT_FALSE(all_caps(mixed.data(), mixed.data() + mixed.size()));
  EXPECT_FALSE(all_caps(digits.data(), digits.data() + digits.size()));
  // An empty range counts as all capitals. The empty first segment of #_hello gets its +all-cap
  // reading in the Readings test by the same rule.
  EXPECT_TRUE(all_caps(caps.data(), caps.data()));
}

TEST(TagLookup, Readings) {
  const TLexPtr lexicon = lexicon_from_lines(
      {"hello:hello[+Int]", "world:world[+Nn]", "summer:summer[+Nn]", "time:time[+Nn]",
       "usa:usa[+Prop]", "nasa:nasa[+Prop]", "\xC3\xBC" "ber:\xC3\xBC" "ber[+Prep]",
       "all:all[+Pron]", "Smith:Smith[+Prop]"});
  // Both lookups share one lexicon and differ in the lower-casing object alone. Without it Hello
  // is looked up as written, does not match the entry hello, and falls back to +Nn-Std+TLNF.
  TagLookup lowered(lexicon, std::make_shared<AsciiLower>());
  TagLookup plain(lexicon, nullptr);
  struct Case {
    const char* word;
    Strings lowered;
    Strings plain;
  };
  // An expected string is the tag property, then '#' and a reading for each segment in turn.
  // Digits show which route was taken: 2019 in the lower-case #summer2019 reads +Num, while 2020
  // in @NASA2020 reads +Num-Std.
  const Case cases[] = {
      {"word", {}, {}},
      {"", {}, {}},
      {"+x", {}, {}},
      {"#", {}, {}},
      // Lower-case tags are split; a single lexicon word is no split.
      {"#summertime", {"#+hash-tag#summer+Nn#time+Nn"}, {"#+hash-tag#summer+Nn#time+Nn"}},
      {"##summertime", {"#+hash-tag#summer+Nn#time+Nn"}, {"#+hash-tag#summer+Nn#time+Nn"}},
      {"@summertime", {"#+add-tag#summer+Nn#time+Nn"}, {"#+add-tag#summer+Nn#time+Nn"}},
      {"#summer", {}, {}},
      {"#summer2019", {"#+hash-tag#summer+Nn#2019+Num"}, {"#+hash-tag#summer+Nn#2019+Num"}},
      {"#summer_", {}, {}},
      // Capitalised tags are read segment by segment.
      {"#HelloWorld", {"#+hash-tag#hello+Int#world+Nn"},
       {"#+hash-tag#Hello+Nn-Std+TLNF#World+Nn-Std+TLNF"}},
      {"@JohnSmith2020", {"#+add-tag#John+Nn-Std+TLNF#Smith+Prop#2020+Num-Std"},
       {"#+add-tag#John+Nn-Std+TLNF#Smith+Prop#2020+Num-Std"}},
      // All capitals: only a word of exactly three bytes is looked up again.
      {"@NASA2020", {"#+add-tag#NASA+Nn-Std+all-cap#2020+Num-Std"},
       {"#+add-tag#NASA+Nn-Std+all-cap#2020+Num-Std"}},
      {"#USA", {"#+hash-tag#usa+Prop"}, {"#+hash-tag#USA+Nn-Std+all-cap"}},
      // The empty first segment counts as all capitals.
      {"#_hello", {"#+hash-tag#+Nn-Std+all-cap#hello+Int"},
       {"#+hash-tag#+Nn-Std+all-cap#hello+Int"}},
      // The decoded first character chooses the route.
      {"#\xC3\xBC" "berall", {"#+hash-tag#\xC3\xBC" "ber+Prep#all+Pron"},
       {"#+hash-tag#\xC3\xBC" "ber+Prep#all+Pron"}},
      {"#\xC3\x9C" "berall", {"#+hash-tag#\xC3\x9C" "berall+Nn-Std+TLNF"},
       {"#+hash-tag#\xC3\x9C" "berall+Nn-Std+TLNF"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowered.up(c.word), c.lowered) << c.word;
    EXPECT_EQ(plain.up(c.word), c.plain) << c.word;
  }
  EXPECT_EQ(lowered.type(), kLookupTag);
}

TEST(TagLookup, FirstReadingOfASegmentOnly) {
  TagLookup lookup(
      lexicon_from_lines({"hello:hello[+Int]", "hello:hello[+Nn]", "world:world[+Nn]"}),
      std::make_shared<AsciiLower>());
  // hello has two readings, so joining every combination would give two results. One is expected,
  // and the check takes either reading because the test does not fix which of them comes first.
  const Strings found = lookup.up("#HelloWorld");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0] == "#+hash-tag#hello+Int#world+Nn" ||
              found[0] == "#+hash-tag#hello+Nn#world+Nn")
      << found[0];
}

TEST(TagLookup, BadUtf8) {
  TagLookup lookup(lexicon_from_lines({"hello:hello[+Int]"}), nullptr);
  // Both routes decode. The capital H leads to the segment route with a stray byte in the middle,
  // the lower-case h to the splitting route with a two-byte sequence cut off at the end.
  EXPECT_THROW(lookup.up("#Hel\xFFlo"), utf8::exception);
  EXPECT_THROW(lookup.up("#hel\xC3"), utf8::exception);
  EXPECT_EQ(lookup.up("hel\xFFlo"), Strings{}) << "not a tag: never decoded";
}

}  // namespace
}  // namespace tlex
}  // namespace jov
