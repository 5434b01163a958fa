// Tests of the compound search, the split chooser, the reading builders and the compound
// lookups, with a plain transcription of the search as reference.
#include "core-tlex/compound_lookup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <utf8.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-tlex/matchers.h"
#include "core-tlex/tests/lookup_lexicon.h"

namespace jov {
namespace tlex {
namespace {

using testing::lexicon_from_lines;
using Strings = std::vector<std::string>;
using nlohmann::json;

using testing::AsciiLower;

// "0-6:arbeit+Nn|7-12:platz+Nn"
std::string dump(const CompoundSplit& split) {
  std::ostringstream out;
  for (std::size_t i = 0; i < split.size(); ++i) {
    if (i) out << '|';
    out << split[i].begin << '-' << split[i].end << ':' << split[i].label;
  }
  return out.str();
}

// Keeps the order in which the splits were recorded, so comparing two dumps compares that order
// too.
Strings dump(const std::vector<CompoundSplit>& splits) {
  Strings out;
  for (const CompoundSplit& split : splits) out.push_back(dump(split));
  return out;
}

Strings sorted(Strings strings) {
  std::sort(strings.begin(), strings.end());
  return strings;
}

// Components from labels "a+Nn|b+Nn" (offsets do not matter to the chooser).
CompoundSplit split_of(const std::string& labels) {
  CompoundSplit split;
  std::size_t from = 0;
  while (true) {
    const std::size_t bar = labels.find('|', from);
    // At the last label bar is npos, and the oversized length makes substr take all that is left.
    // Text without a bar gives exactly one component.
    split.emplace_back(0, 0, labels.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return split;
}

// The text before the colon is what gets matched, and the rest becomes the label, so "manns" is
// found as "mann+Nn+gen". Some entries compete on purpose: "summertime" with "summer" and "time",
// and "stall" with a linking "s" before "tall".
const Strings kCompoundLexicon = {
    "arbeit:arbeit[+Nn]",  "platz:platz[+Nn]",     "foto:foto[+Nn]",
    "kamera:kamera[+Nn]",  "summer:summer[+Nn]",   "time:time[+Nn]",
    "summertime:summertime[+Nn]",                  "ur:ur[+Prefix]",
    "wald:wald[+Nn]",      "berg:berg[+Nn]",       "haus:haus[+Nn]",
    "ge:ge[+Affix]",       "tier:tier[+Nn]",       "stall:stall[+Nn]",
    "tall:tall[+Adj-Long]", "land:land[+Nn]",      "manns:mann[+Nn+gen]",
    "twenty:twenty[+Num-Std]", "one:one[+Num-Std]", "and:and[+Conj-Coord]",
    "dog:dog[+Nn]",        "zimmer:Zimmer[+Nn]",   "des:der[+Det+def]"};

// A reading is "#$", the stem, then each labelled component with "#" before it. For "Arbeitsplatz"
// the search finds arbeit at 0-6 and platz at 7-12, and the "s" at byte 6 belongs to neither. The
// lexicon is in lower case and matches only through the converter, while the stem keeps the
// capital of the word as given.
TEST(CompoundLookup, ReadingsOfTheParts) {
  const TLexPtr lexicon = lexicon_from_lines(kCompoundLexicon);
  const ConverterPtr lower = std::make_shared<AsciiLower>();
  CompoundLookupV2 v2(lexicon, lower);
  CompoundLookupV3 v3(lexicon, lower, json::object());
  CompoundLookupNumbers numbers(lexicon, lower, json::object());
  struct Case {
    const char* word;
    Strings v2;  // also the number lookup's
    Strings v3;
  };
  const Case cases[] = {
      // The linking 's' is skipped by the search and kept in the stem.
      {"Arbeitsplatz", {"#$Arbeitsplatz#arbeit+Nn#platz+Nn"}, {"#$Arbeitsplatz#arbeit+Nn#platz+Nn"}},
      {"foto-kamera", {"#$foto-kamera#foto+Nn#kamera+Nn"}, {"#$foto-kamera#foto+Nn#kamera+Nn"}},
      // One lexicon entry, even though it could be split too.
      {"summertime", {}, {}},
      {"platz", {}, {}},
      {"xylophon", {}, {}},
      // A prefix at depth 0 or 1 is a component without a reading; deeper it is not tried.
      {"urwald", {"#$urwald#wald+Nn"}, {"#$urwald#wald+Nn"}},
      {"bergurwald", {"#$bergurwald#berg+Nn#wald+Nn"}, {"#$bergurwald#berg+Nn#wald+Nn"}},
      {"bergbergurwald", {}, {}},
      // An affix stays in the stem without a reading.
      {"hausgetier", {"#$hausgetier#haus+Nn#tier+Nn"}, {"#$hausgetier#haus+Nn#tier+Nn"}},
      // "s-tall" (tried first: longer label) and "stall": the one the word begins with wins.
      {"hausstall", {"#$hausstall#haus+Nn#stall+Nn"}, {"#$hausstall#haus+Nn#stall+Nn"}},
      // A genitive inside: V3 drops the split.
      {"landmannshaus", {"#$landmannshaus#land+Nn#mann+Nn+gen#haus+Nn"}, {}},
      // A definite form first is removed by the search itself.
      {"deshaus", {}, {}},
      // Numbers join only numbers and conjunctions.
      {"twentyone", {"#$twentyone#twenty+Num-Std#one+Num-Std"},
       {"#$twentyone#twenty+Num-Std#one+Num-Std"}},
      {"twentyandone", {"#$twentyandone#twenty+Num-Std#and+Conj-Coord#one+Num-Std"},
       {"#$twentyandone#twenty+Num-Std#and+Conj-Coord#one+Num-Std"}},
      {"dogone", {}, {}},
      {"onedog", {"#$onedog#one+Num-Std#dog+Nn"}, {"#$onedog#one+Num-Std#dog+Nn"}},
      // The stem ends in the last lemma with its capital lowered.
      {"hauszimmer", {"#$hauszimmer#haus+Nn#Zimmer+Nn"}, {"#$hauszimmer#haus+Nn#Zimmer+Nn"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v2.up(c.word), c.v2) << c.word;
    // The number lookup is held to the same readings as V2, including the genitive case that V3
    // drops.
    EXPECT_EQ(numbers.up(c.word), c.v2) << c.word;
    EXPECT_EQ(v3.up(c.word), c.v3) << c.word;
  }
  EXPECT_EQ(v2.type(), kLookupCompoundV2);
  EXPECT_EQ(v3.type(), kLookupCompoundV3);
  EXPECT_EQ(numbers.type(), kLookupCompoundNumbers);
}

TEST(CompoundLookup, NumberSplitAfterFailedPathsToTheSamePlace) {
  // Three paths reach "c" at depth 2 first with a noun on them, where "c" as a number cannot
  // end the split; the fourth, of numbers only, can.
  CompoundLookupV3 lookup(lexicon_from_lines({"b:b[+Nn-Long-Label]", "b:b[+Num-Std]",
                                              "c:c[+Num-Std]"}),
                          nullptr, json::object());
  // Whether "c" may end the split depends on the components before it, not only on the place
  // reached. A memory of dead ends that noted the place alone would lose this split.
  EXPECT_EQ(lookup.up("bbc"), Strings{"#$bbc#b+Num-Std#b+Num-Std#c+Num-Std"});
}

TEST(CompoundLookup, ConverterAndBadInput) {
  const TLexPtr lexicon = lexicon_from_lines(kCompoundLexicon);
  CompoundLookupV2 plain(lexicon, nullptr);
  // Without a converter the capital is not lowered, so the word does not match the lower-case
  // entries.
  EXPECT_EQ(plain.up("Arbeitsplatz"), Strings{});
  EXPECT_EQ(plain.up("arbeitsplatz"), Strings{"#$arbeitsplatz#arbeit+Nn#platz+Nn"});
  EXPECT_EQ(plain.up(""), Strings{});
  CompoundLookupV3 v3(lexicon, nullptr, json::object());
  // Three kinds of malformed UTF-8: a byte that never occurs in it, a lead byte with nothing after
  // it, and an encoded surrogate. They must raise an exception instead of giving an empty result.
  for (const char* bad : {"arbeit\xFFplatz", "arbeit\xC3", "arbeit\xED\xA0\x80"}) {
    EXPECT_THROW(plain.up(bad), utf8::exception) << bad;
    EXPECT_THROW(v3.up(bad), utf8::exception) << bad;
  }
  // The third argument is the place to start, followed by the begin and end of the text. The first
  // call starts before the begin (3 against 4) and the second one after the end (3 against 2);
  // both must be refused.
  ResultsMementoV2 memento;
  const std::string text = "arbeitplatz";
  EXPECT_THROW(utf8_iterator::match_section(memento, *lexicon, text.data() + 3, text.data() + 4,
                                            text.data() + text.size(), 12),
               std::out_of_range);
  EXPECT_THROW(utf8_iterator::match_section(memento, *lexicon, text.data() + 3, text.data(),
                                            text.data() + 2, 12),
               std::out_of_range);
}

TEST(CompoundLookup, ConverterThatChangesLengthsStaysInTheWord) {
  // Offsets are found in the converted word and applied to the word as given.
  class Doubler : public ILookupConverter {
   public:
    std::string operator()(const std::string& word) const override { return word + word; }
  };
  // The converted word is "abab", split at 0-2 and 2-4, while the word as given has only two
  // bytes. The stem is made of those two bytes plus the last lemma "ab", so nothing may be read
  // beyond the end of the word.
  CompoundLookupV2 lookup(lexicon_from_lines({"ab:ab[+X]"}), std::make_shared<Doubler>());
  EXPECT_EQ(lookup.up("ab"), Strings{"#$abab#ab+X#ab+X"});
}

TEST(CompoundLookup, MaxComponentsForms) {
  const TLexPtr lexicon = lexicon_from_lines({"ab:ab[+Nn]"});
  struct Case {
    const char* configuration;
    int expected;
  };
  // Fractions are cut toward zero, booleans count as 1 and 0, and numbers beyond the int range
  // stop at its ends. A missing key, or a configuration that is not an object, leaves the default
  // of 12.
  const Case cases[] = {
      {"{}", 12},
      {"{\"lookup\": \"compound_v3\", \"file\": \"x\", \"max_components\": 3}", 3},
      {"{\"max_components\": 3.9}", 3},
      {"{\"max_components\": -2.5}", -2},
      {"{\"max_components\": true}", 1},
      {"{\"max_components\": false}", 0},
      {"{\"max_components\": 5000000000}", INT_MAX},
      {"{\"max_components\": -5000000000}", INT_MIN},
      {"{\"max_components\": 1e300}", INT_MAX},
      {"null", 12},
      {"[1, 2]", 12},
      {"\"max_components\"", 12},
  };
  for (const Case& c : cases) {
    const json configuration = json::parse(c.configuration);
    EXPECT_EQ(CompoundLookupV3(lexicon, nullptr, configuration).max_components(), c.expected)
        << c.configuration;
    EXPECT_EQ(CompoundLookupNumbers(lexicon, nullptr, configuration).max_components(),
              c.expected)
        << c.configuration;
  }

  // A key that is present with a value that is no number is an error, even for null; it does not
  // fall back to 12. The message must name the type found.
  const std::pair<const char*, const char*> refused[] = {
      {"{\"max_components\": \"5\"}", "string"},
      {"{\"max_components\": null}", "null"},
      {"{\"max_components\": {}}", "object"},
      {"{\"max_components\": [5]}", "array"},
  };
  for (const auto& [text, type] : refused) {
    try {
      CompoundLookupV3 lookup(lexicon, nullptr, json::parse(text));
      // Reached only if the constructor did not throw. It records a failure and lets the remaining
      // cases run.
      ADD_FAILURE() << text << " was accepted";
    } catch (const json::type_error& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("type must be number, but is ") + type),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(CompoundLookup, ComponentLimit) {
  const TLexPtr lexicon = lexicon_from_lines({"ab:ab[+Nn]", "cd:cd[+Nn]", "ef:ef[+Nn]",
                                              "abcd:abcd[+Nn]"});
  auto v3 = [&](int limit) {
    // The inner pair of key and value makes this a JSON object, not an array.
    return CompoundLookupV3(lexicon, nullptr, json{{"max_components", limit}});
  };
  // abcd is found whole; "ab" then "cd" would make two components.
  EXPECT_EQ(v3(0).up("cdab"), Strings{}) << "0: never past the first component";
  // A limit of n allows n + 1 components, so 1 is just enough for cd+ab.
  EXPECT_EQ(v3(1).up("cdab"), Strings{"#$cdab#cd+Nn#ab+Nn"});
  EXPECT_EQ(v3(1).up("cdabef"), Strings{}) << "a third component ends the search";
  EXPECT_EQ(v3(2).up("cdabef"), Strings{"#$cdabef#cd+Nn#ab+Nn#ef+Nn"});
  // abcd+ef is recorded before ab+cd+ef runs into the limit; the split found stands.
  EXPECT_EQ(v3(1).up("abcdef"), Strings{"#$abcdef#abcd+Nn#ef+Nn"});
  // A negative limit acts like 0: the first component is found, but nothing may follow it.
  EXPECT_EQ(v3(-3).up("cdab"), Strings{});

  // The limit allows limit + 1 components: 13 for V2.
  CompoundLookupV2 v2(lexicon, nullptr);
  // Thirteen times "cd" is the longest word allowed by the default limit of 12; the fourteenth in
  // the last check makes the result empty.
  std::string word13, reading13 = "#$";
  for (int i = 0; i < 13; ++i) word13 += "cd";
  reading13 += word13;
  for (int i = 0; i < 13; ++i) reading13 += "#cd+Nn";
  EXPECT_EQ(v2.up(word13), Strings{reading13});
  EXPECT_EQ(v2.up(word13 + "cd"), Strings{});
}

TEST(CompoundLookup, NumberRuns) {
  const TLexPtr lexicon = lexicon_from_lines({"summer:summer[+Nn]", "time:time[+Nn]"});
  struct Case {
    const char* text;
    Strings splits;
  };
  // A run of digits and underscores after a component becomes a component of its own tagged
  // "+Num", unless it begins with "_": then it is passed over as a whole, digits included. A run
  // at the very start of the text is not skipped, so "2019summer" gives nothing.
  const Case cases[] = {
      {"summer2019", {"0-6:summer+Nn|6-10:2019+Num"}},
      {"summer_", {"0-6:summer+Nn"}},
      {"summer2019time", {"0-6:summer+Nn|6-10:2019+Num|10-14:time+Nn"}},
      {"summer12_3", {"0-6:summer+Nn|6-10:12_3+Num"}},
      {"summer_2019", {"0-6:summer+Nn"}},
      {"2019summer", {}},
  };
  for (const Case& c : cases) {
    // The search takes raw pointers, so the text needs one named buffer that lives through both
    // calls.
    const std::string text = c.text;
    ResultsMementoV2 memento;
    utf8_iterator::match_section_skip_numbers(memento, *lexicon, text.data(), text.data(),
                                              text.data() + text.size(), 6);
    EXPECT_EQ(dump(memento.splits), c.splits) << c.text;
    ResultsMementoV2 plain;
    utf8_iterator::match_section(plain, *lexicon, text.data(), text.data(),
                                 text.data() + text.size(), 6);
    EXPECT_EQ(plain.splits.size(), 0u) << c.text << ": no number runs without skipping";
  }
  // Offsets count from the given start of text.
  const std::string tag = "#summer2019";
  ResultsMementoV2 memento;
  utf8_iterator::match_section_skip_numbers(memento, *lexicon, tag.data() + 1, tag.data(),
                                            tag.data() + tag.size(), 6);
  // The search starts at byte 1, but offsets count from the "#", so summer is 1-7 and not 0-6.
  EXPECT_EQ(dump(memento.splits), Strings{"1-7:summer+Nn|7-11:2019+Num"});
}

TEST(CompoundLookup, ChooserBranches) {
  struct Case {
    const char* what;
    std::string word;
    std::vector<std::string> splits;  // labels joined by '|'
    // The result tells what was kept: -1 for nothing, because there is no split or a single
    // component covers the word, 0 for the only split there was, 1 for one winner, 2 for two and 3
    // for all of them.
    int expected;
    Strings kept;  // compared sorted: the order among equal counts is open
  };
  // The chooser edits the vector it is given, so both the number and the remaining splits are
  // checked. In the case with "abcdxf" the first split reads on as "abcde", which the word does
  // not begin with, and the second as "abcd", which it does, so the second one stays.
  const Case cases[] = {
      {"no splits", "x", {}, -1, {}},
      {"one split of one", "haus", {"haus+Nn"}, -1, {}},
      {"one split of two", "haustuer", {"haus+Nn|tuer+Nn"}, 0, {"haus+Nn|tuer+Nn"}},
      {"a single component wins", "haustuer", {"haus+Nn|tuer+Nn", "haustuer+Nn"}, -1, {}},
      {"fewer components win", "abc", {"a+X|b+X|c+X", "ab+X|c+X"}, 1, {"ab+X|c+X"}},
      {"equal literal lengths: two", "abcd",
       {"ab+X|cd+X", "ab+Y|cd+Y", "ab+Z|cd+Z"}, 2, {"ab+X|cd+X", "ab+Y|cd+Y"}},
      {"first components differ: two", "abcd", {"a+X|bcd+X", "abc+X|d+X"}, 2,
       {"a+X|bcd+X", "abc+X|d+X"}},
      {"word begins with a's", "abcdef", {"ab+X|cd+X|ef+X", "ab+X|cde+X|f+X"}, 1,
       {"ab+X|cd+X|ef+X"}},
      {"word begins with b's", "abcdxf", {"ab+X|cde+X|f+X", "ab+X|cd+X|ef+X"}, 1,
       {"ab+X|cd+X|ef+X"}},
      {"middle differs, neither prefix: two", "xyz", {"ab+X|c+X|d+X", "ab+X|cd+X|e+X"}, 2,
       {"ab+X|c+X|d+X", "ab+X|cd+X|e+X"}},
  };
  for (const Case& c : cases) {
    std::vector<CompoundSplit> splits;
    for (const std::string& labels : c.splits) splits.push_back(split_of(labels));
    EXPECT_EQ(get_most_likely_components(c.word, splits), c.expected) << c.what;
    Strings kept;
    for (const CompoundSplit& split : splits) {
      std::string labels;
      // Rebuilds the form used in the table. Offsets are left out because split_of sets them all
      // to 0.
      for (const auto& part : split) labels += (labels.empty() ? "" : "|") + part.label;
      kept.push_back(labels);
    }
    EXPECT_EQ(sorted(kept), sorted(c.kept)) << c.what;
  }

  // The last pair differs and neither is where the word goes on: the tags decide.
  struct Last {
    const char* a_last;
    const char* b_last;
    int expected;
    const char* kept;  // "" for all
  };
  // Both candidates share "haus", and "hausxyz" goes on with neither "bau" nor "bauer", so the
  // literals cannot settle it. "+Nn-Std" is long enough to count as evidence and "+Nn" is not.
  const Last last[] = {
      {"bau+Nn-Std", "bauer+X", 1, "bau+Nn-Std"},  // a noun with long tags: a
      {"bau+Nn", "bauer+Nn-Std", 3, ""},           // a's tags too short: all
      {"bau+Vb-Std", "bauer+Nn-Std", 3, ""},       // a's tags no noun: all
      {"bau", "bauer+Nn-Std", 1, "bauer+Nn-Std"},  // a without tags, b a noun: b
      {"bau", "bauer+Nn", 3, ""},                  // b's tags too short: all
      {"bau", "bauer", 3, ""},
  };
  for (const Last& c : last) {
    // The third split has one component more than the others. It makes the outcome "all kept"
    // differ from "the best two kept".
    std::vector<CompoundSplit> splits = {split_of(std::string("haus+Nn|") + c.a_last),
                                         split_of(std::string("haus+Nn|") + c.b_last),
                                         split_of("h+X|a+X|us+X")};
    EXPECT_EQ(get_most_likely_components("hausxyz", splits), c.expected) << c.a_last;
    if (*c.kept) {
      // Stops here if the size is wrong, since the next line reads the first split.
      ASSERT_EQ(splits.size(), 1u) << c.a_last;
      EXPECT_EQ(splits[0].back().label, c.kept) << c.a_last;
    } else {
      EXPECT_EQ(splits.size(), 3u) << c.a_last;
    }
  }
}

TEST(CompoundLookup, GenitiveFilterAndStems) {
  // Of the five splits two survive. A genitive may stand last but not earlier, an empty split is
  // dropped, and so is one that begins with a definite form.
  std::vector<CompoundSplit> splits = {split_of("land+Nn|mann+Nn+gen|haus+Nn"),
                                       split_of("land+Nn|haus+Nn+gen"), {},
                                       split_of("der+Det+def|haus+Nn"),
                                       split_of("land+Nn|haus+Nn")};
  filter_genetives(splits);
  EXPECT_EQ(dump(splits), (Strings{"0-0:land+Nn|0-0:haus+Nn+gen", "0-0:land+Nn|0-0:haus+Nn"}));

  CompoundSplit split = {EndOffsetResultPartV2(0, 6, "arbeit+Nn"),
                         EndOffsetResultPartV2(7, 12, "platz+Nn")};
  // The stem is the word up to where the last component begins, here "Arbeits", followed by the
  // last lemma. The V2 form has no stem, and V3 leaves it out too when the word itself begins with
  // "#".
  EXPECT_EQ(construct_stem_v3("Arbeitsplatz", split), "#$Arbeitsplatz#arbeit+Nn#platz+Nn");
  EXPECT_EQ(construct_stem_v2("Arbeitsplatz", split), "#arbeit+Nn#platz+Nn");
  EXPECT_EQ(construct_stem_v3("#arbeitsplatz", split), "#arbeit+Nn#platz+Nn");
  // A label that begins with '#' gets no second one; an empty last label an empty stem.
  const CompoundSplit marked = {EndOffsetResultPartV2(0, 2, "#ab+X"),
                                EndOffsetResultPartV2(2, 4, "")};
  EXPECT_EQ(construct_stem_v3("abcd", marked), "#$ab#ab+X");
  const CompoundSplit umlaut = {EndOffsetResultPartV2(0, 2, "ab+X"),
                                EndOffsetResultPartV2(2, 5, "\xC3\x84pfel+Nn")};
  // The capital is lowered as a whole character, the two bytes C3 84 becoming C3 A4. Only the stem
  // changes; the label keeps its capital.
  EXPECT_EQ(construct_stem_v3("ab\xC3\xA4pfel", umlaut), "#$ab\xC3\xA4pfel#ab+X#\xC3\x84pfel+Nn");

  EXPECT_TRUE(has_invalid_tags("haus+Nn+gen"));
  EXPECT_TRUE(has_invalid_tags("der+def"));
  // Only tags count, so a lemma that happens to read "gen" is fine.
  EXPECT_FALSE(has_invalid_tags("gen+Nn"));
  EXPECT_TRUE(has_prefix_tag("ur+Prefix+X"));
  EXPECT_FALSE(has_prefix_tag("Prefix"));
  // The prefix tag must come first among the tags; a later one does not make the component a
  // prefix.
  EXPECT_FALSE(has_prefix_tag("ur+Nn+Prefix"));
  EXPECT_TRUE(has_affix_tag("ge+Affix"));
  EXPECT_EQ(fst_label_stem("platz+Nn+Pl"), "platz");
  EXPECT_EQ(fst_label_stem("platz"), "platz");
  EXPECT_EQ(split[0].literal(), "arbeit");
  EXPECT_EQ(split[0].tags(), "+Nn");
  // A copy must answer for its own label just as the original does.
  const EndOffsetResultPartV2 copy = split[1];
  EXPECT_EQ(copy.literal(), "platz");
  EXPECT_TRUE(skip_characters('7'));
  EXPECT_TRUE(skip_characters('_'));
  EXPECT_FALSE(skip_characters('a'));
}

// The search as written, without the shortcuts of the real one: a fresh prefix match at every
// level, no memory of dead ends, no bounds but the limit. Counts its levels.
class ReferenceSearch {
 public:
  // Lexicon and text are held by reference, so both must outlive the search.
  ReferenceSearch(const TLex& tlex, const std::string& text, int limit, bool numbers)
      : tlex_(tlex), text_(text), limit_(limit), numbers_(numbers) {}

  bool run(ResultsMementoV2& memento) { return level(memento, 0, 0); }
  // Counts every call of level(). The comparison uses it to leave out words on which the real
  // search would stop at its own bound.
  std::size_t levels = 0;

 private:
  // Turns each accepted match into a component. Its begin is 0 and its end is the byte offset from
  // where the match started; level() makes both absolute later.
  struct Collector {
    template <typename Traits>
    bool collect(const LookupStack& stack, std::int32_t output, std::uint32_t position,
                 LookupInput& input, const TLex& tlex) {
      std::string label;
      // Epsilon and empty outputs add no text, so the label holds only what the lexicon entry
      // spells out.
      auto add = [&](std::int32_t l) {
        const OutputKind kind = Traits::output_kind(tlex, l);
        if (kind != OutputKind::kEpsilon && kind != OutputKind::kEmpty) {
          label += Traits::output_text(tlex, l);
        }
      };
      // The stack holds the outputs met on the way, but the output of the final step is handed
      // over separately and must be added last.
      for (const LookupItem& item : stack) add(item.output);
      add(output);
      matches.emplace_back(0, input.offset(position), label);
      return true;
    }
    CompoundSplit matches;
  };

  // Finds every entry that the text from this place on begins with. Offsets in the result are
  // relative to the place, not to the text.
  CompoundSplit prefix_matches(std::size_t at) {
    BaseMatcher<AlwasyTrueEndPolicy, Collector> matcher(tlex_);
    Collector collector;
    matcher.match(text_.data() + at, text_.data() + text_.size(), collector);
    return collector.matches;
  }

  // Walks one component per level, depth first. The current path lives in the memento: each
  // component is pushed before going deeper and popped afterwards, and a full path is copied into
  // the splits. True means that this level is done, whether or not it found a split; false ends
  // the whole search.
  bool level(ResultsMementoV2& memento, std::size_t at, int depth) {
    ++levels;
    CompoundSplit matches = prefix_matches(at);
    if (depth == 0) {
      // A word may not begin with a genitive or definite form. This is why "deshaus" has no split
      // although both of its parts are known.
      matches.erase(std::remove_if(matches.begin(), matches.end(),
                                   [](const auto& m) { return has_invalid_tags(m.label); }),
                    matches.end());
      if (matches.empty()) return true;
    } else {
      // Passing the limit ends the search everywhere, not just on this branch. The path is emptied
      // here, so the callers must return at once without popping. Splits recorded earlier stay.
      if (depth > limit_) {
        memento.path.clear();
        return false;
      }
      // A component may be joined by one "-" or "s". The match is looked up one byte later, so its
      // begin becomes 1 and its end grows by 1, which leaves the linking byte outside the
      // component. The size check matters because a number run can bring the search to the very
      // end of the text.
      if (at < text_.size() && (text_[at] == '-' || text_[at] == 's')) {
        for (auto m : prefix_matches(at + 1)) {
          m.begin = 1;
          m.end += 1;
          m.weight = 50;
          matches.push_back(m);
        }
      }
      if (matches.empty()) return true;
      // From the third component on, prefixes are no longer tried, which is why "bergbergurwald"
      // has no split.
      if (depth >= 2) {
        matches.erase(std::remove_if(matches.begin(), matches.end(),
                                     [](const auto& m) { return has_prefix_tag(m.label); }),
                      matches.end());
        if (matches.empty()) return true;
      }
    }
    // A component with an empty label keeps its place in the path, so the offsets still cover the
    // word, but it gives no reading.
    for (auto& m : matches) {
      if ((depth <= 1 && has_prefix_tag(m.label)) || has_affix_tag(m.label)) m.label.clear();
    }
    auto key = [](const EndOffsetResultPartV2& m) { return m.label.substr(0, m.label.find('#')).size(); };
    // Longer labels come first, counted up to a "#" if there is one, and cleared labels come last.
    // In "hausstall" this puts "tall+Adj-Long" (13 characters) before "stall+Nn" (8). The sort
    // must be stable: the order among equals decides the order of the splits that the test
    // compares.
    std::stable_sort(matches.begin(), matches.end(),
                     [&](const auto& a, const auto& b) { return key(a) > key(b); });
    int threshold = 0;
    for (const auto& m : matches) {
      // An empty match would come back to the same place without using up any text. The threshold
      // is the weight of the match walked last, so a linked match of weight 50 is not tried after
      // a heavier one, but may come before it.
      if (m.end == 0 || m.weight < threshold) continue;
      const std::size_t after = std::min(text_.size(), at + static_cast<std::size_t>(m.end));
      memento.path.emplace_back(m.begin + static_cast<std::int64_t>(at), after, m.label);
      if (after == text_.size()) {
        // Reaching the end is not enough: the path must also pass the check on its last component,
        // which for instance keeps a number from following a noun.
        if (is_valid_compound(memento, m)) memento.splits.push_back(memento.path);
      } else if (numbers_ && skip_characters(static_cast<unsigned char>(text_[after]))) {
        std::size_t run = after;
        while (run < text_.size() && skip_characters(static_cast<unsigned char>(text_[run]))) {
          ++run;
        }
        // The first byte decides for the whole run: "12_3" becomes a number component, "_2019" is
        // skipped without one.
        const bool number = text_[after] != '_';
        if (number) {
          memento.path.emplace_back(after, run, text_.substr(after, run - after) + "+Num");
        }
        // A run that ends the text completes the split without the validity check. The level below
        // is still entered, and it can end the search if it lies beyond the limit.
        if (run == text_.size()) memento.splits.push_back(memento.path);
        if (!level(memento, run, depth + 1)) return false;
        // The number was pushed on top of the component, so it has to go first; the pop after this
        // block then removes the component itself.
        if (number) memento.path.pop_back();
      } else if (!level(memento, after, depth + 1)) {
        return false;
      }
      memento.path.pop_back();
      threshold = m.weight;
    }
    return true;
  }

  const TLex& tlex_;
  const std::string& text_;
  const int limit_;
  const bool numbers_;
};

TEST(CompoundLookup, SearchAgreesWithThePlainSearch) {
  // Random lexicons over a few letters (with the linking 's' and '-'), random tags, random
  // words and limits: the real search must record the same splits in the same order.
  std::mt19937 random(20240611);
  const char letters[] = {'a', 'b', 's', '-', '1'};
  // The plain noun tag is listed twice to make it twice as likely, since most other tags restrict
  // where a component may stand.
  const char* const tags[] = {"+Nn", "+Nn", "+Vb", "+Prefix", "+Affix", "+Nn+gen",
                              "+Num-Std", "+Conj-Coord"};
  auto random_text = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += letters[random() % 5];
    return text;
  };
  int compared = 0;
  int several = 0;
  for (int round = 0; round < 300; ++round) {
    Strings lines, entries;
    const int count = 3 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) {
      // Entries have 1 to 4 letters out of five, so they often overlap and repeat. That produces
      // words with several splits.
      entries.push_back(random_text(1 + random() % 4));
      lines.push_back(entries.back() + ":" + entries.back() + "[" + tags[random() % 8] + "]");
    }
    const TLexPtr lexicon = lexicon_from_lines(lines);
    for (int w = 0; w < 10; ++w) {
      // Mostly entries joined, now and then with a linking letter or a stray character.
      std::string word;
      const int parts = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < parts; ++i) {
        // One part in six gets a random letter before it and one in six a linking "s"; the rest
        // are joined directly.
        switch (random() % 6) {
          case 0: word += random_text(1); break;
          case 1: word += "s"; break;
          default: break;
        }
        word += entries[random() % entries.size()];
      }
      // Runs from -1 to 8, so limits below, at and above what a word of 1 to 8 parts needs all
      // occur.
      const int limit = static_cast<int>(random() % 10) - 1;
      for (bool numbers : {false, true}) {
        ResultsMementoV2 expected;
        ReferenceSearch reference(*lexicon, word, limit, numbers);
        const bool expected_complete = reference.run(expected);
        if (reference.levels > MatchSectionV2::kMaxLevels ||
            expected.splits.size() >= MatchSectionV2::kMaxSplits) {
          continue;  // the real search stops earlier there, by design
        }
        ResultsMementoV2 found;
        const bool complete =
            numbers ? utf8_iterator::match_section_skip_numbers(
                          found, *lexicon, word.data(), word.data(), word.data() + word.size(),
                          limit)
                    : utf8_iterator::match_section(found, *lexicon, word.data(), word.data(),
                                                   word.data() + word.size(), limit);
        // The dump holds offsets, labels and order, so a difference in any of them fails. The
        // message carries the whole lexicon so that the case can be rebuilt.
        ASSERT_EQ(dump(found.splits), dump(expected.splits))
            << word << " limit " << limit << " numbers " << numbers << " lexicon "
            << ::testing::PrintToString(lines);
        // The return value must agree as well: it tells a search that ran to its end from one cut
        // off by the limit.
        ASSERT_EQ(complete, expected_complete) << word;
        ++compared;
        if (expected.splits.size() > 1) ++several;
      }
    }
  }
  // There are at most 300 * 10 * 2 = 6000 comparisons. The lower bound keeps the skipped words
  // from quietly emptying the test, and the next one makes sure that order is really put to the
  // test.
  EXPECT_GT(compared, 5000);
  EXPECT_GT(several, 300) << "too few words with several splits";
}

TEST(CompoundLookup, LongWordsOverShortEntriesEnd) {
  // Without bounds these words take the search through more paths than could ever be walked:
  // every short entry matches almost everywhere, and dead ends come late.
  struct Case {
    const char* what;
    Strings lines;
    std::string word;
  };
  // The loops below give 3 * 4 * 3 = 36 lines of one to three letters. Some are the same, as "aa"
  // arises in two ways.
  Strings short_entries, mid_entries;
  for (const char* a : {"a", "s", "b"}) {
    for (const char* b : {"", "a", "s", "b"}) {
      for (const char* c : {"", "a", "s"}) {
        const std::string entry = std::string(a) + b + c;
        short_entries.push_back(entry + ":" + entry + "[+Nn]");
      }
    }
  }
  // Runs of 4 to 8 letters, each with and without a leading "s", so that an "s" can be a linking
  // letter or the start of an entry.
  for (int length = 4; length <= 8; ++length) {
    const std::string entry(static_cast<std::size_t>(length), 'a');
    mid_entries.push_back(entry + ":" + entry + "[+Nn]");
    mid_entries.push_back("s" + entry + ":s" + entry + "[+Nn]");
  }
  std::string mixed;
  for (int i = 0; i < 30; ++i) mixed += i % 3 ? "as" : "sa";
  // No entry contains "x", so the words that end in it fail only at their last byte, after every
  // way of cutting up the letters before it has looked promising.
  const Case cases[] = {
      {"short entries, word of them", short_entries, std::string(60, 'a')},
      {"short entries, dead end", short_entries, std::string(59, 'a') + "x"},
      {"short entries, linking letters", short_entries, mixed.substr(0, 60)},
      {"mid entries, dead end", mid_entries, std::string(59, 'a') + "x"},
      {"mid entries, linking letters", mid_entries, std::string(30, 'a') + "s" + std::string(28, 'a') + "x"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.word.size(), 60u) << c.what;
    const TLexPtr lexicon = lexicon_from_lines(c.lines);
    // 12 is the default. 1000 is more than the 60 bytes could ever fill, so the component limit
    // cannot end the search there and only its own bounds can.
    for (int limit : {12, 40, 1000}) {
      ResultsMementoV2 memento;
      utf8_iterator::match_section(memento, *lexicon, c.word.data(), c.word.data(),
                                   c.word.data() + c.word.size(), limit);
      // Which splits are found is left open, because the search may stop early on such words. The
      // test asks only that it comes back and keeps to its maximum.
      EXPECT_LE(memento.splits.size(), MatchSectionV2::kMaxSplits) << c.what;
      CompoundLookupV3 lookup(lexicon, nullptr, json{{"max_components", limit}});
      const Strings readings = lookup.up(c.word);
      EXPECT_LE(readings.size(), MatchSectionV2::kMaxSplits) << c.what;
    }
  }
}

}  // namespace
}  // namespace tlex
}  // namespace jov
