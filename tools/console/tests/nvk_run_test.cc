// Whole runs of the built nvk on the English pack: the json tool's documents, the raw tool's
// trees at one and at several workers, and the error paths that end a run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "tool.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using console_test::Outcome;
using console_test::read_file;

// The program with the pack as its language data and, unless told otherwise, the English
// pipeline.
const fs::path kOut = fs::path(NORVIK_TEST_TMP_DIR) / "nvk_stdout.txt";
const fs::path kErr = fs::path(NORVIK_TEST_TMP_DIR) / "nvk_stderr.txt";

// Starts the program with its streams in kOut and kErr; the process id.
pid_t start_nvk(const std::vector<std::string>& arguments, bool english,
                const std::string& pack = NVK_ENGLISH_PACK) {
  fs::create_directories(NORVIK_TEST_TMP_DIR);
  std::vector<std::string> words = {NVK_PROGRAM, "--durpak", pack};
  if (english) words.insert(words.end(), {"-p", "english"});
  words.insert(words.end(), arguments.begin(), arguments.end());
  return console_test::start_child(words, kOut, kErr);
}

Outcome finish(pid_t pid) { return console_test::finish_child(pid, kOut, kErr); }

Outcome run_nvk(const std::vector<std::string>& arguments, bool english = true,
                const std::string& pack = NVK_ENGLISH_PACK) {
  return finish(start_nvk(arguments, english, pack));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class NvkRun : public ::testing::Test {
 protected:
  // The first analysis on a fresh pack builds its tokenizer cache and says so on the error
  // stream; done once here so no test's error output holds that notice.
  static void SetUpTestSuite() { run_nvk({"-i", "Warm."}); }
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "nvk_inputs";
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path root_;
};

TEST_F(NvkRun, JsonToolPrintsOneDocumentPerInput) {
  const Outcome run = run_nvk({"--tool", "json", "-i", "The dog barks. It is loud.", "-i",
                               "Cats sleep."});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  const nlohmann::json first = nlohmann::json::parse(lines[0]);
  const nlohmann::json second = nlohmann::json::parse(lines[1]);
  EXPECT_NE(first.value("language", "").find("english"), std::string::npos) << lines[0];
  ASSERT_TRUE(first.contains("sentences")) << lines[0];
  EXPECT_EQ(first["sentences"].size(), 2u) << lines[0];
  // A sentence is [kind, begin, end, children]; a token [kind, begin, end, literal, flags,
  // readings of [stem, part of speech]].
  const nlohmann::json& dog = first["sentences"][0][3][1];
  EXPECT_EQ(dog[3], "dog") << lines[0];
  EXPECT_EQ(dog[5][0][1], "Nn-Sg") << lines[0];
  ASSERT_TRUE(second.contains("sentences")) << lines[1];
  EXPECT_EQ(second["sentences"].size(), 1u) << lines[1];
  // The progress lines, the banner and the timing go to the error stream.
  EXPECT_NE(run.err.find("1:Process:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("2:Process:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("processing time :"), std::string::npos) << run.err;
}

// A pack whose tokenizer rules have no cache yet: the first analysis compiles them and says
// so, on the error stream, so the json tool's standard output still parses line by line.
TEST_F(NvkRun, TokenizerCompileNoticeStaysOffTheJsonOutput) {
  const fs::path pack = root_ / "pack";
  fs::create_directories(pack);
  for (const fs::directory_entry& entry : fs::directory_iterator(NVK_ENGLISH_PACK)) {
    if (entry.path().filename() == "english.rules_cache") continue;
    fs::copy(entry.path(), pack / entry.path().filename(), fs::copy_options::recursive);
  }
  const Outcome run = run_nvk({"--tool", "json", "-i", "The dog barks."}, true, pack.string());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(pack / "english.rules_cache")) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_TRUE(nlohmann::json::accept(lines[0])) << lines[0];
  EXPECT_NE(run.err.find("Optimizing the "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" tokenizer file, this will take a while ..."), std::string::npos)
      << run.err;
}

TEST_F(NvkRun, JsonToolSilentWritesNothing) {
  const Outcome run = run_nvk({"--tool", "json", "-s", "-i", "The dog barks."});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(NvkRun, RawToolPrintsLanguageAndTree) {
  const Outcome run = run_nvk({"-j", "1", "-i", "The dog barks."});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Language:", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("english"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ns(0,14)\n    t(0,3) \"The\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("t(4,7) \"dog\" ['dog':Nn-Sg]"), std::string::npos) << run.out;
  const Outcome hidden = run_nvk({"-j", "1", "--hide_offsets", "-i", "The dog barks."});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_EQ(hidden.out.find("t(4,7)"), std::string::npos) << hidden.out;
  EXPECT_NE(hidden.out.find("\"dog\" ['dog':Nn-Sg]"), std::string::npos) << hidden.out;
  const Outcome silent = run_nvk({"-j", "1", "-s", "-i", "The dog barks."});
  EXPECT_EQ(silent.status, 0) << silent.err;
  EXPECT_EQ(silent.out, "");
}

// Each input's output is written whole, so the threaded run holds the same blocks as the
// inline one, in whatever order the workers finished.
TEST_F(NvkRun, RawToolWorkersGiveTheSameTrees) {
  std::vector<std::string> arguments;
  const char* texts[] = {"The dog barks.", "Two members arrived late.", "It rained.",
                         "She reads books. He writes letters.", "Cats sleep.", "We met."};
  for (const char* text : texts) arguments.insert(arguments.end(), {"-i", text});
  auto blocks = [](const std::string& out) {
    std::multiset<std::string> found;
    std::size_t at = 0;
    while ((at = out.find("Language:", at)) != std::string::npos) {
      const std::size_t next = out.find("Language:", at + 1);
      found.insert(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return found;
  };
  std::vector<std::string> inline_run = arguments;
  inline_run.insert(inline_run.end(), {"-j", "1"});
  std::vector<std::string> threaded = arguments;
  threaded.insert(threaded.end(), {"-j", "4"});
  const Outcome one = run_nvk(inline_run);
  const Outcome four = run_nvk(threaded);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(blocks(one.out).size(), 6u) << one.out;
  EXPECT_EQ(blocks(one.out), blocks(four.out)) << four.out;
}

// A document whose printout spans several output blocks: with one worker its blocks go out as
// they fill, with several it is held whole; both give the same bytes, and one worker keeps
// the inputs in order around it.
TEST_F(NvkRun, LongPrintoutIsTheSameStreamedOrHeld) {
  std::string text;
  while (text.size() < 260000) {
    text += "The committee met on Tuesday and the members read " + std::to_string(text.size()) +
            " letters. ";
  }
  const fs::path before = write("a_before.txt", "The dog barks.");
  const fs::path long_file = write("b_long.txt", text);
  const fs::path after = write("c_after.txt", "Cats sleep.");
  const std::vector<std::string> files = {"-f", before.string(), "-f", long_file.string(), "-f",
                                          after.string()};
  auto documents = [](const std::string& out) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = out.find("Language:", at)) != std::string::npos) {
      const std::size_t next = out.find("Language:", at + 1);
      found.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return found;
  };
  std::vector<std::string> inline_docs;
  for (const char* threads : {"1", "2", "4"}) {
    SCOPED_TRACE(std::string("-j ") + threads);
    std::vector<std::string> arguments = files;
    arguments.insert(arguments.end(), {"-j", threads});
    const Outcome run = run_nvk(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> docs = documents(run.out);
    ASSERT_EQ(docs.size(), 3u);
    if (inline_docs.empty()) {
      // Input order, and the long one well past two blocks.
      EXPECT_NE(docs[0].find("\"dog\""), std::string::npos) << docs[0];
      EXPECT_GT(docs[1].size(), 2u * (std::size_t{1} << 20));
      EXPECT_NE(docs[2].find("\"Cats\""), std::string::npos) << docs[2];
      EXPECT_EQ(run.out, docs[0] + docs[1] + docs[2]);
      inline_docs = docs;
      continue;
    }
    std::sort(docs.begin(), docs.end());
    std::vector<std::string> expected = inline_docs;
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(docs == expected) << "a document differs from its streamed form";
  }
}

TEST_F(NvkRun, FilesAndErrors) {
  const fs::path file = write("a.txt", "The chair read the minutes aloud.");
  const Outcome run = run_nvk({"--tool", "json", "-f", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"sentences\""), std::string::npos) << run.out;

  const Outcome none = run_nvk({"--tool", "json"});
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.err.find("nvk_tool::runtime_exception no input files have been specified."),
            std::string::npos)
      << none.err;
}

// A program whose install root holds no language data, run without --durpak and without
// NORVIK_DURPAK (a build tree's, for one), says what is missing and where it looked.
TEST_F(NvkRun, WithoutLanguageDataTheErrorNamesWhatIsMissing) {
  const fs::path root = root_ / "install" / "root";
  fs::create_directories(root);
  std::string root_variable = "NORVIK_ROOT=" + root.string();
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("NORVIK_", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(root_variable.data());
  envp.push_back(nullptr);
  for (const char* tool : {"json", "raw"}) {
    SCOPED_TRACE(tool);
    const Outcome run = console_test::finish_child(
        console_test::start_child({NVK_PROGRAM, "--tool", tool, "-i", "x"}, kOut, kErr,
                                  envp.data()),
        kOut, kErr);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("No language data found: give its folder with --durpak (-d) or "
                           "NORVIK_DURPAK"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("[" + root.string() + "]"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// An input over the size limit is refused by name before it is read, like any input error:
// the raw tool goes on with the next input, the json tool ends the run.
TEST_F(NvkRun, InputsOverTheLimitAreRefused) {
  const fs::path large = root_ / "large.txt";
  std::ofstream(large).close();
  fs::resize_file(large, static_cast<std::uintmax_t>(app::kMaxInputBytes) + 1);  // sparse
  const fs::path small = write("small.txt", "A short text.");
  const std::string refusal = "The input " + large.string() + " holds " +
                              std::to_string(app::kMaxInputBytes + 1) +
                              " bytes, more than the limit of " +
                              std::to_string(app::kMaxInputBytes) + " bytes.";
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const Outcome raw =
        run_nvk({"-j", threads, "-f", large.string(), "-f", small.string()});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.err.find("norvik console exception [" + large.string() + "] " + refusal),
              std::string::npos)
        << raw.err;
    EXPECT_NE(raw.out.find("\"short\""), std::string::npos) << raw.out;
  }
  const Outcome json = run_nvk({"--tool", "json", "-f", large.string(), "-f", small.string()});
  EXPECT_EQ(json.status, 255);
  EXPECT_NE(json.err.find("nvk_tool::runtime_exception " + refusal), std::string::npos)
      << json.err;
  EXPECT_EQ(json.out, "");
}

// Without pipeline steps every input fails: reported per input and the run goes on, or, with
// "stop_on_error" (inline and threaded alike), the first error ends the run through main.
TEST_F(NvkRun, InputErrorsFollowStopOnError) {
  const std::string no_steps =
      "No components in pipeline, note that .app are not allowed in the native cpp sdk.";
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const Outcome going_on = run_nvk({"-j", threads, "-i", "One.", "-i", "Two."}, false);
    EXPECT_EQ(going_on.status, 0) << going_on.err;
    EXPECT_NE(going_on.err.find("norvik console exception [stream_"), std::string::npos)
        << going_on.err;
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = going_on.err.find(no_steps, at)) != std::string::npos; ++at) {
      ++reports;
    }
    EXPECT_EQ(reports, 2u) << going_on.err;

    const Outcome stopped =
        run_nvk({"-j", threads, "--stop_on_error", "-i", "One.", "-i", "Two."}, false);
    EXPECT_EQ(stopped.status, 255) << stopped.err;
    EXPECT_NE(stopped.err.find("nvk_tool::runtime_exception " + no_steps), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.err.find("processing time :"), std::string::npos) << stopped.err;
  }
}

// Ctrl-C during a threaded run: the two texts on standard output, no input started after
// them, status 255 once the workers have finished the inputs they hold.
TEST_F(NvkRun, InterruptStopsTheWorkers) {
  std::vector<std::string> arguments = {"-j", "2"};
  for (int i = 0; i < 400; ++i) {
    arguments.insert(arguments.end(), {"-i", "Input " + std::to_string(i) + " is a sentence."});
  }
  const pid_t pid = start_nvk(arguments, true);
  ASSERT_GT(pid, 0);
  // The handler is in place before the first progress line is written.
  while (read_file(kErr).find("1:Process:") == std::string::npos) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << read_file(kErr);
    usleep(10000);
  }
  kill(pid, SIGINT);
  const Outcome run = finish(pid);
  EXPECT_EQ(run.status, 255) << run.err;
  // Workers may still print the inputs they held after the texts.
  const std::string marker = "Ctrl-C\nThe results up to now.";
  const std::size_t texts = run.out.find(marker);
  ASSERT_NE(texts, std::string::npos) << run.out;
  // The texts come between two printouts, never inside one.
  EXPECT_TRUE(texts == 0 || run.out[texts - 1] == '\n') << run.out.substr(0, texts);
  const std::string rest = run.out.substr(texts + marker.size());
  EXPECT_TRUE(rest.empty() || rest.rfind("Language:", 0) == 0) << rest;
  std::size_t after = 0;
  for (std::size_t at = texts; (at = run.out.find("Language:", at)) != std::string::npos; ++at) {
    ++after;
  }
  EXPECT_LE(after, 2u) << "more inputs than the two workers held:\n" << run.out.substr(texts);
  EXPECT_EQ(run.err.find("processing time :"), std::string::npos) << run.err;
}

// The concepts other than "Sentence" of a result document whose span covers [begin, end).
std::vector<std::string> concepts_over(const nlohmann::json& document, int begin, int end) {
  std::vector<std::string> found;
  for (const nlohmann::json& sentence : document["sentences"]) {
    for (const nlohmann::json& item : sentence[3]) {
      if (item[0] == 2 && item[3] != "Sentence" && item[1] <= begin && item[2] >= end) {
        found.push_back(item[3].get<std::string>());
      }
    }
  }
  return found;
}

// The English sample domain of the build in the pipeline after the language: it loads through
// the client layer and runs over every input. Its word lists mark their entries already; its
// rules add their concepts once rule matching runs.
TEST_F(NvkRun, PipelineWithTheSampleDomain) {
  ASSERT_TRUE(fs::exists(NVK_SAMPLE_DOMAIN)) << NVK_SAMPLE_DOMAIN;
  const std::string pipeline = std::string("english,") + NVK_SAMPLE_DOMAIN;
  const Outcome json_run = run_nvk({"-p", pipeline, "--tool", "json", "-i",
                                    "Alice met Bob in Paris.", "-i", "It rained."},
                                   false);
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const std::vector<std::string> lines = lines_of(json_run.out);
  ASSERT_EQ(lines.size(), 2u) << json_run.out;
  for (const std::string& line : lines) {
    const nlohmann::json document = nlohmann::json::parse(line);
    EXPECT_EQ(document["sentences"].size(), 1u) << line;
  }
  // "Paris" is in the domain's gazetteer; the language alone marks nothing there.
  EXPECT_FALSE(concepts_over(nlohmann::json::parse(lines[0]), 17, 22).empty()) << lines[0];
  const Outcome plain = run_nvk({"--tool", "json", "-i", "Alice met Bob in Paris."});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(concepts_over(nlohmann::json::parse(plain.out), 17, 22).empty()) << plain.out;

  // Each member domain announces itself by its file when the run prints its annotations
  // (written by the library as it runs, so one worker keeps the lines apart).
  const Outcome raw = run_nvk({"-p", pipeline, "-j", "1", "--dbg", "print_annotations", "-i",
                               "The dog barks.", "-i", "Cats sleep."},
                              false);
  ASSERT_EQ(raw.status, 0) << raw.err;
  const std::string banner =
      std::string("Domain: ") + NVK_SAMPLE_DOMAIN + "\n" + std::string(58, '-') + "\n";
  std::size_t announced = 0;
  for (std::size_t at = 0; (at = raw.out.find(banner, at)) != std::string::npos; ++at) {
    ++announced;
  }
  EXPECT_EQ(announced, 2u) << raw.out;

  // Several workers share the domain, each over its own inputs.
  const Outcome threaded = run_nvk({"-p", pipeline, "-j", "3", "-i", "The dog barks.", "-i",
                                    "Cats sleep.", "-i", "We met."},
                                   false);
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  std::size_t trees = 0;
  for (std::size_t at = 0; (at = threaded.out.find("Language:", at)) != std::string::npos;
       ++at) {
    ++trees;
  }
  EXPECT_EQ(trees, 3u) << threaded.out;
  EXPECT_NE(threaded.out.find("t(4,7) \"dog\""), std::string::npos) << threaded.out;
}

// The corpus files in name order as "-f" arguments.
std::vector<std::string> corpus_inputs() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(NVK_TEST_CORPUS)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> inputs;
  for (const fs::path& file : files) inputs.insert(inputs.end(), {"-f", file.string()});
  return inputs;
}

// FNV-1a of printed results with the corpus, pack and scratch folders cut from them, so the
// digest does not depend on where the tree lies.
std::string results_digest(const std::string& text) {
  std::string cut = text;
  for (const std::string& folder :
       {std::string(NVK_TEST_CORPUS) + "/", std::string(NVK_ENGLISH_PACK) + "/",
        std::string(NORVIK_TEST_TMP_DIR) + "/"}) {
    for (std::size_t at = 0; (at = cut.find(folder, at)) != std::string::npos;) {
      cut.erase(at, folder.size());
    }
  }
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : cut) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(hex);
}

// The printed results over a fixed corpus of several files, by digest: a faster or leaner way
// through the program must print the very same bytes. Input and pack paths are cut to the file
// names, and the document date is fixed so that files' times play no part. The cases with the
// sample domain change with its rules: take their digests again when the domain changes.
TEST_F(NvkRun, CorpusResultsAreUnchanged) {
  const std::vector<std::string> inputs = corpus_inputs();
  const std::string with_domain = std::string("english,") + NVK_SAMPLE_DOMAIN;
  const struct {
    const char* pipeline;  // empty: the language alone
    const char* tool;
    const char* digest;
  } cases[] = {
      {"", "raw", "727c59d98c1739f4"},
      {"", "json", "d8a69ffedfc5666c"},
      {"domain", "raw", "21c1b38fbd29871a"},
      {"domain", "json", "544298de195f063d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pipeline) + " " + c.tool);
    std::vector<std::string> arguments = {
        "-p", *c.pipeline ? with_domain : std::string("english"), "--tool", c.tool, "-j", "1",
        "--no-header", "--document_options", R"({"document_date":"05/Mar/2024 14:07:09"})"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const Outcome run = run_nvk(arguments, false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(results_digest(run.out), c.digest) << run.out;
  }
}

// A generated domain of every rule shape (word pairs, parts of speech, optional groups,
// concept references, repetitions, captures, namespaces of their own, negations, patterns
// in tokens), built from the corpus itself so that its rules match there, and its results
// over that corpus by digest: a faster way to load or match rules must find the very same
// concepts. Take the digest again only when the generator or the corpus changes.
TEST_F(NvkRun, GeneratedDomainResultsAreUnchanged) {
  const std::vector<std::string> inputs = corpus_inputs();
  const fs::path source = root_ / "generated.nvk";
  const fs::path dom = root_ / "generated.dom";
  std::vector<std::string> generate = {"/usr/bin/python3", NVK_RULE_GENERATOR, "--rules", "900",
                                       "-o", source.string(), "--info",
                                       (root_ / "generated.dom_info").string()};
  for (std::size_t i = 1; i < inputs.size(); i += 2) generate.push_back(inputs[i]);
  const Outcome generated = finish(console_test::start_child(generate, kOut, kErr));
  ASSERT_EQ(generated.status, 0) << generated.err;
  const Outcome built = finish(console_test::start_child(
      {NVKC_PROGRAM, "--force", source.string(), "-o", dom.string()}, kOut, kErr));
  ASSERT_EQ(built.status, 0) << built.err;

  std::vector<std::string> arguments = {
      "-p", "english," + dom.string(), "--tool", "json", "-j", "1", "--no-header",
      "--document_options", R"({"document_date":"05/Mar/2024 14:07:09"})"};
  arguments.insert(arguments.end(), inputs.begin(), inputs.end());
  const Outcome run = run_nvk(arguments, false);
  ASSERT_EQ(run.status, 0) << run.err;
  // Each shape finds something, so the digest guards every one of them.
  std::set<std::string> shapes;
  for (const std::string& line : lines_of(run.out)) {
    for (const nlohmann::json& sentence : nlohmann::json::parse(line).value(
             "sentences", nlohmann::json::array())) {
      for (const nlohmann::json& item : sentence[3]) {
        if (item[0] != 2) continue;
        const std::string name = item[3];
        shapes.insert(name.substr(0, name.find_first_of("0123456789")));
      }
    }
  }
  for (const char* shape : {"Bigram", "Pos", "Optional", "Reference", "Closure", "Capture",
                            "Head", "Namespace", "Negation", "Regex"}) {
    EXPECT_EQ(shapes.count(shape), 1u) << shape;
  }
  EXPECT_EQ(results_digest(run.out), "baff1803eaaaa986");
}

// A domain that cannot be loaded ends the run before any input, naming the domain.
TEST_F(NvkRun, DomainErrorsNameTheDomain) {
  const Outcome missing = run_nvk({"-p", "english,no-such-domain", "-i", "x"}, false);
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.err.find("norvik::exception: "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("no-such-domain"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("1:Process:"), std::string::npos) << missing.err;

  const fs::path broken = write("broken.dom", "not a domain database");
  const Outcome unreadable = run_nvk({"-p", "english," + broken.string(), "-i", "x"}, false);
  EXPECT_EQ(unreadable.status, 255);
  EXPECT_NE(unreadable.err.find(broken.string()), std::string::npos) << unreadable.err;
  EXPECT_EQ(unreadable.err.find("1:Process:"), std::string::npos) << unreadable.err;
}

// Results that cannot be written (a full disk, a closed pipe or stream) end the run with an
// error naming standard output, not a run that reports success with every result lost.
TEST_F(NvkRun, LostStandardOutputEndsTheRun) {
  for (const char* tool : {"json", "raw"}) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::string(tool) + (closed ? " closed" : " /dev/full"));
      std::vector<std::string> words = {NVK_PROGRAM, "--durpak", NVK_ENGLISH_PACK, "-p",
                                        "english", "--tool", tool, "-i", "The dog barks."};
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      std::ofstream(kErr, std::ios::trunc).close();
      const pid_t pid = fork();
      if (pid == 0) {
        const int e = open(kErr.c_str(), O_WRONLY | O_TRUNC);
        if (e < 0) _exit(127);
        dup2(e, 2);
        if (closed) {
          close(1);
        } else {
          const int full = open("/dev/full", O_WRONLY);
          if (full < 0) _exit(127);
          dup2(full, 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 255);
      const std::string err = read_file(kErr);
      EXPECT_NE(err.find("standard output"), std::string::npos) << err;
    }
  }
}

}  // namespace
