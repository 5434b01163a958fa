// The console's start-up: command lines to options and exit codes, the engine option map, the
// printed forms of durations and byte counts, the progress line and the input collection over
// a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "console_options.h"
#include "input_collection.h"
#include "nvk.h"
#include "raw_tool.h"
#include "shared.h"
#include "tool.h"

namespace norvik_console {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Captures the standard streams for one scope.
class Captured {
 public:
  // The public string streams are declared before the saved buffer pointers, so they are already
  // built when their buffers are installed here. Moving the pointers above them in the class would
  // use streams that do not exist yet.
  Captured() : out_(std::cout.rdbuf(out.rdbuf())), err_(std::cerr.rdbuf(err.rdbuf())) {}
  // The old buffers go back before the string streams are destroyed; otherwise std::cout and
  // std::cerr would keep pointers to dead buffers.
  ~Captured() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::ostringstream out;
  std::ostringstream err;

 private:
  std::streambuf* out_;
  std::streambuf* err_;
};

struct Ran {
  int code;
  std::string out;
  std::string err;
};

// Runs the console's main function in this process. The words are taken by value because argv
// points into their characters, so the vector must not change once argv is filled. The texts are
// copied into the result before the capture ends.
Ran run(Strings words) {
  words.insert(words.begin(), "nvk");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  Captured captured;
  const int code = nvk_main(static_cast<int>(argv.size()), argv.data());
  return {code, captured.out.str(), captured.err.str()};
}

// Fills Options from words without starting a tool. The options are registered with the parser by
// add_options and written during parse, so both objects must be alive until it returns. A caller
// that wants to check a refusal passes a result; without one the status is dropped.
Options parse(const Strings& words, klim::Result* result = nullptr) {
  Options options;
  klim::Arguments arguments(configuration());
  EXPECT_TRUE(add_options(arguments, options));
  Strings argv = {"nvk"};
  argv.insert(argv.end(), words.begin(), words.end());
  const klim::Result parsed = arguments.parse(argv, true);
  if (result != nullptr) *result = parsed;
  return options;
}

TEST(ConsoleCommandLine, OptionsFromWords) {
  klim::Result result;
  // The line mixes short, long and underscored spellings. Repeating -f adds to the list instead of
  // replacing it, -e takes both words up to the next option, and a switch is turned off either by
  // a --no- form or by an explicit "false".
  Options o = parse({"-f", "a.txt", "--input-file", "b.txt", "-i", "some text", "-j", "2",
                     "--no-hmm", "-e", "x", "y", "--raw_expression", "r", "-n", "3", "-s",
                     "--detect-headers", "false", "--tool", "json", "-a", "Person,City"},
                    &result);
  // Status 2 is what a fully accepted line gives; the refused number further down gives 0. Nothing
  // below is worth checking if the parse stopped early, hence the assertion.
  ASSERT_EQ(result.status, 2) << result.message;
  EXPECT_EQ(o.input_file, (Strings{"a.txt", "b.txt"}));
  EXPECT_EQ(o.input_text, (Strings{"some text"}));
  EXPECT_EQ(o.nrof_threads, 2);
  EXPECT_FALSE(o.hmm);
  EXPECT_EQ(o.expression, (Strings{"x", "y"}));
  EXPECT_EQ(o.raw_expression, (Strings{"r"}));
  EXPECT_EQ(o.threshold, 3);
  EXPECT_TRUE(o.silent);
  EXPECT_FALSE(o.detect_headers);
  EXPECT_EQ(o.tool, "json");
  EXPECT_EQ(o.annotation_filter, "Person,City");

  // Defaults.
  o = parse({"-i", "t"});
  // These are the values a user gets with nothing but an input given, so changing a default in the
  // options has to be matched here.
  EXPECT_EQ(o.nrof_threads, 4);
  EXPECT_EQ(o.threshold, 1);
  EXPECT_TRUE(o.disambiguate && o.guesser && o.hmm && o.detect_headers &&
              o.initial_lower_casing && o.resolve_hyphen && o.anaphora);
  EXPECT_FALSE(o.entities || o.stop_on_error || o.profiler || o.stem || o.stop_on_entry);

  parse({"-j", "many"}, &result);
  EXPECT_EQ(result.status, 0);
}

TEST(ConsoleCommandLine, ExitCodesAndPrefixes) {
  // Without words the help goes to the error stream, while --help writes it to standard output and
  // leaves the error stream empty. Both count as success.
  Ran none = run({});
  EXPECT_EQ(none.code, 0);
  EXPECT_NE(none.err.find("Input filename to process."), std::string::npos);
  EXPECT_NE(none.err.find("--annotation-filter"), std::string::npos) << none.err;

  Ran help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Switch on/off the processing of header in a document."),
            std::string::npos);

  // A command line that cannot be accepted ends with 1, whereas a failure after the options were
  // accepted ends with -1, as in the cases that follow.
  Ran unknown = run({"--no-such-option"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err.rfind("Error: ", 0), 0u) << unknown.err;

  // A file that does not exist leaves nothing queued, so the complaint is about missing input and
  // not about the path. The whole text is compared, which also fixes the banner and the usage
  // lines.
  Ran no_input = run({"-f", "/no/such/file.txt", "--durpak", "/tmp"});
  EXPECT_EQ(no_input.code, -1);
  EXPECT_EQ(no_input.err,
            "-- NorVik Console 3.1.0\n"
            "nvk_tool::runtime_exception no input files have been specified.\nuse:\n"
            " -i \"some text\"\n -f [input file]\n --train-file [filename list]\n\n");

  Ran bad_tool = run({"--tool", "nosuch", "-i", "x", "--durpak", "/tmp"});
  EXPECT_EQ(bad_tool.code, -1);
  EXPECT_NE(bad_tool.err.find("nvk_tool::runtime_exception Invalid tool option.\n"),
            std::string::npos);
  // Without language data the engine's error comes before the tool's name is looked at.
  Ran no_data = run({"--tool", "nosuch", "-i", "x", "--durpak", "/no/such/durpak"});
  EXPECT_EQ(no_data.code, -1);
  EXPECT_EQ(no_data.err.find("Invalid tool option."), std::string::npos) << no_data.err;
  EXPECT_NE(no_data.err.find("norvik::exception: "), std::string::npos) << no_data.err;
  EXPECT_NE(no_data.err.find("/no/such/durpak"), std::string::npos) << no_data.err;

  // The value is an array cut short. The message puts the value in brackets of its own, which is
  // why "[1" shows up as "[[1]".
  Ran bad_document = run({"-i", "x", "--document_options", "[1", "--durpak", "/tmp"});
  EXPECT_EQ(bad_document.code, -1);
  EXPECT_NE(bad_document.err.find("nvk_tool::runtime_exception Invalid document_options [[1]"),
            std::string::npos)
      << bad_document.err;
}

TEST(ConsoleCommandLine, OptionValuesAreChecked) {
  // Each case holds the words to add and the message expected after "Error: ". A list value is
  // quoted whole and the offending part is named after it, as with "rule_info,bogus".
  const struct {
    Strings words;
    const char* named;
  } cases[] = {
      {{"-j", "-2"}, "Option '--nrof-threads': [-2] is not a number of threads"},
      {{"--threshold", "-5"}, "Option '--threshold': [-5] is not a count (0 or more)"},
      {{"--output_type", "bogus"},
       "Option '--output-type': [bogus] is not one of md, json, csv, nvk"},
      {{"--dbg", "rule_info,bogus"},
       "Option '--dbg': [rule_info,bogus] names no debug option: bogus"},
      {{"-p", "english(((("}, "Option '--pipeline': [english((((] leaves a bracket open"},
      {{"-p", "english)"}, "Option '--pipeline': [english)] closes a bracket it did not open"},
      {{"--durpak", "/tmp:/dev/null"}, "Option '--durpak': [/dev/null] is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    Strings words = c.words;
    // An input, and a durpak folder where the case brings none, are added so that the value under
    // test is the one thing left to complain about.
    words.insert(words.end(), {"-i", "x"});
    if (std::find(words.begin(), words.end(), "--durpak") == words.end()) {
      words.insert(words.end(), {"--durpak", "/tmp"});
    }
    const Ran ran = run(words);
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err, "Error: " + std::string(c.named) + "\n");
  }
  // Good values pass the check.
  Options good;
  // An empty name between two commas is accepted, and so are nested brackets in the pipeline as
  // long as they balance.
  good.dbg = "rule_info,,overlap";
  good.pipeline = "english(x(y)),entity";
  good.output_type = "csv";
  EXPECT_EQ(check_option_values(good), "");
}

// Expressions rename the tool before the dispatch; raw expressions do not, so a display still
// comes first. Without a pipeline the grep tool stops with the no-components error before it
// touches a file.
TEST(ConsoleCommandLine, DispatchOrder) {
  // The expression wins over "--tool json": the error is the grep tool's. The input text is never
  // analysed, since the pipeline is found empty first.
  Ran grep = run({"-e", "x", "--tool", "json", "-i", "t", "--durpak", "/tmp"});
  EXPECT_EQ(grep.code, -1);
  EXPECT_NE(grep.err.find("nvk_tool::runtime_exception No components in pipeline"),
            std::string::npos)
      << grep.err;
  // The language list is a JSON object, whatever data the engine finds by itself.
  Ran languages = run({"--raw_expression", "r", "--tool", "languages", "--durpak", "/tmp"});
  EXPECT_EQ(languages.code, 0) << languages.err;
  EXPECT_TRUE(nlohmann::json::parse(languages.out).is_object()) << languages.out;
}

TEST(ConsoleCommandLine, StopOnEntryEchoesUntilEscape) {
  // The literal is split after the escape because a hex escape takes as many hex digits as follow:
  // "\x1bcd" would be read as one oversized character, since c and d are hex digits.
  std::istringstream keys("ab\x1b" "cd\n");
  std::streambuf* old_in = std::cin.rdbuf(keys.rdbuf());
  Ran ran = run({"--stop_on_entry", "-i", "t", "--tool", "nosuch", "--durpak", "/tmp"});
  // Standard input gets its buffer back before the checks, since keys is local and dies with this
  // test.
  std::cin.rdbuf(old_in);
  EXPECT_EQ(ran.out, "a\nb\n");
  EXPECT_EQ(ran.err.rfind("-- NorVik Console 3.1.0 (hit return)\n\n", 0), 0u) << ran.err;
  // The loop must stop reading at the escape itself, so "cd" is still there for the next reader.
  std::string rest;
  std::getline(keys, rest);
  EXPECT_EQ(rest, "cd");
}

TEST(ConsoleTools, TableOfNames) {
  using app::tool::Kind;
  struct Case {
    const char* tool;
    Strings expression;
    Kind kind;
  };
  // An empty name means the raw tool, several names are aliases of one kind, and an expression
  // turns "raw" into a grep.
  const Case cases[] = {
      {"", {}, Kind::kRaw},           {"raw", {}, Kind::kRaw},
      {"raw", {"x"}, Kind::kGrep},    {"json", {}, Kind::kJson},
      {"none", {}, Kind::kProfile},   {"profile", {}, Kind::kProfile},
      {"stagger", {}, Kind::kSemanticTagger}, {"semantic_tagger", {}, Kind::kSemanticTagger},
      {"tagger", {}, Kind::kTagger},  {"lid", {}, Kind::kLid},
      {"grep", {}, Kind::kGrep},      {"compiler_profile", {}, Kind::kCompilerProfile},
  };
  for (const Case& c : cases) {
    Options o;
    o.tool = c.tool;
    o.expression = c.expression;
    EXPECT_EQ(app::tool::choose_tool(o), c.kind) << c.tool;
  }
  // A raw expression makes the choice a grep even though a tool was named.
  Options raw_expression;
  raw_expression.tool = "json";
  raw_expression.raw_expression = {"r"};
  EXPECT_EQ(app::tool::choose_tool(raw_expression), Kind::kGrep);
  Options unknown;
  unknown.tool = "info2";
  EXPECT_THROW(app::tool::choose_tool(unknown), std::runtime_error);
}

TEST(ConsoleEngineOptions, CollectedFromTheOptions) {
  // The whole default map is compared, so a new entry has to be added here. Header detection is on
  // by default but has no entry; it appears once it is switched off, as the next map shows.
  const app::EngineOptions defaults = app::collect_norvik_options(Options());
  EXPECT_EQ(defaults, (app::EngineOptions{{"anaphora", "true"},
                                          {"disambiguate", "true"},
                                          {"guesser", "true"},
                                          {"hmm", "true"},
                                          {"initial_lower_casing", "true"},
                                          {"profiler", "false"},
                                          {"resolve_hyphen", "true"},
                                          {"unicode_offset", "false"},
                                          {"unknown_things", "false"}}));

  Options o = parse({"--no-hmm", "--no-detect-headers", "--root_path", "c:\\jov", "--durpak",
                     "a\\b:c", "--pipeline", "english,entity", "-a", "Person", "--verbose",
                     "info", "--document_options",
                     R"({"document_date":"2020-01-02","other":1,"id":"doc"})"});
  app::EngineOptions map = app::collect_norvik_options(o);
  EXPECT_EQ(map["hmm"], "false");
  EXPECT_EQ(map["detect_headers"], "false");
  // Backslashes in path options are doubled on their way into the map: c:\jov becomes c:\\jov. The
  // colon in the durpak list is left alone.
  EXPECT_EQ(map["root_path"], "c:\\\\jov");
  EXPECT_EQ(map["durpak"], "a\\\\b:c");
  EXPECT_EQ(map["pipeline"], "english,entity");
  EXPECT_EQ(map["annotation_filter"], "Person");
  EXPECT_EQ(map["document_date"], "2020-01-02");
  EXPECT_EQ(map["id"], "doc");
  // An unknown document key is dropped without a type check, so the number in "other" causes no
  // error, unlike a number in document_date below.
  EXPECT_EQ(map.count("other"), 0u);
  EXPECT_EQ(map.count("verbose"), 0u);
  // The seven extra entries are detect_headers, root_path, durpak, pipeline, annotation_filter,
  // document_date and id. "hmm" changes its value but was already among the defaults.
  EXPECT_EQ(map.size(), defaults.size() + 7);

  // An array adds nothing; a document key that is no string is refused, naming the option.
  o.document_options = "[1,2]";
  EXPECT_EQ(app::collect_norvik_options(o).count("document_date"), 0u);
  o.document_options = R"({"document_date": 5})";
  try {
    app::collect_norvik_options(o);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid document_options [{\"document_date\": 5}]:", 0),
              0u)
        << e.what();
  }

  app::EngineOptions paths;
  // An empty path adds no entry at all, rather than an entry with an empty value.
  app::ADD_JOV_PATH_OPTION(paths, "root_path", "");
  EXPECT_TRUE(paths.empty());
  // Pairs are not recognised as already doubled: two backslashes become four and the single one at
  // the end becomes two. Converting a path twice therefore changes it twice.
  EXPECT_EQ(app::convert_windows_paths("a\\\\b\\"), "a\\\\\\\\b\\\\");
}

TEST(ConsolePrinting, DurationsAndByteCounts) {
  // Fractions are cut, not rounded, so 59.9 stays at 59 seconds. Hours do not wrap at a day and
  // may take three digits: 360000 / 3600 = 100.
  const std::pair<double, const char*> durations[] = {
      {0.4, "00:00:00"},  {59.9, "00:00:59"},  {65, "00:01:05"},    {3599, "00:59:59"},
      {3600, "01:00:00"}, {36000, "10:00:00"}, {360000, "100:00:00"}, {600, "00:10:00"}};
  for (const auto& [seconds, text] : durations) {
    std::ostringstream out;
    jov::print_hhmmss_time(out, seconds);
    EXPECT_EQ(out.str(), text) << seconds;
  }
  // The units are powers of 1000 and the quotient is cut: 999999 bytes are 999kb, and 1500000
  // bytes are 1Mb.
  const std::pair<std::int64_t, const char*> sizes[] = {
      {999, "999b"},      {1000, "1kb"},      {999999, "999kb"}, {1000000, "1Mb"},
      {1500000, "1Mb"},   {999999999, "999Mb"}, {1000000000, "1Gb"}};
  for (const auto& [bytes, text] : sizes) {
    std::ostringstream out;
    out << app::tool::PrintByteUnits{bytes};
    EXPECT_EQ(out.str(), text) << bytes;
  }
}

TEST(ConsolePrinting, ProgressLine) {
  jov::InputPool pool;
  pool.add_data("a", "hello");
  pool.add_data("b", "world!");
  auto first = pool.get();
  auto second = pool.get();
  // The counters are globals shared by the whole process, so they are reset here; an earlier
  // test's inputs would otherwise shift the numbers.
  app::tool::total_files = 0;
  app::tool::total_bytes_processed = 0;
  Options o;
  Captured captured;
  // Each line shows the input's own size and the running sum: 5 bytes, then 6 of 5 + 6 = 11.
  app::tool::print_info(first, o);
  app::tool::print_info(second, o);
  // Neither a run without headers nor a null item prints a line, and neither is counted, so the
  // total stays at 2.
  o.no_header = true;
  app::tool::print_info(first, o);
  app::tool::print_info(nullptr, Options());
  EXPECT_EQ(captured.err.str(), "1:Process:a (5b/5b)\n2:Process:b (6b/11b)\n");
  EXPECT_EQ(app::tool::total_files.load(), 2);
}

class ConsoleInputs : public ::testing::Test {
 protected:
  // The tree is rebuilt for each test, so no test sees what another left. It mixes hidden files, a
  // hidden folder, archives, a second text ending and nested folders, and each file holds its own
  // relative name as its text.
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "inputs";
    fs::remove_all(root_);
    for (const char* file : {"data/a.txt", "data/.hidden.txt", "data/b.zip", "data/c.tar.gz",
                             "data/.git/d.txt", "data/sub/e.txt", "data/notes.text",
                             "tkz/x.tkz", "tkz/.y.tkz", "tkz/z.txt", "tkz/sub/w.tkz"}) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file) << file;
    }
  }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  // The queued ids, sorted for the folder walks whose order the file system decides.
  static Strings ids(jov::InputPool& pool, bool sorted) {
    Strings found;
    for (auto item = pool.get(); item; item = pool.get()) {
      found.push_back(std::get<1>(*item)->get_id());
    }
    if (sorted) std::sort(found.begin(), found.end());
    return found;
  }
  // Collects into a pool of its own and hands back the ids. The messages are taken from the
  // captured error stream, so they do not appear in the test's output.
  Strings collect(Options o, std::string* messages, bool sorted = true) {
    jov::InputPool pool;
    Captured captured;
    app::collect_input_providers(o, pool);
    if (messages != nullptr) *messages = captured.err.str();
    return ids(pool, sorted);
  }
  fs::path root_;
};

TEST_F(ConsoleInputs, FoldersSkipHiddenAndCompressedFiles) {
  Options o;
  o.input_file = {path("data")};
  std::string messages;
  // A hidden file is left out, but a hidden folder is still entered: .git/d.txt is collected. The
  // list is in sorted order, where "." comes before the letters.
  const Strings expected = {path("data/.git/d.txt"), path("data/a.txt"),
                            path("data/notes.text"), path("data/sub/e.txt")};
  EXPECT_EQ(collect(o, &messages), expected);
  EXPECT_NE(messages.find("Ignoring hidden file:" + path("data/.hidden.txt") + "\n"),
            std::string::npos);
  EXPECT_NE(messages.find("exclude file:" + path("data/b.zip") + "\n"), std::string::npos);
  EXPECT_NE(messages.find("exclude file:" + path("data/c.tar.gz") + "\n"), std::string::npos);
  // A trailing slash must not change the ids, for example by doubling the separator.
  o.input_file = {path("data") + "/"};
  EXPECT_EQ(collect(o, nullptr), expected);
}

TEST_F(ConsoleInputs, Wildcards) {
  Options o;
  o.input_file = {path("data") + "/*.txt"};
  // The pattern also applies below the named folder, so sub/e.txt is found. The hidden file
  // matches by name but is still skipped, and notes.text does not end in .txt.
  EXPECT_EQ(collect(o, nullptr),
            (Strings{path("data/.git/d.txt"), path("data/a.txt"), path("data/sub/e.txt")}));
  o.input_file = {path("data") + "/**"};
  Strings all = collect(o, nullptr);
  o.input_file = {path("data") + "/*"};
  // One star and two stars select the same files: the four that naming the folder itself gives.
  EXPECT_EQ(collect(o, nullptr), all);
  EXPECT_EQ(all.size(), 4u);
  // The "?" before the first "*" stays in the folder, which does not exist.
  o.input_file = {path("data") + "/?*.txt"};
  EXPECT_THROW(collect(o, nullptr), fs::filesystem_error);
  // A dot is put in a bracket so that it matches just a dot, a run of stars becomes a single ".*",
  // and "?" stands for one character.
  EXPECT_EQ(app::wildcard_to_regex("*.tar.gz"), ".*[.]tar[.]gz");
  EXPECT_EQ(app::wildcard_to_regex("**a?"), ".*a.");
}

TEST_F(ConsoleInputs, TrainFilesAndQueueOrder) {
  // The list has leading blanks, a tab, trailing blanks, a carriage return, an empty line and a
  // last line without a newline. Two paths survive the trimming; the missing file adds no entry.
  std::ofstream(root_ / "train.txt") << " " << path("data/a.txt") << "\r\n\n\t"
                                     << path("data/sub/e.txt") << "  \n" << path("missing.txt");
  Options o;
  o.train_file = {path("train.txt")};
  o.input_text = {"some text"};
  o.input_file = {path("data/notes.text")};
  jov::InputPool pool;
  app::collect_input_providers(o, pool);
  const Strings found = ids(pool, false);
  ASSERT_EQ(found.size(), 4u);
  // The queue order is input files, then input texts, then the train list, whatever order the
  // options were set in. A text has no path, so its id is a made-up one starting with "stream_".
  EXPECT_EQ(found[0], path("data/notes.text"));
  EXPECT_EQ(found[1].rfind("stream_", 0), 0u);
  EXPECT_EQ(found[2], path("data/a.txt"));
  EXPECT_EQ(found[3], path("data/sub/e.txt"));

  o.train_file = {path("data")};
  // The inner handler checks the message and throws again, so that the outer macro can check the
  // type as well.
  EXPECT_THROW(
      {
        try {
          app::collect_input_providers(o, pool);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "could not find train file option.");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(ConsoleInputs, TokenizerRebuildSelection) {
  Options o;
  o.durpak = path("tkz");
  jov::InputPool pool;
  Captured captured;
  // With no input files named, the rules directly in the durpak folder are queued. The hidden one
  // is reported and skipped, z.txt has the wrong ending, and sub/w.tkz is not reached.
  app::rebuild_tokenizer(o, pool);
  EXPECT_EQ(ids(pool, true), (Strings{path("tkz/x.tkz")}));
  EXPECT_EQ(captured.err.str(), "Ignoring hidden file:" + path("tkz/.y.tkz") + "\n");

  // Named inputs replace the folder search. A regular file is taken whatever its ending, while a
  // folder and a missing path are dropped.
  o.input_file = {path("tkz/z.txt"), path("tkz"), path("nothing")};
  app::rebuild_tokenizer(o, pool);
  EXPECT_EQ(ids(pool, true), (Strings{path("tkz/z.txt")}));
}

// A fixed time zone for one scope, so that local times are known.
class FixedZone {
 public:
  explicit FixedZone(const char* zone) {
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. The flag keeps a variable that was unset apart from one that was empty, so the
    // destructor can restore either state.
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r is not required to read TZ by itself, so the change is applied explicitly, here
    // and again on restoring.
    tzset();
  }
  ~FixedZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(ConsoleInputs, DocumentDateIsTheFilesOwnSecond) {
  FixedZone zone("UTC");
  // 2024-03-05 00:00:00 UTC.
  const std::time_t midnight = 1709596800;
  // 14 * 3600 + 7 * 60 + 9 seconds after midnight is 14:07:09. The fraction must be dropped and
  // not rounded: .999999999 keeps the same second, and one second before midnight with that
  // fraction stays on the day before.
  const struct {
    std::time_t seconds;
    long nanoseconds;
    const char* date;
  } cases[] = {
      {midnight + 14 * 3600 + 7 * 60 + 9, 0, "05/Mar/2024 14:07:09"},
      {midnight + 14 * 3600 + 7 * 60 + 9, 500000000, "05/Mar/2024 14:07:09"},
      {midnight + 14 * 3600 + 7 * 60 + 9, 999999999, "05/Mar/2024 14:07:09"},
      {midnight, 0, "05/Mar/2024 00:00:00"},
      {midnight - 1, 999999999, "04/Mar/2024 23:59:59"},
  };
  const std::string file = path("data/a.txt");
  for (const auto& c : cases) {
    // The first entry is the access time and the second the modification time; both are set to the
    // same instant.
    const timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(app::tool::raw_data::document_date(file), c.date) << c.seconds << "." << c.nanoseconds;
  }
  {
    // Another zone moves the same instant across midnight.
    FixedZone behind("EST5");
    const timespec times[2] = {{midnight, 0}, {midnight, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(app::tool::raw_data::document_date(file), "04/Mar/2024 19:00:00");
  }

  // A text that names no file: now.
  const std::time_t before = std::time(nullptr);
  const std::string now = app::tool::raw_data::document_date("stream_1");
  const std::time_t after = std::time(nullptr);
  bool matched = false;
  for (std::time_t t = before; t <= after && !matched; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    // strftime returns the number of characters written, which gives the string its length. %h is
    // the abbreviated month name, the same as %b.
    matched = now == std::string(text, std::strftime(text, sizeof text, "%d/%h/%Y %H:%M:%S", &local));
  }
  EXPECT_TRUE(matched) << now;
}

}  // namespace
}  // namespace norvik_console
