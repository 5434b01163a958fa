// Handler declarations: naming rules, display names, validity, copies, and the integer
// conversion of values.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "klim/klim.h"

namespace klim {
namespace {

using core::handler::property::Named;

// "long|short|valid|display", with "-" for an absent name.
std::string dump(const Named& named) {
  // The parentheses around each choice are needed because + binds tighter than ?:. When both names
  // are absent the display name is empty and the text ends in "|".
  return (named.longhand ? *named.longhand : "-") + "|" +
         (named.shorthand ? *named.shorthand : "-") + "|" + (named.names_valid ? "ok" : "bad") +
         "|" + named.name_();
}

// A text without dashes gets one dash below three characters and two from there on, so "ab" is a
// short name and "tool" a long one. A text that starts with a dash keeps its dashes. "-5" reads as
// a number and therefore names nothing.
TEST(HandlerNames, OneText) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"f", "-|-f|ok|-f"},
      {"tool", "--tool|-|ok|--tool"},
      {"ab", "-|-ab|ok|-ab"},
      {"--tool", "--tool|-|ok|--tool"},
      {"-t", "-|-t|ok|-t"},
      {"input_file", "--input-file|-|ok|--input-file"},
      {"--input_file", "--input-file|-|ok|--input-file"},
      {"-5", "-|-|bad|"},
      {"", "-|-|bad|"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(Named(c.text)), c.expected) << c.text;
}

// The names are told apart by their form after the dashes are added, not by their position, so "f"
// and "input-file" may come in either order.
TEST(HandlerNames, TwoTexts) {
  const struct {
    std::string first, second, expected;
  } cases[] = {
      {"input-file", "f", "--input-file|-f|ok|--input-file (-f)"},
      {"input_file", "f", "--input-file|-f|ok|--input-file (-f)"},
      {"f", "input-file", "--input-file|-f|ok|--input-file (-f)"},
      {"--help", "h", "--help|-h|ok|--help (-h)"},
      {"help", "-h", "--help|-h|ok|--help (-h)"},
      {"-j", "nrof", "--nrof|-j|ok|--nrof (-j)"},
      {"nrof_threads", "j", "--nrof-threads|-j|ok|--nrof-threads (-j)"},
      // Texts of equal length get no dashes, and a lone text without dashes names nothing.
      {"ab", "cd", "-|-|bad|"},
      {"tool", "", "-|-|bad|"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(Named(c.first, c.second)), c.expected) << c.first << " " << c.second;
  }
}

// The longer text gets two dashes and the shorter one. That makes "ab" next to "c" a long name,
// --ab, though on its own it would become -ab. With equal lengths or an empty text both stay as
// they are.
TEST(HandlerNames, Prefix) {
  const struct {
    std::string first, second, first_after, second_after;
  } cases[] = {
      {"--a", "b", "--a", "-b"},   {"a", "--bb", "-a", "--bb"}, {"-f", "tool", "-f", "--tool"},
      {"tool", "-f", "--tool", "-f"}, {"ab", "c", "--ab", "-c"}, {"c", "ab", "-c", "--ab"},
      {"ab", "cd", "ab", "cd"},    {"", "tool", "", "tool"},
  };
  // Copies the row, because prefix changes its two arguments in place and the table is const.
  for (auto c : cases) {
    core::handler::prefix(c.first, c.second);
    EXPECT_EQ(c.first + " " + c.second, c.first_after + " " + c.second_after);
  }
}

// "--x" passes both checks, so code that sorts names must ask is_longhand first, as Named does. A
// dash followed by a whole number in any notation is not a short name, but "-5x" is one. A long
// name needs at least one character after its two dashes, which "--" lacks.
TEST(HandlerNames, ShortAndLongForms) {
  for (const char* text : {"-x", "--x", "-", "-5x", "-abc"}) {
    EXPECT_TRUE(core::name::is_shorthand(text)) << text;
  }
  for (const char* text : {"", "x", "-5", "-1.5", "-1e3", "-inf", "-0x10"}) {
    EXPECT_FALSE(core::name::is_shorthand(text)) << text;
  }
  for (const char* text : {"--x", "---", "--tool"}) {
    EXPECT_TRUE(core::name::is_longhand(text)) << text;
  }
  for (const char* text : {"--", "-x", "tool", ""}) {
    EXPECT_FALSE(core::name::is_longhand(text)) << text;
  }
  // The guess is a dash and the first letter. The search by name uses it for handlers that declare
  // no short name.
  EXPECT_EQ(core::name::guess_shorthand("--tool"), "-t");
}

// The second argument asks for a capital at the start, for messages that open with the name, such
// as "Option '--tool' is required".
TEST(HandlerNames, NameOf) {
  std::string file;
  const handler::Option option("input_file", "f", file);
  EXPECT_EQ(core::handler::name_of(option), "option '--input-file (-f)'");
  EXPECT_EQ(core::handler::name_of(option, true), "Option '--input-file (-f)'");
  EXPECT_EQ(core::handler::name_of(handler::ResponseFile("@")), "response file handler '@'");
  std::vector<std::string> files;
  EXPECT_EQ(core::handler::name_of(handler::Positional("files", files), true),
            "Positional argument 'files'");
}

// An option, flag or toggle is refused when no usable name is left or nargs got an unknown text. A
// positional may be called "-3", which is a number, but not "-x" or "--files", which look like
// options.
TEST(HandlerValidity, DeclarationsThatAreRefused) {
  std::string tool;
  std::vector<std::string> list;
  int number = 0;
  bool on = false;
  // Holds only the result of is_valid, so the temporary handlers may end with the line that builds
  // them.
  struct Case {
    const char* what;
    bool valid;
    bool expected;
  };
  const Case cases[] = {
      {"option", handler::Option("tool", tool).is_valid(), true},
      {"option +", handler::Option("tool", tool).nargs("+").is_valid(), true},
      {"option 2", handler::Option("tool", tool).nargs("2").is_valid(), false},
      {"option bad names", handler::Option("ab", "cd", tool).is_valid(), false},
      {"int option", handler::Option("nrof_threads", "j", number).is_valid(), true},
      {"list option", handler::Option("expression", "e", list).is_valid(), true},
      {"toggle", handler::Toggle("stem", on).is_valid(), true},
      {"toggle -5", handler::Toggle("-5", on).is_valid(), false},
      {"flag", handler::Flag("--help", "-h").is_valid(), true},
      {"flag empty", handler::Flag("").is_valid(), false},
      {"positional", handler::Positional("files", list).is_valid(), true},
      {"positional -3", handler::Positional("-3", list).is_valid(), true},
      {"positional -x", handler::Positional("-x", list).is_valid(), false},
      {"positional --files", handler::Positional("--files", list).is_valid(), false},
      {"positional ?", handler::Positional("files", list).nargs("?").is_valid(), true},
      {"positional 2", handler::Positional("files", list).nargs("2").is_valid(), false},
      {"response file", handler::ResponseFile("@").is_valid(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, c.expected) << c.what;
}

// The type of the bound variable picks the cardinality: a vector takes zero or more values, a
// string or an int exactly one.
TEST(HandlerDeclarations, DefaultsOfEachConstructor) {
  std::string tool;
  std::vector<std::string> list;
  int number = 0;
  bool on = true;
  EXPECT_EQ(handler::Option("tool", tool).cardinality->symbol(), "1");
  EXPECT_EQ(handler::Option("tool", "t", tool).cardinality->symbol(), "1");
  EXPECT_EQ(handler::Option("expression", list).cardinality->symbol(), "*");
  EXPECT_EQ(handler::Option("expression", "e", list).cardinality->symbol(), "*");
  EXPECT_EQ(handler::Option("nrof_threads", "j", number).cardinality->symbol(), "1");
  EXPECT_EQ(handler::Positional("files", list).cardinality->symbol(), "*");
  EXPECT_EQ(handler::Option("tool", tool).nargs("?").nargs("x").cardinality->symbol(), "?")
      << "a refused text keeps the cardinality";

  const handler::Toggle stem("stem", on);
  EXPECT_EQ(stem.negation_longhand, "--no-stem");
  EXPECT_TRUE(stem.getter());
  // Changed after the toggle was built, to tell a getter that reads the variable from one that
  // kept the value true.
  on = false;
  EXPECT_FALSE(stem.getter()) << "the getter reads the variable now";
  EXPECT_EQ(handler::Toggle("s", on).negation_longhand, "") << "no long name, no negation";
  EXPECT_EQ(handler::Toggle("verbose", "v", on).name(), "--verbose (-v)");

  // The setters return a reference to the temporary handler. Plain auto copies it before the
  // temporary ends; a reference here would dangle.
  const auto option = handler::Option("tool", tool).set_help("The tool.").set_required();
  EXPECT_EQ(option.help, "The tool.");
  EXPECT_TRUE(option.required);
  EXPECT_EQ(option.type(), "Option");
}

TEST(HandlerDeclarations, ClonesAreDeep) {
  std::vector<std::string> list;
  handler::Positional files("files", list);
  files.nargs("+").set_help("Inputs.");
  const auto copy = files.clone();
  // Refers to the object that `copy` owns. If clone returned another type, the cast would throw
  // and the test would fail.
  auto& positional = dynamic_cast<handler::Positional&>(*copy);
  // Takes one value on the copy, which satisfies "+". The original must still ask for its first
  // value, which it wouldn't if the two shared a cardinality.
  positional.cardinality->next();
  EXPECT_FALSE(positional.cardinality->must_have_next());
  EXPECT_TRUE(files.cardinality->must_have_next());
  EXPECT_EQ(positional.help, "Inputs.");
  EXPECT_EQ(positional.actions_.size(), 1u);
  EXPECT_NE(positional.actions_[0].get(), files.actions_[0].get());
  // Puts the cardinality back to its start, so the copy needs a value again.
  positional.reset_();
  EXPECT_TRUE(positional.cardinality->must_have_next());
}

// One suffix letter multiplies: D by 10, h by 100, k or K by 1000, M by a million, G by a billion.
// Other trailing text is ignored, so "7kk" is 7 and not 7000. A fraction is refused even when it
// is zero, as in "-7.0". "3G" is above INT_MAX and gives no value, while numbers below the range
// give INT_MIN.
TEST(IntegerConversion, Table) {
  const struct {
    std::string text;
    // Empty for a refused text, which keeps "abc" apart from a valid 0.
    core::optional<int> value;
  } cases[] = {
      {"4", 4},
      {"2k", 2000},
      {"2K", 2000},
      {"1D", 10},
      {"3h", 300},
      {"2M", 2000000},
      {"2G", 2000000000},
      {"3G", std::nullopt},
      {"1T", std::nullopt},
      {"0x10", 16},
      {"1.5", std::nullopt},
      {"-7.0", std::nullopt},
      {"12abc", 12},
      {"7kk", 7},
      {"1e3", 1000},
      {" 7", 7},
      {"-5", -5},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"2147483647", INT_MAX},
      {"2147483648", std::nullopt},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-inf", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::traits::conversion<int>::run(c.text), c.value) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace klim
