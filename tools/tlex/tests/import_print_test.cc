// The shell's word-list imports, its print and info walkers, its lookups, the word-list test
// and the merge of transducer files.
#include <fst/vector-fst.h>

#include <set>

#include "core-tlex/word_lookup.h"
#include "import.h"
#include "print.h"
#include "shell_testing.h"

using namespace tlex_testing;

namespace {

// The analyses the network of the builder's current item gives `word`.
std::vector<std::string> analyses(jov::tlex::Builder& builder, const std::string& word) {
  jov::tlex::WordLookup lookup(builder.simple_copy(), nullptr);
  return lookup.up(word);
}

// A generated word list: "<word>:<lemma>+Tag" lines with shared prefixes and suffixes, blank
// lines between, and the expected analyses of every word.
struct WordList {
  std::string text;
  std::map<std::string, std::set<std::string>> expected;
};

// Each i gives a different word, since i = 30 * number + 6 * ending + stem. For i = 37 the stem is
// "talk1" and the ending "s", so the line is "talk1s:talk1+s". The shared stems and endings give a
// minimising import something to merge.
WordList generated_list(int count) {
  WordList list;
  const char* stems[] = {"walk", "talk", "wal", "stalk", "chalk", "w"};
  const char* endings[] = {"", "s", "ed", "ing", "er"};
  int made = 0;
  for (int i = 0; made < count; ++i) {
    const std::string stem = std::string(stems[i % 6]) + std::to_string(i / 30);
    const std::string ending = endings[(i / 6) % 5];
    const std::string word = stem + ending;
    const std::string reading = stem + "+" + (ending.empty() ? "Base" : ending);
    list.text += word + ":" + reading + "\n";
    // Follows the entries for i = 0, 7, 14 and so on; an import must skip these lines and leave
    // them out of its count.
    if (i % 7 == 0) list.text += "   \n";
    list.expected[word].insert(reading);
    ++made;
  }
  return list;
}

class Import : public Shell {
 protected:
  void expect_list(const WordList& list) {
    for (const auto& [word, readings] : list.expected) {
      // Compared as sets, so neither the order of the analyses nor a repeated one matters.
      const std::vector<std::string> found = analyses(shell.builder(), word);
      EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), readings) << word;
    }
    // Near misses that a wrong merge of states could let through: "walk" lacks its number,
    // "chalk0eding" runs two endings together, and "w0s0" goes on after a complete word.
    for (const char* refused : {"walk", "talk0x", "", "w0s0", "chalk0eding"}) {
      EXPECT_TRUE(analyses(shell.builder(), refused).empty()) << refused;
    }
  }
};

TEST_F(Import, BatchesAndThreadsAcceptTheSameWords) {
  const WordList list = generated_list(150);
  const std::string file = write_file("words.txt", list.text);
  for (const std::string& line :
       {"import " + file + " 2", "import " + file + " 5", "import " + file, "importv2 " + file}) {
    SCOPED_TRACE(line);
    app::ProcessCommandLine fresh;
    // The swap gives each command an empty shell, so no words of the previous import can satisfy
    // the checks. The used shell is destroyed with `fresh` at the end of the pass.
    std::swap(shell, fresh);
    ASSERT_EQ(run(line), 0) << err;
    // The count is of entries, not lines: the blank lines of the list are not in the 150.
    EXPECT_NE(out.find("import done:150 entries merged.\n"), std::string::npos) << out;
    expect_list(list);
  }
}

TEST_F(Import, PatternLinesAndTableOrderOfTheThreadedImport) {
  // Fifteen lines, so with eight workers each share has at least one, some of them only blank
  // ones. The two pattern lines stand between literal lines, which makes the label order below
  // depend on putting the results of both kinds back into line order: d, e and f of the third line
  // must come before g of the fifth.
  const std::string file = write_file(
      "patterns.txt", "ba\nc:x\nregex:(d|e)f\nab:ab+A\nregex:(g)+\n" + std::string(10, '\n'));
  ASSERT_EQ(run("importv2 " + file), 0) << err;
  // Labels in the order one pass over the lines meets them.
  EXPECT_NE(out.find("Lower\n0:0=eps\n1:1=EPS\n2:2=b\n3:3=a\n4:4=c\n5:5=d\n6:6=e\n7:7=f\n"
                     "8:8=g\nmain:starting threads\n"),
            std::string::npos)
      << out;
  for (const char* word : {"ba", "c", "df", "ef", "ab", "g", "ggg"}) {
    EXPECT_FALSE(analyses(shell.builder(), word).empty()) << word;
  }
  EXPECT_EQ(analyses(shell.builder(), "ab"), std::vector<std::string>{"ab+A"});
  EXPECT_EQ(analyses(shell.builder(), "c"), std::vector<std::string>{"x"});
  // "b", "f" and "de" are only pieces of rules, and "gf" would pass if the rules were chained
  // instead of united.
  for (const char* word : {"b", "f", "de", "gf"}) {
    EXPECT_TRUE(analyses(shell.builder(), word).empty()) << word;
  }
}

// The import is measured twice, on an empty stack and behind two other networks. Equal state
// counts show that only the import's own lines are united and minimised, whatever lies below them.
TEST_F(Import, NetworksAlreadyOnTheStackLeaveTheImportMinimal) {
  const WordList list = generated_list(60);
  const std::string file = write_file("minimal.txt", list.text);
  for (const char* command : {"import ", "importv2 "}) {
    SCOPED_TRACE(command);
    app::ProcessCommandLine alone;
    std::swap(shell, alone);
    ASSERT_EQ(run(std::string(command) + file + " 7"), 0);
    const int states = shell.builder().current->network->NumStates();
    app::ProcessCommandLine behind;
    std::swap(shell, behind);
    run_all({"push zebra", "push yak"});
    ASSERT_EQ(run(std::string(command) + file + " 7"), 0);
    // The two pushed words and the whole import as a single member.
    EXPECT_EQ(shell.builder().roots.front()->group.size(), 3u);
    EXPECT_EQ(shell.builder().current->network->NumStates(), states);
    expect_list(list);
  }
}

TEST_F(Import, MessagesOfTheBatchImport) {
  // Five entries among six lines: one line is empty, one has blanks around it and one ends with a
  // carriage return, which must not become part of the reading "z".
  const std::string file = write_file("five.txt", "a:x\n\n b:y \nc:z\r\nd\ne\n");
  EXPECT_EQ(run("import " + file + " 2"), 0);
  // With a batch of 2 the union is announced at the second and fourth entries, each with its count
  // and text. The fifth entry is left over and is merged without such a line.
  EXPECT_EQ(out,
            "   start union:2:b:y... done\n"
            "   start union:4:d... done\n"
            "import done:5 entries merged.\n");
  EXPECT_EQ(err, "import dictionary...\n");
  EXPECT_EQ(analyses(shell.builder(), "c"), std::vector<std::string>{"z"});

  ASSERT_EQ(run("dbg_echo verbose"), 0);
  const std::string two = write_file("two.txt", "a\nb\n");
  EXPECT_EQ(run("import " + two), 0);
  // The verbose mode echoes the command line itself and then numbers the entries from 0, while the
  // closing count is 2.
  EXPECT_EQ(out, "import " + two + "\n  [0]a\n  [1]b\nimport done:2 entries merged.\n");

  ASSERT_EQ(run("dbg_echo off"), 0);
  // A file of blank lines is no error: the status is 0 and the count 0.
  const std::string empty = write_file("empty.txt", "\n  \n");
  EXPECT_EQ(run("import " + empty), 0);
  EXPECT_EQ(out, "import done:0 entries merged.\n");
}

TEST_F(Import, ArgumentChecks) {
  const std::string file = write_file("few.txt", "a\nb\n");
  const std::string missing = temp_path("missing.txt");
  // A folder exists but is no input file, so a test for existence alone would let it through.
  const std::string folder = NORVIK_TEST_TMP_DIR;
  struct Case {
    std::string line;
    std::string err;
  };
  // "x" is no number, while 0 and -3 are numbers below the smallest batch; the two kinds have
  // their own messages.
  const Case cases[] = {
      {"import", "error: import filename [nr of items to union]\n"},
      {"importv2", "error: import filename [nr of items to union]\n"},
      {"import " + file + " x", "argument is not numeric\n"},
      {"import " + file + " 0", "argument is not numeric or should be bigger then one\n"},
      {"importv2 " + file + " -3", "argument is not numeric or should be bigger then one\n"},
      {"import " + missing, "Cannot find input file.[" + missing + "]\n"},
      {"import " + folder, "Cannot find input file.[" + folder + "]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Taken anew for each case, so that a refused command is shown to push nothing.
    const std::size_t before = shell.builder().roots.front()->group.size();
    EXPECT_EQ(run(c.line), 0);  // wrong use: the help follows
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(shell.builder().roots.front()->group.size(), before);
  }
  // A third argument: the second is not looked at, the batch is the default.
  EXPECT_EQ(run("import " + file + " x 7"), 0);
  EXPECT_EQ(out, "import done:2 entries merged.\n");
}

TEST_F(Import, ThreadedImportKeepsTheLabelsOfEarlierNetworks) {
  // Labels the import does not use come first, so a table made afresh would number them apart.
  ASSERT_EQ(run("push \"zebra:zebra+Nn\""), 0);
  const std::string file = write_file("animals.txt", "ant:ant+Nn\nbee:bee+Nn\n");
  ASSERT_EQ(run("importv2 " + file), 0) << err;
  EXPECT_NE(out.find("Lower\n0:0=eps\n1:1=EPS\n"), std::string::npos);
  EXPECT_NE(out.find("main:ApplyUnion (1)...\nmain::build\nimport done:2 entries merged.\nDone\n"),
            std::string::npos);
  EXPECT_EQ(err, "import dictionary v2 ...(1)\nimport dictionary...\n");
  // The zebra network was built before the import replaced the builder's tables. Uniting both and
  // finding both words shows that its labels still mean the same in the new tables.
  ASSERT_EQ(run("union"), 0);
  ASSERT_EQ(run("build"), 0);
  EXPECT_EQ(analyses(shell.builder(), "zebra"), std::vector<std::string>{"zebra+Nn"});
  EXPECT_EQ(analyses(shell.builder(), "bee"), std::vector<std::string>{"bee+Nn"});
}

// Runs a single worker by hand, with the preparation that import_dictionary_threads() would
// otherwise do: its lines, the dump path and the thread.
TEST(ImportThread, FailingWorkerDumpsItsLinesToItsOwnFile) {
  auto data = std::make_shared<jov::tlex::ThreadData>();
  data->lines = {"ab", "cd"};
  data->dump_file = temp_path("dump.3.txt");
  data->builder.set_read_only_tables(true);  // no label of the lines is known
  // In place before the thread starts, so that the worker's error report is caught as well.
  Capture capture;
  data->thread = std::thread(jov::tlex::WorkerThread{data});
  // The join must come first: the worker writes the flag, the dump and the message, and only after
  // it may this thread read them.
  data->thread.join();
  EXPECT_TRUE(data->failed);
  std::ifstream dump(data->dump_file);
  std::stringstream text;
  text << dump.rdbuf();
  EXPECT_EQ(text.str(), "ab\ncd\n");
  // rfind() from position 0 is a test for the beginning of the text; whatever follows the heading
  // is left open.
  EXPECT_EQ(capture.err().rfind("ERROR: Cannot import \n", 0), 0u);
}

TEST(ImportThread, EightWorkersUniteEveryLine) {
  // The text has 47 lines: 41 entries and a blank line after i = 0, 7, 14, 21, 28 and 35. Neither
  // number divides by eight, so the shares are uneven and a lost last line would show.
  const WordList list = generated_list(41);  // not a multiple of eight
  const std::string file = write_file("threads.txt", list.text);
  jov::tlex::Builder builder;
  Capture capture;
  ASSERT_EQ(jov::tlex::import_dictionary_threads(builder, file, NORVIK_TEST_TMP_DIR), 0);
  for (const auto& [word, readings] : list.expected) {
    const std::vector<std::string> found = analyses(builder, word);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), readings) << word;
  }
}

// A network of states 0 (start) to 3 (final) with one arc per (from, lower, upper, to).
jov::tlex::NetworkPtr network_of(jov::tlex::Builder& builder,
                                 const std::vector<std::tuple<int, std::string, std::string, int>>&
                                     arcs) {
  jov::tlex::NetworkPtr network = builder.newNetwork();
  // All four states exist even when no arc uses them. PrintVisitor writes arcs only, so spare
  // states do not show in its output.
  for (int s = 0; s < 4; ++s) network->AddState();
  network->SetStart(0);
  network->SetFinal(3, fst::TropicalWeight::One());
  for (const auto& [from, lower, upper, to] : arcs) {
    // AddSymbol() returns the label a text already has, or else gives it the next free one, so the
    // tables' earlier contents decide the numbers.
    const auto in = builder.lower_table->AddSymbol(lower);
    const auto out = builder.upper_table->AddSymbol(upper);
    network->AddArc(from, fst::StdArc(in, out, fst::TropicalWeight::One(), to));
  }
  // Set after the loop because the network keeps its own copy of a table; symbols added later
  // would be missing from it.
  network->SetInputSymbols(builder.lower_table.get());
  network->SetOutputSymbols(builder.upper_table.get());
  return network;
}

TEST(PrintVisitor, LineFormats) {
  struct Case {
    std::string lower;
    std::string upper;
    bool symbolic;
    std::string line;
  };
  // The one-byte "a" and the empty input take the branch that writes both texts raw; the other
  // inputs are parsed code point by code point. U+EEFF and U+EFFF lie on the two sides of the
  // printable limit, and the mixed input shows that only its private-use part turns into
  // hexadecimal.
  const Case cases[] = {
      {"a", "b", true, "s0\ta\tb\tfs3\n"},
      {"ab", "cd", true, "s0\tab\tcd\tfs3\n"},
      {"\xee\xbf\xbf", "o", true, "s0\txefff\to\tfs3\n"},              // U+EFFF: above
      {"\xee\xbb\xbf", "o", true, "s0\t\xee\xbb\xbf\to\tfs3\n"},      // U+EEFF: itself
      {"\xef\x80\x80", "\xef\x80\x81", true, "s0\txf000\txf001\tfs3\n"},
      {"a\xef\x80\x80", "+Nn", true, "s0\taxf000\t+Nn\tfs3\n"},
      {"", "", true, "s0\t\t\tfs3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lower);
    jov::tlex::Builder builder;
    const auto network = network_of(builder, {{0, c.lower, c.upper, 3}});
    std::ostringstream out;
    jov::tlex::PrintVisitor(*network, out, c.symbolic).travers();
    EXPECT_EQ(out.str(), c.line);
  }
}

TEST(PrintVisitor, IdsInHexadecimalAndStatesInDecimal) {
  jov::tlex::Builder builder;
  // Labels 0 and 1 are taken, so l2 to l9 fill the lower table up to 9 and "ten" becomes 10,
  // printed as "a". The upper table gets one more, which makes "eleven" 11, printed as "b".
  // Smaller labels would look the same in both bases.
  for (int i = 2; i < 10; ++i) builder.push_lower_lable("l" + std::to_string(i));
  for (int i = 2; i < 11; ++i) builder.push_upper_lable("u" + std::to_string(i));
  // The second arc leaves the final state, so the "f" is checked on the source side as well as on
  // the target side.
  const auto network = network_of(builder, {{0, "ten", "eleven", 3}, {3, "l2", "u2", 2}});
  std::ostringstream out;
  jov::tlex::PrintVisitor(*network, out, false).travers();
  EXPECT_EQ(out.str(), "s0\ta\tb\tfs3\nfs3\t2\t2\ts2\n");
}

TEST(PrintNetworkInfoVisitor, OneLinePerState) {
  jov::tlex::Builder builder;
  jov::tlex::NetworkPtr network = builder.newNetwork();
  network->AddState();
  network->AddState();
  network->SetStart(0);
  // Both arcs leave state 0 for state 1. The count is of arcs, not of target states, and state 1
  // still gets its line with 0.
  network->AddArc(0, fst::StdArc(0, 0, fst::TropicalWeight::One(), 1));
  network->AddArc(0, fst::StdArc(1, 1, fst::TropicalWeight::One(), 1));
  std::ostringstream out;
  jov::tlex::PrintNetworkInfoVisitor(*network, out).travers();
  EXPECT_EQ(out.str(), "Id:0\t2\nId:1\t0\n");
}

TEST_F(Shell, PrintAndInfoOfTheStack) {
  run_all({"push ab", "push c:d"});
  EXPECT_EQ(run("print all"), 0);
  EXPECT_EQ(out,
            "----< network 1 >----\ns0\ta\tin\ts1\ns1\tb\tin\tfs2\n"
            "----< network 2 >----\ns0\tc\td\tfs1\n");
  // In the lower table c is 4, behind eps, EPS, a and b. The upper table numbers its texts on its
  // own, where d is 3.
  EXPECT_EQ(run("print 2 ids"), 0);
  EXPECT_EQ(out, "----< network 2 >----\ns0\t4\t3\tfs1\n");
  EXPECT_EQ(run("print 2 other"), 0);
  EXPECT_EQ(out, "----< network 2 >----\ns0\tc\td\tfs1\n");
  // Two networks are on the stack, but the bare command shows the current one, which is the last
  // pushed, without a heading.
  EXPECT_EQ(run("print"), 0);
  EXPECT_EQ(out, "s0\tc\td\tfs1\n");
  EXPECT_EQ(run("info all"), 0);
  EXPECT_EQ(out,
            "----< network 1 >----\nId:0\t1\nId:1\t1\nId:2\t0\n"
            "----< network 2 >----\nId:0\t1\nId:1\t0\n");
  EXPECT_EQ(run("print lower"), 0);
  EXPECT_EQ(out, "lower\n0:0=eps\n1:1=EPS\n2:2=a\n3:3=b\n4:4=c\n");
  // One past the two networks: a message on the error stream, yet status 0.
  EXPECT_EQ(run("info 3"), 0);
  EXPECT_EQ(err, "index not in range of the stack.\n");
}

TEST_F(Shell, LookupsDecodeTheirWordButNupDoesNot) {
  run_all({"push \"caf\xc3\xa9:cafe+Nn\"", "push a\\.b:dot", "union"});
  // The escape becomes the same two bytes the pushed word holds, so it matches; the heading shows
  // the decoded form too.
  EXPECT_EQ(run("up caf\\u00e9"), 0);
  EXPECT_EQ(out, "up [caf\xc3\xa9]\n  -- cafe+Nn\n");
  // The same text without decoding: the heading keeps the backslash and no analysis follows.
  EXPECT_EQ(run("nup caf\\u00e9"), 0);
  EXPECT_EQ(out, "up [caf\\u00e9]\n");
  // With the real letter the raw lookup does match, and an argument after the word changes
  // nothing.
  EXPECT_EQ(run("nup caf\xc3\xa9 ignored"), 0);
  EXPECT_EQ(out, "up [caf\xc3\xa9]\n  -- cafe+Nn\n");
  EXPECT_EQ(run("down caf\xc3\xa9"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run("up"), 0);
  EXPECT_EQ(out, "");
}

TEST_F(Shell, LookupTestReportsMissingWords) {
  run_all({"push a", "push bb", "push c", "union", "build"});
  // The blanks around "bb" must go before the lookup, or the word would be missed.
  const std::string known = write_file("known.txt", "a\n bb \nc\n");
  EXPECT_EQ(run("lookup_test " + known), 0);
  EXPECT_EQ(err, "lookups (3)\n");
  const std::string one_missing = write_file("one_missing.txt", "a\nzz\nc\n");
  EXPECT_EQ(run("lookup_test " + one_missing), 2);
  // The count of 3 shows that the test went on to the last line after the miss.
  EXPECT_EQ(err, "Word not found [zz]\nlookups (3)\n");
  const std::string missing = temp_path("missing.txt");
  EXPECT_EQ(run("lookup_test " + missing), 2);
  EXPECT_EQ(err, "Input file not found [" + missing + "]\n");
  EXPECT_EQ(run("lookup_test"), 0);
  EXPECT_EQ(err, "");
}

TEST_F(Shell, MergeFilesWithTheirOwnTables) {
  // Two files whose tables number their labels differently.
  const std::string first = temp_path("first.fst");
  const std::string second = temp_path("second.fst");
  {
    app::ProcessCommandLine other;
    Capture quiet;
    // Comes before the push so that the numbering in this file differs from that of the second
    // one, which meets b before a.
    ASSERT_EQ(other << "charset x y z", 0);
    ASSERT_EQ(other << "push ab:ab+A", 0);
    ASSERT_EQ(other << "save " + first, 0);
  }
  {
    app::ProcessCommandLine other;
    Capture quiet;
    ASSERT_EQ(other << "push ba:ba+B", 0);
    ASSERT_EQ(other << "save " + second, 0);
  }
  run_all({"push q"});
  EXPECT_EQ(run("merge_fsms " + first + " " + second), 0) << out << err;
  EXPECT_EQ(analyses(shell.builder(), "ab"), std::vector<std::string>{"ab+A"});
  EXPECT_EQ(analyses(shell.builder(), "ba"), std::vector<std::string>{"ba+B"});
  // "q" and the merged network: two files add one member, not two.
  EXPECT_EQ(shell.builder().roots.front()->group.size(), 2u);

  const std::string missing = temp_path("missing.fst");
  // The first file is read before the second is found missing; it went into a scratch builder, so
  // nothing of it reaches the stack.
  EXPECT_EQ(run("merge_fsms " + first + " " + missing), 2);
  EXPECT_EQ(err, "Could not find " + missing + "\n");
  // This file exists and so passes the first check; the message comes from the exception that
  // reading it throws.
  const std::string garbage = write_file("garbage.fst", "not a transducer");
  EXPECT_EQ(run("merge_fsms " + garbage + " " + first), 2);
  EXPECT_EQ(err, "Could not read from stream. [" + garbage + "]\n");
  // Still two members after both failed merges.
  EXPECT_EQ(shell.builder().roots.front()->group.size(), 2u);
}

}  // namespace
