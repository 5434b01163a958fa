// The lexicon shell: argument splitting, the interpreter's line statuses and texts, the help
// texts, charsets, start-up with its queue and exit statuses, and build-save-read round trips.
#include <fst/symbol-table.h>

#include "shell_testing.h"

using namespace tlex_testing;


namespace {

// One input of the argument splitter with the word and arguments it must give.
struct ParseCase {
  const char* line;
  const char* word;
  std::vector<std::string> arguments;
};

TEST(ArgsParse, SplitsWordAndArguments) {
  // The rows fix the splitting rules. A space separates and runs of spaces collapse, but a tab
  // stays inside the piece. A quote ends the piece before it and opens a new one, so `ab"cd ef"`
  // gives `ab` and `cd ef`. A backslash does not protect a quote: `a\"b` gives `a\` and `b`. An
  // unclosed quote runs to the end of the line; `""` is an empty argument, while a lone final
  // quote adds none. A leading space leaves the word empty.
  const ParseCase cases[] = {
      {"print", "print", {}},
      {"", "", {}},
      {"print all ids", "print", {"all", "ids"}},
      {"save  a   b ", "save", {"a", "b"}},
      {"push \"two words\"", "push", {"two words"}},
      {"x \"\"", "x", {""}},
      {"x \"open to the end", "x", {"open to the end"}},
      {"x \"", "x", {}},
      {"x ab\"cd ef\"", "x", {"ab", "cd", "ef"}},
      {"x a\\\"b", "x", {"a\\", "b"}},
      {"x a\tb", "x", {"a\tb"}},
      {"\tx a", "\tx", {"a"}},
      {" x", "", {"x"}},
  };
  for (const ParseCase& c : cases) {
    const auto [word, arguments] = jov::args::parse(c.line);
    EXPECT_EQ(word, c.word) << c.line;
    EXPECT_EQ(arguments, c.arguments) << c.line;
  }
}

// One tested line with its expected status: 0 lets the session go on, 1 is a word that is no
// command, 2 is a failed command and 3 asks to leave the shell.
struct LineCase {
  std::vector<std::string> setup;  // lines run first, each must give status 0
  std::string line;
  int status;
  std::string out;
  std::string err;
};

TEST_F(Shell, LinesGiveTheirStatusAndTexts) {
  // Marks an expected error text that is not to be compared. It is matched by value at the end of
  // the loop, so it must differ from every real expected text.
  const std::string kIgnored = "(not compared)";
  const std::string missing = temp_path("missing.fst");
  // The folders in this path must not exist: that is what makes the save fail.
  const std::string unwritable = temp_path("no/such/folder/x.fst");
  const LineCase cases[] = {
      {{}, "   \t ", 0, "", ""},
      {{}, "# a comment", 0, "", ""},
      {{}, "exit now", 3, "", ""},
      {{}, "q", 3, "", ""},
      {{}, "quit", 3, "", ""},
      {{}, "x", 3, "", ""},
      {{}, "version x", 0, "tlex 1.2.0.0\n", ""},
      {{}, "v", 0, "tlex 1.2.0.0\n", ""},
      {{}, "guess anything", 0, "", ""},
      {{}, "build x", 0, help_not_found("build"), ""},
      {{}, "pop x", 0, help_not_found("pop"), ""},
      {{}, "pop", 2, "", "TLEX Builder fatal error:To many pops.\n"},
      {{}, "save", 0, "usage: save [filename]\n - save the top level network on the stack.\n",
       ""},
      {{}, "read", 0,
       "usage: read [filename]\n - read in the given ofst file and push it on stack.\n", ""},
      {{}, "read " + missing, 2, "Could not read from stream. [" + missing + "]\n", ""},
      // The transducer library may add its own line on standard error (kIgnored).
      {{"push ab"}, "save " + unwritable, 2, "Could not save the " + unwritable + ".\n", kIgnored},
      {{}, "raw_save", 0, help_not_found("raw_save"), ""},
      {{}, "dbg_echo maybe", 0, help_not_found("dbg_echo"), ""},
      {{}, "dbg_echo", 0, help_not_found("dbg_echo"), ""},
      {{}, "arc a:b:c", 0, help_not_found("arc"), ""},
      {{}, "arc", 0, help_not_found("arc"), ""},
      {{}, "arc a b c", 0, help_not_found("arc"), ""},
      {{}, "push two words", 0, help_not_found("push"), ""},
      {{}, "push", 0, help_not_found("push"), ""},
      {{}, "arcs", 0, help_not_found("arcs"), ""},
      {{}, "replace", 0,
       "usage: replace [label]\n"
       "   - [label] is the label that needs to be replaced from the original network.\n"
       "requires: 2 networks on the stack.\n  [1]: original\n  [2]: replace network\n",
       ""},
      {{}, "help", 0, "", ""},  // the whole list: see the golden below
      {{}, "help nothing", 0, help_not_found("nothing"), ""},
      {{}, "source", 0, help_not_found("source"), ""},
      {{}, "source " + missing, 0, "Could not open the script file\n" + help_not_found("source"),
       ""},
      {{}, "import_charset lower", 0,
       "usage: import_charset [filename]\n"
       " - for the format of the character set file : see help charset\n",
       "usage: import_charset [upper|lower] filename\n"},
      {{}, "import_charset middle " + missing, 0,
       "usage: import_charset [filename]\n"
       " - for the format of the character set file : see help charset\n",
       "usage: import_charset [upper|lower] filename\n"},
      {{}, "import_charset upper " + missing, 2, "",
       "Could not find upper symbol file: [" + missing + "]\n"},
      {{}, "import_charset lower " + missing, 2, "",
       "Could not find lower symbol file: [" + missing + "]\n"},
      {{}, "up", 0, "", ""},
      {{}, "down anything", 0, "", ""},
      {{}, "print", 0, "", "no networks on the stack !\n"},
      {{}, "info", 0, "", "no networks on the stack !\n"},
      {{"push ab"}, "print 0", 0, "", "index not in range of the stack.\n"},
      {{"push ab"}, "print 99", 0, "", "index not in range of the stack.\n"},
      {{"push ab"}, "print ids", 0, "", "not a network number: [ids]\n"},
      {{"push ab"}, "compose", 0,
       "Warning : FstBuilderCommands : compose : Only works on a group of 2 networks.", ""},
      // Errors the builder raises inside handlers that catch nothing end the line, not the shell.
      {{"push ab", "("}, ") x", 2, "ERROR: TLEX Closure invalid_argument, could not convert value\n",
       ""},
      {{"push ab", "("}, ") 1,2,3", 2, "ERROR: Invalid iterator type or range\n", ""},
      // A word that is no command, in a line that was not typed: no system call.
      {{}, "Print", 1, help_not_found("Print"), ""},
      {{}, "#x", 1, help_not_found("#x"), ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Swapping in a fresh interpreter keeps networks pushed by one row from reaching the next; the
    // used one is destroyed at the end of the pass. The flags in `app::detail` are not part of the
    // swap, so a row that changed one would affect the rows after it.
    app::ProcessCommandLine fresh;
    std::swap(shell, fresh);
    // Each `run` overwrites `out` and `err`, so the comparisons below see only the texts of the
    // tested line. Asserting here, and not through `run_all`, makes a failed setup end the whole
    // test, since a fatal assertion leaves only the function it stands in.
    for (const std::string& line : c.setup) ASSERT_EQ(run(line), 0) << line << out << err;
    EXPECT_EQ(run(c.line), c.status);
    // For "help" the status and the empty error text are still checked; just the long list is left
    // to the help test.
    if (c.line != "help") EXPECT_EQ(out, c.out);
    if (c.err != kIgnored) EXPECT_EQ(err, c.err);
  }
}

// With echo on, the line is printed with its outer spaces, ahead of the command's own output. A
// blank line is not echoed. Echo is a process-wide setting, so `TearDown` clears it even if an
// assertion ends this test early.
TEST_F(Shell, EchoShowsTheLineAsReceivedBeforeItRuns) {
  ASSERT_EQ(run("dbg_echo on"), 0);
  EXPECT_EQ(run("   version  "), 0);
  EXPECT_EQ(out, "   version  \ntlex 1.2.0.0\n");
  EXPECT_EQ(run("    "), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(run("dbg_echo off"), 0);
  EXPECT_EQ(run("version"), 0);
  EXPECT_EQ(out, "tlex 1.2.0.0\n");
}

// Either flag alone is enough to let an unknown word run as a system command, and with both off it
// gives status 1. `Capture` redirects only the C++ streams, not a child process's output, so the
// commands used here are ones that print nothing.
TEST_F(Shell, SystemCommandsRunOnlyWhereAllowed) {
  app::detail::allow_system_commands = true;
  EXPECT_EQ(run("true"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run("false"), 0);
  // The number is the raw wait status: exit code 1 sits in the high byte, 1 * 256 = 256. The
  // failure is reported as text while the line keeps status 0, so a failing system command does
  // not end the session.
  EXPECT_EQ(out, "System call error code (256)false\n");
  // Dropping this flag before setting the other shows that a typed line is allowed by itself.
  app::detail::allow_system_commands = false;
  app::detail::line_from_terminal = true;
  // The expected text holds `false` without the spaces around it, so the system command gets the
  // trimmed line.
  EXPECT_EQ(run("  false  "), 0);
  EXPECT_EQ(out, "System call error code (256)false\n");
  app::detail::line_from_terminal = false;
  EXPECT_EQ(run("false"), 1);
  EXPECT_EQ(out, help_not_found("false"));
}

// The golden list pins order, wording and separators: a dashed line follows the heading and stands
// between entries, with none after the last.
TEST(Help, TextsAreTheShellsOwn) {
  std::ostringstream list;
  app::help::command(list, "help");
  EXPECT_EQ(list.str(),
            "list of all the possible commands:\n"
            "------------------\n"
            "usage: charset [formatted string] ... \n"
            " - formatted string:\n"
            "   a list of the characters. ex 'abcd' \n"
            "   a range of characters. ex '[a-z]' \n"
            " you can use '\\u0000' to add unicode values.  \n"
            "------------------\n"
            "usage: echo_dbg [on|off|verbose]\n"
            "------------------\n"
            "usage: import [filename] [union threshold]\n"
            " - import in the given ofst file and push it on stack.\n"
            "   filename to import (format:'cats:cat[+Nn-Pl])\n"
            "   threshold union every n lines of the import \n"
            "------------------\n"
            "usage: import_charset [filename]\n"
            " - for the format of the character set file : see help charset\n"
            "------------------\n"
            "usage: print [all|index] [ids]\n"
            " - all, prints all the transducer on the stack\n"
            " - index, prints the transducer on the stack on a given index\n"
            " - ids, will print the transducer with the ids\n"
            "------------------\n"
            "usage: read [filename]\n"
            " - read in the given ofst file and push it on stack.\n"
            "------------------\n"
            "usage: replace [label]\n"
            "   - [label] is the label that needs to be replaced from the original network.\n"
            "requires: 2 networks on the stack.\n"
            "  [1]: original\n"
            "  [2]: replace network\n"
            "------------------\n"
            "usage: save [filename]\n"
            " - save the top level network on the stack.\n");
  // A single topic prints without heading or dashes. Each call gets its own stream because the
  // text would otherwise pile up.
  std::ostringstream one;
  app::help::command(one, "echo_dbg");
  EXPECT_EQ(one.str(), "usage: echo_dbg [on|off|verbose]\n");
  std::ostringstream none;
  app::help::command(none, "dbg_echo");
  EXPECT_EQ(none.str(), help_not_found("dbg_echo"));
  // The list above shows eight usages while the table counts nine entries, so a new help text
  // means changing both the list and this number.
  EXPECT_EQ(app::helper.size(), 9u);
}

// The total catches a word added or dropped, and the loop catches the loss of the aliases and
// symbol words it names. A new command must raise the number.
TEST(Commands, TableHoldsTheSixtyOneWords) {
  EXPECT_EQ(app::detail::commands.size(), 61u);
  for (const char* word : {"q", "x", "exit", "quit", "<rule>", "</rule>", "(", ")", "|", "%",
                           "%%", "%%%", "p", "v", "merge_fsms", "lookup_test", "importv2"}) {
    EXPECT_EQ(app::detail::commands.count(word), 1u) << word;
  }
}

// The labels of a table after "eps" and "EPS", in table order.
std::vector<std::string> added_labels(const fst::SymbolTable& table) {
  std::vector<std::string> labels;
  for (const auto& entry : table) {
    // Labels 0 and 1 belong to the two epsilon entries, so the added ones start at 2.
    if (entry.Label() >= 2) labels.push_back(entry.Symbol());
  }
  return labels;
}

TEST_F(Shell, CharsetAddsOneLabelPerEntry) {
  struct Case {
    std::string line;
    std::vector<std::string> labels;
    std::string out;
    std::string err;
  };
  // The expected error repeats this text because a refused entry is reported once for the lower
  // table and once for the upper.
  const std::string invalid_ab =
      "Invalid lable: 'ab' should only have one unicode character, or use [ ... ] for "
      "multicharacter.\n";
  const std::string invalid_brackets =
      "Invalid lable: '[]' should only have one unicode character, or use [ ... ] for "
      "multicharacter.\n";
  const std::string invalid_escape =
      "Invalid lable: '\\.' should only have one unicode character, or use [ ... ] for "
      "multicharacter.\n";
  const Case cases[] = {
      {"charset a b c", {"a", "b", "c"}, "", ""},
      {"charset [abc]", {"abc"}, "", ""},
      {"charset [a-z]", {"a-z"}, "", ""},
      {"charset [x]", {"x"}, "", ""},
      {"charset ab", {}, "", invalid_ab + invalid_ab},
      {"charset []", {}, "", invalid_brackets + invalid_brackets},
      {"charset \\u00e9", {"\xc3\xa9"}, "", ""},
      // A backslash escape is two characters to the reader: not one label.
      {"charset \\.", {}, "", invalid_escape + invalid_escape},
      {"charset", {}, "", ""},
      {"charset a a", {"a"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Both symbol tables belong to the interpreter's builder, so without a fresh one the labels of
    // earlier rows would show up in later rows.
    app::ProcessCommandLine fresh;
    std::swap(shell, fresh);
    EXPECT_EQ(run(c.line), 0);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    // `charset` feeds both tables, so the same list must appear in each, in the order the entries
    // were given.
    EXPECT_EQ(added_labels(*shell.builder().lower_table), c.labels);
    EXPECT_EQ(added_labels(*shell.builder().upper_table), c.labels);
  }
}

// Plain echo shows just the line; verbose adds a trace with the code in hex and decimal, 0xe9 = 14
// * 16 + 9 = 233. The line appears twice because the character is added to two tables. The
// bracketed `[ab]` leaves no trace.
TEST_F(Shell, VerboseEchoTracesEveryCharacterOncePerTable) {
  ASSERT_EQ(run("dbg_echo on"), 0);
  EXPECT_EQ(run("charset \\u00e9"), 0);
  EXPECT_EQ(out, "charset \\u00e9\n");
  ASSERT_EQ(run("dbg_echo verbose"), 0);
  EXPECT_EQ(run("charset \\u00e9 [ab]"), 0);
  EXPECT_EQ(out,
            "charset \\u00e9 [ab]\n"
            "add character [\xc3\xa9] 0xe9: 233\n"
            "add character [\xc3\xa9] 0xe9: 233\n");
}

TEST_F(Shell, ImportCharsetReadsLinesUntrimmed) {
  // The empty line is skipped. The carriage return after `b` stays in the entry and makes it two
  // characters, so it is refused, but the lines after it are still read.
  const std::string file = write_file("charset.txt", "a\n\nb\r\n[xy]\n\\u00e9\n");
  EXPECT_EQ(run("import_charset lower " + file), 0);
  // The message comes once here, not twice as with `charset`, because only the lower table is
  // filled.
  EXPECT_EQ(err,
            "Invalid lable: 'b\r' should only have one unicode character, or use [ ... ] for "
            "multicharacter.\n");
  EXPECT_EQ(added_labels(*shell.builder().lower_table),
            (std::vector<std::string>{"a", "xy", "\xc3\xa9"}));
  EXPECT_TRUE(added_labels(*shell.builder().upper_table).empty());
}

}  // namespace

namespace {

TEST(Startup, QueueExitStatusesAndSaveOnExit) {
  const std::string saved = temp_path("out.fst");
  // Removing a leftover of an earlier run makes the later existence check prove that this run
  // wrote the file.
  fs::remove(saved);
  Outcome r = run_main({"-o", saved, "-c", "push ab;exit"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "save " + saved + "\n");
  EXPECT_TRUE(fs::exists(saved));

  // Without `-o` an exit from the queue has nothing to save and prints nothing.
  r = run_main({"-c", "exit"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  // A path with a space is saved whole.
  const std::string spaced = temp_path("my out.fst");
  fs::remove(spaced);
  r = run_main({"-o", spaced, "-c", "push ab;exit"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "save " + spaced + "\n");
  EXPECT_TRUE(fs::exists(spaced));

  // A save on exit that fails is a failure.
  const std::string unwritable = temp_path("no/such/folder/x.fst");
  r = run_main({"-o", unwritable, "-c", "push ab;exit"});
  EXPECT_EQ(r.status, 2);
  // The handler's message comes first because the `save` line is printed after the attempt,
  // whether or not it worked.
  EXPECT_EQ(r.out, "Could not save the " + unwritable + ".\nsave " + unwritable + "\n");
  // Only the path is looked for, since the transducer library may write lines of its own to
  // standard error.
  EXPECT_NE(r.err.find(unwritable), std::string::npos);

  // An exit typed on standard input saves nothing.
  fs::remove(saved);
  // The queue runs out without an exit, so the exit is met in the input loop, which returns before
  // any saving.
  r = run_main({"-o", saved, "-c", "push ab"}, "exit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(saved));

  // A failing entry stops the queue and standard input is not read.
  r = run_main({"-c", "pop;version"}, "version\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "TLEX Builder fatal error:To many pops.\n");

  // Empty pieces do nothing; then standard input, then its end.
  r = run_main({"-c", "version;;version"}, "\n   \nversion\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tlex 1.2.0.0\ntlex 1.2.0.0\ntlex 1.2.0.0\n");
}

TEST(Startup, ScriptsAndCommandsQueueInCommandLineOrder) {
  // Trimming removes the spaces, the tab and the carriage return around `help save`; the blank
  // line and the comment then do nothing.
  const std::string first = write_file("first.txt", "  help save \t\r\n\n# c\r\n");
  const std::string second = write_file("second.txt", "version\r\nexit\nversion\n");
  // The exit in the second script ends the whole queue, so its last `version` never runs and the
  // version text appears once.
  Outcome r = run_main({"-s", first, "-c", "help read", "-s", second});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "usage: save [filename]\n - save the top level network on the stack.\n"
            "usage: read [filename]\n - read in the given ofst file and push it on stack.\n"
            "tlex 1.2.0.0\n");

  // The first command is already queued when the script turns out to be missing, yet its output is
  // absent: nothing runs until all options are parsed.
  r = run_main({"-c", "version", "-s", temp_path("missing.txt")});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.out, "Could not open the script file [" + temp_path("missing.txt") + "]\n");

  r = run_main({"--no-such-option"});
  EXPECT_EQ(r.status, 1);
  // `rfind` with position 0 tests for a prefix; the rest of the message is the option parser's
  // wording.
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u);
  EXPECT_EQ(r.out, "");
}

TEST(Startup, NoSystemCommandsFromScriptsUnlessAllowed) {
  const std::string marker = temp_path("marker");
  fs::remove(marker);
  const std::string script = write_file("system.txt", "touch " + marker + "\nversion\n");
  Outcome r = run_main({"-s", script});
  // The refused `touch` ends the run with its status, so the `version` after it prints nothing.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, help_not_found("touch"));
  EXPECT_FALSE(fs::exists(marker));

  // Piped standard input is no terminal either.
  r = run_main({}, "touch " + marker + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(marker));

  r = run_main({"--shell", "-s", script});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tlex 1.2.0.0\n");
  EXPECT_TRUE(fs::exists(marker));
  // The marker must go, or the terminal run below would pass without creating it.
  fs::remove(marker);

  r = run_main({}, "touch " + marker + "\n", /*terminal=*/true);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(marker));
  fs::remove(marker);
}

TEST(Startup, SourceRunsEveryLineAndStopsNestingAt32) {
  // Inside a sourced file neither `exit` nor the failing `pop` stops the lines that follow. The
  // output holds three version texts: two from the file and one from the queue.
  const std::string sourced =
      write_file("sourced.txt", "version\nexit\npop\n  help save  \nversion\n");
  Outcome r = run_main({"-c", "source " + sourced + ";version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "tlex 1.2.0.0\n"
            "usage: save [filename]\n - save the top level network on the stack.\n"
            "tlex 1.2.0.0\ntlex 1.2.0.0\n");
  EXPECT_EQ(r.err, "TLEX Builder fatal error:To many pops.\n");

  // An error a handler lets out stops the file, which counts as wrong use of "source".
  const std::string failing = write_file("failing.txt", "push ab\n(\n) x\nversion\n");
  r = run_main({"-c", "source " + failing + ";version"});
  EXPECT_EQ(r.status, 0);
  // The file's own `version` is never reached. `source` itself still gives status 0, so the queue
  // goes on and prints the single version text.
  EXPECT_EQ(r.out,
            "ERROR: TLEX Closure invalid_argument, could not convert value\n" +
                help_not_found("source") + "tlex 1.2.0.0\n");

  // The script's only line sources the script again. At the limit the message appears once, the
  // levels unwind without an error, and the queued `version` still runs.
  const std::string self = temp_path("self.txt");
  write_file("self.txt", "source " + self + "\n");
  r = run_main({"-c", "source " + self + ";version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Scripts nest deeper than 32 levels at [" + self + "]\ntlex 1.2.0.0\n");
}

TEST(RoundTrip, BuildSaveReadAndLookUp) {
  const std::string file = temp_path("small.fst");
  fs::remove(file);
  // The network is saved, cleared from the stack and read back before the lookups, so the answers
  // come from the file and not from the networks pushed earlier. A lookup goes from the left side
  // of a pushed pair to the right: `cats` gives `cat+Nn+Pl`.
  Outcome r = run_main({"-c",
                    "push \"cats:cat+Nn+Pl\";push cat:cat+Nn;push dogs:dog+Nn+Pl;union;build;"
                    "save " + file + ";clear;read " + file + ";up cats;up cat;nup dogs;exit"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "up [cats]\n  -- cat+Nn+Pl\n"
            "up [cat]\n  -- cat+Nn\n"
            "up [dogs]\n  -- dog+Nn+Pl\n");
  // A word the network refuses: the word lookup's heading, then the compound lookup's.
  r = run_main({"-c", "read " + file + ";up dog;exit"});
  // This second run starts with a new interpreter, so the saved file alone must be enough for a
  // lookup.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "up [dog]\nup [dog]\n");
}

}  // namespace
