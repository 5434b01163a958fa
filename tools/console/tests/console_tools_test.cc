// The console tools' printers over canned inputs: the table printer; the tagger and semantic
// tagger lines and the profile tool's tables of parsed result documents; the display printers
// of engine and domain information; the language identification tool's options and section
// lines; the folder walk of the domain display; the tokenizer rebuild's workers over scratch
// rule files; the compiler profile merge and its report files.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chunked_output.h"
#include "compiler_profile_tool.h"
#include "displays.h"
#include "lid_tool.h"
#include "profile_tool.h"
#include "qel/common/annotation.h"
#include "rebuild_tokenizer_tool.h"
#include "table_printer.h"
#include "tagger_tool.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The raw tool's printout buffer: what goes out is what was written, in order, across block
// edges, and a truncation keeps exactly its prefix (the fallback reprint starts from there).
TEST(ChunkedOutput, WritesAndTruncatesAcrossBlocks) {
  using app::tool::ChunkedOutput;
  constexpr std::size_t kBlock = ChunkedOutput::kBlock;
  struct Case {
    std::size_t written;
    std::size_t kept;  // truncated to this, then "tail" written
  };
  // The sizes sit on and around block edges: empty, one short of a block, exactly full, one over,
  // and several blocks with a rest. Cuts fall inside a block, on an edge and one byte past it.
  const Case cases[] = {
      {0, 0},          {1, 0},          {kBlock - 1, 5},         {kBlock, kBlock},
      {kBlock, kBlock - 1}, {kBlock + 1, kBlock}, {3 * kBlock + 7, kBlock + 1},
      {2 * kBlock, 2 * kBlock + 9},  // keeping more than written keeps everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.written) + " kept " + std::to_string(c.kept));
    std::string expected;
    // Since 7 and 26 share no factor, the text runs through all 26 letters before repeating, so a
    // lost, doubled or moved byte shows up as a difference. With a single repeated letter it would
    // not.
    for (std::size_t i = 0; i < c.written; ++i) expected += static_cast<char>('a' + i * 7 % 26);
    ChunkedOutput printed;
    std::ostream out(&printed);
    // Half through single characters (overflow), half as one run (xsputn).
    const std::size_t half = c.written / 2;
    for (std::size_t i = 0; i < half; ++i) out.put(expected[i]);
    out.write(expected.data() + half, static_cast<std::streamsize>(c.written - half));
    ASSERT_EQ(printed.size(), c.written);
    std::ostringstream whole;
    printed.write_to(whole);
    // The strings can be several blocks long, so they are compared inside ASSERT_TRUE, which does
    // not print them when they differ.
    ASSERT_TRUE(whole.str() == expected);

    printed.truncate(c.kept);
    // The expected length is the smaller of the two numbers, because truncating to more than was
    // written must not lengthen the output.
    expected.resize(std::min(c.kept, c.written));
    // Writing goes on through the same stream after the cut, so the write position has to have
    // moved back with it. The number checks formatted output as well as plain text.
    out << "tail" << 42;
    expected += "tail42";
    EXPECT_EQ(printed.size(), expected.size());
    std::ostringstream again;
    printed.write_to(again);
    EXPECT_TRUE(again.str() == expected);
  }
}

// With a sink, full blocks go out as they fill and only the last is held: the sink's bytes then
// the held ones are what was written; a truncation cannot take back what went out, and the
// held bytes can go out past a prefix already sent.
TEST(ChunkedOutput, SinkTakesFullBlocksInOrder) {
  using app::tool::ChunkedOutput;
  constexpr std::size_t kBlock = ChunkedOutput::kBlock;
  struct Case {
    std::size_t written;
    std::size_t sent;  // bytes the sink must have had
    std::size_t kept;  // truncated to this (never below what was sent), then "tail" written
  };
  // With 3 * kBlock + 7 bytes written, three blocks have gone out and 7 bytes are held. Exactly
  // one full block is still held, since no byte has come after it.
  const Case cases[] = {
      {0, 0, 0},
      {kBlock - 1, 0, 3},
      {kBlock, 0, kBlock},  // a block goes out only once a byte past it comes
      {kBlock + 1, kBlock, kBlock + 1},
      {3 * kBlock + 7, 3 * kBlock, 2 * kBlock},  // below what was sent: keeps the sent bytes
      {2 * kBlock + 5, 2 * kBlock, 2 * kBlock + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.written) + " kept " + std::to_string(c.kept));
    std::string expected;
    for (std::size_t i = 0; i < c.written; ++i) expected += static_cast<char>('a' + i * 5 % 26);
    std::string sunk;
    std::size_t calls = 0;
    ChunkedOutput printed;
    // The sink must be called with whole blocks; a partial one fails the size check right here.
    printed.set_sink([&](const char* p, std::size_t n) {
      ++calls;
      EXPECT_EQ(n, kBlock);
      sunk.append(p, n);
    });
    std::ostream out(&printed);
    const std::size_t half = c.written / 2;
    for (std::size_t i = 0; i < half; ++i) out.put(expected[i]);
    out.write(expected.data() + half, static_cast<std::streamsize>(c.written - half));
    ASSERT_EQ(printed.size(), c.written);
    ASSERT_EQ(printed.sent(), c.sent);
    EXPECT_EQ(calls, c.sent / kBlock);
    std::ostringstream held;
    // With a sink set, write_to gives the held bytes alone, so the full text is the sink's bytes
    // followed by these.
    printed.write_to(held);
    ASSERT_TRUE(sunk + held.str() == expected);

    printed.truncate(c.kept);
    // The cut cannot go below what was sent. For 3 * kBlock + 7 written and 2 * kBlock kept, 3 *
    // kBlock bytes remain and just the 7 held ones are lost.
    expected.resize(std::max(c.sent, std::min(c.kept, c.written)));
    out << "tail" << 42;
    expected += "tail42";
    EXPECT_EQ(printed.size(), expected.size());
    std::ostringstream again;
    printed.write_to(again);
    // The sink may have grown since the cut: when a full block was kept, the first byte of "tail"
    // pushes that block out, and the held part is then "tail42" alone.
    EXPECT_TRUE(sunk + again.str() == expected);
    std::ostringstream past;
    // The second argument skips that many held bytes. At least the six of "tail42" are held in
    // these cases, so skipping two is within range.
    printed.write_to(past, 2);
    EXPECT_EQ(past.str(), again.str().substr(2));
  }
}

TEST(TablePrinter, HeaderAlignmentAndCells) {
  std::ostringstream out;
  TablePrinter table("words", 1, 2, out);
  // Names, widths, alignments and the index switch are set before the first cell, because the
  // heading lines are written ahead of it and cannot be changed afterwards.
  table.names = {"cnt", "word"};
  table.widths = {5, 8};
  table.alignments = {":---:", "---:"};
  table.show_index = false;
  table << 3 << "house";
  // Cells are set right-aligned in their column, and so are the alignment markers: "---:" gets
  // four blanks in the column of width 8.
  EXPECT_EQ(out.str(), "\n|  cnt|    word|\n|:---:|    ---:|\n|    3|   house|");
  // The width is the two columns plus three bars: 5 + 8 + 3 = 16.
  EXPECT_EQ(table.table_width, 5 + 8 + 3);
}

TEST(TablePrinter, DefaultsLongHeadingsAndShortLastRow) {
  std::ostringstream out;
  TablePrinter table("t", 3, 3, out);
  // Seven cells fill two rows of three and begin a third, which ends after its single cell without
  // padding. With no names set, the headings are the column numbers from 0.
  for (int i = 1; i <= 7; ++i) table << i;
  // The index cell is in the header rows only; its marker is wider than the column.
  EXPECT_EQ(out.str(),
            "\n|   |    0|    1|    2|\n|:---:|:---:|:---:|:---:|"
            "\n|    1|    2|    3|\n|    4|    5|    6|\n|    7|");

  std::ostringstream wide;
  TablePrinter long_heading("t", 1, 2, wide);
  // A heading longer than its column is printed whole and does not widen the column: the cell
  // below it still takes five characters.
  long_heading.names = {"a long heading", "b"};
  long_heading.show_index = false;
  long_heading << "x" << "yy";
  EXPECT_EQ(wide.str(), "\n|a long heading|    b|\n|:---:|:---:|\n|    x|   yy|");

  std::ostringstream none;
  // With no columns there is no row to place a cell in, so the first cell throws instead of
  // printing.
  TablePrinter empty("no columns", 0, 0, none);
  EXPECT_THROW(empty << 1, std::logic_error);
}

// A parsed result document; the tree lives as long as the object.
class Document {
 public:
  explicit Document(const char* text) {
    qel::common::JsonToResult result(annotations);
    try {
      qel::common::json_to_jov_results_v2(result, text);
    } catch (...) {
      qel::common::delete_annotations(annotations);
      throw;
    }
  }
  ~Document() { qel::common::delete_annotations(annotations); }
  qel::common::AnnotationCollection annotations;
};

// "John Smith lives. He walks." with a Person over John Smith and a concept whose end no
// token reaches; then "It rains. Mud." with an unknown word. Tokens are [3, begin, end,
// literal, properties, readings of [stem, pos]], concepts [2, begin, end, uri, attributes].
const char kFirst[] = R"({"language":"english","sentences":[
  [1,0,17,[[2,0,10,"Person",{"gender":["male"]}],
           [3,0,4,"John",[],[["John","Prop"]]],
           [3,5,10,"Smith",[],[["Smith","Prop"],["smith","Nn"]]],
           [3,11,16,"lives",[],[["live","V"],["life","Nn"],["live","V"]]],
           [3,16,17,".",[],[[".","Punct"]]]]],
  [1,18,27,[[3,18,20,"He",[],[["he","Pron"]]],
            [2,21,40,"Open",{}],
            [3,21,26,"walks",[],[["walk","V"],["walk","Nn"]]],
            [3,26,27,".",[],[[".","Punct"]]]]]]})";
const char kSecond[] = R"({"language":"english","sentences":[
  [1,0,9,[[3,0,2,"It",[],[["it","Pron"]]],[3,3,8,"rains",[],[["rain","V"]]],
          [3,8,9,".",[],[[".","Punct"]]]]],
  [1,10,14,[[3,10,13,"Mud",["nf"],[]],[3,13,14,".",[],[[".","Punct"]]]]]]})";

TEST(TaggerPrinters, TaggerLines) {
  std::ostringstream out;
  // Both documents write to one stream, each with a printer of its own, as the tool does for its
  // inputs.
  for (const char* input : {kFirst, kSecond}) {
    Document document(input);
    app::tool::tagger::DataStructurePrinter printer(out);
    for (const qel::common::Annotation* a : document.annotations) printer.visit(a);
  }
  // The concepts leave no trace here: this printer handles tokens alone. "Mud" has an empty list
  // of readings and so gets the marker.
  EXPECT_EQ(out.str(),
            "John\tProp\nSmith\tNn\tProp\nlives\tNn\tV\n.\tPunct\n"
            "He\tPron\nwalks\tNn\tV\n.\tPunct\n"
            "It\tPron\nrains\tV\n.\tPunct\nMud\t{not-found}\n.\tPunct\n");
}

TEST(TaggerPrinters, SemanticTaggerLines) {
  std::ostringstream out;
  for (const char* input : {kFirst, kSecond}) {
    Document document(input);
    // One printer per input: each input's first token line starts without a blank.
    app::tool::semantic_tagger::Printer printer(out);
    for (const qel::common::Annotation* a : document.annotations) printer.visit(a);
  }
  // "He" follows a blank because the same printer has already written tokens, while "It" starts a
  // new input and has none. The two blanks after "->" come from the arrow text and from the token
  // printer. The list of "Open" runs on to the sentence's last token.
  EXPECT_EQ(out.str(),
            "Sentence:(0,17)\n"
            "John Smith lives .\n"
            " - Person ->  John Smith @ gender=male; \n"
            "Sentence:(18,27)\n"
            " He walks .\n"
            " - Open ->  walks .\n"
            "Sentence:(0,9)\n"
            "It rains .\n"
            "Sentence:(10,14)\n"
            " Mud .\n");
}

// One display function with the information it is given, as JSON text, and the exact lines it must
// write. A new display is covered by adding a row to the table.
struct DisplayCase {
  const char* name;
  void (*print)(const json&, std::ostream&);
  const char* info;
  const char* lines;
};

// Keys come out sorted whatever their order in the text, because a JSON object here is an ordered
// map: "z" and "a" print as a, then z. The cases without members fix which headings are still
// printed: domains keeps its heading, while options, language and run order print nothing.
// Information of another type, here a string, must not throw.
const DisplayCase kDisplayCases[] = {
    {"domains", app::print_domains, R"({"domains":["a",{"b":1}]})",
     " - domains:\n  |- \"a\"\n  |- {\"b\":1}\n"},
    {"no domains", app::print_domains, R"({})", " - domains:\n"},
    {"options", app::print_options, R"({"options":{"z":"1","a":[true]}})",
     " - options:\n  |- a : [true]\n  |- z : \"1\"\n"},
    {"no options", app::print_options, R"({"version":"3"})", ""},
    {"others", app::print_others, R"({"options":{},"domains":[],"version":"3","cache":{"x":2}})",
     "  |- cache : {\"x\":2}\n  |- version : \"3\"\n"},
    {"config", app::print_config,
     R"({"dom_info":{"name":"people","concepts":["Person","City"],
         "examples":[{"concept":"Person","desc":"a person","sample":"John"},{"concept":"City"}]},
         "dom":{"concepts":["Person"],"version":2}})",
     " - dom_info:\n"
     "   - annotations:\n    |- \"Person\"\n    |- \"City\"\n"
     "   - examples:\n    |- \"Person\": \"a person\" (ex): \"John\"\n    |- \"City\"\n"
     "  - name : \"people\"\n"
     " - dom:\n"
     "   - annotations:\n    |- \"Person\"\n"
     "  - version : 2\n"},
    {"config without members", app::print_config, R"({"dom_info":{"examples":[{"desc":"d"}]}})",
     " - dom_info:\n   - examples:\n    |- : \"d\"\n - dom:\n"},
    {"rules", app::print_rules, R"({"dom":{"rules":{"r1":3}}})", "   - rules:{\"r1\":3}\n"},
    {"no rules", app::print_rules, R"({"dom":{}})", "   - rules:\n"},
    {"lexicons", app::print_lexicon, R"({"lexicons":{"names":{"size":2},"cities":5}})",
     " - lexicons:\n  |- cities : 5\n  |- names : {\"size\":2}\n"},
    {"language", app::print_language, R"({"language":"english"})", " - language:\"english\"\n"},
    {"no language", app::print_language, R"([1])", ""},
    {"run order", app::print_run_order, R"({"dom":{"run_order":["base","people"]}})",
     " - run_order:\n  |- \"base\"\n  |- \"people\"\n"},
    {"no run order", app::print_run_order, R"({"dom":{}})", ""},
    {"whole domain", app::print_domain_info,
     R"({"dom_info":{},"dom":{"rules":[]},"lexicons":{},"language":"en"})",
     " - dom_info:\n - dom:\n  - rules : []\n   - rules:[]\n - lexicons:\n - language:\"en\"\n"},
    {"information of another type", app::print_domain_info, R"("text")",
     " - dom_info:\n - dom:\n   - rules:\n - lexicons:\n"},
};

class DisplayPrinters : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayPrinters, Lines) {
  std::ostringstream out;
  GetParam().print(json::parse(GetParam().info), out);
  EXPECT_EQ(out.str(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayPrinters, ::testing::ValuesIn(kDisplayCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) {
                           // Test names may hold letters, digits and underscores, so the blanks
                           // are replaced. The names must also stay distinct after that.
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(LidTool, IdentifierOptions) {
  // No text and a JSON array both mean no options; neither is an error.
  EXPECT_TRUE(app::tool::lid::identifier_options("").empty());
  EXPECT_TRUE(app::tool::lid::identifier_options("[1,2]").empty());
  // Booleans are turned into the strings "true" and "false", since the option map holds text, and
  // the unknown key "other" is dropped.
  EXPECT_EQ(app::tool::lid::identifier_options(
                R"({"default_language":"en","language_codes":"en,de","section_data":true,
                    "long_names":false,"other":1})"),
            (qel::common::Options{{"default_language", "en"},
                                  {"language_codes", "en,de"},
                                  {"long_names", "false"},
                                  {"section_data", "true"}}));
  // The three refusals are broken JSON, a string where a boolean is needed, and a number where a
  // string is needed. The message must quote the value as the user typed it.
  for (const char* bad : {"{", R"({"section_data":"true"})", R"({"default_language":1})"}) {
    try {
      app::tool::lid::identifier_options(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string("Invalid tool_options [") + bad + "]", 0),
                0u)
          << e.what();
    }
  }
}

TEST(LidTool, SectionLines) {
  // The section's text is printed in its escaped JSON form without the outer quotes, so a newline
  // inside it shows as a backslash and an n, and each section keeps to one line.
  EXPECT_EQ(app::tool::lid::section_lines(
                R"([{"begin_offset":0,"end_offset":25,"language":"english"},
                    {"begin_offset":26,"end_offset":40,"language":"german",
                     "text":"Er sagt \"ja\".\nGut"}])"),
            "(0:25) english\n(26:40) german [[Er sagt \\\"ja\\\".\\nGut]]\n");
  EXPECT_EQ(app::tool::lid::section_lines("[]"), "");
  // A language that is not a string throws rather than leaving its place empty.
  EXPECT_THROW(app::tool::lid::section_lines(R"([{"begin_offset":0,"end_offset":1,"language":2}])"),
               std::exception);
}

TEST(DomainDisplay, FoldersBelowInPreOrder) {
  const fs::path root = fs::path(NORVIK_TEST_TMP_DIR) / "folders";
  fs::remove_all(root);
  fs::create_directories(root / "a" / "b");
  fs::create_directories(root / "c");
  std::ofstream(root / "a" / "file.txt") << "x";
  // A link back to the top is walked once, not forever.
  fs::create_directory_symlink(root, root / "c" / "up");
  std::vector<std::string> found;
  jov::foreach_folder(root.string(), [&](const std::string& path) { found.push_back(path); });
  // Gives the position at which a folder was reported; one that was not found gives found.size(),
  // here 3.
  const auto at = [&](const fs::path& p) {
    return std::find(found.begin(), found.end(), p.string()) - found.begin();
  };
  // The three are a, a/b and c. The top folder, the plain file and the link are not reported.
  ASSERT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
  EXPECT_LT(at(root / "a"), at(root / "a" / "b"));
  // The file system decides whether a or c comes first, so the order is checked just within a,
  // where the child has to follow its parent directly. For c it is enough that its position is
  // below 3, meaning it was found.
  EXPECT_EQ(at(root / "a" / "b"), at(root / "a") + 1);
  EXPECT_LT(at(root / "c"), 3);
  EXPECT_THROW(jov::foreach_folder((root / "missing").string(), [](const std::string&) {}),
               fs::filesystem_error);
  fs::remove_all(root);
}

// A table line: both cells left-aligned in 20 and 40 characters.
std::string line(const std::string& first, const std::string& second) {
  std::ostringstream out;
  // std::left stays set on the stream, while setw holds for one field and has to be given again. A
  // longer text is not cut, so it would push the bar to the right.
  out << "| " << std::left << std::setw(20) << first << "| " << std::setw(40) << second << "| \n";
  return out.str();
}
const char kRule[] = "| --------------------| ----------------------------------------|\n";

TEST(ProfileTool, DocumentCountsAndBlock) {
  std::map<std::string, std::int64_t> run;
  Document first(kFirst);
  // The counts in a printer belong to one document, while the map behind the pointer is shared, so
  // the second printer adds to the same run totals.
  app::tool::profile::Printer one(&run);
  one.visit(first.annotations);
  // The tokens are John, Smith, lives and the stop, then He, walks and the stop: seven in two
  // sentences. The tokens under a concept are not counted a second time.
  EXPECT_EQ(one.sentences, 2);
  EXPECT_EQ(one.tokens, 7);
  EXPECT_EQ(one.not_found, 0);
  Document second(kSecond);
  app::tool::profile::Printer two(&run);
  two.visit(second.annotations);
  EXPECT_EQ(two.not_found, 1);
  EXPECT_EQ(run, (std::map<std::string, std::int64_t>{{"Open", 1}, {"Person", 1}}));

  std::ostringstream out;
  // The figures follow from 5 tokens, 1 of them unknown, in 2 seconds and 14 bytes. Coverage is 4
  // / 5 = 80 percent, the rate is 5 / 2 = 2.5 tokens a second, that times 3600 / 1000000 is 0.009,
  // and 14 / 2 * 3600 / 1000000 gives 0.0252.
  app::tool::profile::print_document(out, 2, "a\\\\b.txt", two, 2, 14);
  EXPECT_EQ(out.str(), "###  Document(2) : ```a\\\\b.txt```\n---\n" + line("document", "count") +
                           kRule + line(" time(s)", "2") + line(" sentences", "2") +
                           line(" tokens", "5") + line(" not_found", "1") +
                           line(" coverage", "80") + line(" tokens/second", "2.5") +
                           line(" tokensM/h", "0.009") + line(" bytes", "14") +
                           line(" Mb/h", "0.0252") + "---\n" +
                           line(" **annotations**", "count") + kRule + line(" **total**", "0"));

  // No tokens: the document's coverage is not a number.
  app::tool::profile::Printer empty(nullptr);
  std::ostringstream none;
  app::tool::profile::print_document(none, 1, "x", empty, 0.5, 0);
  EXPECT_NE(none.str().find(line(" coverage", "nan")), std::string::npos) << none.str();
}

// Counting from the document's text gives what walking its objects gives.
TEST(ProfileTool, CountsFromTheTextAsFromTheObjects) {
  // The same document wrapped as a member of an outer object, so the counter has to find the
  // sentences below the top level.
  const std::string wrapped = std::string(R"({"id":"x","document":)") + kSecond + "}";
  // A hard case for counting from text: a concept has an attribute that is itself called
  // "sentences", a sentence lies inside another one, and "nf" appears both as a token's property
  // and inside a reading. Counting by searching for such words would give wrong numbers.
  const std::string nested = R"({"sentences":[[1,0,9,[[2,0,9,"Outer",{"sentences":["1"]}],
      [1,0,4,[[3,0,4,"Nest",["nf","cap"],[["nest","N",["nf"]]]]]],
      [3,5,9,"more",["nf"],[]]]]]})";
  for (const std::string& text : {std::string(kFirst), std::string(kSecond), wrapped, nested}) {
    SCOPED_TRACE(text);
    // Each way of counting gets a run map of its own; a shared one would hold the sums of both and
    // hide a difference.
    std::map<std::string, std::int64_t> by_objects_run;
    std::map<std::string, std::int64_t> by_text_run;
    app::tool::profile::Printer by_objects(&by_objects_run);
    Document document(text.c_str());
    by_objects.visit(document.annotations);
    app::tool::profile::Printer by_text(&by_text_run);
    by_text.count(text);
    EXPECT_EQ(by_text.sentences, by_objects.sentences);
    EXPECT_EQ(by_text.tokens, by_objects.tokens);
    EXPECT_EQ(by_text.not_found, by_objects.not_found);
    EXPECT_EQ(by_text.uri_counts, by_objects.uri_counts);
    EXPECT_EQ(by_text_run, by_objects_run);
  }
  // A text that breaks off in the middle has to throw, not return the counts reached so far.
  app::tool::profile::Printer broken(nullptr);
  EXPECT_THROW(broken.count(R"({"sentences":[[1,0,)"), std::runtime_error);
}

TEST(ProfileTool, Totals) {
  app::tool::profile::Total nothing;
  std::ostringstream out;
  // An empty run differs from an empty document: its coverage is 0, while the rates divide zero by
  // zero seconds and print as nan.
  app::tool::profile::print_totals(out, nothing, 4);
  EXPECT_EQ(out.str(), "---\n" + line("total", "count") + kRule + line("documents", "0") +
                           line("tokens", "0") + line("not_found", "0") + line("coverage", "0") +
                           line("time(s)", "0") + line("bytes", "0") +
                           line("tokens/second", "nan") + line("tokensM/h", "nan") +
                           line("Mb/h", "nan") + line("Mb/(h/thread)", "nan") +
                           line("thread(s):", "4") + "---\n" +
                           line(" **annotations**", "count") + kRule + line(" **total**", "0"));

  // Past 32 bits: the coverage and the byte count stay right. Concepts by count, then URI.
  app::tool::profile::Total large;
  large.documents = 3;
  large.tokens = 30000000;
  large.not_found = 600000;
  large.bytes = 3000000000;
  large.seconds = 100;
  large.uri_counts = {{"b", 2}, {"a", 2}, {"c", 1}};
  std::ostringstream big;
  app::tool::profile::print_totals(big, large, 2);
  const std::string text = big.str();
  EXPECT_NE(text.find(line("coverage", "98")), std::string::npos) << text;
  EXPECT_NE(text.find(line("bytes", "3000000000")), std::string::npos) << text;
  // 3000000000 bytes in 100 seconds are 30000000 a second, which times 3600 / 1000000 is 108000.
  // The line per thread is that figure times the 2 threads, 216000.
  EXPECT_NE(text.find(line("Mb/h", "108000")), std::string::npos) << text;
  EXPECT_NE(text.find(line("Mb/(h/thread)", "216000")), std::string::npos) << text;
  // The smaller count comes first, and a and b, equal at 2, are ordered by name. The total is 1 +
  // 2 + 2 = 5.
  EXPECT_NE(text.find(line("c", "1") + line("a", "2") + line("b", "2") + line(" **total**", "5")),
            std::string::npos)
      << text;
}

// A running total, one more report and the total expected after merging, all as JSON text.
struct MergeCase {
  const char* name;
  const char* total;
  const char* report;
  const char* merged;
};

const MergeCase kMergeCases[] = {
    {"into nothing", R"({})", R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
        {"line":3,"triggered":1,"nanosec":5.0,"hits":{"P":{"cnt":1}}}]}}}}})",
     R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
        {"line":3,"triggered":1,"nanosec":5.0,"hits":{"P":{"cnt":1}}}]}}}}})"},
    {"a report without members", R"({})", R"({})", R"({"profile":{"rules":{"files":{}}}})"},
    {"same line summed, new line appended",
     R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
        {"line":3,"triggered":2000000000,"nanosec":1.5,"hits":{"P":{"cnt":2000000000}}}]}}}}})",
     R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
        {"line":3,"triggered":2000000000,"nanosec":2.0,"hits":{"P":{"cnt":2000000000},"Q":{"cnt":1}}},
        {"line":9,"triggered":1,"nanosec":1.0,"hits":{}},
        {"line":9,"triggered":1,"nanosec":1.0,"hits":{}}]},
        "b.nvk":{"locations":[]}}}}})",
     R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
        {"line":3,"triggered":4000000000,"nanosec":3.5,"hits":{"P":{"cnt":4000000000},"Q":{"cnt":1}}},
        {"line":9,"triggered":2,"nanosec":2.0,"hits":{}}]},
        "b.nvk":{"locations":[]}}}}})"},
    {"matches united",
     R"({"profile":{"rules":{"files":{}},"matches":{"concept":{
        "City":{"Paris":{"rules":[{"file":"b.nvk","line":2},{"file":"a.nvk","line":7}]}}}}}})",
     R"({"profile":{"matches":{"concept":{
        "City":{"Paris":{"rules":[{"file":"a.nvk","line":7},{"file":"a.nvk","line":1}]},
                "Rome":{"rules":[{"file":"c.nvk","line":1}]}},
        "Date":{"Monday":{"rules":[]}}}}}})",
     R"({"profile":{"rules":{"files":{}},"matches":{"concept":{
        "City":{"Paris":{"rules":[{"file":"a.nvk","line":1},{"file":"a.nvk","line":7},
                                  {"file":"b.nvk","line":2}]},
                "Rome":{"rules":[{"file":"c.nvk","line":1}]}},
        "Date":{"Monday":{"rules":[]}}}}}})"},
};

class MergeResults : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeResults, Merged) {
  json total = json::parse(GetParam().total);
  // The merge changes the total in place. The comparison ignores the order of object members but
  // not that of array elements, so the order of locations and rules is checked too.
  app::tool::compiler_profile::merge_results(json::parse(GetParam().report), total);
  EXPECT_EQ(total, json::parse(GetParam().merged)) << total.dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeResults, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // Some names hold a comma, which a test name may not, so whatever is
                             // not a letter or digit becomes an underscore. The cast matters
                             // because isalnum is undefined for negative values, which a plain
                             // char can have.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(MergeResults, TypeErrors) {
  json total = json::parse(R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
      {"line":3,"triggered":1,"nanosec":1.0}]}}}}})");
  try {
    app::tool::compiler_profile::merge_results(
        json::parse(R"({"profile":{"rules":{"files":{"a.nvk":{"locations":[
            {"line":3,"triggered":"x","nanosec":1.0}]}}}}})"),
        total);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Exception: profiler: merge_results: [json.exception.type_error.302] type must be "
              "number, but is string");
  }
  // The total already has the text "t" under concept "C", so the two rule lists have to be united,
  // which is where the numeric file name is met.
  json matches = json::parse(R"({"profile":{"matches":{"concept":{"C":{"t":{"rules":[]}}}}}})");
  try {
    app::tool::compiler_profile::merge_results(
        json::parse(R"({"profile":{"matches":{"concept":{"C":{"t":{"rules":[
            {"file":1,"line":2}]}}}}}})"),
        matches);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // The prefix appears twice because the error is wrapped once while the rules are united and
    // again by the merge as a whole.
    EXPECT_EQ(std::string(e.what()),
              "Exception: profiler: merge_results: Exception: profiler: merge_results"
              "[json.exception.type_error.302] type must be string, but is number");
  }
}

// Runs in a scratch folder, since the profile folder is relative to the current one.
class ProfileReports : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "profile_reports";
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The old folder is saved before the change, so that TearDown can go back to it.
    old_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // The process leaves the folder before deleting it; later tests would otherwise run with a
    // current folder that no longer exists.
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // A file that cannot be opened reads as an empty string, so a missing report shows up as a
  // difference in the comparison.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path root_;
  fs::path old_;
};

// One lexicon and one rule file, with locations out of line order and times of very different
// size, so that the sorting and the split between lexicons and rules can both be seen.
const char kTotal[] = R"({"profile":{
  "rules":{"files":{
    "lexicon:people.dom":{"locations":[{"line":0,"triggered":4,"nanosec":2500.0,
                                        "hits":{"GivenName":{"cnt":3},"City":{"cnt":1}}}]},
    "people.nvk":{"locations":[{"line":12,"triggered":2,"nanosec":12000000.0,"hits":{}},
                               {"line":4,"triggered":7,"nanosec":100.5,
                                "hits":{"Person":{"cnt":2}}}]}}},
  "matches":{"concept":{"Person":{"John Smith":{"rules":[{"file":"people.nvk","line":4},
                                                        {"file":"people.nvk","line":12}]}},
                        "City":{"Paris":{"rules":[{"file":"places.nvk","line":1}]}}}}}})";

TEST_F(ProfileReports, FilesOfOneTotal) {
  const json total = json::parse(kTotal);
  std::ostringstream err;
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  app::tool::compiler_profile::print_profiling_results(total);
  // The error stream gets its own buffer back before the checks, so that messages written from
  // here on do not land in the captured text.
  std::cerr.rdbuf(old_err);
  EXPECT_TRUE(fs::is_directory("profile/files"));
  EXPECT_EQ(read("profile/profile.json"), total.dump() + "\n");
  // Rows are sorted by time, the smallest first: 100.5, 2500, 12000000. The annotation count is
  // the sum of the hits, 3 + 1 = 4 for the lexicon, and the hits are listed by name. The largest
  // time prints as 1.2e+07 because a stream shows six significant digits by default.
  EXPECT_EQ(read("profile/rule_info.csv"),
            "file,nanosec,triggered,nrof_annotations,hits\n"
            "people.nvk:4,100.5,7,2,Person:2|\n"
            "lexicon:people.dom:0,2500,4,4,City:1|GivenName:3|\n"
            "people.nvk:12,1.2e+07,2,0,\n");
  // The entry whose key begins with "lexicon:" goes to the lexicons. The rules add up the two
  // locations of people.nvk: 2 + 7 = 9 and 12000000 + 100.5 = 12000100.5.
  EXPECT_EQ(read("profile/summary.csv"),
            "{\n  \"lexicons\": {\n    \"cnt\": 4,\n    \"nanosec\": 2500.0\n  },\n"
            "  \"rules\": {\n    \"cnt\": 9,\n    \"nanosec\": 12000100.5\n  }\n}");
  // Concepts come in name order, City before Person, while the rules under a text keep the order
  // they have in the total.
  EXPECT_EQ(read("profile/matches.txt"),
            "- City:Paris\n  - places.nvk:1\n"
            "- Person:John Smith\n  - people.nvk:4\n  - people.nvk:12\n");
  EXPECT_EQ(err.str().rfind("profiling results in: \"profile\"\n", 0), 0u) << err.str();
  for (const char* name : {"profile.json", "rule_info.csv", "summary.csv", "matches.txt"}) {
    EXPECT_NE(err.str().find(std::string(" - profile/") + name + "\n"), std::string::npos)
        << err.str();
  }
  // The list on the error stream names the reports but not the folder made beside them.
  EXPECT_EQ(err.str().find("files/"), std::string::npos) << err.str();

  // Without rules only the total is written; the earlier tables stay.
  std::cerr.rdbuf(err.rdbuf());
  app::tool::compiler_profile::print_profiling_results(json::object());
  std::cerr.rdbuf(old_err);
  EXPECT_EQ(read("profile/profile.json"), "{}\n");
  EXPECT_EQ(read("profile/rule_info.csv").rfind("file,nanosec", 0), 0u);

  EXPECT_THROW(app::tool::compiler_profile::profiling_results_table_rules(json::parse(
                   R"({"profile":{"rules":{"files":{"a":{"locations":[{"line":"x"}]}}}}})")),
               std::runtime_error);
}

TEST_F(ProfileReports, TheTotalIsReplacedWholeOrNotAtAll) {
  // The current folder is the scratch folder, so "." puts the total straight into it and not under
  // profile.
  app::tool::compiler_profile::dump_profiling_results(json::parse(kTotal), ".");
  const std::string before = read("profile.json");
  // The temporary file's place is taken: the write fails and the old total stays.
  fs::create_directory("profile.json.tmp" + std::to_string(::getpid()));
  try {
    app::tool::compiler_profile::dump_profiling_results(json::object(), ".");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("could not write ./profile.json: ", 0), 0u) << e.what();
  }
  // The old total is compared byte for byte, which shows that it was neither emptied nor partly
  // written before the failure.
  EXPECT_EQ(read("profile.json"), before);

  // A damaged total is refused with its path, and left as it was.
  fs::create_directories("profile/files");
  std::ofstream("profile/profile.json") << "{\"profile\":";
  try {
    app::tool::compiler_profile::read_previous_runs();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Exception: profiler: cannot read in previous_runs from [profile/profile.json]"
                  "[json.exception.parse_error.101]",
                  0),
              0u)
        << e.what();
  }
  // Refusing a damaged total must not replace it by an empty one, since the next report would then
  // overwrite the earlier runs.
  EXPECT_EQ(read("profile/profile.json"), "{\"profile\":");
}

// Four workers share three rule files and a broken one: each good file gets its cache once,
// the broken one none, and the others go on. (The lines the tool writes are checked by the
// whole runs: the library writes its notices to the real error stream from the workers.)
TEST(TokenizerRebuild, WorkerThreadsShareThePool) {
  // The folder is cleared first: a cache left by an earlier run would make the checks pass without
  // any work done.
  const fs::path root = fs::path(NORVIK_TEST_TMP_DIR) / "rebuild";
  fs::remove_all(root);
  fs::create_directories(root / "sub");
  for (const char* name : {"a.tkz", "b.tkz", "sub/c.tkz"}) std::ofstream(root / name) << "[a-z]+;\n";
  // The bracket is never closed, so this rule cannot be compiled.
  std::ofstream(root / "broken.tkz") << "[[a-z;\n";
  norvik_console::Options options;
  // As many workers as files, and the broken file is second in the queue, so its failure comes
  // while good files are still to be done.
  options.nrof_threads = 4;
  options.durpak = root.string();
  jov::InputPool pool;
  for (const char* name : {"a.tkz", "broken.tkz", "sub/c.tkz", "b.tkz"}) {
    pool.add_file((root / name).string());
  }
  app::tool::rebuild_tokenizer::Tool tool;
  // The tool reports success although one file failed; a broken rule file does not make the whole
  // run fail.
  EXPECT_TRUE(tool(pool, options, {}));
  // A cache lies next to its rule file, with "_cache" added to the full name, also in the
  // subfolder.
  for (const char* name : {"a.tkz_cache", "b.tkz_cache", "sub/c.tkz_cache"}) {
    EXPECT_TRUE(fs::exists(root / name)) << name;
  }
  EXPECT_FALSE(fs::exists(root / "broken.tkz_cache"));
  // No entry may be left behind, which would mean that a worker stopped early.
  EXPECT_TRUE(pool.queue().empty());
  fs::remove_all(root);
}

}  // namespace
