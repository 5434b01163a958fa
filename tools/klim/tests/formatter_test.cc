// The help, usage and version pages: page width, paragraph wrapping, item lines, every section,
// and whole pages as goldens (display attributes written as <b>, <u> and </>).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klim/klim.h"

namespace klim {
namespace {

// Takes its argument by value, so the replacements work on a copy. An escape without its final
// "m", such as "\x1b[1", matches none of the three and stays raw. The marks do take columns where
// the escapes take none: an item line of 80 visible columns with one bold name is 86 characters
// long after this.
std::string readable(std::string text) {
  core::string::replace_all(text, "\x1b[1m", "<b>");
  core::string::replace_all(text, "\x1b[4m", "<u>");
  core::string::replace_all(text, "\x1b[0m", "</>");
  return text;
}

// Goldens start on the line after their opening delimiter.
std::string golden(const char* text) { return std::string(text).substr(1); }

// Opens the formatter's building blocks to the tests.
class Exposed : public formatter::Default {
 public:
  using Default::format_content_;
  using Default::format_item_;
  using Default::push_indent_;

  // The default request of 100 gives the minimum page width of 80, so the tests built on this
  // class count their columns against 80.
  explicit Exposed(std::uint32_t requested = 100) { set_width(requested); }
  // Returns what has been written to `text_` so far, since construction; several calls of the
  // formatting methods add up in one text.
  std::string text() const { return readable(text_.str()); }
};

// The expected widths are two thirds, rounded down, less one, with 80 as the floor: 200 gives 133
// and then 132, 123 gives 82 and then 81, while 122 gives 81 and then 80. A request of 0 stands
// for no request and lets the terminal decide. The row with 150 and 40 shows that a request wins
// over the terminal, and a terminal of 0 columns ends at the floor too.
TEST(PageWidth, TwoThirdsOfTheRequestOrTerminalNeverBelow80) {
  const struct {
    std::uint32_t requested;
    core::optional<std::uint32_t> terminal;
    std::uint32_t width;
  } cases[] = {
      {0, std::nullopt, 80}, {100, std::nullopt, 80}, {200, std::nullopt, 132},
      {150, 40, 99},         {122, std::nullopt, 80}, {123, std::nullopt, 81},
      {0, 120, 80},          {0, 200, 132},           {0, 0, 80},
  };
  for (const auto& c : cases) {
    // Prints both inputs on failure, with "none" for an unknown terminal width, because the rows
    // differ only in numbers.
    EXPECT_EQ(formatter::page_width(c.requested, c.terminal), c.width)
        << c.requested << " " << (c.terminal ? std::to_string(*c.terminal) : "none");
  }
}

TEST(PageWidth, NotATerminal) {
  formatter::Default plain;
  testing::internal::CaptureStdout();  // standard output becomes a file
  // The width has to be read while the capture is active; after it ends, standard output may be a
  // terminal again and the result would depend on the window.
  const std::uint32_t width = plain.width();
  // Ends the capture before the first check, so that a failure message reaches the real standard
  // output. The captured text itself is not needed.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(width, 80u);
  plain.set_width(200);
  EXPECT_EQ(plain.width(), 132u);
  EXPECT_EQ(plain.clone()->width() == 132u, false) << "a clone starts without a requested width";
}

// The rows sit on the edge of 80 columns. With 75 letters, a blank and the 4 letters of "bold" the
// line is exactly full; with 76 it would be 81, so the word moves down. One indentation level
// leaves 78 columns, which splits 100 letters into 78 and 22. Of the three blanks after 79 letters
// none survives the break, neither at the end of the first line nor at the start of the next.
TEST(Paragraphs, Wrapping) {
  const std::string a79(79, 'a');
  const std::string esc_bold = "\x1b[1m", esc_off = "\x1b[0m";
  const struct {
    const char* what;
    // Each level is one call of push_indent_, made before the text is formatted.
    unsigned levels;  // indentation levels of two columns
    std::string input, output;
  } cases[] = {
      {"empty", 1, "", "\n"},
      {"newline ends it", 1, "abc\n", "  abc\n"},
      {"no newline", 1, "abc", "  abc\n"},
      {"inner lines", 1, "a\n\nb", "  a\n  \n  b\n"},
      {"blanks inside a line stay", 0, "a  b", "a  b\n"},
      {"blanks at a break go", 0, a79 + "   b", a79 + "\nb\n"},
      {"break at the last blank", 1, "word " + std::string(76, 'x'),
       "  word\n  " + std::string(76, 'x') + "\n"},
      {"hard split", 1, std::string(100, 'x'),
       "  " + std::string(78, 'x') + "\n  " + std::string(22, 'x') + "\n"},
      {"escapes take no column", 0, std::string(75, 'a') + " " + esc_bold + "bold" + esc_off,
       std::string(75, 'a') + " <b>bold</>\n"},
      {"a bold word wraps as a plain one", 0,
       std::string(76, 'a') + " " + esc_bold + "bold" + esc_off,
       std::string(76, 'a') + "\n<b>bold</>\n"},
      {"an escape at the start stays behind the indentation", 1, esc_bold + "x" + esc_off,
       "  <b>x</>\n"},
      {"an unterminated escape runs to the end", 0, "ab\x1b[1", "ab\x1b[1\n"},
      {"characters, not bytes", 0, [] {
         // Builds 81 characters of two UTF-8 bytes each, 162 bytes in all. Counting bytes would
         // break the line after 40 characters.
         std::string s;
         for (int i = 0; i < 81; ++i) s += "\xc3\xa9";
         return s;
       }(),
       [] {
         // Expects 80 characters on the first line and the last one alone on the second, with no
         // character cut between its two bytes.
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\xc3\xa9";
         return s + "\n\xc3\xa9\n";
       }()},
  };
  for (const auto& c : cases) {
    // A new formatter for each row, since both the text and the indentation would otherwise carry
    // over into the next one.
    Exposed formatter;
    for (unsigned i = 0; i < c.levels; ++i) formatter.push_indent_();
    formatter.format_content_(c.input);
    // The expected text goes through readable too, so a row may spell an attribute as an escape or
    // as a mark. The unterminated escape stays raw on both sides and compares equal.
    EXPECT_EQ(formatter.text(), readable(c.output)) << c.what;
  }
}

// Forty levels of two columns use up all 80, which leaves no room for text. Each line must still
// take one character, or the wrapping would never get past the "a". The blank between "b" and "c"
// disappears at the break as it does on a page with room.
TEST(Paragraphs, IndentationAtThePageWidthStillEnds) {
  Exposed formatter;
  for (int i = 0; i < 40; ++i) formatter.push_indent_();
  formatter.format_content_("ab c");
  const std::string pad(80, ' ');
  EXPECT_EQ(formatter.text(), pad + "a\n" + pad + "b\n" + pad + "c\n");
}

// The gap is what the name and tags leave of 80 columns: 2 for the indentation, 6 for "--stem" and
// 24 for its tags leave 48. When the tags don't fit, they follow the name with no blank and the
// line runs over: 2 + 70 + 16 is 88. An item without tags is still padded to the full width.
TEST(Items, TagsEndAtThePageWidthWhenTheyFit) {
  Exposed formatter;
  formatter.push_indent_();
  formatter.format_item_("--stem", {"Toggle", "Default: false"});
  formatter.format_item_(std::string(78, 'n'), {"Flag"});
  formatter.format_item_(std::string(70, 'n'), {"Flag", "Required"});
  formatter.format_item_("x", {});
  EXPECT_EQ(formatter.text(),
            "  <b>--stem</>" + std::string(48, ' ') + "[Toggle][Default: false]\n" +
            "  <b>" + std::string(78, 'n') + "</>[Flag]\n" +
            "  <b>" + std::string(70, 'n') + "</>[Flag][Required]\n" +
            "  <b>x</>" + std::string(77, ' ') + "\n");
}

Configuration console() {
  Configuration c;
  c.info.name = {"nvk", "norvik console"};
  // The second and third texts are details and usage. With details empty the brief text appears
  // under DESCRIPTION as well as NAME, and with usage empty the usage line is generated from the
  // handlers.
  c.info.description = {"Analyses text with norvik.", "", ""};
  c.info.version = {3, 1, 0, "abc123"};
  // The blanks and the newline around the text are there to be trimmed; the page shows it with its
  // plain indentation of two columns.
  c.info.copyright = "  (c) norvik developers \n";
  return c;
}

// Holds the handlers together with the variables they are bound to, so that the variables live as
// long as `args`. The members are initialised before the constructor body runs, which is when the
// handlers get bound.
struct Console {
  explicit Console(const Configuration& c = console()) : args(c) {
    // The options are added before the toggle, yet the page lists flags, then toggles, then
    // options. Only within one kind does the order of addition show.
    args.add(handler::Option("nrof_threads", "j", threads).set_help("Number of worker threads."));
    args.add(handler::Option("tool", tool).set_help("The tool to run.").set_required());
    // Has no help text, so its item on the page is a single line with nothing below it.
    args.add(handler::Option("expression", "e", expressions));
    args.add(handler::Toggle("stem", stem).set_help("Match stems."));
  }
  int threads = 1;
  std::string tool;
  std::vector<std::string> expressions;
  // This value reaches the help page as the tag "[Default: true]"; changing it changes the golden.
  bool stem = true;
  Arguments args;
};

// Uses a fresh formatter and a fixed width, so a page depends neither on an earlier one nor on the
// terminal. The default of 100 gives pages of 80 columns.
std::string help_of(const Arguments& args, std::uint32_t width = 100) {
  formatter::Default formatter;
  formatter.set_width(width);
  return readable(formatter.format_help(args.context_()));
}

TEST(HelpPage, Console) {
  Console console;
  // A required option stands in the usage without parentheses, as --tool does. The toggle brings a
  // second entry, --no-stem, which has no default tag and is left out of the usage. Help, version
  // and the response file entry come from the configuration, not from Console.
  EXPECT_EQ(help_of(console.args), golden(R"golden(
                                 norvik console

<b>NAME</>

  nvk
  Analyses text with norvik.

<b>VERSION</>

  Release:  3.1.0
  Revision: abc123

<b>USAGE</>

  nvk (--help (-h)) (--version) (--stem) (--nrof-threads (-j)) <1> --tool <1>
  (--expression (-e)) <*>

  <u>Note:</>
  Groups are indicated with {}
  Optional groups and arguments are indicated with ()
  Values are indicated with <x> where x is a cardinality marker
  Positional arguments are labeled in the corresponding cardinality marker

<b>DESCRIPTION</>

  Analyses text with norvik.


  The named arguments are as follows:

  <b>--help (-h)</>                                                             [Flag]
    Prints out this help.
  <b>--version</>                                                               [Flag]
    Prints out the version information.
  <b>--stem</>                                                 [Toggle][Default: true]
    Match stems.
  <b>--no-stem</>                                                             [Toggle]
    Negation of toggle '--stem'.
  <b>--nrof-threads (-j)</>                                       [Option][1 argument]
    Number of worker threads.
  <b>--tool</>                                          [Option][Required][1 argument]
    The tool to run.
  <b>--expression (-e)</>                             [Option][zero or more arguments]
  <b>@</>                                                      [Response file handler]
    As an alternative to placing all the options on the command line, response
    files are also supported. Response files are plain text files that list
    command line arguments. This may be useful as a convenience or necessary
    due to limitations of your environment. Arguments in a response file are
    interpreted as if they were present at that place in the invocation. Each
    argument in a response file must begin and end on the same line. You cannot
    use the backslash character to concatenate lines. Comments are supported by
    prefixing lines with the // characters.

<b>COPYRIGHT</>

  (c) norvik developers

)golden"));
}

TEST(HelpPage, CompilerWithGroupAndPositional) {
  Configuration c;
  c.info.name = {"nvkc", ""};
  // Drops the "@" entry that the console page has after its options.
  c.response_files = false;
  Arguments args(c);
  std::vector<std::string> files;
  std::string out;
  bool fast = false;
  args.add(handler::Option("output", "o", out).set_required());
  args.add(handler::Flag("--dry-run").set_help("Only check."));
  handler::group::Interface modes("modes", "Group", "One of the modes.");
  // A toggle inside a group is listed twice: by its bare name under the group, and with tags, help
  // and negation among the named arguments.
  modes.add(handler::Toggle("fast", fast));
  args.add(modes);
  // The "+" appears as <files:+> in the usage and as "one or more arguments" in the item's tag;
  // being required removes the parentheses.
  args.add(handler::Positional("files", files).nargs("+").set_required().set_help("Rule sources."));
  EXPECT_EQ(help_of(args), golden(R"golden(
                                      nvkc

<b>NAME</>

  nvkc

<b>USAGE</>

  nvkc (--help (-h)) (--version) (--dry-run) --output (-o) <1> ({modes})
  <files:+>

  <u>Note:</>
  Groups are indicated with {}
  Optional groups and arguments are indicated with ()
  Values are indicated with <x> where x is a cardinality marker
  Positional arguments are labeled in the corresponding cardinality marker

<b>DESCRIPTION</>

  The groups are as follows:

  <b>modes</>                                                                  [Group]
  One of the modes.
    --fast

  The named arguments are as follows:

  <b>--help (-h)</>                                                             [Flag]
    Prints out this help.
  <b>--version</>                                                               [Flag]
    Prints out the version information.
  <b>--dry-run</>                                                               [Flag]
    Only check.
  <b>--fast</>                                                [Toggle][Default: false]
  <b>--no-fast</>                                                             [Toggle]
    Negation of toggle '--fast'.
  <b>--output (-o)</>                                   [Option][Required][1 argument]

  The positional arguments are as follows:

  <b>files</>                   [Positional argument][Required][one or more arguments]
    Rule sources.

)golden"));
}

TEST(HelpPage, HeadingNameAndVersionSections) {
  // Returns the first n lines with "|" in place of each newline, so an empty line shows up as a
  // "|" of its own.
  const auto first_lines = [](const Configuration& c, std::size_t n) {
    Arguments args(c);
    const std::string help = help_of(args);
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && at != std::string::npos; ++i) {
      const auto end = help.find('\n', at);
      // Without another newline `end` is npos and the rest of the text is taken. `at` never
      // exceeds the length of the text, so substr doesn't throw even right after a final newline.
      out += help.substr(at, end - at) + "|";
      at = end == std::string::npos ? end : end + 1;
    }
    return out;
  };
  Configuration c;
  EXPECT_EQ(first_lines(c, 4), "|<b>USAGE</>||  <app> (--help (-h)) (--version)|")
      << "no heading, NAME or VERSION without title and name";
  // The margin is half of what is left of 80 columns, rounded down. For 79 letters that is 0 and
  // the heading goes; for 78 it is 1 and the heading stays.
  c.info.name.title = std::string(79, 't');
  EXPECT_EQ(first_lines(c, 2), "|<b>USAGE</>|") << "a centring margin of 0 drops the heading";
  c.info.name.title = std::string(78, 't');
  EXPECT_EQ(first_lines(c, 2), " " + std::string(78, 't') + "||");
  // Assigns the whole name, which also clears the long title, so the heading falls back to "nvk"
  // with a margin of 77 / 2 = 38.
  c.info.name = {"nvk", ""};
  c.info.version = {0, 0, 1, ""};
  EXPECT_EQ(first_lines(c, 9),
            std::string(38, ' ') + "nvk||<b>NAME</>||  nvk||<b>VERSION</>||  Release:  0.0.1|");
  // A revision alone doesn't bring up the VERSION section: with release 0.0.0 USAGE follows NAME
  // directly.
  c.info.version = {0, 0, 0, "r1"};
  EXPECT_EQ(first_lines(c, 7), std::string(38, ' ') + "nvk||<b>NAME</>||  nvk||<b>USAGE</>|");
}

TEST(HelpPage, DescriptionAndHeaders) {
  Configuration c;
  // When details are given they replace the brief text under DESCRIPTION.
  c.info.description = {"Brief.", "Details.", ""};
  c.add_version = false;
  c.response_files = false;
  Arguments only_help(c);
  const std::string help = help_of(only_help);
  // Cuts the page from this section to its end, so the comparison also shows that nothing follows
  // the last item. If the section were missing, substr would throw and the test would fail.
  const auto description = help.substr(help.find("<b>DESCRIPTION</>"));
  EXPECT_EQ(description,
            "<b>DESCRIPTION</>\n\n  Details.\n\n\n  The named arguments are as follows:\n\n"
            "  <b>--help (-h)</>" + std::string(61, ' ') + "[Flag]\n    Prints out this help.\n\n");
  EXPECT_EQ(help.find("positional arguments"), std::string::npos);
  EXPECT_EQ(help.find("groups are"), std::string::npos);
}

// A request of 200 gives 132 columns, where the indentation and two words of 60 take 2 + 60 + 1 +
// 60 = 123 and the third word has to wrap. At 80 columns each word gets its own line.
TEST(HelpPage, WiderPagesAndOwnUsage) {
  Configuration c = console();
  const std::string d(60, 'd'), e(60, 'e'), f(60, 'f');
  c.info.description.details = d + " " + e + " " + f;
  Console console(c);
  const std::string wide = help_of(console.args, 200);
  EXPECT_NE(wide.find("\n  " + d + " " + e + "\n  " + f + "\n"), std::string::npos) << wide;
  const std::string narrow = help_of(console.args, 100);
  EXPECT_NE(narrow.find("\n  " + d + "\n  " + e + "\n  " + f + "\n"), std::string::npos);

  // A usage text of one's own replaces the generated line only; the note on the notation is still
  // printed.
  c.info.description.usage = "nvk [options] < input";
  Console own(c);
  formatter::Default formatter;
  formatter.set_width(100);
  EXPECT_EQ(readable(formatter.format_usage(own.args.context_())),
            "\n<b>USAGE</>\n\n  nvk [options] < input\n\n  <u>Note:</>\n"
            "  Groups are indicated with {}\n"
            "  Optional groups and arguments are indicated with ()\n"
            "  Values are indicated with <x> where x is a cardinality marker\n"
            "  Positional arguments are labeled in the corresponding cardinality marker\n");
}

TEST(VersionPage, TitleReleaseAndRevision) {
  Configuration c = console();
  Arguments with_revision(c);
  // One formatter serves all four calls, so each result has to start empty and not after the text
  // of the call before.
  formatter::Default formatter;
  EXPECT_EQ(formatter.format_version(with_revision.context_()),
            "norvik console\nRelease:  3.1.0\nRevision: abc123");
  // The extra parentheses keep this a variable; without them the line would declare a function.
  Arguments bare((Configuration()));
  // Unlike the help page, the version page prints a release of 0.0.0, and without a title it
  // starts with the release.
  EXPECT_EQ(formatter.format_version(bare.context_()), "Release:  0.0.0");
  EXPECT_EQ(formatter.format_error(bare.context_(), ""), "");
  EXPECT_EQ(formatter.format_error(bare.context_(), "Unknown option '-x'"),
            "Unknown option '-x'");
}

}  // namespace
}  // namespace klim
