// Whole command lines through an argument set: normalisation, the three passes, values and
// their conversion, response files, help and version, required handlers and every message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "klim/klim.h"

namespace klim {
namespace {

// The macro has to expand to a string literal, because it is joined with "/klim" at compile time.
const std::string kTmp = NORVIK_TEST_TMP_DIR "/klim";

// Takes its text by value, so the table entry keeps its "$TMP" and only the copy is changed.
std::string expand(std::string text) {
  core::string::replace_all(text, "$TMP", kTmp);
  return text;
}

// An empty list and a list holding one empty string both come out as "", so a dump cannot tell
// them apart. An empty word next to others does show: {"prog", ""} becomes "prog|".
std::string joined(const std::vector<std::string>& words) {
  return core::string::join("|", words.begin(), words.end());
}

// HelpAndVersionOutput spells out the display name and the version built here ("norvik nvk",
// "3.1.0"), so a change to either has to be made there too.
Configuration configuration(const std::string& name) {
  Configuration configuration;
  configuration.info.name = {name, "norvik " + name};
  configuration.info.description.brief = "Test program.";
  configuration.info.version = {3, 1, 0, ""};
  return configuration;
}

// The console's kind of command line: options only.
struct NvkLike {
  // The handlers write straight into this object's members, so the object has to stay where it was
  // built. The members already hold their defaults when the body runs, which is why an untouched
  // option dumps as "j=1".
  explicit NvkLike(const Configuration& config = configuration("nvk")) : args(config) {
    args.add(handler::Option("nrof_threads", "j", threads));
    args.add(handler::Option("tool", tool));
    args.add(handler::Option("expression", "e", expressions));
    // No short name is given, yet "-s" reaches this toggle, because a handler without a short name
    // is also found by the first letter of its name.
    args.add(handler::Toggle("stem", stem));
  }
  std::string dump() const {
    return "j=" + std::to_string(threads) + " tool=" + tool + " e=[" + joined(expressions) +
           "] stem=" + (stem ? "1" : "0");
  }
  int threads = 1;
  std::string tool;
  std::vector<std::string> expressions;
  bool stem = false;
  // Declared after the variables, so it is destroyed before them and its handlers do not outlive
  // what they write to.
  Arguments args;
};

// The compiler's kind: options and one positional list.
struct NvkcLike {
  explicit NvkcLike(const Configuration& config = configuration("nvkc")) : args(config) {
    args.add(handler::Option("output", "o", output));
    // Without a short name, "-v" is a guess for both the built-in --version and this toggle. The
    // one added later wins, so "-v" sets verbose here, while for NvkLike it prints the version.
    args.add(handler::Toggle("verbose", verbose));
    args.add(handler::Positional("files", files));
  }
  std::string dump() const {
    return "o=" + output + " v=" + (verbose ? "1" : "0") + " files=[" + joined(files) + "]";
  }
  std::string output;
  bool verbose = false;
  std::vector<std::string> files;
  Arguments args;
};

struct Case {
  std::vector<std::string> argv;  // after the program path; "$TMP" is the test folder
  // 2 means the whole line was processed, 1 that help or version ended it, and 0 that it failed,
  // with the reason in message.
  int status;
  std::string message;
  // Compared with dump() even after a failure. Values stored before the error stay: "--tool a
  // --tool b" fails with status 0 but leaves tool=a.
  std::string variables;
  // These are the words after rewriting: "-j=8" is listed as "-j|8", and a response file that
  // could be read is replaced by its contents.
  std::string processed;  // the result's arguments joined by "|", program path included
};

// Binary mode keeps "\n" and "\r\n" exactly as given on every platform. The temporary stream
// closes at the end of the statement, so the file is complete when the function returns. The
// folder must already exist.
void write_file(const std::string& name, const std::string& text) {
  std::ofstream(kTmp + "/" + name, std::ios::binary) << text;
}

class ParseTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, and the tests only read these files. The folder
  // comes first because write_file does not create it; a folder left from an earlier run is no
  // error.
  static void SetUpTestSuite() {
    std::filesystem::create_directories(kTmp);
    write_file("args.txt", "--tool raw\n# --tool commented\n");
    write_file("slashes.txt", "  // --tool commented\n--tool raw\n");
    write_file("equals.txt", "--tool=raw\n");
    // The two blanks enclose an empty argument: the line reads as "-e", "a", "", "b", and the
    // empty value is refused after "a" has been stored.
    write_file("blanks.txt", "-e a  b\n");
    write_file("more.txt", "-e x\n");
    write_file("empty.txt", "");
    write_file("nested.txt", "@" + kTmp + "/args.txt --stem\n");
    // The "-e s" stands before the file's reference to itself, so each level stores one "s" before
    // opening the next. The number of stored values therefore gives the depth reached.
    write_file("self.txt", "-e s @" + kTmp + "/self.txt\n");
    // Leading blanks and the empty line yield no arguments. A tab inside a line does not separate
    // words, so "tab\tin" stays one value, and the "\r" before the line end remains part of
    // "cr\r".
    write_file("spaces.txt", "\t -j 2\n\n-e tab\tin\n-e cr\r\n");
  }

  // Program needs a default constructor, an args member and dump(). Each case builds a new one, so
  // neither values nor parse counts pass from one case to the next.
  template <class Program>
  void run(const Case& c) {
    Program program;
    // Stands in for the program path. The true passed to parse() skips it in the search, but it
    // still heads result.arguments.
    std::vector<std::string> argv{"prog"};
    for (const auto& word : c.argv) argv.push_back(expand(word));
    // Help and version write to standard output, and capturing keeps that out of the test log.
    // GoogleTest allows one capture at a time, so it has to be ended before the next case, even
    // though the text is dropped.
    testing::internal::CaptureStdout();
    const Result result = program.args.parse(argv, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, expand(c.message));
    EXPECT_EQ(program.dump(), c.variables);
    EXPECT_EQ(joined(result.arguments), expand(c.processed));
  }
};

// A surplus value is reported in two ways. In "--nrof_threads 4 5" the 5 is the last word and is
// called an unexpected value of the option; with "--stem" after it, the same 5 is an unexpected
// positional argument. An option that can hold several values, like -e, takes them all.
TEST_F(ParseTest, ConsoleCommandLines) {
  // Numbers: "2k" is 2 * 1000 = 2000, "0x10" is 16, "12abc" is read up to the 12, and "3G" is
  // refused, as 3000000000 does not fit a 32-bit int. Toggles: "--no-stem n" negates a false, so
  // stem becomes 1. Commas: "--tool=a,,b" splits into a, an empty word and b, so a is stored
  // before the empty one fails. A value wholly in quotes is not split, but "a,b",c is split at
  // both commas, and the quote marks stay.
  const Case cases[] = {
      {{}, 2, "", "j=1 tool= e=[] stem=0", "prog"},
      {{"--nrof_threads", "4", "5"}, 0,
       "Unexpected value '5' for option '--nrof-threads (-j)': expected 1 argument",
       "j=4 tool= e=[] stem=0", "prog|--nrof_threads|4|5"},
      {{"--nrof_threads", "4", "5", "--stem"}, 0, "Unexpected positional argument '5'",
       "j=4 tool= e=[] stem=0", "prog|--nrof_threads|4|5|--stem"},
      {{"-j", "2k"}, 2, "", "j=2000 tool= e=[] stem=0", "prog|-j|2k"},
      {{"-j", "3G"}, 0, "Option '--nrof-threads (-j)' expects an integer (not '3G')",
       "j=1 tool= e=[] stem=0", "prog|-j|3G"},
      {{"-j", "0x10"}, 2, "", "j=16 tool= e=[] stem=0", "prog|-j|0x10"},
      {{"--nrof-threads", "1.5"}, 0, "Option '--nrof-threads (-j)' expects an integer (not '1.5')",
       "j=1 tool= e=[] stem=0", "prog|--nrof-threads|1.5"},
      {{"-j", "12abc"}, 2, "", "j=12 tool= e=[] stem=0", "prog|-j|12abc"},
      {{"-j", "-5"}, 2, "", "j=-5 tool= e=[] stem=0", "prog|-j|-5"},
      {{"-j=8"}, 2, "", "j=8 tool= e=[] stem=0", "prog|-j|8"},
      {{"-j4"}, 0, "Unknown option '-j4'", "j=1 tool= e=[] stem=0", "prog|-j4"},
      {{"--tool", "a", "--tool", "b"}, 0,
       "Unexpected value 'b' for option '--tool': expected 1 argument", "j=1 tool=a e=[] stem=0",
       "prog|--tool|a|--tool|b"},
      {{"--tool", "a", "--tool", "b", "--stem"}, 0, "Unexpected positional argument 'b'",
       "j=1 tool=a e=[] stem=0", "prog|--tool|a|--tool|b|--stem"},
      {{"-e", "a", "-e", "b", "--expression", "c"}, 2, "", "j=1 tool= e=[a|b|c] stem=0",
       "prog|-e|a|-e|b|--expression|c"},
      {{"--expression", "a", "b", "c", "--stem"}, 2, "", "j=1 tool= e=[a|b|c] stem=1",
       "prog|--expression|a|b|c|--stem"},
      {{"--tool", "--stem"}, 2, "", "j=1 tool= e=[] stem=1", "prog|--tool|--stem"},
      {{"--tool"}, 2, "", "j=1 tool= e=[] stem=0", "prog|--tool"},
      {{"--tool", ""}, 0, "Option '--tool' expects non-empty arguments", "j=1 tool= e=[] stem=0",
       "prog|--tool|"},
      {{"--tool", "-x"}, 0, "Unknown option '-x'", "j=1 tool= e=[] stem=0", "prog|--tool|-x"},
      // Toggles: the eight words in any case, negation by name.
      {{"--stem"}, 2, "", "j=1 tool= e=[] stem=1", "prog|--stem"},
      {{"--stem", "yes"}, 2, "", "j=1 tool= e=[] stem=1", "prog|--stem|yes"},
      {{"--stem=TRUE"}, 2, "", "j=1 tool= e=[] stem=1", "prog|--stem|TRUE"},
      {{"--stem", "--stem", "false"}, 2, "", "j=1 tool= e=[] stem=0",
       "prog|--stem|--stem|false"},
      {{"--stem", "--stem=N"}, 2, "", "j=1 tool= e=[] stem=0", "prog|--stem|--stem|N"},
      {{"--stem", "--no-stem"}, 2, "", "j=1 tool= e=[] stem=0", "prog|--stem|--no-stem"},
      {{"--stem", "--no_stem"}, 2, "", "j=1 tool= e=[] stem=0", "prog|--stem|--no_stem"},
      {{"--stem", "--no-stem", "n"}, 2, "", "j=1 tool= e=[] stem=1", "prog|--stem|--no-stem|n"},
      {{"--no-stem", "false"}, 2, "", "j=1 tool= e=[] stem=1", "prog|--no-stem|false"},
      {{"--stem", "maybe"}, 0, "Unexpected positional argument 'maybe'", "j=1 tool= e=[] stem=1",
       "prog|--stem|maybe"},
      {{"-s", "0"}, 2, "", "j=1 tool= e=[] stem=0", "prog|-s|0"},
      // name=value splitting.
      {{"--tool=raw"}, 2, "", "j=1 tool=raw e=[] stem=0", "prog|--tool|raw"},
      {{"--expression=a,b"}, 2, "", "j=1 tool= e=[a|b] stem=0", "prog|--expression|a|b"},
      {{"--expression='a,b'"}, 2, "", "j=1 tool= e=['a,b'] stem=0", "prog|--expression|'a,b'"},
      {{"-e=\"a,b\",c"}, 2, "", "j=1 tool= e=[\"a|b\"|c] stem=0", "prog|-e|\"a|b\"|c"},
      {{"--expression=a=b"}, 2, "", "j=1 tool= e=[a=b] stem=0", "prog|--expression|a=b"},
      {{"--tool=a,,b"}, 0, "Option '--tool' expects non-empty arguments",
       "j=1 tool=a e=[] stem=0", "prog|--tool|a||b"},
      {{"--tool="}, 0, "Unknown option '--tool='", "j=1 tool= e=[] stem=0", "prog|--tool="},
      {{"a=b"}, 0, "Unexpected positional argument 'a=b'", "j=1 tool= e=[] stem=0", "prog|a=b"},
      {{"-5=3"}, 0, "Unknown option '-5=3'", "j=1 tool= e=[] stem=0", "prog|-5=3"},
      // Unknown words, guessed short names.
      {{"--bogus"}, 0, "Unknown option '--bogus'", "j=1 tool= e=[] stem=0", "prog|--bogus"},
      {{"-x"}, 0, "Unknown option '-x'", "j=1 tool= e=[] stem=0", "prog|-x"},
      {{"-t", "raw"}, 2, "", "j=1 tool=raw e=[] stem=0", "prog|-t|raw"},
      {{"input.txt"}, 0, "Unexpected positional argument 'input.txt'", "j=1 tool= e=[] stem=0",
       "prog|input.txt"},
      {{"--stem", "input.txt"}, 0, "Unexpected positional argument 'input.txt'",
       "j=1 tool= e=[] stem=1", "prog|--stem|input.txt"},
      {{"-5"}, 0, "Unexpected positional argument '-5'", "j=1 tool= e=[] stem=0", "prog|-5"},
      {{"--"}, 0, "Unknown option '--'", "j=1 tool= e=[] stem=0", "prog|--"},
      {{""}, 0, "Unexpected positional argument ''", "j=1 tool= e=[] stem=0", "prog|"},
      {{"--bogus", "--help"}, 0, "Unknown option '--bogus'", "j=1 tool= e=[] stem=0",
       "prog|--bogus|--help"},
      // Help and version end the processing at once.
      {{"--help", "--bogus"}, 1, "", "j=1 tool= e=[] stem=0", "prog|--help|--bogus"},
      {{"--tool", "-h", "x"}, 1, "", "j=1 tool= e=[] stem=0", "prog|--tool|-h|x"},
      {{"--version", "-j", "x"}, 1, "", "j=1 tool= e=[] stem=0", "prog|--version|-j|x"},
      {{"-v"}, 1, "", "j=1 tool= e=[] stem=0", "prog|-v"},
      // Response files expand in place, one argument per blank.
      {{"--stem", "@$TMP/args.txt", "-j", "3"}, 2, "", "j=3 tool=raw e=[] stem=1",
       "prog|--stem|--tool|raw|-j|3"},
      {{"@$TMP/slashes.txt"}, 2, "", "j=1 tool=raw e=[] stem=0", "prog|--tool|raw"},
      {{"@$TMP/equals.txt"}, 0, "Unknown option '--tool=raw'", "j=1 tool= e=[] stem=0",
       "prog|--tool=raw"},
      {{"@$TMP/blanks.txt"}, 0, "Option '--expression (-e)' expects non-empty arguments",
       "j=1 tool= e=[a] stem=0", "prog|-e|a||b"},
      {{"--expression", "a", "@$TMP/more.txt"}, 2, "", "j=1 tool= e=[a|x] stem=0",
       "prog|--expression|a|-e|x"},
      // A response file ends the values of the option before it, even when it is empty.
      {{"-e", "a", "@$TMP/empty.txt", "b"}, 0, "Unexpected positional argument 'b'",
       "j=1 tool= e=[a] stem=0", "prog|-e|a|b"},
      {{"@$TMP/nested.txt"}, 2, "", "j=1 tool=raw e=[] stem=1", "prog|--tool|raw|--stem"},
      {{"@$TMP/spaces.txt"}, 2, "", "j=2 tool= e=[tab\tin|cr\r] stem=0",
       "prog|-j|2|-e|tab\tin|-e|cr\r"},
      {{"@$TMP/missing.txt", "--help"}, 0, "Could not parse file '$TMP/missing.txt'",
       "j=1 tool= e=[] stem=0", "prog|@$TMP/missing.txt|--help"},
      {{"@$TMP"}, 0, "Could not parse file '$TMP'", "j=1 tool= e=[] stem=0", "prog|@$TMP"},
      {{"@"}, 0, "Could not parse file ''", "j=1 tool= e=[] stem=0", "prog|@"},
  };
  for (const auto& c : cases) {
    // Names the failing command line in the output, since every case reports from the same lines
    // of run().
    SCOPED_TRACE(joined(c.argv));
    run<NvkLike>(c);
  }
}

// The file opens itself from within itself. Levels 1 to 32 each store their "s", and the attempt
// to go one deeper fails, so 32 values remain beside the error.
TEST_F(ParseTest, ResponseFileNamingItselfStopsAtDepth32) {
  NvkLike program;
  const Result result = program.args.parse({"prog", "@" + kTmp + "/self.txt"}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.message, "Could not parse file '" + kTmp +
                                "/self.txt': response files nested deeper than 32");
  EXPECT_EQ(program.expressions, std::vector<std::string>(32, "s"));
}

// The positional list gets one turn. In "a.nvk --verbose b.nvk" that turn ended at --verbose, so
// b.nvk finds no handler, while in "-o out.dom a.nvk b.nvk" it is still unused and takes both.
// Words that look like options depend on position as well: "-x a" fails because nothing has
// claimed "-x", but in "a -x" the running list takes it. "-3" counts as a number and can start the
// list.
TEST_F(ParseTest, CompilerCommandLines) {
  const Case cases[] = {
      {{}, 2, "", "o= v=0 files=[]", "prog"},
      {{"a.nvk", "b.nvk"}, 2, "", "o= v=0 files=[a.nvk|b.nvk]", "prog|a.nvk|b.nvk"},
      {{"-o", "out.dom", "a.nvk"}, 2, "", "o=out.dom v=0 files=[a.nvk]", "prog|-o|out.dom|a.nvk"},
      {{"a.nvk", "-o", "out.dom"}, 2, "", "o=out.dom v=0 files=[a.nvk]", "prog|a.nvk|-o|out.dom"},
      {{"a.nvk", "-o", "out.dom", "b.nvk"}, 0,
       "Unexpected value 'b.nvk' for option '--output (-o)': expected 1 argument",
       "o=out.dom v=0 files=[a.nvk]", "prog|a.nvk|-o|out.dom|b.nvk"},
      {{"a.nvk", "--verbose", "b.nvk"}, 0, "Unexpected positional argument 'b.nvk'",
       "o= v=1 files=[a.nvk]", "prog|a.nvk|--verbose|b.nvk"},
      {{"-o", "out.dom", "a.nvk", "b.nvk"}, 2, "", "o=out.dom v=0 files=[a.nvk|b.nvk]",
       "prog|-o|out.dom|a.nvk|b.nvk"},
      // The last value after a full option may still be a positional argument.
      {{"-o", "out.dom", "a.nvk"}, 2, "", "o=out.dom v=0 files=[a.nvk]", "prog|-o|out.dom|a.nvk"},
      {{"-3", "a"}, 2, "", "o= v=0 files=[-3|a]", "prog|-3|a"},
      {{"-x", "a"}, 0, "Unknown option '-x'", "o= v=0 files=[]", "prog|-x|a"},
      // Once handed control, a positional handler takes every word no handler claims.
      {{"a", "-x"}, 2, "", "o= v=0 files=[a|-x]", "prog|a|-x"},
      {{"", "a"}, 2, "", "o= v=0 files=[|a]", "prog||a"},
      {{"-v"}, 2, "", "o= v=1 files=[]", "prog|-v"},
      {{"a", "@$TMP/args.txt"}, 0, "Unknown option '--tool'", "o= v=0 files=[a]",
       "prog|a|--tool|raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.argv));
    run<NvkcLike>(c);
  }
}

TEST_F(ParseTest, RequiredHandlers) {
  struct Program {
    Program() : args(configuration("req")) {
      // With an empty command line all three handlers are missing, and the message names this one,
      // the first added. The cases below satisfy them in the same order to bring up each message
      // in turn.
      args.add(handler::Option("output", "o", output).set_required());
      args.add(handler::Positional("files", files).nargs("+").set_required());
      args.add(handler::Toggle("stem", stem).set_required());
    }
    // Leaves stem out, so whether the toggle was accepted shows only in the status and the
    // message.
    std::string dump() const { return "o=" + output + " files=[" + joined(files) + "]"; }
    std::string output;
    std::vector<std::string> files;
    bool stem = false;
    Arguments args;
  };
  // A handler counts as given once it was named: "-o" alone fails for its missing value, not as a
  // missing option, and "--no-stem" satisfies the required toggle although stem stays false.
  // "--help" ends with status 1 before anything required is checked.
  const Case cases[] = {
      {{}, 0, "Option '--output (-o)' is required", "o= files=[]", "prog"},
      {{"-o"}, 0, "Option '--output (-o)' expects 1 argument", "o= files=[]", "prog|-o"},
      {{"-o", "x"}, 0, "Positional argument 'files' is required", "o=x files=[]", "prog|-o|x"},
      {{"-o", "x", "a"}, 0, "Toggle '--stem' is required", "o=x files=[a]", "prog|-o|x|a"},
      {{"-o", "x", "a", "--no-stem"}, 2, "", "o=x files=[a]", "prog|-o|x|a|--no-stem"},
      {{"--help"}, 1, "", "o= files=[]", "prog|--help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.argv));
    run<Program>(c);
  }
}

TEST(ParseEntry, ProgramNameFromThePath) {
  // The name is what follows the last slash, so "bin/" gives an empty name, and a path without a
  // slash is used whole.
  const struct {
    const char* path;
    std::string name;
  } cases[] = {{"/usr/bin/nvk", "nvk"}, {"nvk", "nvk"}, {"bin/", ""}};
  for (const auto& c : cases) {
    // A new configuration for each path, because the name is filled in only while it is empty.
    Configuration config;
    Arguments args(config);
    // parse() takes char*, hence the cast. The characters are those of a string literal, so they
    // must not be written to.
    char* argv[] = {const_cast<char*>(c.path), nullptr};
    const Result result = args.parse(1, argv, true);
    EXPECT_EQ(result.status, 2) << result.message;
    EXPECT_EQ(args.configuration.info.name.name, c.name) << c.path;
    EXPECT_EQ(joined(result.arguments), c.path);
  }
  Configuration named = configuration("nvk");
  Arguments args(named);
  // This array has no closing null pointer, so the count of 2 passed to parse() is the only thing
  // that bounds it.
  char* argv[] = {const_cast<char*>("/opt/other"), const_cast<char*>("--tool")};
  const Result result = args.parse(2, argv, true);
  EXPECT_EQ(args.configuration.info.name.name, "nvk") << "a configured name is kept";
  EXPECT_EQ(result.message, "Unknown option '--tool'");
}

TEST(ParseEntry, ProgramPathIsSearchedWithoutSkipFirst) {
  NvkLike program;
  const Result result = program.args.parse({"nvk", "--stem"}, false);
  EXPECT_EQ(result.message, "Unexpected positional argument 'nvk'");
  // There is no first word to skip here, and the empty line still succeeds. The failure of the
  // parse before it does not carry over.
  EXPECT_EQ(program.args.parse({}, true).status, 2);
}

TEST(ParseEntry, BuiltInHandlersComeFirst) {
  NvkLike program;
  std::string hello;
  ASSERT_TRUE(program.args.add(handler::Option("hello", hello)));
  std::vector<std::string> names;
  for (const auto& handler : program.args.handlers.handlers) names.push_back(handler->name());
  // The list keeps the order of adding, with the three built-in handlers in front. Names are
  // stored with dashes, so "nrof_threads" is shown as "--nrof-threads".
  EXPECT_EQ(joined(names), "--help (-h)|--version|@|--nrof-threads (-j)|--tool|--expression (-e)|"
                           "--stem|--hello");
  testing::internal::CaptureStdout();
  // "-h" is also the first letter of "--hello", which was added later, but the exact short name of
  // --help wins over a guess, so hello stays empty.
  EXPECT_EQ(program.args.parse({"prog", "-h"}, true).status, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(hello, "");
}

TEST(ParseEntry, SwitchesOff) {
  Configuration config = configuration("nvk");
  config.add_help = false;
  config.add_version = false;
  config.response_files = false;
  config.dash_arguments = false;
  NvkLike program(config);
  // Just the four handlers of NvkLike: the two built-in options and the response file handler are
  // not added.
  EXPECT_EQ(program.args.handlers.handlers.size(), 4u);
  // With dash_arguments off, the underscore in a typed word is kept, while the handler is still
  // registered as "--nrof-threads", so the two no longer match. Without response files, "@file" is
  // an ordinary word.
  const struct {
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {{"--help"}, "Unknown option '--help'"},
      {{"--version"}, "Unknown option '--version'"},
      {{"@file"}, "Unexpected positional argument '@file'"},
      {{"--nrof_threads", "3"}, "Unknown option '--nrof_threads'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{"prog"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    EXPECT_EQ(program.args.parse(argv, true).message, c.message);
  }
}

TEST(ParseEntry, ValueSwitches) {
  Configuration config = configuration("nvk");
  config.empty_values = true;
  config.option_like_values = true;
  NvkLike program(config);
  // "-x" becomes a value because no handler claims it, whereas "--stem" is claimed and ends the
  // list. The stored values are "" and "-x", which dump as "[|-x]".
  Result result = program.args.parse({"prog", "-e", "", "-x", "--stem"}, true);
  EXPECT_EQ(result.status, 2) << result.message;
  EXPECT_EQ(program.dump(), "j=1 tool= e=[|-x] stem=1") << "--stem is still an option";

  Configuration one_value = configuration("nvk");
  // An option now takes one value each time it is named, so "b" is left without a handler even
  // though -e can hold a list.
  one_value.implicit_values = false;
  NvkLike single(one_value);
  result = single.args.parse({"prog", "-e", "a", "b"}, true);
  EXPECT_EQ(result.message, "Unexpected positional argument 'b'");
  EXPECT_EQ(single.dump(), "j=1 tool= e=[a] stem=0");
}

TEST(ParseEntry, ProgrammerFailuresOfAdd) {
  NvkLike program;
  std::string tool;
  EXPECT_FALSE(program.args.add(handler::Option("tool", tool)));
  // Each refused add() replaces the message of the one before, so it has to be read before the
  // next add().
  EXPECT_EQ(program.args.context_().result.message,
            "Programmer failure: attempted to add multiple handlers for option '--tool'");
  EXPECT_EQ(program.args.context_().result.status, 0);
  // Asking for two values while bound to a single string is refused when the option is added,
  // before any command line is seen.
  EXPECT_FALSE(program.args.add(handler::Option("other", tool).nargs("2")));
  EXPECT_EQ(program.args.context_().result.message,
            "Programmer failure: option '--other' is wrongly configured");
  std::vector<std::string> files;
  EXPECT_FALSE(program.args.add(handler::Positional("-x", files)));
  EXPECT_EQ(program.args.context_().result.message,
            "Programmer failure: positional argument '-x' is wrongly configured");
  // Three built-in handlers and the four of NvkLike: none of the refused ones entered the list.
  EXPECT_EQ(program.args.handlers.handlers.size(), 7u);
  const Result result = program.args.parse({"prog", "--tool", "raw"}, true);
  EXPECT_EQ(result.status, 2) << "errors of add are not part of the parse";
  EXPECT_EQ(result.message, "");
}

TEST(ParseEntry, HelpAndVersionOutput) {
  NvkLike program;
  testing::internal::CaptureStdout();
  EXPECT_EQ(program.args.parse({"prog", "--version"}, true).status, 1);
  // The expected text has no line break at its end, and the two blanks after "Release:" belong to
  // it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "norvik nvk\nRelease:  3.1.0");

  testing::internal::CaptureStdout();
  EXPECT_EQ(program.args.parse({"prog", "--help"}, true).status, 1);
  const std::string help = testing::internal::GetCapturedStdout();
  // The expected text comes from the formatter itself, so this checks that the help is printed
  // unchanged. The find() below pins one line of the actual wording.
  EXPECT_EQ(help, program.args.formatter->format_help(program.args.context_()));
  EXPECT_NE(help.find("The named arguments are as follows:"), std::string::npos);

  // A stream in this state drops whatever is written to it. The parse must still report 1: help
  // that could not be printed does not turn into a parsing error.
  std::cout.setstate(std::ios::badbit);
  testing::internal::CaptureStdout();
  const Result failed = program.args.parse({"prog", "--help"}, true);
  const std::string nothing = testing::internal::GetCapturedStdout();
  // std::cout is shared by the whole test program, so the error state has to be cleared or later
  // output would be lost as well.
  std::cout.clear();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(nothing, "");
}

// A custom handler that claims "!word" words and answers as it is told.
class CustomHandler : public handler::Interface {
 public:
  CustomHandler(std::string word, std::function<bool(core::Context&)> parse)
      : word_(std::move(word)), parse_(std::move(parse)) {}
  bool is_valid() const override { return true; }
  std::string name() const override { return word_; }
  std::string type() const override { return "Custom"; }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    // Copies the word and the function. Whatever the function captured by reference is shared by
    // all copies and has to outlive them.
    return std::make_unique<CustomHandler>(*this);
  }
  // The function has full control: it must consume the word itself if it accepts it, and false
  // ends the processing.
  bool parse(core::Context& context) override { return parse_(context); }
  bool is_satisfied(core::Context&) const override { return true; }
  std::string help() const override { return "Custom."; }
  // Matches the whole word, not a prefix, so "!silent" does not claim "!silently".
  bool recognizes_(const core::Context& context) const override {
    return context.argument() == word_;
  }

 private:
  std::string word_;
  std::function<bool(core::Context&)> parse_;
};

TEST(ParseEntry, HandlersThatRefuse) {
  NvkLike program;
  // Returns false without leaving a message, so the general text "Parsing failed" is expected. The
  // flag below fails through its action instead and gets a text with its name.
  program.args.add(CustomHandler("!silent", [](core::Context&) { return false; }));
  program.args.add(handler::Flag("--fail").add_action(action::Run<std::string>(
      action::Run<std::string>::ValueFunction([](const std::string&) { return false; }))));
  bool setter_called = false;
  handler::Toggle refusing("refuse", setter_called);
  // Replaces the toggle's own way of storing its value with one that refuses every value.
  refusing.setter = [](core::Context&, bool) { return false; };
  program.args.add(refusing);
  const struct {
    std::string word, message;
  } cases[] = {
      {"!silent", "Parsing failed"},
      {"--fail", "Could not process '--fail'"},
      {"--refuse", "Parsing failed"},
  };
  for (const auto& c : cases) {
    // One program serves all three words. "--stem" comes last in each line, so stem would turn
    // true, and stay so for later rounds, if processing went on after a refusal.
    const Result result = program.args.parse({"prog", c.word, "--stem"}, true);
    EXPECT_EQ(result.status, 0) << c.word;
    EXPECT_EQ(result.message, c.message) << c.word;
    EXPECT_FALSE(program.stem) << "processing went on after " << c.word;
  }
}

TEST(ParseEntry, ParserSwitch) {
  std::string name;
  Arguments sub(configuration("sub"));
  sub.add(handler::Option("name", name));
  NvkLike program;
  // The word "sub" is consumed before the switch, so the other set begins with the word after it.
  // The set is captured by reference and declared before program, so it outlives the handler.
  program.args.add(CustomHandler("sub", [&sub](core::Context& context) {
    context.args->consume();
    context.parser = &sub;
    return true;
  }));
  Result result = program.args.parse({"prog", "--stem", "sub", "--name", "x"}, true);
  EXPECT_EQ(result.status, 2) << result.message;
  EXPECT_EQ(name, "x");
  EXPECT_TRUE(program.stem);
  // The switch lasts for one parse. "sub" is found in the first set again, and only then does the
  // second set meet "--stem", which it does not know.
  result = program.args.parse({"prog", "sub", "--stem"}, true);
  EXPECT_EQ(result.message, "Unknown option '--stem'") << "the other set has no --stem";
}

TEST(ParseEntry, PositionalRunningOutOfValues) {
  std::vector<std::string> files;
  handler::Positional pair("pair", files);
  // Sets the cardinality directly on the handler, to exactly two values.
  pair.cardinality = std::make_unique<nargs::FixedNumber>(2);
  Arguments args(configuration("p"));
  ASSERT_TRUE(args.add(pair));
  // One of two values is used when the words run out. If that count were kept, the next parse
  // would be full after "a" and would not accept "b".
  Result result = args.parse({"prog", "a"}, true);
  EXPECT_EQ(result.message, "Missing value(s) for positional argument 'pair': expected 2 arguments");
  result = args.parse({"prog", "a", "b"}, true);
  EXPECT_EQ(result.status, 2) << "the count starts again with every parse";
  result = args.parse({"prog", "a", "b", "c"}, true);
  EXPECT_EQ(result.message, "Unexpected positional argument 'c'");
}

TEST(ParseEntry, GroupsCountTheirElements) {
  bool fast = false;
  // The last argument makes the group required as a whole; the toggle inside is not required by
  // itself.
  handler::group::Interface modes("modes", "Group", "", true);
  modes.add(handler::Toggle("fast", fast));
  Arguments args(configuration("g"));
  ASSERT_TRUE(args.add(modes));
  EXPECT_EQ(args.parse({"prog"}, true).message, "Group 'modes' is required");
  // "--fast" is handled by the toggle inside the group, and that is enough to satisfy the group.
  const Result result = args.parse({"prog", "--fast"}, true);
  EXPECT_EQ(result.status, 2) << result.message;
  EXPECT_TRUE(fast);
}

}  // namespace
}  // namespace klim
