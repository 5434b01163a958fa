// The compiler command line: argument vectors to the compile option map, refused command
// lines, and whole runs of the program over a small domain and a copy with a syntax error in
// each output mode.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nvkc.h"
#include "qel/compiler.h"

namespace nvk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One command line and what it adds to, changes in or removes from the default map.
struct MapCase {
  std::vector<std::string> argv;  // after the program name
  OptionMap expected;             // beside the keys every run sends
};

// The keys a command line without options sends.
OptionMap with_defaults(OptionMap extra) {
  // A key in `extra` replaces the default of the same name, and a new key is added beside them.
  OptionMap map = {{"diagnostic_level", ""},
                   {"disable_plugin_calls", "false"},
                   {"result_type", "console"},
                   {"retry", "true"},
                   {"threads", "auto"}};
  for (const auto& [key, value] : extra) map[key] = value;
  return map;
}

class CompileOptionMap : public ::testing::TestWithParam<MapCase> {};

// Parses and builds the map without calling nvkc_main, so the files named in the cases need not
// exist and nothing is compiled.
TEST_P(CompileOptionMap, FromTheCommandLine) {
  Options options;
  klim::Arguments arguments(configuration());
  add_handlers(arguments, options);
  // The parser expects the program name first, as in a real argv.
  std::vector<std::string> argv = {"nvkc"};
  argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
  const klim::Result parsed = arguments.parse(argv, true);
  ASSERT_EQ(parsed.status, 2) << parsed.message;
  OptionMap expected = GetParam().expected;
  // "-" marks a default key the case removes.
  OptionMap full = with_defaults({});
  for (const auto& [key, value] : expected) {
    if (value == "-") {
      full.erase(key);
    } else {
      // Replaces a default or adds a key: {"threads", "3"} takes the place of "auto", while
      // {"force", "true"} is new.
      full[key] = value;
    }
  }
  // Whole maps are compared, so a key sent by mistake fails the case as surely as a missing one.
  EXPECT_EQ(compile_options(options), full);
}

// The cases cover the trailing comma of the file list, doubled backslashes, two options writing
// one field, and toggles switched off by a "no-" prefix or by "false". "--parse-only" also shows
// that a dash is accepted where the handler's name has an underscore.
INSTANTIATE_TEST_SUITE_P(
    Nvkc, CompileOptionMap,
    ::testing::Values(
        MapCase{{}, {}},
        MapCase{{"x\\y.nvk", "z.nvk"}, {{"input_files", "x\\\\y.nvk,z.nvk,"}}},
        MapCase{{"--domain", "a", "--domains", "b"}, {{"domains", "b"}}},
        MapCase{{"--domains", "c:\\rules", "-o", "c:\\out.dom"},
                {{"domains", "c:\\\\rules"}, {"output_file", "c:\\\\out.dom"}}},
        MapCase{{"--no-retry"}, {{"retry", "-"}}},
        MapCase{{"--no-remove-eps"}, {{"remove_eps", "true"}}},
        MapCase{{"--disable_plugin_calls"}, {{"disable_plugin_calls", "true"}}},
        MapCase{{"-f", "--parse-only", "--strict", "-t", "--tag_output", "--raw_lexicon_entries"},
                {{"force", "true"},
                 {"parse_only", "true"},
                 {"strict", "true"},
                 {"unit_test", "true"},
                 {"tag_output", "true"},
                 {"raw_lexicon_entries", "true"}}},
        MapCase{{"--force", "false", "--retry", "false"}, {{"retry", "-"}}},
        MapCase{{"-j", "3", "-d", "error", "-l", "en", "--durpak", "/a:/b", "--result_type",
                 "json", "--ignore_codes", "0x10"},
                {{"threads", "3"},
                 {"diagnostic_level", "error"},
                 {"language", "en"},
                 {"durpak", "/a:/b"},
                 {"result_type", "json"},
                 {"ignore_codes", "0x10"}}},
        MapCase{{"--diagnostic_level", "info", "a.nvk"},
                {{"diagnostic_level", "info"}, {"input_files", "a.nvk,"}}}));

// Runs nvkc_main in this process with the standard streams captured.
struct InProcess {
  // The whole run happens in the constructor, so the fields are complete once the object exists.
  // Only text written through std::cout and std::cerr is caught, not direct writes to the file
  // descriptors.
  explicit InProcess(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "nvkc");
    std::ostringstream out, err;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    code = nvkc_main(static_cast<int>(argv.size()), argv.data());
    // The old buffers must be put back before `out` and `err` go out of scope, or the global
    // streams would point at destroyed buffers.
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    stdout_text = out.str();
    stderr_text = err.str();
  }
  int code;
  std::string stdout_text;
  std::string stderr_text;
};

// The positional list takes neighbouring words only, so an option between two files makes the
// second one an error.
TEST(NvkcCommandLine, InputFilesMustStandTogether) {
  InProcess run({"a.nvk", "--force", "b.nvk"});
  EXPECT_EQ(run.code, 1);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // "Error: ".
  EXPECT_EQ(run.stderr_text.rfind("Error: ", 0), 0u) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.back(), '\n');
  EXPECT_EQ(run.stdout_text, "");

  InProcess unknown({"--no-such-option"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.stderr_text.rfind("Error: ", 0), 0u);
}

// Each value breaks a different rule: not digits, a sign, more than four characters, and a comma
// in a file name. Standard error must begin with the refusal, which also shows that no banner was
// printed before it.
TEST(NvkcCommandLine, OptionValuesAreChecked) {
  const struct {
    std::vector<const char*> argv;
    const char* named;
  } cases[] = {
      {{"-j", "abc", "a.nvk"}, "'--threads (-j)': [abc]"},
      {{"-j", "-5", "a.nvk"}, "'--threads (-j)': [-5]"},
      {{"-j", "99999", "a.nvk"}, "'--threads (-j)': [99999]"},
      {{"a,b.nvk"}, "Input file [a,b.nvk]: names with a comma"},
  };
  for (const auto& c : cases) {
    InProcess run(c.argv);
    SCOPED_TRACE(c.named);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.stderr_text.rfind("Error: ", 0), 0u) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(c.named), std::string::npos) << run.stderr_text;
    EXPECT_EQ(run.stdout_text, "");
  }
}

TEST(NvkcCommandLine, HelpAndVersionWithoutBanner) {
  InProcess help({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.stderr_text, "");
  for (const char* text : {"Nvk input files to process.", "Domain to use for the document.",
                           "Rebuild all the nvk files.", "Retry in case of FST error.",
                           "location of the durpak data file. (colon separated string)"}) {
    EXPECT_NE(help.stdout_text.find(text), std::string::npos) << text;
  }
  // The usage lists the handlers of each kind in their order.
  const std::string& text = help.stdout_text;
  // find gives the position of the first match, so a smaller number means an earlier place in the
  // help. Each pair compares handlers of one kind, because the usage groups them by kind.
  EXPECT_LT(text.find("(--domain)"), text.find("(--domains)")) << text;
  EXPECT_LT(text.find("(--retry)"), text.find("(--no-remove-eps)"));
  EXPECT_LT(text.find("(--verbose)"), text.find("(--diagnostic-level (-d))"));
  EXPECT_LT(text.find("(--diagnostic-level (-d))"), text.find("(--durpak)"));

  InProcess version({"--version"});
  EXPECT_EQ(version.code, 0);
  // The banner goes to standard error, so empty text here proves that the run ended before it.
  EXPECT_EQ(version.stderr_text, "");
  EXPECT_NE(version.stdout_text.find("3.1.0"), std::string::npos) << version.stdout_text;
}

// One run of the program itself.
struct Outcome {
  // No exit status can be -1, as they run from 0 to 255, so this value marks a run that did not
  // end normally.
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the real program in a process of its own, so the process-wide loggers of one run cannot
// reach the next. The output files have fixed names and are truncated each time, so two runs must
// not overlap in the same folder.
Outcome run_program(const std::vector<std::string>& arguments) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR);
  const fs::path out = folder / "stdout.txt";
  const fs::path err = folder / "stderr.txt";
  std::vector<std::string> words = {NVKC_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in `words`, which must not change or go away before execv.
  for (std::string& word : words) argv.push_back(word.data());
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves at once, without running the exit handlers or flushing the stream buffers that
    // the child copied from the test process.
    if (in < 0 || o < 0 || e < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails, because on success it does not return.
    _exit(127);
  }
  Outcome run;
  int status = 0;
  // A failed fork or a program ended by a signal returns the default outcome, whose status -1
  // matches no expectation.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return run;
  // Only the low eight bits of an exit code survive, so nvkc's -1 is seen here as 255.
  run.status = WEXITSTATUS(status);
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

// Works on copies of the fixture folders, because each build writes its domain file beside the
// sources.
class NvkcRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "runs";
    // Removes what an earlier test built, so an out.dom found later comes from the current test.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char* name : {"domain", "broken"}) {
      fs::copy(fs::path(NORVIK_TEST_DATA_DIR) / name, root_ / name, fs::copy_options::recursive);
    }
  }
  // The command line that builds one fixture folder's sources into a domain file beside them.
  std::vector<std::string> build(const char* name, std::vector<std::string> extra) const {
    std::vector<std::string> words;
    for (const char* file : {"people.nvk", "places.nvk"}) {
      words.push_back((root_ / name / file).string());
    }
    words.insert(words.end(), {"-o", (root_ / name / "out.dom").string()});
    // The extra words follow the files and "-o", so the two input files stay together as the
    // parser requires.
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
  }
  fs::path root_;
};

// Holds the version as text, so it has to change together with NORVIK_VERSION.
const std::string kBanner = "Nvk Compiler 3.1.0\n";

TEST_F(NvkcRun, GoodBuildInEachMode) {
  // The level "fatal" registers no logger, so whatever appears on standard output comes from the
  // result itself.
  Outcome console = run_program(build("domain", {"--verbose", "fatal"}));
  EXPECT_EQ(console.status, 0) << console.out << console.err;
  EXPECT_EQ(console.err, kBanner);
  EXPECT_EQ(console.out, "");
  EXPECT_TRUE(fs::exists(root_ / "domain" / "out.dom"));

  Outcome formatted = run_program(build("domain", {"--verbose", "fatal", "--result_type", "formatted"}));
  EXPECT_EQ(formatted.status, 0) << formatted.out << formatted.err;
  // A good build has nothing to display, and the line end that nvkc adds is all that remains.
  EXPECT_EQ(formatted.out, "\n");

  // Runs at the default level "info", so the output parses as JSON only if the json mode keeps
  // lower log lines away.
  Outcome as_json = run_program(build("domain", {"--result_type", "json"}));
  EXPECT_EQ(as_json.status, 0) << as_json.out << as_json.err;
  ASSERT_FALSE(as_json.out.empty());
  EXPECT_EQ(as_json.out.back(), '\n');
  EXPECT_EQ(json::parse(as_json.out)["return"], true) << as_json.out;
}

// "other" is a result type nvkc has no branch for: it must still return the failure, without
// printing anything.
TEST_F(NvkcRun, FailedBuildExits255InEveryMode) {
  for (const char* mode : {"console", "formatted", "json", "other"}) {
    Outcome run = run_program(build("broken", {"--verbose", "fatal", "--result_type", mode}));
    EXPECT_EQ(run.status, 255) << mode << run.out;
    EXPECT_EQ(run.err, kBanner) << mode;
    // In "console" mode the compiler itself writes its diagnostics; nvkc adds nothing.
    if (std::string(mode) == "console") {
      // The ":2:" after the path is the line of the syntax error in the broken copy.
      EXPECT_NE(run.out.find((root_ / "broken" / "people.nvk").string() + ":2:"),
                std::string::npos)
          << run.out;
    } else if (std::string(mode) == "other") {
      EXPECT_EQ(run.out, "");
    }
  }
  // The formatted text is the display of the json message, markers indented under the name.
  Outcome as_json = run_program(build("broken", {"--verbose", "fatal", "--result_type", "json"}));
  ASSERT_FALSE(as_json.out.empty());
  // Cuts off the line end that nvkc wrote after the message.
  const std::string message = as_json.out.substr(0, as_json.out.size() - 1);
  EXPECT_EQ(json::parse(message)["return"], false);
  std::ostringstream expected;
  // Produces the expected text from the JSON with the same library function nvkc uses, and checks
  // that a failed build gives -1 there.
  EXPECT_EQ(qel::compiler::display_return_message(message.c_str(), expected, true), -1);
  Outcome formatted = run_program(build("broken", {"--verbose", "fatal", "--result_type", "formatted"}));
  // Compares two separate runs, so the message has to be the same each time the broken sources are
  // built.
  EXPECT_EQ(formatted.out, expected.str() + "\n");
  const std::string source = (root_ / "broken" / "people.nvk").string();
  EXPECT_EQ(formatted.out.rfind(source + ":2:", 0), 0u) << formatted.out;
  EXPECT_NE(formatted.out.find(":\"error\" "), std::string::npos) << formatted.out;
}

TEST_F(NvkcRun, LoggerLinesGoToStandardOutput) {
  // "fatal" is no level the library knows: nothing is registered and the build goes on.
  Outcome quiet = run_program(build("domain", {"--verbose", "fatal", "-f"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  // The run before has already built out.dom, so "-f" forces a rebuild and gives the logger
  // something to report.
  Outcome traced = run_program(build("domain", {"--verbose", "trace", "-f"}));
  EXPECT_EQ(traced.status, 0) << traced.out;
  std::istringstream lines(traced.out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Every line must start with a level word, so text from any other source on standard output
    // fails the test.
    EXPECT_TRUE(line.rfind("TRACE:", 0) == 0 || line.rfind("DEBUG:", 0) == 0 ||
                line.rfind("INFO:", 0) == 0 || line.rfind("WARNING:", 0) == 0 ||
                line.rfind("ERROR:", 0) == 0)
        << line;
  }
  // Without this, a run that logged nothing would pass, since the loop would check no lines.
  EXPECT_GT(count, 0);
}

// The name has no comma and so passes the value check, which is why the banner appears before the
// exception. The exception's text then goes to standard output and the run ends with -1, seen as
// 255.
TEST_F(NvkcRun, ExceptionGoesToStandardOutput) {
  // A file name that is no UTF-8 cannot go into the option JSON.
  Outcome run = run_program({"\xff.nvk", "--verbose", "fatal"});
  EXPECT_EQ(run.status, 255) << run.out << run.err;
  EXPECT_EQ(run.err, kBanner);
  EXPECT_NE(run.out.find("invalid UTF-8 byte"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
}

}  // namespace
}  // namespace nvk
