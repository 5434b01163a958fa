// Escape clean-up, lexicon entry checks, code-point escapes, character classes and strict
// attribute keys, run under a bound parser context without a grammar.
#include "compiler/frontend/entry_checks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "format/fstring_check.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/tests/bound_build.h"
#include "util/char_classes.h"

namespace jov {
namespace compiler {
namespace parser {
namespace action {
namespace {

using testing::BoundBuild;
using testing::BuildOptions;
using testing::Source;
using Record = DiagnosticsInfo;

// Runs the entry checks on short texts and compares the return value, the rewritten text and the
// diagnostics. The table tests bind a new BoundBuild for each case, because reports land in the
// sinks of the bound build and would otherwise pile up from case to case. A Source holds the text
// when a check needs a range. This helper gives an empty list when nothing was reported, so silent
// cases compare like the others.
std::vector<Record> records(const BoundBuild& build) {
  const auto it = build.sinks().find("rules.nvk");
  return it == build.sinks().end() ? std::vector<Record>() : it->second;
}

const char kEscapeQ[] = "Invalid escaped character [0x71(q)] in 'a\\qb'";

enum class Action { token, lexicon, entry };

struct CleanupCase {
  Action action;
  const char* written;
  const char* cleaned;
  std::vector<Record> reported;
};

// The same a\qb loses its backslash in all three functions, but the token form warns at column 3
// with code 64, the lexicon form at column 0 with code 64, and the entry check at column 0 with
// code 0. The token form keeps \. and \= as written, whereas the lexicon form turns a\=b into a=b.
// Tabs are reported one by one, so two tabs give two equal warnings.
TEST(Cleanup, TokenAndLexiconTexts) {
  const CleanupCase cases[] = {
      {Action::lexicon, "caf\\u00e9", "caf\xc3\xa9", {}},
      {Action::lexicon, "a\\qb", "aqb", {Record(Record::warning, 2, 0, kEscapeQ, 64)}},
      {Action::entry, "a\\qb", "aqb", {Record(Record::warning, 2, 0, kEscapeQ, 0)}},
      {Action::token, "a\\qb", "aqb", {Record(Record::warning, 2, 3, kEscapeQ, 64)}},
      {Action::token, "a\\.b", "a\\.b", {}},
      {Action::token, "a\\=b", "a\\=b", {}},
      {Action::lexicon,
       "a\\=b",
       "a=b",
       {Record(Record::warning, 2, 0, "Invalid escaped character [0x3d(=)] in 'a\\=b'", 64)}},
      {Action::entry, "  big   house  ", "big house", {}},
      {Action::entry,
       "big\thouse",
       "big\thouse",
       {Record(Record::warning, 2, 0,
               "Lexicon entry has some tabs in the entry, replace them with spaces.", 0)}},
      {Action::entry,
       "a\tb\tc",
       "a\tb\tc",
       {Record(Record::warning, 2, 0,
               "Lexicon entry has some tabs in the entry, replace them with spaces.", 0),
        Record(Record::warning, 2, 0,
               "Lexicon entry has some tabs in the entry, replace them with spaces.", 0)}},
      {Action::entry,
       "big\nhouse",
       "big\nhouse",
       {Record(Record::error, 2, 0, "Lexicon entry has carriage returns, did you forgot the ','? ",
               0)}},
      {Action::entry, "big\rhouse", "big\rhouse", {}},
      {Action::entry, "(very)* good", "(very )*good", {}},
      // A malformed code-point escape is one error; the text stays as written.
      {Action::entry, "a\\u12", "a\\u12", {}},
      {Action::lexicon, "a\\u12", "a\\u12", {}},
  };
  for (const CleanupCase& c : cases) {
    BoundBuild build;
    const Source source(std::string("x\n  ") + c.written);
    std::string value = c.written;
    const source_range range = source.range(4);
    const bool result = c.action == Action::token     ? cleanup_location_token_entry(range, value)
                        : c.action == Action::lexicon ? cleanup_location_lexicon_entry(range, value)
                                                      : check_lexicon_entry(range, value);
    // The result is true even for entries that report an error, so only the records tell them
    // apart.
    EXPECT_TRUE(result);
    EXPECT_EQ(value, c.cleaned) << c.written;
    const std::vector<Record> got = records(build);
    if (std::string(c.written).find("\\u12") != std::string::npos) {
      ASSERT_EQ(got.size(), 1u) << c.written;
      EXPECT_EQ(got[0].type, Record::error);
      EXPECT_EQ(got[0].line, 2);
      EXPECT_NE(got[0].message.find("Invalid unicode escape sequence."), std::string::npos)
          << got[0].message;
    } else {
      EXPECT_EQ(got, c.reported) << c.written;
    }
  }
}

// With raw_lexicon_entries on, the blank stays outside the group; the default build turns the same
// text into (very )*good.
TEST(Cleanup, RawEntriesKeepTheirSpacing) {
  BoundBuild build(BuildOptions{{"raw_lexicon_entries", "true"}});
  const Source source("(very)* good");
  std::string entry = "(very)* good";
  EXPECT_TRUE(check_lexicon_entry(source.range(0), entry));
  EXPECT_EQ(entry, "(very)* good");

  std::string empty_range_entry = "a\\qb";
  EXPECT_TRUE(check_lexicon_entry(source.range(0, 0), empty_range_entry));
  EXPECT_EQ(empty_range_entry, "a\\qb");
  EXPECT_TRUE(records(build).empty());
}

// on_decorator changes its argument and returns the same text. Outer blanks go, three inner blanks
// become one, and \q is resolved without the warning that check_lexicon_entry gives.
TEST(Cleanup, DecoratorValuesSilently) {
  BoundBuild build;
  std::string value = "  a\\qb   c ";
  EXPECT_EQ(on_decorator(value), "aqb c");
  EXPECT_EQ(value, "aqb c");
  EXPECT_TRUE(records(build).empty());
}

// Success gives the UTF-8 form, failure an empty string and one error. The two differ even for
// code point 0, whose result has length 1.
TEST(HexToString, CodePoints) {
  // The expected value is a std::string because a C string could not hold the single NUL. A
  // leading blank is skipped and reading ends at the first character that is not hexadecimal, so
  // 41zz yields 0x41, an A.
  const std::pair<const char*, std::string> valid[] = {
      {"41", "A"},   {"e9", "\xc3\xa9"},          {"20AC", "\xe2\x82\xac"},      {" 41", "A"},
      {"41zz", "A"}, {"0", std::string(1, '\0')}, {"10FFFF", "\xf4\x8f\xbf\xbf"}};
  for (const auto& [text, encoded] : valid) {
    BoundBuild build;
    EXPECT_EQ(hex_to_string(text), encoded) << text;
    EXPECT_TRUE(records(build).empty());
  }
  // Covers texts without digits, both ends of the surrogate range, the first value past 10FFFF,
  // and a number too large for 32 bits.
  for (const char* text : {"zz", "", "D800", "DFFF", "110000", "FFFFFFFFFFFF"}) {
    BoundBuild build;
    EXPECT_EQ(hex_to_string(text), "") << text;
    EXPECT_EQ(records(build), std::vector<Record>{Record(
                                  Record::error, -1, 0,
                                  std::string("Invalid unicode code point [") + text + "]", 0)});
  }
}

// An accepted range list is rewritten between # marks, and a refused class becomes [:none:] with
// one error, so the result is a bracketed class in both cases.
TEST(CheckCharacterClass, PropertiesAndRanges) {
  const std::string property_list =
      "\nalnum,alpha,digit,lower,title,upper,xdigit, or range ex: 'range(a-zA-Z0123)'";
  const struct {
    const char* text;
    const char* result;
    std::string message;
  } cases[] = {
      {"[:alpha:]", "[:alpha:]", ""},
      {"[:xdigit:]", "[:xdigit:]", ""},
      {"[:range(a-z):]", "[:#a-z#:]", ""},
      {"[:range(a\\.z):]", "[:#a\\.z#:]", ""},
      // A literal hyphen goes first, the one place where the list reads it as itself.
      {"[:range(-a-z):]", "[:#-a-z#:]", ""},
      {"[:range(a-z_-):]", "[:#-a-z_#:]", ""},
      {"[:range(a\\-z):]", "[:#-az#:]", ""},
      {"[:range(\\-):]", "[:#-#:]", ""},
      {"[:range(-a-):]", "[:#-a#:]", ""},
      {"[:range(a\\\\-):]", "[:#-a\\\\#:]", ""},
      {"[:range(a\\qz):]", "[:none:]",
       "Invalid character class format.Invalid escaped character [0x71(q)]"},
      {"[:range(:range(a-z):]):]", "[:none:]",
       "Deprecated character class format, use square bracket, ex [A-Za-z#]"},
      {"[:foo:]", "[:none:]", "Invalid character property[:foo:]" + property_list},
      {"[::]", "[:none:]", "Invalid character property[::]" + property_list},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    EXPECT_EQ(check_character_class(c.text), c.result) << c.text;
    const std::vector<Record> got = records(build);
    if (c.message.empty()) {
      EXPECT_TRUE(got.empty()) << c.text;
    } else {
      EXPECT_EQ(got, std::vector<Record>{Record(Record::error, 0, 0, c.message, 0)}) << c.text;
      // The position survives into the diagnostics JSON.
      DiagnosticsSinks sinks = build.sinks();
      const nlohmann::json record = results::format_results(sinks)["rules.nvk"].at(0);
      // A missing key would give the fallback of -1, so expecting 0 shows that a zero position is
      // written out and not dropped.
      EXPECT_EQ(record.value("line", -1), 0) << c.text;
      EXPECT_EQ(record.value("column", -1), 0) << c.text;
    }
  }
}

// What the compiler writes is what the matchers test: the label is the text inside the outer
// brackets, with the escapes the pattern reader takes out.
TEST(CheckCharacterClass, CompiledListsMatchWhatTheSourceMeans) {
  // Each character in members must match and each one in others must not. The range --/ runs from
  // - (0x2d) to / (0x2f), so the comma (0x2c) and 0 (0x30) fall just outside. In #- both are
  // single characters, so $ and the comma, which lie between them, must stay out.
  const struct {
    const char* text;
    const char* members;
    const char* others;
  } cases[] = {
      {"[:range(a-zA-Z0-9._-):]", "-_.aZ5", "#+/"},
      {"[:range(-a-z):]", "-m", "#A"},
      {"[:range(a\\-z):]", "a-z", "bm"},
      {"[:range(a-c-):]", "-b", "d#"},
      {"[:range(\\-):]", "-", "#,"},
      {"[:range(#-):]", "#-", "$\",\\"},
      {"[:range(--/):]", "-./", ",0"},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    const std::string compiled = check_character_class(c.text);
    ASSERT_GE(compiled.size(), 4u) << c.text;
    EXPECT_TRUE(records(build).empty()) << c.text;
    // Only the outer brackets go: [:#-a-z#:] becomes :#-a-z#:, with the colons and # marks kept
    // for the matcher.
    const std::string label = compiled.substr(1, compiled.size() - 2);
    for (const char* m = c.members; *m != 0; ++m) {
      EXPECT_TRUE(string::check_character_class(*m, label)) << c.text << " " << *m;
    }
    for (const char* o = c.others; *o != 0; ++o) {
      EXPECT_FALSE(string::check_character_class(*o, label)) << c.text << " " << *o;
    }
  }
}

// The check returns true whether or not it reports, so the records decide. A digit is refused like
// a capital: key2 gets the same message as Key, while the underscore in my_key passes.
TEST(CheckAttributeKeyNames, StrictLowerCase) {
  const std::pair<const char*, bool> cases[] = {
      {"canonical", true}, {"my_key", true}, {"Key", false}, {"key2", false}};
  for (const auto& [key, silent] : cases) {
    BoundBuild build(BuildOptions{{"strict", "true"}});
    const Source source(key);
    EXPECT_TRUE(check_attribute_key_names(source.range(0)));
    if (silent) {
      EXPECT_TRUE(records(build).empty()) << key;
    } else {
      EXPECT_EQ(records(build), std::vector<Record>{Record(
                                    Record::error, 1, 0,
                                    std::string("Invalid strict syntax attribute key name: [") +
                                        key + "] attribute key should be in lowercase.",
                                    0)});
    }
  }
  BoundBuild lenient;
  const Source source("Key");
  EXPECT_TRUE(check_attribute_key_names(source.range(0)));
  EXPECT_TRUE(records(lenient).empty());
}

// A missing closing quote is refused without a record, and the double-underscore name is accepted
// with a warning. Doubled braces are literal text, so {{literal}} needs no known variable.
TEST(CheckFormatedAttributes, Values) {
  const char kValid[] = "Valid variables in fstring are (capture, rule, self, this) ";
  // Covers an unclosed section and an unknown name after a good section: {foo.x} alone gives the
  // text above, but after {capture.literal} it gives this one.
  const char kMissing[] = "Invalid fstring, missing variable ex: f\"{capture}.\"";
  const struct {
    const char* value;
    bool result;
    std::string message;  // error message before the appended first line; "" for none
    bool warned = false;
  } cases[] = {
      {"f\"{capture.literal} and {rule.name}\"", true, ""},
      {"f\"{{literal}} {capture.x}\"", true, ""},
      {"f\"{capture.f(a, 'b')}\"", true, ""},
      {"f\"{capture}\"", false, kValid},
      {"f\"{foo.x}\"", false, kValid},
      {"f\"{capture.literal} {foo.x}\"", false, kMissing},
      {"f\"{capture.literal\"", false, kMissing},
      {"f\"x}\"", false, "Invalid fstring, missing '}' bracket of needs to be escaped as '}}'. "},
      {"f\"{capture.{x}\"", false,
       "Open '{' inside variable is not allowed and needs to be escaped as '{{' . "},
      {"f\"{capture.a b}\"", false, "Invalid fstring, invalid keywords:"},
      // Calls take only names, numbers and plain quoted texts.
      {"f\"{capture.f(__import__('os'))}\"", false, "Invalid fstring, invalid keywords:"},
      {"f\"{capture.f(x)[a b]}\"", false, "Invalid fstring, invalid keywords:"},
      {"f\"abc\"", false,
       "Invalid fstring, no capture section in value, missing '{...}' section to be resolved. "},
      {"", false,
       "Invalid fstring, no capture section in value, missing '{...}' section to be resolved. "},
      {"f\"{capture.x}", false, "", false},
      {"f\"{capture.__class__}\"", true, "", true},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    const Source source(c.value);
    EXPECT_EQ(check_formated_attributes_fn(source.range(0)), c.result) << c.value;
    const std::vector<Record> got = records(build);
    if (c.warned) {
      ASSERT_EQ(got.size(), 1u) << c.value;
      EXPECT_EQ(got[0], Record(Record::warning, 1, 1,
                               std::string("Invalid fstring, has invalid keyword:") + c.value, 0));
    } else if (c.message.empty()) {
      EXPECT_TRUE(got.empty()) << c.value;
    } else {
      EXPECT_EQ(got, std::vector<Record>{Record(Record::error, 1, 1, c.message + c.value, 0)})
          << c.value;
    }
  }
}

// On its own {foo.x} reports an error; with an error already in the build it is still refused but
// adds no record.
TEST(CheckFormatedAttributes, NothingAfterAnEarlierError) {
  BoundBuild build;
  compiler_error("earlier", 1, 1, "", 0);
  const Source source("f\"{foo.x}\"");
  EXPECT_FALSE(check_formated_attributes_fn(source.range(0)));
  EXPECT_EQ(records(build).size(), 1u);
}

}  // namespace
}  // namespace action
}  // namespace parser
}  // namespace compiler
}  // namespace jov
