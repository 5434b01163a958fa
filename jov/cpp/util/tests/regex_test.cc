// The regex wrapper, match walking, replacement, the bounded cache and bracket-set rewriting.
#include "util/regex.h"

#include <gtest/gtest.h>

#include <boost/regex/pattern_except.hpp>

#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/exception.h"
#include "util/logger.h"
#include "util/std_regex.h"

namespace jov {
namespace {

// "text|matched|begin-end" of every group, positions relative to `base`.
std::string dump(const SMatch& match, const char* base) {
  std::string out;
  for (const SubMatch& sub : match) {
    // Every group adds at least its "|" marks, so out is empty only before the first one, even
    // when that group matched no text.
    if (!out.empty()) out += " ";
    out += sub.str + "|" + (sub.matched ? "1" : "0") + "|" +
           std::to_string(sub.first - base) + "-" + std::to_string(sub.second - base);
  }
  return out;
}

TEST(Regex, SearchAndMatchTable) {
  struct Case {
    const char* pattern;
    bool case_insensitive;
    const char* text;
    const char* search;  // dump of regex_search, "" when it fails
    bool whole;          // regex_match
  };
  // Groups that took no part are still listed, with empty text and both positions at the end of
  // the searched text: b(c)? on "abd" gives "b|1|1-2" and then "|0|3-3".
  const Case cases[] = {
      {"b(c)?", false, "abd", "b|1|1-2 |0|3-3", false},
      {"b", false, "abc", "b|1|1-2", false},
      {"b", false, "b", "b|1|0-1", true},
      {"B", false, "abc", "", false},
      {"B", true, "abc", "b|1|1-2", false},
      {"(a)|(b)", false, "b", "b|1|0-1 |0|1-1 b|1|0-1", true},
      {"\\d+", false, "x12y", "12|1|1-3", false},
      {"", false, "", "|1|0-0", true},
      {"a.c", false, "a\nc", "a\nc|1|0-3", true},  // Perl: dot matches a line end
  };
  for (const Case& c : cases) {
    const Regex regex(c.pattern, c.case_insensitive);
    const std::string text = c.text;
    SMatch match;
    const bool found = regex.regex_search(text, match);
    // A failed search compares as "", which stays distinct from a successful empty match, dumped
    // as "|1|0-0".
    EXPECT_EQ(found ? dump(match, text.data()) : "", c.search) << c.pattern << " " << c.text;
    if (found) {
      EXPECT_EQ(match.subject_begin, text.data());
      EXPECT_EQ(match.subject_end, text.data() + text.size());
    }
    EXPECT_EQ(regex.regex_match(text), c.whole) << c.pattern << " " << c.text;
    EXPECT_EQ(regex.regex_match(text.data(), text.data() + text.size()), c.whole);
    // A fresh match object is needed because operations append; reusing the one from the search
    // would make the emptiness check below meaningless.
    SMatch whole;
    EXPECT_EQ(regex.regex_match(text, whole), c.whole);
    EXPECT_EQ(whole.empty(), !c.whole);
    EXPECT_EQ(whole.subject_begin, nullptr);  // only searches set the subject
  }
}

TEST(Regex, FailedOperationsLeaveMatchUnchanged) {
  const Regex regex("z", false);
  const std::string text = "abc";
  SMatch match;
  // A planted entry shows that a failed operation neither clears nor extends what the caller
  // passed in.
  match.sub_matches.push_back(SubMatch{"keep", true, nullptr, nullptr});
  EXPECT_FALSE(regex.regex_search(text, match));
  EXPECT_FALSE(regex.regex_match(text, match));
  ASSERT_EQ(match.size(), 1u);
  EXPECT_EQ(match[0].str, "keep");
  EXPECT_EQ(match.subject_begin, nullptr);
}

TEST(Regex, OperationsAppendToTheMatch) {
  const Regex regex("(a)", false);
  const std::string text = "a";
  SMatch match;
  ASSERT_TRUE(regex.regex_search(text, match));
  ASSERT_TRUE(regex.regex_match(text, match));
  // Each call adds the whole match and group 1, so two calls leave 2 + 2 entries. Callers that
  // reuse a match object must clear it themselves.
  EXPECT_EQ(match.size(), 4u);
}

TEST(Regex, SearchOverRange) {
  const Regex regex("[0-9]+", false);
  const std::string text = "12 ab 345";
  SMatch match;
  // The range starts after "12", so the first digits found are "345". Positions are pointers into
  // the full text, giving 6-9, while subject_begin is the start of the range.
  ASSERT_TRUE(regex.regex_search(text.begin() + 2, text.end(), match));
  EXPECT_EQ(dump(match, text.data()), "345|1|6-9");
  EXPECT_EQ(match.subject_begin, text.data() + 2);
  SMatch none;
  // Covers " ab " only: the digits just outside either end must not be seen.
  EXPECT_FALSE(regex.regex_search(text.begin() + 2, text.begin() + 6, none));
  EXPECT_FALSE(regex.regex_search(text.end(), text.end(), none));
}

TEST(Regex, InvalidPatternAndEmptyHandle) {
  // Pattern errors leave the constructor as Boost's own exception type, whereas a
  // default-constructed handle fails only when it is used.
  EXPECT_THROW(Regex("(", false), boost::regex_error);
  EXPECT_THROW(Regex("a{2,1}", true), boost::regex_error);
  EXPECT_THROW(Regex().regex_match("x"), Exception);
}

TEST(RegexReplace, PerlFormat) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* format;
    const char* expected;
  };
  // "$&" inserts the whole match, "$2" and "${1}" insert groups, and "$$" a plain dollar. For a*
  // on "baa", the empty match at 0 gives "-", b is copied, "aa" gives "-", and the empty match at
  // the end gives the last "-".
  const Case cases[] = {
      {"a", "banana", "($&)", "b(a)n(a)n(a)"},
      {"(\\w)(\\d)", "a1 b2", "$2${1}", "1a 2b"},
      {"x", "axb", "$$", "a$b"},
      {"q", "abc", "!", "abc"},
      {"a*", "baa", "-", "-b--"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegexReplace(c.text, Regex(c.pattern, false), c.format), c.expected) << c.pattern;
  }
}

std::vector<std::string> walk(const std::string& pattern, const std::string& text) {
  // The Regex is a temporary that ends with this statement, so the iterator has to keep its own
  // handle. It only points into text, which must outlive the walk.
  RegexIterator it(Regex(pattern, false), text.data(), text.data() + text.size());
  std::vector<std::string> found;
  while (it.next()) {
    found.push_back(it.match()[0].str + "@" +
                    std::to_string(it.match()[0].first - text.data()));
    if (found.size() > 100) break;  // a walk that never ends fails below
  }
  return found;
}

TEST(RegexIterator, WalksSuccessiveMatches) {
  using List = std::vector<std::string>;
  EXPECT_EQ(walk("[0-9]+", "a1b22c333"), (List{"1@1", "22@3", "333@6"}));
  EXPECT_EQ(walk("[0-9]+", "abc"), List{});
  EXPECT_EQ(walk("[0-9]+", ""), List{});
  // The walk reports no empty match at the end offset 2, unlike RegexReplace, which also replaces
  // the empty match there.
  EXPECT_EQ(walk("x*", "ab"), (List{"@0", "@1"}));  // empty matches move on
  // The two bytes form one character, so stepping by a single byte would wrongly report a second
  // match at 1.
  EXPECT_EQ(walk("x*", "\xC3\xA9"), (List{"@0"}));  // by whole characters
  // After the match at 0 the search goes on at 1 with the earlier text still visible, so ^ does
  // not match again.
  EXPECT_EQ(walk("^a", "aaa"), (List{"a@0"}));      // earlier text is context
  EXPECT_EQ(walk("\\bb", "ab b"), (List{"b@3"}));
}

TEST(RegexCache, SharesExpressionsPerCaseRule) {
  const Regex first = nvk_regex("ca(t|r)");
  const Regex second = nvk_regex("ca(t|r)");
  EXPECT_TRUE(first == second);
  const Regex insensitive = nvk_regex_case_insenitive("ca(t|r)");
  EXPECT_TRUE(first != insensitive);
  EXPECT_TRUE(insensitive == nvk_regex_case_insenitive("ca(t|r)"));
  EXPECT_FALSE(first.regex_match("CAT"));
  EXPECT_TRUE(insensitive.regex_match("CAT"));
}

TEST(RegexCache, InvalidPatternIsNotCached) {
  // Makes sure that the shared factory exists before its size is read.
  nvk_regex("warm-up");
  size_t before = 0;
  {
    // The inner block releases the lock before nvk_regex is called again, because one thread must
    // not lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(regex_factory_mutex);
    ASSERT_TRUE(gfactory);
    before = gfactory->size();
  }
  EXPECT_THROW(nvk_regex("a(b"), boost::regex_error);
  std::lock_guard<std::mutex> lock(regex_factory_mutex);
  EXPECT_EQ(gfactory->size(), before);
}

TEST(RegexCache, ThreadsGetOneExpression) {
  // The vector is sized up front and each thread writes only its own element, so the results need
  // no lock.
  std::vector<Regex> seen(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      // All six threads ask for the same 50 patterns, so they compete to create the same entries.
      for (int round = 0; round < 50; ++round) nvk_regex("thread-([a-z]+)-" + std::to_string(round));
      // Asks again for the first pattern of the loop. If it were dropped between two threads'
      // calls, they would end up with different expressions.
      seen[i] = nvk_regex("thread-([a-z]+)-0");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Regex& regex : seen) EXPECT_TRUE(regex == seen[0]);
}

TEST(RegexFactory, DropsLeastRecentlyUsedPastCapacity) {
  RegexFactory factory(2);
  const Regex a = factory.make_regex("a", false);
  const Regex b = factory.make_regex("b", false);
  // With capacity 2, this lookup makes b the oldest entry, so inserting c drops b and keeps a.
  EXPECT_TRUE(factory.make_regex("a", false) == a);  // a is now the most recent
  const Regex c = factory.make_regex("c", false);     // drops b
  EXPECT_EQ(factory.size(), 2u);
  EXPECT_TRUE(factory.make_regex("a", false) == a);
  EXPECT_TRUE(factory.make_regex("c", false) == c);
  // The two lookups above touched a and then c, so this insertion drops a and the size stays at 2.
  const Regex b_again = factory.make_regex("b", false);
  // Equality compares the compiled expression behind the handles, not the pattern text: the same
  // "b", compiled again, is a different expression.
  EXPECT_TRUE(b_again != b);
  EXPECT_TRUE(b.regex_match("b"));  // a dropped entry's handles stay usable
  EXPECT_EQ(factory.size(), 2u);
  EXPECT_TRUE(factory.make_regex("a", true) != a);  // case rules are kept apart
}

TEST(RegexFactory, ZeroCapacityStillCompiles) {
  RegexFactory factory(0);
  // Nothing is stored at capacity 0, so the returned handle alone keeps the expression alive.
  EXPECT_TRUE(factory.make_regex("x+", false).regex_match("xx"));
  EXPECT_EQ(factory.size(), 0u);
}

// A pattern on which the matcher gives up (catastrophic backtracking).
class RegexGiveUp : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; registering in a per-test SetUp would add the logger
  // again for the second test.
  static void SetUpTestSuite() {
    wlog::add_logger(wlog::Logger{wlog::kRuntimeComponent, wlog::kWarning,
                                  [](unsigned short level, const char* message) {
                                    messages().push_back(std::to_string(level) + ":" + message);
                                  }});
  }
  // Static, because the logger callback captures nothing and can be called when no fixture object
  // exists. The list is created on first use and shared by the suite's tests.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> all;
    return all;
  }
  // A run of x can be divided between the two x+ and the outer repetition in exponentially many
  // ways, and without a y in the text each of them fails.
  const Regex regex_{"(x+x+)+y", false};
  const std::string text_ = std::string(40, 'x');
};

TEST_F(RegexGiveUp, BoolOperationsReportNoMatchAndWarn) {
  // The list is shared across the suite, so earlier warnings must go before counting.
  messages().clear();
  SMatch match;
  EXPECT_FALSE(regex_.regex_search(text_, match));
  EXPECT_FALSE(regex_.regex_match(text_, match));
  EXPECT_FALSE(regex_.regex_match(text_));
  EXPECT_TRUE(match.empty());
  RegexIterator it(regex_, text_.data(), text_.data() + text_.size());
  EXPECT_FALSE(it.next());
  // One warning for each operation that gave up: a search, two whole matches and one iterator
  // step. A caller sees only "no match", so the log is what tells the two cases apart.
  ASSERT_EQ(messages().size(), 4u);
  // rfind with position 0 tests for a prefix; the 4 is the level that the callback put in front.
  EXPECT_EQ(messages()[0].rfind("4:Regular expression gave up", 0), 0u) << messages()[0];
  EXPECT_NE(messages()[0].find("(x+x+)+y"), std::string::npos);
}

TEST_F(RegexGiveUp, ReplaceThrows) {
  // A replacement returns only text and has no false result to give, so giving up surfaces as an
  // exception here.
  EXPECT_THROW(RegexReplace(text_, regex_, "-"), std::runtime_error);
}

TEST(ConvertRange, Table) {
  struct Case {
    const char* pattern;
    const char* converted;
  };
  // Each set becomes an alternation of its members, with special characters escaped. A range is
  // spelled out byte by byte: "[%-+]" runs from 0x25 to 0x2B and gives seven members, parentheses
  // included. An unclosed set ends with the pattern, and text outside sets, escapes included, is
  // copied as it stands.
  const Case cases[] = {
      {"[a-c]", "(?:a|b|c)"},
      {"[a-c.]", "(?:a|b|c|\\.)"},
      {"[(.]", "(?:\\(|\\.)"},
      {"[\\.a]", "(?:\\.|a)"},
      {"x[\\]y]z", "x(?:\\]|y)z"},
      {"[ab", "(?:a|b)"},
      {"[%-+]", "(?:%|&|'|\\(|\\)|\\*|\\+)"},
      {"[(-+]", "(?:\\(|-|\\+)"},  // "(" is always a single member
      {"[,-/]", "(?:,|-|\\.|/)"},
      {"[-*+?|^$]", "(?:-|\\*|\\+|\\?|\\||\\^|\\$)"},  // every member is literal
      {"[Z-a]", "(?:Z|\\[|\\\\|\\]|\\^|_|`|a)"},
      {"[[]", "(?:\\[)"},
      {"[]", "(?:)"},
      {"[\xC3\xA9]", "(?:\xC3|\xA9)"},  // one member per byte
      {"a\\]b\\", "a\\]b\\"},
      {"(a|b)+", "(a|b)+"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nvk::convert_range(c.pattern), c.converted) << c.pattern;
  }
}

TEST(ConvertRange, Errors) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  // In "[a-]" the range would run from "a" (0x61) down to "]" (0x5D), hence the range error rather
  // than a literal dash. In "[a]]" the first "]" closes the set and the second stands outside it,
  // unescaped.
  const Case cases[] = {
      {"[c-a]", "begin range is bigger then the end range."},
      {"[a-]", "begin range is bigger then the end range."},  // "]" is the range end
      {"a]", "invalid expression ] need to be escaped."},
      {"[a]]", "invalid expression ] need to be escaped."},
  };
  for (const Case& c : cases) {
    try {
      nvk::convert_range(c.pattern);
      // Reached only when nothing was thrown; it records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "no exception for " << c.pattern;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.pattern;
    }
  }
}

// On generated sets of printable characters and ranges, the rewritten alternation accepts
// exactly what the bracket expression accepts.
TEST(ConvertRange, MatchesLikeTheBracketSetOnGeneratedSets) {
  // Every printable byte but those with a meaning inside a bracket expression.
  std::string alphabet;
  for (char c = 0x20; c < 0x7F; ++c) {
    // Leaves 87 of the 95 printable characters as members and range ends. Ranges may still span
    // the excluded ones, as from "%" to "+".
    if (std::string("\\]^-[().").find(c) == std::string::npos) alphabet.push_back(c);
  }
  // A fixed seed, with plain remainders instead of a library distribution, keeps the generated
  // sets the same from run to run.
  std::mt19937 random(17);
  auto pick = [&] { return alphabet[random() % alphabet.size()]; };
  for (int round = 0; round < 300; ++round) {
    std::string set;
    const int members = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < members; ++m) {
      char from = pick();
      if (random() % 2 == 0) {
        char to = pick();
        // Keeps the range ascending, since convert_range throws on a reversed one; equal ends
        // remain a valid range of one character.
        if (static_cast<unsigned char>(to) < static_cast<unsigned char>(from)) std::swap(from, to);
        set += std::string{from, '-', to};
      } else {
        set.push_back(from);
      }
    }
    const Regex bracket("[" + set + "]", false);
    const Regex converted(nvk::convert_range("[" + set + "]"), false);
    for (int c = 0x20; c < 0x7F; ++c) {
      const std::string text(1, static_cast<char>(c));
      // Compares 95 characters for each of 300 sets; the assertion stops at the first difference,
      // so that one faulty set does not flood the output.
      ASSERT_EQ(converted.regex_match(text), bracket.regex_match(text)) << set << " " << text;
    }
  }
}

// These builders rewrite the bracket sets first and then compile a std::regex, unlike the
// Boost-backed functions of the same names tested above.
TEST(StdRegexBuilders, CompileConvertedPatterns) {
  EXPECT_TRUE(std::regex_match("abc", nvk::nvk_regex("[a-c]+")));
  EXPECT_FALSE(std::regex_match("ABC", nvk::nvk_regex("[a-c]+")));
  EXPECT_TRUE(std::regex_match("ABC", nvk::nvk_regex_case_insenitive("[a-c]+")));
  EXPECT_THROW(nvk::nvk_regex("(a"), std::regex_error);
  // This pattern fails during the rewriting, before any compilation, while "(a" passes through the
  // rewriting and is refused by std::regex.
  EXPECT_THROW(nvk::nvk_regex("[c-a]"), std::runtime_error);
}

TEST(PatternConstants, CompileAndCapture) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* groups;  // the groups of a whole match, joined by ","
  };
  // Groups that took no part show as empty places between the commas: the "${...}" form fills the
  // first group of NVK_VARIABLE and "$(...)" the second, so "$(ab)" gives ",ab".
  const Case cases[] = {
      {nvk::NVK_VARIABLE, "${name_1}", "name_1,"},
      {nvk::NVK_VARIABLE, "$(ab)", ",ab"},
      {nvk::INHERIT_REGEX_PATTERN, "person[2].name", "person,2,name"},
      {nvk::INHERIT_REGEX_PATTERN, "person[1]", "person,1,"},
      {nvk::PULGIN_CALL_PATTERN, "::plug::mod::fn", "plug,mod,fn"},
      {nvk::FSTRING_VARIABLE, "{this.name}", ""},
      {nvk::FSTRING_VARIABLE, "{rule.attr(x)}", ""},
  };
  for (const Case& c : cases) {
    SMatch match;
    ASSERT_TRUE(nvk_regex(c.pattern).regex_match(c.text, match)) << c.text;
    std::string groups;
    // Starts at 1 to skip the whole match, and writes the comma even before an empty group so that
    // its place stays visible.
    for (size_t i = 1; i < match.size(); ++i) groups += (i > 1 ? "," : "") + match[i].str;
    EXPECT_EQ(groups, c.groups) << c.text;
  }
  // An index of 0 is refused, while 1 and 2 are accepted in the table.
  EXPECT_FALSE(nvk_regex(nvk::INHERIT_REGEX_PATTERN).regex_match("person[0]"));
  SMatch match;
  // A search, not a whole match, because a keyword is forbidden wherever it stands in the
  // expression.
  EXPECT_TRUE(nvk_regex(nvk::FSTRING_INVALID_KEYWORDS).regex_search("x = os.getcwd()", match));
  EXPECT_FALSE(nvk_regex(nvk::FSTRING_INVALID_KEYWORDS).regex_search("{this.name}", match));
}

}  // namespace
}  // namespace jov
