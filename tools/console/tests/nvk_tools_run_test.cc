// Whole runs of the built nvk on the English pack for the tagger, semantic tagger, language
// identification, tokenizer rebuild, profile, compiler profile and grep tools and the
// information displays.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "core-tlex/transducer_store.h"

// Starts the nvk program as a child process with its output going to two capture files, then
// checks the exit status and the captured text. run_nvk is start_nvk followed by finish, and
// run_english puts the pack and pipeline options in front of the arguments. interrupted_run polls
// a capture file between start and finish and sends SIGINT once the awaited text is there. The
// runs share the two capture files, so one child has to be finished before the next is started.
// The fixtures supply an empty work folder for each test, and the grep fixture adds a corpus and a
// private cache. environ is the process environment, which start_nvk filters and hands on to the
// child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using console_test::Outcome;
using console_test::read_file;

// Shared by every run, so an Outcome has to be collected before another child starts. The
// interrupt tests also read these files while the child is still writing them.
const fs::path kOut = fs::path(NORVIK_TEST_TMP_DIR) / "nvk_tools_stdout.txt";
const fs::path kErr = fs::path(NORVIK_TEST_TMP_DIR) / "nvk_tools_stderr.txt";

// Starts the program with `arguments` and its streams in kOut and kErr. The displays make
// their engine from empty options, so the pack reaches them through NORVIK_DURPAK.
pid_t start_nvk(std::vector<std::string> arguments, const fs::path& folder = fs::path()) {
  // The folder has to exist before the child's streams can be opened in it.
  fs::create_directories(NORVIK_TEST_TMP_DIR);
  // The program path becomes argument zero. The list was taken by value, so the caller's words
  // stay unchanged and can be reused for a second run.
  arguments.insert(arguments.begin(), NVK_PROGRAM);
  // Kept in a named local because envp holds a bare pointer into its characters; a temporary would
  // be gone before start_child reads it.
  std::string durpak = std::string("NORVIK_DURPAK=") + NVK_ENGLISH_PACK;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    // rfind with position 0 is a prefix test: "NORVIK_DURPAK=/x" is dropped, "MY_NORVIK_X=1" is
    // kept. Settings from the developer's shell thus cannot change a result, and the entry added
    // below is the sole NORVIK_ variable the child sees.
    if (std::string(*e).rfind("NORVIK_", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(durpak.data());
  // An environment block ends at its null pointer; without it the reader would run past the
  // vector.
  envp.push_back(nullptr);
  return console_test::start_child(arguments, kOut, kErr, envp.data(), folder);
}

// The pid must not have been waited for already, which is why interrupted_run returns without
// coming here once its own waitpid has collected the child.
Outcome finish(pid_t pid) { return console_test::finish_child(pid, kOut, kErr); }

Outcome run_nvk(const std::vector<std::string>& arguments, const fs::path& folder = fs::path()) {
  return finish(start_nvk(arguments, folder));
}

// Starts the program, waits until `stream` shows `marker` while it still runs, then sends it
// Ctrl-C: what the interrupted run printed.
Outcome interrupted_run(const std::vector<std::string>& arguments, const fs::path& stream,
                        const std::string& marker, const fs::path& folder = fs::path()) {
  const pid_t pid = start_nvk(arguments, folder);
  // This has to come before kill: a pid of 0 or -1 would address a process group or every process
  // the user may signal, the test runner among them.
  if (pid <= 0) {
    ADD_FAILURE() << "nvk did not start";
    return Outcome();
  }
  // The marker must be text the program writes out while it is still working. The loop ends when
  // the marker shows up or when the child is gone.
  while (read_file(stream).find(marker) == std::string::npos) {
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child runs. Its pid means that the child has ended
    // and is now reaped, and -1 means an error; in both cases there is nothing left to interrupt
    // or to wait for.
    if (waitpid(pid, &status, WNOHANG) != 0) {
      ADD_FAILURE() << "nvk ended before printing \"" << marker << "\": " << read_file(kErr);
      return Outcome();
    }
    // Ten milliseconds between looks keep the poll cheap and still react long before hundreds of
    // inputs are done.
    usleep(10000);
  }
  // SIGINT is the signal a terminal sends for Ctrl-C. If the child ends just before this line it
  // stays unreaped until finish, so its pid cannot have passed to another process.
  kill(pid, SIGINT);
  return finish(pid);
}

// The pack as language data with the English pipeline, then `arguments`.
Outcome run_english(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"--durpak", NVK_ENGLISH_PACK, "-p", "english"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_nvk(words);
}

// Counts occurrences that do not overlap, since the search goes on behind the last hit: "aa" is
// found twice in "aaaa". The part must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
    ++n;
  }
  return n;
}

// Gives each test an empty root_ folder. Derived fixtures must call this SetUp before they use
// root_, and this TearDown after their own clean-up.
class NvkTools : public ::testing::Test {
 protected:
  // The first analysis on a fresh pack builds its tokenizer cache and says so; done here once.
  static void SetUpTestSuite() { run_english({"-i", "Warm."}); }
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "nvk_tools";
    // Removed here as well as in TearDown, because a run that was killed never reached its
    // TearDown and its files would alter the folder scans and profile totals.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Two inputs of two sentences each: per input the token lines of the semantic tagger start
// without a blank only for the input's first sentence.
TEST_F(NvkTools, TaggerAndSemanticTagger) {
  const std::vector<std::string> inputs = {"-i", "The dog barks. It is loud.", "-i",
                                           "Cats sleep. We run."};
  std::vector<std::string> tagger = {"--tool", "tagger", "-s"};
  tagger.insert(tagger.end(), inputs.begin(), inputs.end());
  const Outcome tags = run_english(tagger);
  ASSERT_EQ(tags.status, 0) << tags.err;
  // The sentences follow one another with no separator, and the second input's tokens come
  // directly after the first's. The exact comparison also proves that progress text stays out of
  // stdout.
  EXPECT_EQ(tags.out,
            "The\tDet-Def\ndog\tNn-Sg\nbarks\tNn-Pl\n.\tPunct-Sent\n"
            "It\tPron-Pers\nis\tV-Pres-3-Sg\nloud\tAdv-Std\n.\tPunct-Sent\n"
            "Cats\tNn-Pl\nsleep\tV-Pres\n.\tPunct-Sent\n"
            "We\tPron-Pers\nrun\tV-Pres\n.\tPunct-Sent\n");
  // The running number in front of "Process" reached 2, so both inputs were announced, and on
  // stderr.
  EXPECT_NE(tags.err.find("2:Process:stream_"), std::string::npos) << tags.err;

  std::vector<std::string> stagger = {"--tool", "stagger"};
  stagger.insert(stagger.end(), inputs.begin(), inputs.end());
  const Outcome sentences = run_english(stagger);
  ASSERT_EQ(sentences.status, 0) << sentences.err;
  // Offsets count from the start of each input. "The dog barks." takes 0 to 14, the blank is
  // skipped and "It is loud." with its 11 characters takes 15 to 26; the second input begins at 0
  // again.
  EXPECT_EQ(sentences.out,
            "Sentence:(0,14)\nThe dog barks .\n"
            "Sentence:(15,26)\n It is loud .\n"
            "Sentence:(0,11)\nCats sleep .\n"
            "Sentence:(12,19)\n We run .\n");

  // The sample domain's concepts, each with the tokens it covers and its attributes.
  const Outcome concepts = run_nvk({"--durpak", NVK_ENGLISH_PACK, "-p",
                                    std::string("english,") + NVK_SAMPLE_DOMAIN, "--tool",
                                    "semantic_tagger", "-i", "Alice met Bob on Tuesday."});
  ASSERT_EQ(concepts.status, 0) << concepts.err;
  // rfind with position 0 requires the output to begin with this text, so nothing may be printed
  // ahead of the first sentence. The same form is used for the other prefix checks.
  EXPECT_EQ(concepts.out.rfind("Sentence:(0,25)\nAlice met Bob on Tuesday .\n", 0), 0u)
      << concepts.out;
  // A concept with attributes has them after "@", followed by a semicolon and a blank. The Weekday
  // line below has none and ends right after its token.
  EXPECT_NE(concepts.out.find("\n - GivenName ->  Alice @ gender=female; \n"), std::string::npos)
      << concepts.out;
  EXPECT_NE(concepts.out.find("\n - Weekday ->  Tuesday\n"), std::string::npos) << concepts.out;
}

// The section borders are byte offsets. The English sentence has 99 bytes and the two newlines
// bring it to 101. The German one has 100 characters, of which three are "ü" with two bytes each
// in UTF-8, so it ends at 101 + 103 = 204.
const char kMixed[] =
    "The dog barks loudly in the garden every morning, and the neighbours are not happy about "
    "it at all.\n\nDer Hund bellt jeden Morgen laut im Garten, und die Nachbarn sind darüber "
    "überhaupt nicht glücklich.";

// The whole set of checks runs with one and with two threads, because the output has to be the
// same whichever way the input is processed.
TEST_F(NvkTools, LanguageSections) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const Outcome plain = run_english({"--tool", "lid", "-j", threads, "-i", kMixed});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "(0:101) english\n(101:204) german\n");

    // With their texts the sections are analysed: English by the pack, German has no
    // analyzer here, which ends that input's output with a report.
    const Outcome sections = run_english({"--tool", "lid", "-j", threads, "--hide_offsets",
                                          "--tool_options", R"({"section_data":true})", "-i",
                                          kMixed});
    ASSERT_EQ(sections.status, 0) << sections.err;
    EXPECT_EQ(sections.out.rfind(
                  "(0:101) english [[The dog barks loudly in the garden every morning, and the "
                  "neighbours are not happy about it at all.\\n\\n]]\n"
                  "(101:204) german [[Der Hund bellt",
                  0),
              0u)
        << sections.out;
    // The newlines inside a section are printed as a backslash and an n, so a section always stays
    // on one line.
    EXPECT_NE(sections.out.find("\n\nProcess section:The dog barks loudly"), std::string::npos)
        << sections.out;
    // The sentence ends at 99 although its section runs to 101: the two closing newlines belong to
    // the section but not to the sentence.
    EXPECT_NE(sections.out.find("at all.\\n\\n\nLanguage:english\ns(0,99)\n    \"The\""),
              std::string::npos)
        << sections.out;
    // "--hide_offsets" removes the token spans, here the one of "The", while the sentence span
    // checked above remains.
    EXPECT_EQ(sections.out.find("t(0,3)"), std::string::npos) << sections.out;
    // One heading for two sections: the German one fails before its heading is printed, and the
    // reason goes to stderr.
    EXPECT_EQ(count(sections.out, "Process section:"), 1u) << sections.out;
    EXPECT_NE(sections.err.find("norvik console exception [stream_"), std::string::npos)
        << sections.err;
    EXPECT_NE(sections.err.find("] Language file not found. german"), std::string::npos)
        << sections.err;

    // With "-s" the section lines stay and their analysis goes. Counting two newlines works
    // because those within the texts are escaped. German causes no failing status here either.
    const Outcome silent = run_english({"--tool", "lid", "-j", threads, "-s", "--tool_options",
                                        R"({"section_data":true,"long_names":true})", "-i",
                                        kMixed});
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(count(silent.out, "\n"), 2u) << silent.out;
    EXPECT_EQ(silent.out.find("Process section:"), std::string::npos) << silent.out;

    // "-x" empties stdout altogether, while the progress line on stderr is still written.
    const Outcome quiet = run_english({"--tool", "lid", "-j", threads, "-x", "-i", kMixed});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_NE(quiet.err.find("1:Process:stream_"), std::string::npos) << quiet.err;
  }
}

// An identifier that cannot be made ends the run in order, inline and on worker threads.
TEST_F(NvkTools, LanguageIdentifierErrors) {
  const std::string bad_language =
      "Invalid default_language option, or is not in the default set: [xx]";
  // Every entry begins with "-j", so threads[1] is the worker count, which the trace and the check
  // below rely on.
  const std::vector<std::vector<std::string>> runs = {
      {"-j", "1"}, {"-j", "3"}, {"-j", "3", "--stop_on_error"}};
  for (const std::vector<std::string>& threads : runs) {
    SCOPED_TRACE(threads[1]);
    std::vector<std::string> words = {"--tool", "lid", "--tool_options",
                                      R"({"default_language":"xx"})", "-i", "Hello there."};
    words.insert(words.end(), threads.begin(), threads.end());
    const Outcome run = run_english(words);
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_NE(run.err.find("norvik::exception: " + bad_language), std::string::npos) << run.err;
    // A worker reports the error itself as well, with empty brackets because no input is
    // concerned. With "-j 1" the message is expected from the end of the run alone.
    if (threads[1] == "3") {
      EXPECT_NE(run.err.find("norvik console exception [] " + bad_language), std::string::npos)
          << run.err;
    }
    // Neither a partial result nor the closing time summary may appear after a failed start.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("processing time :"), std::string::npos) << run.err;
  }
  // The options are well-formed JSON here, but a text stands where a boolean is needed. Both the
  // JSON library's reason and the tool's own message must reach the user.
  const Outcome typed = run_english(
      {"--tool", "lid", "--tool_options", R"({"section_data":"yes"})", "-i", "Hello."});
  EXPECT_EQ(typed.status, 255);
  EXPECT_NE(typed.err.find("type must be boolean, but is string\n"), std::string::npos)
      << typed.err;
  EXPECT_NE(typed.err.find("nvk_tool::runtime_exception Invalid tool_options "), std::string::npos)
      << typed.err;
}

TEST_F(NvkTools, LanguageIdentificationInterrupt) {
  std::vector<std::string> words = {"--durpak", NVK_ENGLISH_PACK, "-p", "english",
                                    "--tool",   "lid",           "-j", "2"};
  // Enough inputs that plenty are still waiting when the signal arrives; with a handful the run
  // could end before the first poll.
  for (int i = 0; i < 400; ++i) {
    words.insert(words.end(), {"-i", "Input " + std::to_string(i) + " is a sentence."});
  }
  const Outcome run = interrupted_run(words, kErr, "1:Process:");
  EXPECT_EQ(run.status, 255) << run.err;
  const std::size_t texts = run.out.find("Ctrl-C\nThe results up to now.");
  ASSERT_NE(texts, std::string::npos) << run.out;
  // After the Ctrl-C heading at most two results may follow, matching the two workers of "-j 2".
  // More would mean that waiting inputs were still taken up after the signal.
  EXPECT_LE(count(run.out.substr(texts), "english"), 2u) << run.out.substr(texts);
  EXPECT_EQ(run.err.find("processing time :"), std::string::npos) << run.err;
}

// The rule files directly in the data folder, hidden ones left out; a failing file is
// reported and the others go on.
TEST_F(NvkTools, TokenizerRebuild) {
  // One valid rule file is copied under several names, so that a missing cache can be blamed on
  // where the file lies or what it is called, not on its content.
  const fs::path rules = fs::path(NVK_ENGLISH_PACK) / "english.rules";
  fs::copy_file(rules, root_ / "x.tkz");
  fs::copy_file(rules, root_ / ".y.tkz");
  fs::create_directories(root_ / "sub");
  fs::copy_file(rules, root_ / "sub" / "w.tkz");
  // The temporary stream is closed at the end of the statement, so the text is on disk before nvk
  // starts. The other tests write their inputs in the same way.
  std::ofstream(root_ / "bad.tkz") << "$no rules [[";
  const Outcome run = run_nvk({"--tool", "rebuild_tokenizer", "-d", root_.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // An exact comparison: the broken, the hidden and the nested file must not show up on stdout.
  // The status above is 0 in spite of bad.tkz.
  EXPECT_EQ(run.out, "Rebuild tokenizer file for this platform ...\ndurpak: " + root_.string() +
                         "\nx.tkz: ok\n");
  EXPECT_TRUE(fs::exists(root_ / "x.tkz_cache"));
  EXPECT_FALSE(fs::exists(root_ / ".y.tkz_cache"));
  EXPECT_FALSE(fs::exists(root_ / "sub" / "w.tkz_cache"));
  EXPECT_NE(run.err.find("Ignoring hidden file:" + (root_ / ".y.tkz").string() + "\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("norvik console exception [" + (root_ / "bad.tkz").string() + "] "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("processing time :"), std::string::npos) << run.err;

  // A second run finds the cache usable: it keeps it and says so.
  const auto written = fs::last_write_time(root_ / "x.tkz_cache");
  const Outcome again = run_nvk({"--tool", "rebuild_tokenizer", "-d", root_.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Rebuild tokenizer file for this platform ...\ndurpak: " +
                           root_.string() + "\nx.tkz: up to date, cache kept\n");
  // The unchanged write time proves that the cache was not simply written again with equal
  // content.
  EXPECT_EQ(fs::last_write_time(root_ / "x.tkz_cache"), written);

  // A named file on the calling thread; the analysis then reads the cache it wrote.
  const fs::path pack = root_ / "pack";
  fs::create_directories(pack);
  for (const fs::directory_entry& entry : fs::directory_iterator(NVK_ENGLISH_PACK)) {
    // The copy leaves the cache out, so the one found later can come from nowhere but the rebuild,
    // and the shared pack is not touched. The recursive option is needed for any subfolder of the
    // pack.
    if (entry.path().filename() == "english.rules_cache") continue;
    fs::copy(entry.path(), pack / entry.path().filename(), fs::copy_options::recursive);
  }
  const Outcome named = run_nvk({"--tool", "rebuild_tokenizer", "-j", "1", "-f",
                                 (pack / "english.rules").string(), "-f",
                                 (root_ / "missing.tkz").string()});
  // The second named file does not exist, yet the status stays 0 and the first file is still
  // rebuilt.
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("\nenglish.rules: ok\n"), std::string::npos) << named.out;
  ASSERT_TRUE(fs::exists(pack / "english.rules_cache"));
  const Outcome analysed = run_nvk({"--durpak", pack.string(), "-p", "english", "--tool", "json",
                                    "-i", "The dog barks."});
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  EXPECT_TRUE(nlohmann::json::accept(analysed.out)) << analysed.out;
  // "Optimizing the " would announce that the analysis builds a cache of its own; its absence
  // shows that the rebuilt one was accepted.
  EXPECT_EQ(analysed.err.find("Optimizing the "), std::string::npos) << analysed.err;
}

// The tables without the lines whose values are times or rates.
std::string without_times(const std::string& text) {
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool timed = false;
    // A match anywhere drops the whole row. "Mb/(h/thread)" needs its own entry because it does
    // not contain "Mb/h".
    for (const char* cell : {"time(s)", "/second", "M/h", "Mb/h", "Mb/(h/thread)"}) {
      timed = timed || line.find(cell) != std::string::npos;
    }
    // getline removes the newline and this puts one back, even after an unfinished last line. Both
    // sides of a comparison therefore have to pass through this function.
    if (!timed) kept += line + "\n";
  }
  return kept;
}

TEST_F(NvkTools, ProfileTool) {
  const std::vector<std::string> inputs = {"-p", std::string("english,") + NVK_SAMPLE_DOMAIN,
                                           "-i", "Alice met Bob on Tuesday.", "-i",
                                           "Bob slept. Alice read."};
  std::vector<std::string> one = {"--durpak", NVK_ENGLISH_PACK, "--tool", "profile", "-j", "1"};
  one.insert(one.end(), inputs.begin(), inputs.end());
  const Outcome blocks = run_nvk(one);
  ASSERT_EQ(blocks.status, 0) << blocks.err;
  EXPECT_EQ(count(blocks.out, "###  Document("), 2u) << blocks.out;
  EXPECT_EQ(blocks.out.rfind("###  Document(1) : ```stream_", 0), 0u) << blocks.out;
  EXPECT_NE(blocks.out.find("| documents           | 2 "), std::string::npos) << blocks.out;
  // "Alice met Bob on Tuesday." gives six tokens with its full stop, and "Bob slept. Alice read."
  // gives 2 + 1 + 2 + 1 = 6, so 12 in all. Alice and Bob occur twice each, which makes the 4
  // GivenName hits below.
  EXPECT_NE(blocks.out.find("| tokens              | 12 "), std::string::npos) << blocks.out;
  EXPECT_NE(blocks.out.find("| GivenName           | 4 "), std::string::npos) << blocks.out;
  EXPECT_NE(blocks.out.find("| thread(s):          | 1 "), std::string::npos) << blocks.out;

  // Index 3 is the value of "--tool". The same words with "none" have to give the same tables,
  // apart from the rows that hold times.
  one[3] = "none";
  const Outcome none = run_nvk(one);
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(without_times(none.out), without_times(blocks.out));

  // Workers only count: the totals are the same, with no document block.
  std::vector<std::string> two = {"--durpak", NVK_ENGLISH_PACK, "--tool", "profile", "-j", "2"};
  two.insert(two.end(), inputs.begin(), inputs.end());
  const Outcome threaded = run_nvk(two);
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_EQ(threaded.out.find("Document("), std::string::npos) << threaded.out;
  // The last separator row followed by "| total " opens the overall table. Cutting there removes
  // the two document blocks, which a threaded run does not print.
  const std::size_t totals = blocks.out.rfind("---\n| total ");
  ASSERT_NE(totals, std::string::npos) << blocks.out;
  std::string expected = without_times(blocks.out.substr(totals));
  // The first cell holding exactly 1 in the overall table is the thread count; a row with a 1
  // placed ahead of it would be changed instead. Old and new text have the same length, so the
  // column widths still match.
  expected.replace(expected.find("| 1 "), 4, "| 2 ");
  EXPECT_EQ(without_times(threaded.out), expected);
}

// Every "cnt" of the hits of a total, in the total's order.
std::vector<std::int64_t> hit_counts(const nlohmann::json& total) {
  std::vector<std::int64_t> counts;
  // The path is profile, rules, files, then each file's locations and their hits; these keys must
  // be present, since reading a missing one from a constant object is not allowed. The library
  // keeps object keys sorted by default, so two totals can be compared element by element.
  for (const auto& [file, entry] : total["profile"]["rules"]["files"].items()) {
    for (const nlohmann::json& location : entry["locations"]) {
      for (const auto& [uri, hit] : location["hits"].items()) {
        counts.push_back(hit["cnt"].get<std::int64_t>());
      }
    }
  }
  return counts;
}

// The compiler profile tool keeps its files under "profile" in the current folder; a second
// run over the same documents adds its counts to the first run's.
TEST_F(NvkTools, CompilerProfileRunsAddUp) {
  std::ofstream(root_ / "a.txt") << "Alice met Bob on Tuesday in Paris.";
  std::ofstream(root_ / "b.txt") << "Bob slept on Monday.";
  // The file names are relative and resolve against root_, the folder the child runs in, and so do
  // the "profile/..." paths it prints. The order matters: index 8, the value of "-j", is replaced
  // further down.
  const std::vector<std::string> words = {
      "--durpak", NVK_ENGLISH_PACK, "-p", std::string("english,") + NVK_SAMPLE_DOMAIN,
      "--tool", "compiler_profile", "--profiler", "-j", "2", "-f", "a.txt", "-f", "b.txt"};
  const Outcome first = run_nvk(words, root_);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("profiling: a.txt\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("result: profile/files/b.txt.json\n"), std::string::npos)
      << first.out;
  EXPECT_NE(first.err.find("profiling results in: \"profile\"\n"), std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find(" - profile/rule_info.csv\n"), std::string::npos) << first.err;
  EXPECT_TRUE(nlohmann::json::accept(read_file(root_ / "profile" / "files" / "a.txt.json")));
  // Read before the second run, which writes its own total to the same path.
  const nlohmann::json once = nlohmann::json::parse(read_file(root_ / "profile/profile.json"));
  const std::vector<std::int64_t> counts = hit_counts(once);
  // Without this check a total with no hits would pass the comparison below, because twice nothing
  // is still nothing.
  ASSERT_FALSE(counts.empty()) << once.dump();
  EXPECT_EQ(read_file(root_ / "profile/rule_info.csv").rfind(
                "file,nanosec,triggered,nrof_annotations,hits\n", 0),
            0u);

  const Outcome second = run_nvk(words, root_);
  ASSERT_EQ(second.status, 0) << second.err;
  const nlohmann::json twice = nlohmann::json::parse(read_file(root_ / "profile/profile.json"));
  std::vector<std::int64_t> doubled = counts;
  // The same two documents are analysed again, so each hit count must be exactly twice the first:
  // a 3 becomes a 6. Times vary between runs and are left out.
  for (std::int64_t& count : doubled) count *= 2;
  EXPECT_EQ(hit_counts(twice), doubled) << twice.dump();

  // No workers: the reports of the earlier total again, nothing analysed.
  std::vector<std::string> idle = words;
  idle[8] = "0";
  const Outcome none = run_nvk(idle, root_);
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
  // The whole document is compared, times included, which holds only if nothing was measured or
  // added.
  EXPECT_EQ(nlohmann::json::parse(read_file(root_ / "profile/profile.json")), twice);

  // A damaged total ends the run before any input and stays as it was.
  std::ofstream(root_ / "profile/profile.json", std::ios::trunc) << "{\"profile\":";
  const Outcome damaged = run_nvk(words, root_);
  EXPECT_EQ(damaged.status, 255) << damaged.err;
  EXPECT_NE(damaged.err.find("nvk_tool::runtime_exception Exception: profiler: cannot read in "
                             "previous_runs from [profile/profile.json][json.exception."),
            std::string::npos)
      << damaged.err;
  EXPECT_EQ(damaged.out, "");
  // Byte for byte the damaged text: the failed run must not replace it with a fresh total, or the
  // earlier counts could no longer be recovered by hand.
  EXPECT_EQ(read_file(root_ / "profile/profile.json"), "{\"profile\":");
}

// Ctrl-C writes the reports of what was merged so far, whole.
TEST_F(NvkTools, CompilerProfileInterrupt) {
  std::vector<std::string> words = {"--durpak", NVK_ENGLISH_PACK, "-p",
                                    std::string("english,") + NVK_SAMPLE_DOMAIN, "--tool",
                                    "compiler_profile", "--profiler", "-j", "2"};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "in" + std::to_string(i) + ".txt";
    std::ofstream(root_ / name) << "Alice met Bob on Tuesday in Paris.";
    words.insert(words.end(), {"-f", name});
  }
  // This tool announces its inputs on stdout, so the marker is awaited in kOut and not in kErr.
  const Outcome run = interrupted_run(words, kOut, "profiling: ", root_);
  EXPECT_EQ(run.status, 255) << run.err;
  EXPECT_NE(run.out.find("Ctrl-C\nThe results up to now."), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("profiling results in: \"profile\"\n"), std::string::npos) << run.err;
  // parse throws on a truncated file, so getting past this line is the proof that the total was
  // written whole.
  const nlohmann::json total = nlohmann::json::parse(read_file(root_ / "profile/profile.json"));
  EXPECT_FALSE(hit_counts(total).empty()) << total.dump();
  // Fewer announcements than inputs show that the signal really cut the run short.
  EXPECT_LT(count(run.out, "profiling: "), 300u);
}

TEST_F(NvkTools, InformationDisplays) {
  // No pack option is given here; the pack is found through the variable that start_nvk sets.
  const Outcome languages = run_nvk({"--tool", "languages"});
  ASSERT_EQ(languages.status, 0) << languages.err;
  EXPECT_TRUE(nlohmann::json::parse(languages.out).contains("english")) << languages.out;

  const std::string pipeline = std::string("english,") + NVK_SAMPLE_DOMAIN;
  const Outcome expansion =
      run_nvk({"--tool", "pipeline", "-d", NVK_ENGLISH_PACK, "-p", pipeline});
  ASSERT_EQ(expansion.status, 0) << expansion.err;
  // stdout has to be JSON from its first to its last byte, which is why the "Pipeline Info"
  // heading checked below goes to stderr.
  const nlohmann::json components = nlohmann::json::parse(expansion.out);
  // The components keep the order of the pipeline text: the language first, then the domain.
  ASSERT_EQ(components.size(), 2u) << expansion.out;
  EXPECT_EQ(components[0]["type"], "language");
  EXPECT_EQ(components[1]["type"], "domain");
  EXPECT_NE(expansion.err.find(std::string(42, '-') + "\nPipeline Info:\n"), std::string::npos)
      << expansion.err;

  const Outcome info = run_nvk({"--tool", "info", "-d", NVK_ENGLISH_PACK, "-p", pipeline});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.rfind(std::string(42, '-') + "\nEngine Info:\n - domains:\n", 0), 0u)
      << info.out;
  EXPECT_NE(info.out.find("\n - options:\n  |- durpak : \""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nDomain info tool:\nComponent:{"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"type\":\"language\"}\n - dom_info:\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\n   - annotations:\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n    |- \"Weekday\"\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(std::string("\n - run_order:\n  |- \"") + NVK_SAMPLE_DOMAIN + "\"\n"),
            std::string::npos)
      << info.out;
  // The raw "JSON:" part is absent without "--verbose"; the run after this one asks for it.
  EXPECT_EQ(info.out.find("JSON:"), std::string::npos) << info.out;

  // No tool and no input: the domain display alone; "verbose" adds the raw information.
  const Outcome domains =
      run_nvk({"-d", NVK_ENGLISH_PACK, "-p", pipeline, "--verbose", "error"});
  ASSERT_EQ(domains.status, 0) << domains.err;
  EXPECT_EQ(domains.out.rfind("Domain info tool:\nComponent:", 0), 0u) << domains.out;
  EXPECT_EQ(count(domains.out, "\nJSON:{"), 1u) << domains.out;

  // A component the expansion could not resolve is shown, and the display goes on.
  const Outcome missing = run_nvk({"-d", NVK_ENGLISH_PACK, "-p", "no-such-domain,english"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  const std::size_t problem = missing.out.find("\nException:{");
  EXPECT_NE(problem, std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("\"original\":\"no-such-domain\""), std::string::npos)
      << missing.out;
  // Searching from the exception's position rules out a component that was printed before it.
  EXPECT_NE(missing.out.find("\nComponent:{", problem), std::string::npos) << missing.out;
}

// A grep corpus of four files whose names a pattern lookup or a case-blind one would mix up,
// with its cache in the test's own folder.
class NvkGrep : public NvkTools {
 protected:
  void SetUp() override {
    NvkTools::SetUp();
    corpus_ = root_ / "corpus";
    fs::create_directories(corpus_);
    // "a.txt" and "A.txt" differ in case alone, and "_" is the one-character wildcard of SQL's
    // LIKE, so "a_b.txt" used as a pattern would also match "aXb.txt". The texts differ, so a
    // mixed-up row would show in the counts. The file system has to tell upper and lower case
    // apart.
    std::ofstream(corpus_ / "a.txt") << "Anna met Bob in Paris.";
    std::ofstream(corpus_ / "A.txt") << "Eve met Dan.";
    std::ofstream(corpus_ / "a_b.txt") << "Anna met Bob again.";
    std::ofstream(corpus_ / "aXb.txt") << "Nobody came.";
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // Copied because setenv may invalidate the pointer from getenv. A null saved_xdg_ means the
    // variable was not set, which TearDown keeps apart from one set to an empty text.
    saved_xdg_ = xdg == nullptr ? nullptr : std::make_unique<std::string>(xdg);
    // Set in the test process itself: start_nvk copies environ for the child and drops only the
    // NORVIK_ names, so this one gets through.
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (saved_xdg_) {
      setenv("XDG_CACHE_HOME", saved_xdg_->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
    NvkTools::TearDown();
  }
  // The additional rule makes every Prop a Person, so places count as well as people. The words in
  // `more` come last, behind the corpus.
  Outcome grep(const std::vector<std::string>& more, const std::string& threads = "2") {
    std::vector<std::string> words = {"-j", threads, "-e", "Person <'meet'> Person",
                                      "--raw_expression", "rule:{ <Prop> } = Person;", "-f",
                                      corpus_.string()};
    words.insert(words.end(), more.begin(), more.end());
    return run_english(words);
  }
  fs::path cache() const { return root_ / "cache" / "norvik" / ".grep.sqlite"; }
  // Replaces the stored analysis of `file`, keeping the row's key.
  void rewrite_row(const std::string& file, const std::function<std::string(std::string)>& edit) {
    // Needs an earlier grep run that has stored the file, under its full path. The key is written
    // back unchanged, so the next run still takes the row as valid for the file and reads the
    // edited data.
    const jov::tlex::serialization::Database db = jov::tlex::serialization::open_file(cache());
    const std::string uri = (corpus_ / file).string();
    const jov::tlex::serialization::BinaryRow row =
        jov::tlex::serialization::get_binary_data(db.get(), uri);
    // An empty key is taken as no stored row. The assertion leaves this function alone; the
    // calling test carries on.
    ASSERT_FALSE(row.first.empty()) << uri;
    const std::string data = edit(std::string(row.second.begin(), row.second.end()));
    jov::tlex::serialization::store_binary_data(db.get(), uri, row.first, data.data(),
                                                data.size());
  }
  fs::path corpus_;
  std::unique_ptr<std::string> saved_xdg_;
};

std::string without_run_time(std::string report) {
  const std::size_t run = report.find("## Run ");
  // "## Run " has 7 characters; what follows them up to the newline is erased, leaving "## Run "
  // and the line's end. A report without that heading is returned as it is.
  if (run != std::string::npos) report.erase(run + 7, report.find('\n', run) - run - 7);
  return report;
}

TEST_F(NvkGrep, MarkdownListingAndForms) {
  const Outcome md = grep({});
  ASSERT_EQ(md.status, 0) << md.err;
  // "Anna met Bob" comes from a.txt and a_b.txt, "Eve met Dan" from A.txt. The literal tables rise
  // by count and then by name, while the collocation table starts with the highest count. Paris is
  // listed as a Person through the raw rule.
  EXPECT_EQ(without_run_time(md.out),
            "# Norvik Corpus Analysis Tool\n## Run \n\n### options:\n* pipeline:english\n"
            "* domains:[]\n* corpus:[" + corpus_.string() + "]\n* threshold:1\n\n"
            "### expression:\n\tPerson <'meet'> Person\n\n"
            "## CAPTURE\n\n"
            "|  cnt|                       literal|\n"
            "|:---:|                          :---|\n"
            "|    1|                   Eve met Dan|\n"
            "|    2|                  Anna met Bob|\n\n"
            "## Person\n\n"
            "|  cnt|                       literal|\n"
            "|:---:|                          :---|\n"
            "|    1|                           Dan|\n"
            "|    1|                           Eve|\n"
            "|    1|                         Paris|\n"
            "|    2|                          Anna|\n"
            "|    2|                           Bob|\n\n"
            "## Collocations:\n\n\tPerson <'meet'> Person\n\n\n"
            "|  cnt|              Person|\n"
            "|:---:|                ---:|\n"
            "|    2|                 Bob|\n"
            "|    1|                 Dan|\n\n");
  // Every file with its own analysis: "_" and the case twin are not confused.
  EXPECT_NE(md.err.find("DOCUMENT::grep:.../corpus/a.txt\n  SENTENCE:(0,22) Anna met Bob in "
                        "Paris .\n    CAPTURE -> Anna met Bob\n    Person -> Anna\n"),
            std::string::npos)
      << md.err;
  EXPECT_NE(md.err.find("DOCUMENT::grep:.../corpus/A.txt\n  SENTENCE:(0,12) Eve met Dan .\n"),
            std::string::npos)
      << md.err;
  EXPECT_NE(md.err.find("DOCUMENT::grep:.../corpus/a_b.txt\n  SENTENCE:(0,19) Anna met Bob "
                        "again .\n"),
            std::string::npos)
      << md.err;
  // "Nobody came." has no hit, so its file is not listed at all.
  EXPECT_EQ(md.err.find("aXb.txt"), std::string::npos) << md.err;
  // The cache sits in the user's cache folder; nothing is left beside the program.
  EXPECT_TRUE(fs::is_regular_file(cache()));
  const fs::path program_folder = fs::path(NVK_PROGRAM).parent_path();
  EXPECT_FALSE(fs::exists(program_folder / "grep_domain"));
  EXPECT_FALSE(fs::exists(program_folder / ".grep.sqlite"));

  const Outcome csv = grep({"-t", "csv", "-s"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "cnt,Person\n2,\"Bob\"\n1,\"Dan\"\n");
  EXPECT_EQ(csv.err.find("DOCUMENT:"), std::string::npos) << csv.err;
  // A threshold of 2 keeps Bob with his two hits and drops Dan with one.
  const Outcome json = grep({"-t", "json", "-n", "2"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"data\":[{\"Person\":\"Bob\",\"cnt\":2}]}\n");
  // The tool's own threshold wins over "-n"; a bad options text stops the run.
  const Outcome tool_options = grep({"-t", "json", "-n", "5", "--tool_options",
                                     R"({"threshold": 2})"});
  EXPECT_EQ(tool_options.out, json.out);
  const Outcome bad = grep({"--tool_options", "{threshold"});
  EXPECT_EQ(bad.status, 255) << bad.err;
  EXPECT_EQ(bad.out, "");
  // An expression that does not compile is named with its line and column.
  const Outcome typo = run_english({"-e", "<Prop", "-f", corpus_.string()});
  EXPECT_EQ(typo.status, 255) << typo.err;
  EXPECT_NE(typo.err.find("the grep expressions do not compile:\n[<Prop] line 1, column 6: "),
            std::string::npos)
      << typo.err;
  const Outcome none = run_english({"-x", "-e", "<'zebra'>", "-f", corpus_.string()});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
  // No hit gives null for "data", not an empty list; readers of the JSON have to expect both forms
  // of value.
  const Outcome empty = run_english({"-e", "<'zebra'>", "-t", "json", "-f", corpus_.string()});
  EXPECT_EQ(empty.out, "{\"data\":null}\n");
  const Outcome lexicon = grep({"-t", "nvk", "-x"});
  EXPECT_EQ(lexicon.out, "");
  // The lexicon names each literal once and in alphabetical order, whatever its count: Anna has
  // two hits and one entry.
  const Outcome words = grep({"-t", "nvk", "-s"});
  EXPECT_NE(words.out.find("lexicon:{\nAnna,\nBob,\nDan,\nEve,\nParis,\n} = Person;\n"),
            std::string::npos)
      << words.out;
}

// Later runs read the stored analyses; a file edited since is analysed again.
TEST_F(NvkGrep, CacheReusedThenRefreshed) {
  ASSERT_EQ(grep({"-t", "csv", "-s"}).status, 0);
  rewrite_row("a.txt", [](std::string data) {
    // The quotes restrict the change to complete JSON strings, so the name inside a longer text
    // stays. Starting over from the beginning ends because the replacement does not contain the
    // text searched for.
    for (std::size_t at; (at = data.find("\"Bob\"")) != std::string::npos;) {
      data.replace(at, 5, "\"Zed\"");
    }
    return data;
  });
  const Outcome cached = grep({"-t", "csv", "-s"});
  ASSERT_EQ(cached.status, 0) << cached.err;
  // The file itself still says Bob, so "Zed" can come from the stored row alone.
  EXPECT_NE(cached.out.find("1,\"Zed\"\n"), std::string::npos) << cached.out;

  std::ofstream(corpus_ / "a.txt") << "Anna met Bob in Rome.";
  const Outcome refreshed = grep({"-t", "csv", "-s"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  // Bob is back at 2, one from the edited a.txt and one from a_b.txt, so the altered row was
  // replaced.
  EXPECT_EQ(refreshed.out, "cnt,Person\n2,\"Bob\"\n1,\"Dan\"\n");

  // A stored analysis that does not read is that input's error; "stop_on_error" ends the run.
  rewrite_row("A.txt", [](const std::string&) { return std::string("not json"); });
  const Outcome going_on = grep({"-t", "csv", "-s"}, "1");
  EXPECT_EQ(going_on.status, 0) << going_on.err;
  EXPECT_NE(going_on.err.find("Thread: "), std::string::npos) << going_on.err;
  EXPECT_NE(going_on.err.find(" in file: :grep:.../corpus/A.txt\n"), std::string::npos)
      << going_on.err;
  // Dan occurs only in A.txt, so his row is missing while the other files still count.
  EXPECT_EQ(going_on.out, "cnt,Person\n2,\"Bob\"\n");
  const Outcome stopped = grep({"-t", "csv", "-s", "--stop_on_error"});
  EXPECT_EQ(stopped.status, 255) << stopped.err;
  EXPECT_NE(stopped.err.find(" in file: :grep:.../corpus/A.txt\n"), std::string::npos)
      << stopped.err;
  EXPECT_EQ(stopped.err.find("processing time :"), std::string::npos) << stopped.err;

  // The unreadable row is still stored, and "--stop_on_error" would end the run on it. Success and
  // Dan's return show that "--reindex" analyses the files anew.
  const Outcome reindexed = grep({"-t", "csv", "-s", "--reindex", "--stop_on_error"});
  EXPECT_EQ(reindexed.status, 0) << reindexed.err;
  EXPECT_EQ(reindexed.out, "cnt,Person\n2,\"Bob\"\n1,\"Dan\"\n");

  // A missing expression is answered with a message and status 0, unlike the expression that does
  // not compile.
  const Outcome nothing = run_english({"--tool", "grep", "-f", corpus_.string()});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_NE(nothing.err.find("grep requires --expression or -e\n"), std::string::npos)
      << nothing.err;
}

// Without a pipeline the run ends with the error the other tools give for every input.
TEST_F(NvkGrep, WithoutPipelineEndsWithTheNoComponentsError) {
  for (const char* threads : {"1", "2"}) {
    const Outcome no_pipeline = run_nvk({"--durpak", NVK_ENGLISH_PACK, "-j", threads, "-e",
                                         "<Prop>", "-f", corpus_.string()});
    EXPECT_EQ(no_pipeline.status, 255) << no_pipeline.err;
    EXPECT_NE(no_pipeline.err.find("No components in pipeline, note that .app are not allowed "
                                   "in the native cpp sdk."),
              std::string::npos)
        << no_pipeline.err;
    // "map::at" is the standard library's own text for a missing key; the user must get the
    // message about the pipeline and not that.
    EXPECT_EQ(no_pipeline.err.find("map::at"), std::string::npos) << no_pipeline.err;
  }
}

// Uses inline texts rather than the corpus, so that there are enough inputs to be interrupted part
// of the way through.
TEST_F(NvkGrep, InterruptWritesTheReportSoFar) {
  std::vector<std::string> words = {"--durpak", NVK_ENGLISH_PACK, "-p", "english", "-j", "2",
                                    "-e",       "<Prop>"};
  for (int i = 0; i < 400; ++i) {
    words.insert(words.end(), {"-i", "Anna number " + std::to_string(i) + " met Bob."});
  }
  const Outcome run = interrupted_run(words, kErr, "DOCUMENT::grep:");
  EXPECT_EQ(run.status, 255) << run.err;
  // The interrupt notice goes to stderr here, unlike in the language and compiler profile tests,
  // so that stdout holds the report from its first byte.
  EXPECT_NE(run.err.find("Ctrl-C\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The results up to now.\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("processing time :"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.rfind("# Norvik Corpus Analysis Tool\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("## CAPTURE\n"), std::string::npos) << run.out;
  EXPECT_LT(count(run.err, "DOCUMENT::grep:"), 400u);
}

}  // namespace
