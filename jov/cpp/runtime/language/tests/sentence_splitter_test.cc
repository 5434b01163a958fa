// The rule-based sentence splitter through the analyzer's entry: texts to sentences and kept
// spans, the options it reads, its conditions and helpers, the hyphen repair, bad input and
// texts that end on every look-ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/engine/analyzer.h"
#include "runtime/language/sentence_splitter.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

// The dots are escaped, so each alternative matches a literal period. "ii." also has the form of a
// roman header prefix, which lets one token carry both flags in the dump, as in {ii.:ah}.
const char* const kAbbreviations = R"(Dr\.|Mr\.|e\.g\.|St\.|ii\.)";

// Error messages of the analysis runtime, collected by a logger added once.
std::vector<std::string>& logged_errors() {
  // The initializer of the local static runs once, so the logger is added on the first call only.
  // The vector is never deleted: the logger keeps a raw pointer to it and may still be called
  // while other statics are being destroyed. Messages pile up over the whole run, so a test that
  // compares them has to clear the vector first.
  static std::vector<std::string>* const errors = [] {
    auto* collected = new std::vector<std::string>();
    wlog::add_logger({wlog::kRuntimeComponent, wlog::kError,
                      [collected](unsigned short, const char* text) { collected->push_back(text); }});
    return collected;
  }();
  return *errors;
}

// One analyzer over the English test module (locale word tokenizer) and one document.
struct Document {
  // The abbreviations go into the module before the analyzer is built from it and before any text
  // is split, so that the whole run works with this test's expression. The blackboard comes last
  // because it needs the analyzer, and it then gets the same module.
  explicit Document(const char* analyzer_options = "{}", const char* call_options = "{}",
                    const char* abbreviations = kAbbreviations)
      : engine(std::make_shared<testing::FakeEngine>()), module(testing::module("english")) {
    module->data->abbreviations = abbreviations;
    analyzer = std::make_shared<Analyzer>(engine, module, testing::options(analyzer_options));
    bb = std::make_unique<Blackboard>(analyzer, testing::options(call_options));
    bb->set_languge_module(module);
  }

  // Splits a copy of the text held in a buffer of exactly its size, so that a read past the
  // end shows under the address sanitizer.
  void split(const std::string& input) {
    buffer.reset(new char[input.size() + 1]);
    std::memcpy(buffer.get(), input.data(), input.size());
    length = input.size();
    // The analyzer gets a writable buffer because the hyphen repair changes the text in place.
    // Annotations hold offsets into that buffer, so it has to live as long as they are read; each
    // test therefore splits one text per Document.
    analyzer->text_to_annotations_v2(*bb, buffer.get(), length);
  }

  // Reads the buffer as it stands after the split, with repaired hyphens, and not the string that
  // was passed in. The repair keeps the number of bytes, so the length stays valid.
  std::string text() const { return std::string(buffer.get(), length); }

  // The sentences' texts joined by " | "; a token the tokenizer kept as a span follows its
  // sentence as {literal:a} (abbreviation), {literal:h} (header prefix) or {literal:ah}.
  std::string dump() const {
    // Walks the sentences in document order and slices each out of the buffer by its offsets.
    // White space trimmed from a sentence thus shows as missing, and bytes rewritten by the hyphen
    // repair show in their new form.
    std::ostringstream out;
    for (Annotation* a : *bb->document) {
      if (a->kind != Annotation::kSentence) continue;
      // The stream position is above zero as soon as something was written, so the separator
      // stands between sentences and not before the first.
      if (out.tellp() > 0) out << " | ";
      out << std::string(buffer.get() + a->begin, static_cast<size_t>(a->end - a->begin));
      for (Annotation* t : static_cast<Sentence*>(a)->collection) {
        if (t->kind != Annotation::kToken) continue;
        const auto* token = static_cast<Token*>(t);
        const bool abbreviation = token->token_flags.test(token_flag::abbreviation);
        const bool header = token->token_flags.test(token_flag::header_prefix);
        if (!abbreviation && !header) continue;
        // The flags are independent, so a token with both gets "ah". The braces follow the
        // sentence's text in token order, whatever the token's place in the sentence: "We met Dr.
        // Who today." becomes "We met Dr. Who today.{Dr.:a}".
        out << '{' << token->literal << ':' << (abbreviation ? "a" : "") << (header ? "h" : "")
            << '}';
      }
    }
    return out.str();
  }

  // Flattens the tokens of all sentences into one list. The cast has no check of the kind, so the
  // document may hold nothing but sentences at its top level.
  std::vector<std::string> token_texts() const {
    std::vector<std::string> out;
    for (Annotation* a : *bb->document) {
      for (Annotation* t : static_cast<Sentence*>(a)->collection) {
        if (t->kind == Annotation::kToken) out.push_back(static_cast<Token*>(t)->literal);
      }
    }
    return out;
  }

  // Members are destroyed in reverse order, so the blackboard goes before the analyzer it was
  // built with, and the analyzer before the module and the engine. Keep this order when adding a
  // member.
  std::shared_ptr<testing::FakeEngine> engine;
  std::shared_ptr<LanguageModule> module;
  std::shared_ptr<Analyzer> analyzer;
  std::unique_ptr<Blackboard> bb;
  // The bytes that every annotation's begin and end count from.
  std::unique_ptr<char[]> buffer;
  size_t length = 0;
};

// One row of the table below. The expected value is written in the notation of Document::dump(),
// so it checks the cuts and the kept prefix or abbreviation tokens in one comparison.
struct SplitCase {
  const char* name;
  std::string text;
  std::string sentences;
  const char* options = "{}";  // the analyzer's
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SplitCase. It prints the name alone, since some texts run to thousands of bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// Fixture of the table-driven test only. Its instances are registered as Cases/Split, so they do
// not clash with the plain TEST(Split, ...) cases further down, which do not use this class.
class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, Sentences) {
  const SplitCase& c = GetParam();
  Document doc(c.options);
  doc.split(c.text);
  EXPECT_EQ(doc.dump(), c.sentences);

  // Every kept sentence is in the table at its cut, in text order, and every token's offsets
  // cover its literal in the (possibly rewritten) text.
  std::vector<Annotation*> sentences(doc.bb->document->begin(), doc.bb->document->end());
  // An assertion that stops the test, because the loop indexes both lists with the same i.
  ASSERT_EQ(doc.bb->sentences.size(), sentences.size());
  for (size_t i = 0; i < sentences.size(); ++i) {
    EXPECT_EQ(doc.bb->sentences[i].second.sentence, sentences[i]);
    // The table's key is the place of the cut, which may lie before the sentence when white space
    // follows the cut. In "  Just one sentence.  " the sentence begins at 2, so a key of 0, 1 or 2
    // would pass.
    EXPECT_LE(doc.bb->sentences[i].first, static_cast<uint32_t>(sentences[i]->begin));
    if (i > 0) {
      // Neighbours may touch but not overlap: in "Wow!Great" the first sentence ends at 4 and the
      // second begins at 4.
      EXPECT_GE(sentences[i]->begin, sentences[i - 1]->end);
    }
    for (Annotation* t : static_cast<Sentence*>(sentences[i])->collection) {
      if (t->kind != Annotation::kToken) continue;
      const auto* token = static_cast<Token*>(t);
      // Compares against the text after the split. For a word joined by the hyphen repair, the
      // token must cover the joined letters in the rewritten buffer and not their old places.
      EXPECT_EQ(doc.text().substr(token->begin, token->end - token->begin), token->literal);
    }
  }
  // Checked for every row: whatever dots the text held, no candidate may be left on the blackboard
  // once the split is over.
  EXPECT_TRUE(doc.bb->dot_candidates.empty());
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// 300 words of 5 bytes without punctuation: the first space past 1024 bytes cuts after the
// word that follows it.
const std::string kWords = repeat("word ", 300);
// 20 lines of 99 bytes: past 1024 bytes the cut falls at the last line start.
const std::string kLines = repeat(repeat("abcd ", 19) + "abc\n", 20);
// A run without any white space. Followed by " tail" it stays whole and is cut at its end, after
// 3000 bytes; on its own it is cut after 2049 bytes, which leaves a second sentence of 951.
const std::string kRun = repeat("a", 3000);

// Each name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores. The length cases can be worked out: in kWords the space at 1024 lets the word at
// 1025 to 1028 finish, so the first sentence has 1029 bytes; the next starts at 1030 and loses the
// final space, which leaves 469. In kLines ten lines make 990 bytes, and the sentence ends before
// the line feed at 989. Its option of 100 keeps the limit on line breaks from cutting first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(
        SplitCase{"Empty", "", ""},
        SplitCase{"WhiteSpaceOnly", " \n\t \r\n  ", ""},
        SplitCase{"OneSentence", "  Just one sentence.  ", "Just one sentence."},
        SplitCase{"Abbreviation", "We met Dr. Who today. He left.",
                  "We met Dr. Who today.{Dr.:a} | He left."},
        SplitCase{"AbbreviationAtTheEnd", "Ask Dr.", "Ask Dr.{Dr.:a}"},
        SplitCase{"AbbreviationAndHeader", "Intro\nii. Second part", "Intro | ii. Second part{ii.:ah}"},
        SplitCase{"LowerCaseAfterDot", "It ends. then more", "It ends. then more"},
        SplitCase{"UpperCaseAfterDot", "It ends. Then more", "It ends. | Then more"},
        SplitCase{"DotInsideWord", "the end.Next one", "the end. | Next one"},
        SplitCase{"DotInsideUrl", "see example.Com/page now", "see example.Com/page now"},
        SplitCase{"DotInsideMail", "mail x@y.Com now", "mail x@y.Com now"},
        SplitCase{"DotsFurtherOn", "in a.B.c there", "in a.B.c there"},
        SplitCase{"Decimal", "Pi is 3.14 today. It rose 3.5 Percent", "Pi is 3.14 today. | It rose 3.5 Percent"},
        SplitCase{"OrdinalDot", "On the 3. March", "On the 3. | March"},
        SplitCase{"DotAlone", "one . Two", "one . | Two"},
        SplitCase{"DotBeforeLineFeed", "first line.\nsecond line", "first line. | second line"},
        SplitCase{"DotBeforeQuote", "He said. \xE2\x80\x9CYes\xE2\x80\x9D", "He said. \xE2\x80\x9CYes\xE2\x80\x9D"},
        SplitCase{"InvertedAfterInnerDot", "a.b \xC2\xA1Hola!", "a.b | \xC2\xA1Hola!"},
        SplitCase{"Exclamation", "Stop! Go now", "Stop! | Go now"},
        SplitCase{"ExclamationLowerCase", "Really?! yes", "Really?! yes"},
        SplitCase{"ExclamationGlued", "Wow!Great", "Wow! | Great"},
        SplitCase{"QuestionThenQuestion", "What? ?Odd", "What? | ? | Odd"},
        SplitCase{"Inverted", "\xC2\xBFQu\xC3\xA9? S\xC3\xAD.", "\xC2\xBFQu\xC3\xA9? | S\xC3\xAD."},
        SplitCase{"Ellipsis", "Wait\xE2\x80\xA6 Then go", "Wait\xE2\x80\xA6 | Then go"},
        SplitCase{"NumberedHeader", "Intro line\n1. Point one\nmore text",
                  "Intro line | 1. Point one\nmore text{1.:h}"},
        SplitCase{"NestedNumberHeader", "2.1. Scope here", "2.1. Scope here{2.1.:h}"},
        SplitCase{"RomanHeader", "IV. Results\nWe found", "IV. Results\nWe found{IV.:h}"},
        SplitCase{"ParenthesisHeader", "a) Title\nbody text", "a) Title{a):h} | body text"},
        SplitCase{"NumberParenthesisHeader", "1) Title\nMore text", "1) Title{1):h} | More text"},
        SplitCase{"ParenthesisThenUpper", "(see above)\nNext part", "(see above) | Next part"},
        SplitCase{"ParenthesisNotAtStart", "see b) there\nnow", "see b) there\nnow"},
        SplitCase{"ParenthesisHeaderTooLong", "1) " + repeat("y", 120) + "\nz",
                  "1) " + repeat("y", 120) + "\nz"},
        SplitCase{"HashHeader", "### Notes\nBody text", "### Notes{###:h} | Body text"},
        SplitCase{"HashHeaderIndented", "   ## Two\nbody", "## Two{##:h} | body"},
        SplitCase{"HashIndentedTooFar", "    # not\nbody", "# not\nbody"},
        SplitCase{"HashTooMany", "####### x\nbody", "####### x\nbody"},
        SplitCase{"HashHeaderEndsAtDot", "# Header line. more", "# Header line.{#:h} | more"},
        SplitCase{"LabelThenUpper", "Subject: Meeting\nTomorrow we talk\nabout it",
                  "Subject: Meeting | Tomorrow we talk\nabout it"},
        SplitCase{"LabelThenLabel", "From: Ann\nto: Bob\nand more", "From: Ann | to: Bob\nand more"},
        SplitCase{"LabelThenLower", "Subject: Meeting\ntomorrow we talk", "Subject: Meeting\ntomorrow we talk"},
        SplitCase{"LabelTooFar", repeat("z", 40) + ": M\nTomorrow", repeat("z", 40) + ": M\nTomorrow"},
        SplitCase{"FiveLines", "one\ntwo\nthree\nfour\nfive", "one\ntwo\nthree\nfour | five"},
        SplitCase{"FiveLinesMaximumTwo", "one\ntwo\nthree\nfour\nfive",
                  "one\ntwo\nthree | four\nfive", R"({"sentyziser":"2"})"},
        SplitCase{"FiveLinesMaximumTwoWithMore", "one\ntwo\nthree\nfour\nfive",
                  "one\ntwo\nthree | four\nfive", R"({"sentyziser":"2,other"})"},
        SplitCase{"FiveLinesCrLf", "one\r\ntwo\r\nthree\r\nfour\r\nfive",
                  "one\r\ntwo\r\nthree\r\nfour | five"},
        SplitCase{"EmptyLine", "one\n\ntwo", "one | two"},
        SplitCase{"EmptyLineCrLf", "one\r\n\r\ntwo", "one | two"},
        SplitCase{"Bullets", "Items\n- first\n-- not a bullet", "Items | - first\n-- not a bullet"},
        SplitCase{"StarBullet", "Items\n* first", "Items | * first"},
        SplitCase{"CodeBlock", "```\nline one\nline two\n```\nafter", "``` | line one | line two | ```\nafter"},
        SplitCase{"CutAfterWord", kWords, kWords.substr(0, 1029) + " | " + kWords.substr(1030, 469)},
        SplitCase{"CutAtLineStart", kLines, kLines.substr(0, 989) + " | " + kLines.substr(990, 989),
                  R"({"sentyziser":"100"})"},
        SplitCase{"CutLongRun", kRun + " tail", kRun + " | tail"},
        SplitCase{"CutLongRunAtTheEnd", kRun, kRun.substr(0, 2049) + " | " + kRun.substr(2049)},
        SplitCase{"Hyphen", "An exam-\nple of text", "An example   of text"},
        SplitCase{"HyphenCrLf", "An exam- \r\n\r\nple of text", "An example       of text"},
        SplitCase{"HyphenAtTheEnd", "An exam-\nple", "An example"},
        SplitCase{"HyphenUpperCase", "An exam-\nPle of", "An exam-\nPle of"},
        SplitCase{"HyphenDouble", "An exam--\nple of", "An exam--\nple of"},
        SplitCase{"HyphenOff", "An exam-\nple of text", "An exam-\nple of text",
                  R"({"resolve_hyphen":"false"})"},
        SplitCase{"HyphenTooManyLineFeeds", "An exam-\n\n\n\nple", "An exam- | ple"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// The hyphen, two spaces and the line feed are four bytes. They move behind "ple," as spaces,
// where they join the space already there, so five spaces stand before "then". The first line and
// the total length stay as they were, and the tokenizer sees "example" as one word.
TEST(Split, HyphenRepairRewritesOnlyTheJoinedBytes) {
  Document doc;
  doc.split("Go on.\nAn exam-  \nple, then");
  EXPECT_EQ(doc.text(), "Go on.\nAn example,     then");
  EXPECT_EQ(doc.token_texts(), std::vector<std::string>({"Go", "on", ".", "An", "example", ",", "then"}));
}

TEST(Split, NotANumberKeepsTheDefault) {
  // Does two things: it makes sure the logger is registered before the split can report anything,
  // and it drops messages left by earlier tests. The exact comparison at the end needs both.
  logged_errors().clear();
  Document doc(R"({"sentyziser":"x"})");
  doc.split("one\ntwo\nthree\nfour\nfive");
  EXPECT_EQ(doc.dump(), "one\ntwo\nthree\nfour | five");
  EXPECT_EQ(logged_errors(), std::vector<std::string>({"Cannot convert option to int:x"}));
}

// Errors met while splitting reach the caller as jov::Exception, and sentences finished before the
// error stay in the table. The byte FF cannot occur in UTF-8, so the first text fails after "One."
// was stored. The second has a limit too large for an int and fails before any sentence is made.
TEST(Split, Failures) {
  struct Case {
    std::string text;
    const char* options;
    const char* message;
    size_t kept;  // sentences made before the failure
  };
  const Case cases[] = {
      {"One. Two \xFF three", "{}", "Could not process document: ", 1},
      {"Fine", R"({"sentyziser":"99999999999"})", "Could not process document: ", 0},
  };
  for (const Case& c : cases) {
    Document doc(c.options);
    try {
      doc.split(c.text);
      // Records the failure without leaving the test, so the count of kept sentences is still
      // checked.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const jov::Exception& e) {
      // A search from the back limited to position 0 is a test for "starts with". The rest of the
      // message is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(doc.bb->sentences.size(), c.kept) << c.text;
  }
}

// Texts that end right where a rule looks ahead: nothing is read past the last byte (the
// buffer is exactly sized) and the last sentence ends at the text's end.
TEST(Split, TextEndsWhereRulesLookAhead) {
  // Single marks, halves of longer patterns and complete ones: "\r" without its line feed, one or
  // two of three backticks, a hyphen with or without its line break. Each makes some rule want a
  // byte beyond the text.
  const char* const endings[] = {".", "!", "?!", "\r", "\n", "\r\n", "-", "- ", ")", ")\n",
                                 "#", "# ", ":", ": ", ":\n", "`", "``", "```", "\xE2\x80\xA6",
                                 "e.g.", "x.Y", "exam-\n", "exam-\n\r", "-\n-", "\n*", "\n-"};
  for (const char* ending : endings) {
    // The prefix changes the state in which the ending is met: at the very start of the text,
    // after ordinary words, or behind a header prefix that is still looking for the end of its
    // header.
    for (const std::string& prefix : {std::string(), std::string("Some words "), std::string("a) ")}) {
      Document doc;
      const std::string text = prefix + ending;
      EXPECT_NO_THROW(doc.split(text)) << text;
      for (const auto& entry : doc.bb->sentences) {
        // A look-ahead that ran too far would show here as a sentence whose end lies beyond the
        // text.
        EXPECT_LE(entry.second.sentence->end, static_cast<int32_t>(text.size())) << text;
      }
    }
  }
}

// Stretches that would make the splitter walk the same bytes again for every dot or label.
TEST(Split, RepeatedPatterns) {
  // Only the number of sentences is asserted; repeated walking would show as a very long run. In
  // the second case the cuts fall before each of the 20000 B's, giving "a.", then "B-a." again and
  // again and a last "B-", hence 20001.
  struct Case {
    std::string piece;
    int times;
    size_t sentences;
  };
  const Case cases[] = {
      {"-.", 20000, 1},        // dotted words that never split
      {"a.B-", 20000, 20001},  // a dot inside a word splits before every B
      {"/.A-", 20000, 1},      // ... not when the word holds "/"
      {"A: b. ", 20000, 20000},
  };
  for (const Case& c : cases) {
    Document doc("{}", "{}", "");
    doc.split(repeat(c.piece, c.times));
    EXPECT_EQ(doc.bb->sentences.size(), c.sentences) << c.piece;
  }
}

// The splitter remembers the abbreviation test of each word; the answer must not change
// with repetition, nor after so many other words that it starts again.
TEST(Split, AbbreviationsAskedAgain) {
  // "Mr." is asked about three times in one text. "Jones." is no abbreviation and an upper-case
  // letter follows, so the only cut falls there.
  Document doc;
  doc.split("Mr. Smith met Mr. Jones. Mr. Brown left.");
  EXPECT_EQ(doc.dump(), "Mr. Smith met Mr. Jones.{Mr.:a}{Mr.:a} | Mr. Brown left.{Mr.:a}");
  std::string text;
  // Builds 20000 different words ending in a dot, none of them an abbreviation. The lower-case "w"
  // after each dot prevents a cut there, while the "M" after the last one forces it, so the final
  // sentence begins at "Mr.".
  for (int i = 0; i < 20000; ++i) text += "w" + std::to_string(i) + ". ";
  Document many;
  many.split(text + "Mr. Smith met Dr. Who.");
  const std::string dump = many.dump();
  const std::string last = "Mr. Smith met Dr. Who.{Mr.:a}{Dr.:a}";
  // Keeps the subtraction below from wrapping around, as both sizes are unsigned. Only the tail is
  // compared, which leaves the cuts among the generated words open.
  ASSERT_GE(dump.size(), last.size());
  EXPECT_EQ(dump.substr(dump.size() - last.size()), last);
}

// The answers are kept from one document to the next, for each expression apart: documents of
// languages whose abbreviations differ, one after the other on one thread, each get their
// own, also when more expressions come than a thread keeps.
TEST(Split, AbbreviationsOfEachExpression) {
  const char* const expressions[] = {R"(Zq\.)", R"(Yq\.)", R"(Zq\.|Yq\.)", R"(Xq\.)",
                                     R"(Wq\.)", R"(Vq\.)", ""};
  const char* const words[] = {"Zq.", "Yq.", "Xq.", "Wq.", "Vq."};
  const char* const after[] = {"B", "C", "D", "E", "F"};
  // The later rounds ask for each expression again after all the others have been used, so an
  // answer kept under the wrong expression, or lost and not worked out again, would change the
  // result.
  for (int round = 0; round < 3; ++round) {
    for (const char* expression : expressions) {
      std::string text = "A";
      std::string expected;
      std::string sentence = "A";
      std::string kept;
      // Builds the input and, by the same rules, the expected dump. With Zq\. alone, "A Zq. B Yq.
      // C" runs on after "Zq." because it is an abbreviation and is cut after "Yq.", which gives
      // "A Zq. B Yq.{Zq.:a}" and starts the next sentence at "C".
      for (size_t i = 0; i < std::size(words); ++i) {
        text += std::string(" ") + words[i] + " " + after[i];
        sentence += std::string(" ") + words[i];
        // Looks for the word's two letters only, because in the expression a backslash stands
        // between them and the dot.
        if (std::string(expression).find(std::string(words[i], 2)) != std::string::npos) {
          kept += std::string("{") + words[i] + ":a}";
          sentence += std::string(" ") + after[i];
          continue;
        }
        expected += (expected.empty() ? "" : " | ") + sentence + kept;
        sentence = after[i];
        kept.clear();
      }
      // The separator is added without a test, which holds because every expression in the list
      // leaves at least one word unmatched. One that matched all five words would need this line
      // changed.
      expected += " | " + sentence + kept;
      Document doc("{}", "{}", expression);
      doc.split(text);
      EXPECT_EQ(doc.dump(), expected) << expression;
    }
  }
}

// Only the text before the first comma counts, and it is read like std::stoi does: leading white
// space is skipped and reading stops at the first non-digit, so "4abc" gives 4. An item that does
// not start with a number keeps the default of 3. That many line breaks may stand inside a
// sentence, and the next one ends it.
TEST(SentenceOptions, FirstItem) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"", 3}, {"5", 5}, {"2,x", 2}, {" 7", 7}, {"4abc", 4}, {",2", 3}, {"icu", 3}};
  for (const Case& c : cases) {
    // A new object for each case, so that a kept default is really 3 and not the value of the case
    // before.
    SentenceOptions options;
    options.set_options(c.value);
    EXPECT_EQ(options.max_line_breaks, c.expected) << c.value;
  }
  SentenceOptions options;
  // A number too large for an int is not replaced by the default but thrown to the caller; within
  // a split it ends up as the exception tested in Failures.
  EXPECT_THROW(options.set_options("99999999999"), std::out_of_range);
}

// Shows the order of precedence: an option of the call beats the analyzer's ("icu" over "4"), and
// without either the module's configuration answers. With no module at all the sentence option is
// "3". The option is returned as text, so "icu" comes back unparsed.
TEST(AnalyzerOptions, SentyziserAndLocale) {
  struct Case {
    const char* analyzer_options;
    const char* call_options;
    bool module;
    const char* sentyziser;
    const char* locale;
  };
  const Case cases[] = {
      {"{}", "{}", true, "", "en"},  // from the language configuration
      {R"({"sentyziser":"4"})", "{}", true, "4", "en"},
      {R"({"sentyziser":"4"})", R"({"sentyziser":"icu","tokenizer_locale":"de"})", true, "icu", "de"},
      {"{}", "{}", false, "3", ""},
  };
  for (const Case& c : cases) {
    auto engine = std::make_shared<testing::FakeEngine>();
    auto module = testing::module("english");
    auto analyzer = std::make_shared<Analyzer>(engine, c.module ? module : nullptr,
                                               testing::options(c.analyzer_options));
    // Unlike in Document, no module is set on the blackboard, so the one handed to the analyzer is
    // what these answers come from.
    Blackboard bb(analyzer, testing::options(c.call_options));
    EXPECT_EQ(analyzer->get_sentyziser_option(bb), c.sentyziser) << c.analyzer_options << c.call_options;
    EXPECT_EQ(analyzer->get_tokenizer_locale(bb), c.locale) << c.analyzer_options << c.call_options;
  }
}

// Pins the pattern's text, because is_header_prefix reads the same forms by hand and has to change
// along with it. Note that (:? opens a group whose first character is an optional colon, which is
// why ":1." is a match.
TEST(HeaderPrefix, Pattern) {
  EXPECT_EQ(get_header_prefix(),
            "(:?(:?[0-9]{1,2}[a-z]?[.)]){1,4}|(:?[a-z][1-9]?[.)]){1,4}|[XIVxiv]{1,5}[.)]|#{1,6})");
  for (const char* yes : {"1.", "12a)", "1.2.3.4.", "a)", "b2.", "IV.", "xii)", "#", "######", ":1."}) {
    EXPECT_TRUE(header_prefix_pattern.regex_match(std::string(yes))) << yes;
  }
  // Each text breaks one bound of the pattern: three digits, a fifth numbered part, six roman
  // letters, seven hashes, or no closing dot or parenthesis. The match must cover the whole text,
  // so a valid beginning is not enough.
  for (const char* no : {"123.", "1.2.3.4.5.", "A)", "ab.", "VIIIII.", "#######", "1", "Dr."}) {
    EXPECT_FALSE(header_prefix_pattern.regex_match(std::string(no))) << no;
  }
}

// is_header_prefix reads the pattern's texts by hand; it answers as the matcher does for
// every text of up to two bytes, every text of up to four characters the pattern is made of,
// and generated sequences of its parts, whole and with a byte changed.
TEST(HeaderPrefix, ReadAsTheMatcherReads) {
  // The regular expression is the reference and the hand-written reader is what is tested. The
  // matcher's answer is returned so that a caller can count the matches; texts are printed
  // escaped, as many hold unprintable bytes.
  const auto agree = [](const std::string& text) {
    const bool matched = header_prefix_pattern.regex_match(text);
    EXPECT_EQ(is_header_prefix(text.data(), text.data() + text.size()), matched)
        << ::testing::PrintToString(text);
    return matched;
  };
  agree("");
  // The counters are int because an 8-bit type could never reach 256 and the loops would not end.
  for (int a = 0; a < 256; ++a) {
    agree(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) agree({static_cast<char>(a), static_cast<char>(b)});
  }
  const std::string alphabet = ":09azivxIVX.)#A1";
  std::string text;
  for (int length = 3; length <= 4; ++length) {
    text.assign(static_cast<size_t>(length), ' ');
    // Counts through all texts of this length by reading n as a number in base 16, the size of the
    // alphabet, lowest digit first. For length 3, n = 17 has the digits 1, 1, 0 and gives "00:".
    // That makes 4096 texts of three characters and 65536 of four.
    for (int n = 0, all = static_cast<int>(std::pow(alphabet.size(), length)); n < all; ++n) {
      for (int i = 0, rest = n; i < length; ++i, rest /= static_cast<int>(alphabet.size())) {
        text[static_cast<size_t>(i)] = alphabet[static_cast<size_t>(rest) % alphabet.size()];
      }
      agree(text);
    }
  }
  // Valid parts at their limits, such as "vvvvv." and "######", mixed with ones that spoil a
  // match, such as "099." and "0:.".
  const char* const parts[] = {"1.", "12)", "3b.", "45c)", ":7.", "a.", "b2)", ":c.", "iv.",
                               "XII)", "vvvvv.", "##", "######", "#", "z9.", "099.", "0:."};
  // The standard fixes this generator's sequence, and the remainder is taken by hand instead of
  // through a library distribution, whose results may differ between implementations. With the
  // fixed seed a failure can be repeated anywhere.
  std::minstd_rand random(7);
  const auto next = [&random](size_t n) { return static_cast<uint32_t>(random() % n); };
  int matched = 0;
  for (int round = 0; round < 20000; ++round) {
    text = next(4) == 0 ? ":" : "";
    // One to five parts are joined, so the limit of four repetitions is both reached and passed.
    for (uint32_t i = 0, count = 1 + next(5); i < count; ++i) text += parts[next(std::size(parts))];
    matched += agree(text);
    // The text holds at least one part here, so the remainder is never taken by zero. The new byte
    // may equal the old one, in which case the same text is simply compared twice.
    text[next(static_cast<uint32_t>(text.size()))] = alphabet[next(alphabet.size())];
    agree(text);
  }
  EXPECT_GT(matched, 2000);  // the generated texts reach the long matches too
}

// The predicates take decoded code points and not bytes: the ellipsis is the single value 0x2026,
// although it fills three bytes in the text. Three ASCII dots are therefore no ellipsis but three
// ordinary dots.
TEST(CharacterClasses, Predicates) {
  EXPECT_TRUE(has_internet_sym('/') && has_internet_sym('@') && !has_internet_sym('.'));
  EXPECT_TRUE(has_dots('.') && !has_dots(','));
  EXPECT_TRUE(abbrev_end('.') && abbrev_end('/') && abbrev_end('@') && abbrev_end('7') &&
              abbrev_end(0x00E9) && !abbrev_end('-') && !abbrev_end(':'));
  EXPECT_TRUE(abbrev_allowed_abbrev('a') && abbrev_allowed_abbrev('Z') && abbrev_allowed_abbrev('3') &&
              abbrev_allowed_abbrev('-') && abbrev_allowed_abbrev(':') && !abbrev_allowed_abbrev(',') &&
              !abbrev_allowed_abbrev(0x4E2D));  // a letter of neither case
  EXPECT_TRUE(abbrev_begin('\t') && abbrev_begin('\n') && abbrev_begin('\r') && abbrev_begin(' ') &&
              !abbrev_begin(0x00A0));
  EXPECT_TRUE(is_bullet_point('*') && is_bullet_point('+') && is_bullet_point('-') && !is_bullet_point('.'));
  EXPECT_TRUE(is_ellipsis(0x2026) && !is_ellipsis('.'));
  EXPECT_TRUE(end_of_sentence('!') && end_of_sentence('.') && end_of_sentence('?') &&
              end_of_sentence(0x2026) && !end_of_sentence(';'));
  EXPECT_TRUE(end_of_sentence_QE('?') && end_of_sentence_QE('!') && !end_of_sentence_QE('.'));
  // The dot counts only when the flag is set, and "!" does not count even then.
  EXPECT_TRUE(end_of_sentence_crfl('.', true) && !end_of_sentence_crfl('.', false) &&
              !end_of_sentence_crfl('!', true));
}

// The split offset lies directly behind the mark, before any white space: "a! B" gives 2, not 3.
// "!" may split with no space after it, while a dot needs white space before an upper-case letter,
// or a line feed, after which lower case will do. For the ellipsis at 1 the offset is 4, as the
// mark has three bytes.
TEST(Conditions, SentenceBegin) {
  // text, offset of the punctuation mark, expected split offset (-1: none)
  struct Case {
    const char* text;
    size_t mark;
    int split;
  };
  const Case cases[] = {
      {"a! B", 1, 2},   {"a! b", 1, -1},  {"a!B", 1, 2},    {"a! ?", 1, 2},  {"a!", 1, -1},
      {"a.\nb", 1, 2},  {"a. \xE2\x80\x9D", 1, -1},        {"a.B", 1, -1},  {"a. B", 1, 2},
      {"a. b", 1, -1},  {"a\xE2\x80\xA6-x", 1, -1},       {"a\xE2\x80\xA6 #", 1, 4},
  };
  for (const Case& c : cases) {
    const char* begin = c.text;
    const char* end = begin + std::strlen(begin);
    const char* mark = begin + c.mark;
    const char* cursor = mark;
    // Decodes the mark and moves the cursor behind it, by three bytes for an ellipsis; the
    // condition expects that position and not the mark's own.
    const unsigned int last = jov::string::unicode::next(cursor, end);
    const char* next = cursor;
    bool line_feed = false;
    while (next < end && (*next == ' ' || *next == '\n')) line_feed |= *next++ == '\n';
    const char* peek = next;
    // A copy of the pointer is advanced, so next still points at the character itself. At the end
    // of the text the character is 0.
    const unsigned int next_char = next < end ? jov::string::unicode::next(peek, end) : 0;
    const char* at = sentence_begin_condition(last, cursor, next, next_char, line_feed, end);
    // The condition returns end for "no split", so a mark that closes the text, as in "a!", also
    // counts as none.
    EXPECT_EQ(at == end ? -1 : static_cast<int>(at - begin), c.split) << c.text;
  }
}

TEST(Conditions, InAbbreviation) {
  // text, offsets of the word's start, its dot and its end; expected split (-1: none)
  struct Case {
    const char* text;
    size_t word_start, dot, word_end;
    int split;
  };
  const Case cases[] = {
      {"ab.\nc", 0, 2, 3, 3},      {"3.14 A", 0, 1, 4, -1},     {"ab. \xE2\x80\x9C", 0, 2, 3, -1},
      {"ab. C", 0, 2, 3, 3},       {"ab.C", 0, 2, 3, -1},       {"ab. c", 0, 2, 3, -1},
      {"end.Next x", 0, 3, 8, 4},  {"a/b.Cd x", 0, 3, 6, -1},   {"a.B.c x", 0, 1, 5, -1},
      {"x.y \xC2\xA1", 0, 1, 3, 3}, {"x.y B", 0, 1, 3, -1},
  };
  for (const Case& c : cases) {
    const char* begin = c.text;
    const char* end = begin + std::strlen(begin);
    const char* word_end = begin + c.word_end;
    const char* next = word_end;
    bool line_feed = false;
    while (next < end && (*next == ' ' || *next == '\n')) line_feed |= *next++ == '\n';
    const char* peek = next;
    const unsigned int next_char = next < end ? jov::string::unicode::next(peek, end) : 0;
    // The first argument is the position behind the dot, where a cut inside the word would fall;
    // the word's start and end give the condition the range to search.
    const char* at = in_abbrev_sentence_begin_condition(begin + c.dot + 1, begin + c.word_start,
                                                        word_end, next, next_char, line_feed, end);
    EXPECT_EQ(at == end ? -1 : static_cast<int>(at - begin), c.split) << c.text;
  }
}

// A header ends before its line break, behind a dot followed by a space, or at the end of the
// text. It may be 100 bytes long at most: with 101 the answer is false and the pointer stays at
// the start. A dot glued to the next letter, as in " Sixth.x", does not end it.
TEST(Helpers, FindEndOfHeader) {
  struct Case {
    std::string text;
    bool header;
    int end;  // offset
  };
  const Case cases[] = {
      {" Title\nrest", true, 6},       {" Title\r\n", true, 6},    {" Title", true, 6},
      {" Ab. cd", true, 7},  // the dot is only the fourth character read
      {" Sixth. x", true, 7},          {" Sixth.x", true, 8},      {"", true, 0},
      {std::string(100, 'y'), true, 100},            {std::string(101, 'y'), false, 0},
      {std::string(100, 'y') + "\n", true, 100},
  };
  for (const Case& c : cases) {
    const char* begin = c.text.data();
    const std::pair<bool, const char*> found = find_end_of_header(begin, begin + c.text.size());
    EXPECT_EQ(found.first, c.header) << c.text;
    EXPECT_EQ(found.second - begin, c.end) << c.text;
  }
}

// The repair shifts the rest of the word over the hyphen and line break and fills the gap behind
// it with spaces, so offsets after the word stay valid. "exam-\nple more" becomes "example", two
// spaces for the two removed bytes, the old space and "more". Up to three line feeds are bridged.
// The shifted part includes an accented letter, but ends behind a dash, as the last case shows.
TEST(Helpers, RewriteHyphen) {
  struct Case {
    std::string text;
    // Offset of the first carriage return or line feed, not of the hyphen; blanks may stand
    // between the two, as in the case with a tab.
    size_t line_break;
    std::string after;  // the text afterwards; unchanged when the repair does nothing
    // On success this is where the hyphen stood, 4 in "exam-", so scanning goes on from there over
    // the joined letters.
    int resume;         // -1: nothing changed
  };
  const Case cases[] = {
      {"exam-\nple more", 5, "example   more", 4},
      {"exam-\t\r\nple", 6, "example    ", 4},
      {"exam-\n\n\nple", 5, "example    ", 4},
      {"exam-\n\n\n\nple", 5, "exam-\n\n\n\nple", -1},  // one line feed too many
      {"exam-\n\nple", 5, "example   ", 4},
      {"exam-\nPle", 5, "exam-\nPle", -1},
      {"exam--\nple", 6, "exam--\nple", -1},
      {"-\nple", 1, "-\nple", -1},  // nothing before the hyphen
      {"exam-\n", 5, "exam-\n", -1},
      {"exam-\nple\xC3\xA9x y", 5, "example\xC3\xA9x   y", 4},
      {"exam-\npl\xE2\x80\x94x", 5, "exampl\xE2\x80\x94  x", 4},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    char* begin = &text[0];
    char* resume = rewrite_hyphen(begin, begin + c.line_break, begin + text.size());
    // A null result promises an untouched text, which the comparison after it confirms.
    EXPECT_EQ(resume == nullptr ? -1 : static_cast<int>(resume - begin), c.resume) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
