// The compile driver over real folders and SQLite files, with fake passes: what the domain
// file holds after each kind of outcome, the input errors, the diagnostic-code mask, "retry",
// the options written back, the check of sources without an output path and the thread's
// grammar context after the call.
#include "compiler/build/compile_driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/build/tests/build_test_folder.h"
#include "compiler/build/tests/fake_passes.h"
#include "compiler/build/work_copies.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "format/domain_cache.h"
#include "util/exception.h"
#include "util/options.h"
#include "util/output.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Action;
using testing::LogLines;
using Rows = std::vector<std::string>;

// Parses cleanly, so a build of it reaches the builder passes, and a failure there comes from the
// script.
constexpr const char* kGoodSource = "rule:{<'a'>}=X1;";
// Breaks off before the closing brace, so parsing fails and the builder passes are not called for
// it.
constexpr const char* kBadSource = "rule:{<'a'>";
// How a build call ended.
enum class Ends { kReturns, kRuntimeError, kLibraryError, kFatal, kTypeError };

// Each test scripts what the fake passes do, calls the driver through run() and then looks at
// three things: the JSON answer in result_, the files on disk and the captured log lines. A test
// that runs several builds has to reset whichever of these it compares again.
class CompileDriver : public testing::BuildFolder {
 protected:
  // The base class must go first: it sets root_, which folder() is built from.
  void SetUp() override {
    BuildFolder::SetUp();
    fs::create_directories(folder());
    LogLines::get().clear();
    // A blackboard of the test's own is put in the context before any build, so run() can tell a
    // restored context from one that was left empty or left pointing at the build's blackboard.
    get_ctx().set_blackboard(&outer_);
  }
  // The context outlives the fixture while outer_ is a member of it, so the pointer is taken out
  // before outer_ is destroyed.
  void TearDown() override {
    get_ctx().set_blackboard(nullptr);
    BuildFolder::TearDown();
  }

  fs::path folder() const { return root_ / "rules"; }
  // The path the driver derives when "domains" names a folder and no "output_file" is given.
  // TheDerivedOutputPathIsWrittenBack checks that rule; the other tests rely on it.
  fs::path dom() const { return folder() / "domain.dom"; }
  fs::path source(const std::string& name, const std::string& text) {
    return write("rules/" + name, text);
  }
  // A domain file of an earlier build, older than every source.
  void old_domain() {
    // The domain and its cache file are both removed first, so the database starts empty and no
    // cache of a previous build in the same test can feed the next one.
    fs::remove(dom());
    fs::remove(cache_database_name(dom().string()));
    // kCompleteRow marks the file as finished; without it the driver does not build on the file
    // but starts anew. "old_row" is the tracer: it survives an incremental build and is gone after
    // a full one.
    make_database(dom(), {"old_row", "sdk_version", kCompleteRow});
    // Set last, because writing the rows would move the modification time forward again.
    set_time(dom(), kOldTime);
  }
  // The rows a pass or an earlier build wrote; nullopt without a domain file.
  std::optional<Rows> domain_rows() const {
    // A missing file and a file with no rows of interest are different results: nullopt here, an
    // empty list below.
    if (!fs::exists(dom())) return std::nullopt;
    Rows kept;
    for (const std::string& uri : rows(dom())) {
      // The driver's own bookkeeping rows are dropped, so the expectations name just the tracer
      // rows. The order stays ascending, which is why a mixed result reads {"new_row", "old_row"}.
      if (uri != kBusyRow && uri != "sdk_version" && uri != kCompleteRow) kept.push_back(uri);
    }
    return kept;
  }

  // Runs a build; checks that the grammar context is given back however the call ends.
  Ends run(const json& options, std::string* message = nullptr) {
    // The handlers below are tried from top to bottom, so the more special library types stand
    // before std::runtime_error; in another order a derived type could be reported as its base.
    // json::type_error is not a std::runtime_error and needs its own handler.
    Ends ends = Ends::kReturns;
    std::string what;
    try {
      // The assignment happens only if the build returns. After an exception result_ still holds
      // the answer of the run before, so a test that loops over builds resets it itself.
      result_ = json::parse(build_domain(options.dump(), fakes_.services()));
    } catch (const FatalException& e) {
      ends = Ends::kFatal;
      what = e.what();
    } catch (const Exception& e) {
      ends = Ends::kLibraryError;
      what = e.what();
    } catch (const std::runtime_error& e) {
      ends = Ends::kRuntimeError;
      what = e.what();
    } catch (const json::type_error& e) {
      ends = Ends::kTypeError;
      what = e.what();
    }
    EXPECT_EQ(get_ctx().blackboard(), &outer_);
    // Empty when the build returned normally, so a message left from an earlier call is
    // overwritten too.
    if (message != nullptr) *message = what;
    return ends;
  }
  json base() const { return {{"domains", folder().string()}}; }
  json base(const json& extra) const {
    json options = base();
    // On a key present in both, the value from `extra` wins.
    options.update(extra);
    return options;
  }
  // The messages filed under `file` ("app" for the application's own).
  std::vector<std::string> messages(const std::string& file) const {
    std::vector<std::string> found;
    // Indexing a const json object with a missing key is undefined, so both levels are checked
    // first. A result without messages for `file`, or no result at all, gives an empty list.
    if (!result_.contains("sink") || !result_["sink"].contains(file)) return found;
    for (const json& record : result_["sink"][file]) found.push_back(record["msg"]);
    return found;
  }
  // A missing "return" counts as false, but value() throws on a json that is not an object. Ask
  // only after a build that returned; a freshly reset result_ is null.
  bool answer() const { return result_.value("return", false); }

  // Shared with fakes_, which is initialized from it and so must be declared after it. Tests start
  // over by assigning a new Script to the object, not to the pointer; a new pointer would leave
  // the fakes on the old script.
  std::shared_ptr<testing::Script> script_ = std::make_shared<testing::Script>();
  testing::FakeFactories fakes_{script_};
  Blackboard outer_;
  json result_;
};

// One row of the outcome table: the state before the build, the options, what the passes do, and
// the expected end. `answer` is compared only when `ends` is kReturns, and `rows` is nullopt where
// no domain file may exist afterwards.
struct OutcomeCase {
  const char* name;
  bool old_domain;
  bool force;
  bool unit_test;
  // nullptr leaves the option out altogether, which is not the same input as an empty text.
  const char* retry;
  std::vector<std::pair<std::string, Action>> actions;
  const char* source;
  Ends ends;
  bool answer;
  std::optional<Rows> rows;
};

// A failed build must leave the earlier domain file as it was, whether it returns false or throws.
// Failed in-source tests are the exception: they run after the domain was saved, so the new rows
// stay although the answer is false.
TEST_F(CompileDriver, WhatTheDomainFileHoldsAfterEachOutcome) {
  const Action error{Action::kError, "store failed"};
  // The last number limits the action to one firing. The first attempt fails and a repeated one
  // gets through, which separates a build that was retried from one that was not.
  const Action runtime_once{Action::kRuntimeError, "store broke", 0, 1};
  // How to read the rows: {"new_row"} alone means a full build, {"new_row", "old_row"} an
  // incremental one, {"old_row"} a build whose work was thrown away. With "retry" set to "true", a
  // runtime error in an incremental build leads to a full one, so "old_row" is missing there.
  const std::vector<OutcomeCase> cases = {
      {"full, true", true, true, false, nullptr, {}, kGoodSource, Ends::kReturns, true,
       Rows{"new_row"}},
      {"full because no domain file", false, false, false, nullptr, {}, kGoodSource,
       Ends::kReturns, true, Rows{"new_row"}},
      {"full, false: old file untouched", true, true, false, nullptr,
       {{"builder:finalize", error}}, kGoodSource, Ends::kReturns, false, Rows{"old_row"}},
      {"full, false, no earlier file", false, true, false, nullptr,
       {{"builder:finalize", error}}, kGoodSource, Ends::kReturns, false, std::nullopt},
      {"full, false after the database opened, with tests", true, true, true, nullptr,
       {{"builder:finalize", error}}, kGoodSource, Ends::kReturns, false, Rows{"old_row"}},
      {"full, syntax error with tests: old file untouched", true, true, true, nullptr, {},
       kBadSource, Ends::kReturns, false, Rows{"old_row"}},
      {"full, failed tests: finished domain kept", true, true, true, nullptr,
       {{"tests:finalize", {Action::kError, "test failed"}}}, kGoodSource, Ends::kReturns,
       false, Rows{"new_row"}},
      {"full, runtime error", true, true, false, nullptr,
       {{"builder:finalize", {Action::kRuntimeError, "store broke"}}}, kGoodSource,
       Ends::kReturns, false, Rows{"old_row"}},
      {"full, fatal error", true, true, true, nullptr,
       {{"builder:collect", {Action::kFatal, "disk gone"}}}, kGoodSource, Ends::kReturns, false,
       Rows{"old_row"}},
      {"full, no runtime error", true, true, false, nullptr,
       {{"builder:finalize", {Action::kTypeError}}}, kGoodSource, Ends::kTypeError, false,
       Rows{"old_row"}},
      {"incremental, true", true, false, false, nullptr, {}, kGoodSource, Ends::kReturns, true,
       Rows{"new_row", "old_row"}},
      {"incremental, false", true, false, false, nullptr, {{"builder:finalize", error}},
       kGoodSource, Ends::kReturns, false, Rows{"old_row"}},
      {"incremental, failed tests after the save", true, false, true, nullptr,
       {{"tests:finalize", {Action::kError, "test failed"}}}, kGoodSource, Ends::kReturns,
       false, Rows{"new_row", "old_row"}},
      {"incremental, runtime error", true, false, false, nullptr,
       {{"builder:finalize", runtime_once}}, kGoodSource, Ends::kRuntimeError, false,
       Rows{"old_row"}},
      {"incremental, runtime error, \"True\" is no retry", true, false, false, "True",
       {{"builder:finalize", runtime_once}}, kGoodSource, Ends::kRuntimeError, false,
       Rows{"old_row"}},
      {"incremental, no runtime error, retry", true, false, false, "true",
       {{"builder:finalize", {Action::kTypeError}}}, kGoodSource, Ends::kTypeError, false,
       Rows{"old_row"}},
      {"incremental, runtime error, retry", true, false, false, "true",
       {{"builder:finalize", runtime_once}}, kGoodSource, Ends::kReturns, true,
       Rows{"new_row"}},
      {"incremental, fatal error, retry", true, false, false, "true",
       {{"builder:finalize", {Action::kFatal, "disk gone"}}}, kGoodSource, Ends::kFatal, false,
       Rows{"old_row"}},
      {"retry that throws again", true, false, false, "true",
       {{"builder:finalize", {Action::kLibraryError, "store broke"}}}, kGoodSource,
       Ends::kLibraryError, false, Rows{"old_row"}},
      {"retry that answers false", true, false, false, "true",
       {{"builder:finalize", runtime_once}, {"builder:finalize", error}}, kGoodSource,
       Ends::kReturns, false, Rows{"old_row"}},
      {"an unfinished earlier file is built anew", true, false, false, nullptr, {},
       kGoodSource, Ends::kReturns, true, Rows{"new_row"}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one test folder, so a domain, cache or lock file of the previous case has to go
    // before the next is set up.
    fs::remove_all(folder());
    fs::create_directories(folder());
    source("a.nvk", c.source);
    if (c.old_domain) old_domain();
    // Chosen by the start of the case's name, so renaming that row in the table would silently
    // turn it into a plain incremental build.
    if (std::string(c.name).rfind("an unfinished", 0) == 0) {
      const tlex::serialization::Database db = tlex::serialization::open_file(dom());
      // With the marker gone the file looks like one whose build did not finish. The expected
      // {"new_row"} without "old_row" shows that nothing of it was reused, although "force" is not
      // set.
      tlex::serialization::delete_binary_data(db.get(), kCompleteRow);
    }
    *script_ = testing::Script{};
    // The compile pass writes this row in the cases that get that far, so finding it in the domain
    // file tells whether the attempt's work was kept.
    script_->on("builder:collect", {Action::kWriteRow, "new_row"});
    for (const auto& [at, action] : c.actions) script_->on(at, action);
    json options = base();
    if (c.force) options["force"] = "true";
    if (c.unit_test) options["unit_test"] = "true";
    if (c.retry != nullptr) options["retry"] = c.retry;
    result_ = json();

    EXPECT_EQ(run(options), c.ends);
    // Guarded because result_ is still null after an exception, and answer() would throw on it.
    if (c.ends == Ends::kReturns) EXPECT_EQ(answer(), c.answer) << result_.dump();
    EXPECT_EQ(domain_rows(), c.rows);
    // Working copies must be cleaned up on every path out of the driver, exceptions included.
    EXPECT_EQ(tmp_files(), Rows{});
  }
}

// No domain file exists, so this is a full build even without "force". Its runtime errors come
// back in the answer under "app"; the same error in an incremental build is thrown to the caller,
// as the next test shows.
TEST_F(CompileDriver, RuntimeErrorsOfAFullBuildBecomeApplicationErrors) {
  source("a.nvk", kGoodSource);
  script_->on("builder:finalize", {Action::kRuntimeError, "store broke"});
  EXPECT_EQ(run(base()), Ends::kReturns);
  EXPECT_FALSE(answer());
  EXPECT_EQ(messages("app"), Rows{"store broke"});
}

TEST_F(CompileDriver, IncrementalFailuresAreLoggedAndThrown) {
  source("a.nvk", kGoodSource);
  old_domain();
  std::string message;
  script_->on("builder:finalize", {Action::kFatal, "disk gone"});
  // A fatal error is not repeated even with "retry" on: it is logged as an error and passed on
  // with its own type.
  EXPECT_EQ(run(base(json{{"retry", "true"}}), &message), Ends::kFatal);
  EXPECT_EQ(message, "disk gone");
  EXPECT_TRUE(LogLines::get().has(wlog::kError, "disk gone"));

  // The log collects over the whole test, so without this the checks below could be met by lines
  // of the first build.
  LogLines::get().clear();
  *script_ = testing::Script{};
  // No firing limit this time, so the repeated full build fails as well. The first failure is
  // logged as a warning, the second as an error, and what reaches the caller is the library's
  // exception type instead of std::runtime_error.
  script_->on("builder:finalize", {Action::kRuntimeError, "store broke"});
  EXPECT_EQ(run(base(json{{"retry", "true"}}), &message), Ends::kLibraryError);
  EXPECT_EQ(message, "store broke");
  EXPECT_TRUE(LogLines::get().has(wlog::kWarning, "store broke"));
  EXPECT_TRUE(LogLines::get().has(wlog::kWarning, "Switching off incremental build :"));
  EXPECT_TRUE(LogLines::get().has(wlog::kError, "(level 2)store broke"));
  // The repeated build ran on every source again.
  EXPECT_EQ(script_->calls_of("builder"),
            (Rows{"builder:open:a.nvk", "builder:collect", "builder:finalize",
                  "builder:open:a.nvk", "builder:collect", "builder:finalize"}));
}

TEST_F(CompileDriver, RetryCountsOnlyTheExactTextTrue) {
  source("a.nvk", kGoodSource);
  for (const char* retry : {"True", "1", "on", "yes", ""}) {
    SCOPED_TRACE(retry);
    old_domain();
    *script_ = testing::Script{};
    // Fires once, so a driver that took one of these texts for "true" would succeed on its second
    // attempt and return instead of throwing.
    script_->on("builder:finalize", {Action::kRuntimeError, "store broke", 0, 1});
    EXPECT_EQ(run(base(json{{"retry", retry}})), Ends::kRuntimeError);
    EXPECT_EQ(domain_rows(), Rows{"old_row"});
  }
}

TEST_F(CompileDriver, InputErrorsAreReportedAndTouchNothing) {
  source("plain.txt", "");
  const fs::path good = source("a.nvk", kGoodSource);
  struct Case {
    const char* name;
    // Raw text and not json, because some cases are not valid JSON at all.
    std::string options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty text", "", "No domain/input directory or input-files given."},
      {"no JSON", "not json", "No domain/input directory or input-files given."},
      {"no source key", R"({"force":"true"})", "No domain/input directory or input-files given."},
      {"missing folder", json{{"domains", (root_ / "nowhere").string()}}.dump(),
       "Domain directory or config file [" + (root_ / "nowhere").string() + "] does not exists"},
      {"input file that is a folder",
       json{{"input_files", good.string() + "," + folder().string()}}.dump(),
       "Could not find input nvk file:[" + folder().string() + "]"},
      {"missing input file", json{{"input_files", (root_ / "gone.nvk").string()}}.dump(),
       "Could not find input nvk file:[" + (root_ / "gone.nvk").string() + "]"},
  };
  std::ostringstream errors;
  // The stream is a local of this test, so it must be unset again before the function ends.
  output::set_error_stream(&errors);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly, since run() takes a json object and could not pass malformed text. The
    // context check that run() makes is therefore repeated on the next line.
    result_ = json::parse(build_domain(c.options, fakes_.services()));
    EXPECT_EQ(get_ctx().blackboard(), &outer_);
    EXPECT_FALSE(answer());
    EXPECT_EQ(messages("app"), Rows{c.message});
    // "app" is the only key, so no message was filed under a source file.
    EXPECT_EQ(result_["sink"].size(), 1u) << result_.dump();
    EXPECT_EQ(names_in(folder()), (Rows{"a.nvk", "plain.txt"}));
    EXPECT_EQ(tmp_files(), Rows{});
  }
  output::set_error_stream(nullptr);
}

// In-source tests asked of a build that was given no test pass: refused before anything is
// written, naming the option; a build not asked for them runs without one.
TEST_F(CompileDriver, UnitTestsWithoutATestPassAreRefused) {
  source("a.nvk", kGoodSource);
  BuildServices without_tests = fakes_.services();
  // An empty factory is how a caller says it has no test pass.
  without_tests.passes.statement_decorator = nullptr;
  for (const char* unit_test : {"true", "false"}) {
    SCOPED_TRACE(unit_test);
    // "true" comes first on purpose: the refused build must leave no domain file, and the "false"
    // build after it creates one.
    const bool asked = std::string(unit_test) == "true";
    result_ = json::parse(
        build_domain(base(json{{"unit_test", unit_test}}).dump(), without_tests));
    EXPECT_EQ(answer(), !asked) << result_.dump();
    EXPECT_EQ(messages("app"),
              asked ? Rows{"The build was asked for in-source tests (option \"unit_test\") but "
                           "was given no test pass"}
                    : Rows{});
    EXPECT_EQ(fs::exists(dom()), !asked);
    EXPECT_EQ(script_->calls_of("tests"), Rows{});
  }
  // The one-argument form hands in no test pass either.
  fs::remove(dom());
  result_ = json::parse(build_domain(base(json{{"unit_test", "true"}}).dump()));
  EXPECT_FALSE(answer());
  EXPECT_FALSE(fs::exists(dom()));
}

// The folder exists but holds no .nvk file, and a .txt file does not count as a source. This is an
// error in the answer, not an empty domain.
TEST_F(CompileDriver, AFolderWithoutSourcesLeavesNoDomainFile) {
  source("notes.txt", "");
  EXPECT_EQ(run(base()), Ends::kReturns);
  EXPECT_FALSE(answer());
  EXPECT_EQ(messages("app"), Rows{"No nvk files to compile or data to compile."});
  EXPECT_TRUE(LogLines::get().has(
      wlog::kDebug, "output file does not exists :\"" + dom().string() + "\""));
  EXPECT_FALSE(fs::exists(dom()));
}

TEST_F(CompileDriver, InputFilesSkipEmptyPartsAndComeAfterTheFolder) {
  const fs::path folder_source = source("a.nvk", kGoodSource);
  // Both files lie outside the rules folder, so they reach the build through "input_files" alone.
  // The text "b,,c," gives two files, and the output path still comes from the folder.
  const fs::path first = write("b.nvk", kGoodSource);
  const fs::path second = write("c.nvk", kGoodSource);
  json options = base();
  options["input_files"] = first.string() + ",," + second.string() + ",";
  EXPECT_EQ(run(options), Ends::kReturns);
  EXPECT_TRUE(answer()) << result_.dump();
  EXPECT_EQ(LogLines::get().starting_with("Compiling: "),
            (Rows{"Compiling: " + folder_source.string(), "Compiling: " + first.string(),
                  "Compiling: " + second.string()}));
  EXPECT_TRUE(LogLines::get().has(wlog::kInfo, "Output file:\"" + dom().string() + "\""));
}

TEST_F(CompileDriver, WithoutAnOutputPathOnlyTheSourcesAreChecked) {
  // "domains" naming a file gives no output path; neither does a bare list of sources.
  const fs::path config = write("config.txt", "");
  const fs::path good = write("a.nvk", kGoodSource);
  const fs::path bad = write("b.nvk", kBadSource);
  for (const fs::path& file : {good, bad}) {
    SCOPED_TRACE(file.filename().string());
    LogLines::get().clear();
    EXPECT_EQ(run({{"domains", config.string()}, {"input_files", file.string()}}),
              Ends::kReturns);
    EXPECT_EQ(answer(), file == good) << result_.dump();
    // The good source goes through the builder passes even though nothing is saved; the bad one
    // fails in the parser before they are called.
    EXPECT_EQ(script_->calls_of("builder").empty(), file == bad);
    EXPECT_EQ(LogLines::get().starting_with("Compiling: "),
              Rows{"Compiling: " + file.string()});
    EXPECT_TRUE(LogLines::get().starting_with("Output file:").empty());
    // The listing is the same before and after, so neither a domain nor a cache file was put
    // beside the sources.
    EXPECT_EQ(names_in(root_), (Rows{"a.nvk", "b.nvk", "config.txt", "rules", "tmp"}));
    EXPECT_EQ(tmp_files(), Rows{});
    *script_ = testing::Script{};
  }
  EXPECT_EQ(names_in(folder()), Rows{});
}

// The text is well formed; it is the function name that is rejected. The message is filed under
// the source's full path, not under "app", and the error stops the build before a domain file
// appears.
TEST_F(CompileDriver, ParsesCheckTheFunctionAttributes) {
  const fs::path file = source("a.nvk", "rule:{<'a'>}=jov::x;");
  EXPECT_EQ(run(base()), Ends::kReturns);
  EXPECT_FALSE(answer());
  EXPECT_EQ(messages(file.string()),
            Rows{"jov:: is deprecated use nvk:: instead jov::x' function."});
  EXPECT_FALSE(fs::exists(dom()));
}

TEST_F(CompileDriver, TheDerivedOutputPathIsWrittenBack) {
  source("a.nvk", kGoodSource);
  auto options = std::make_shared<Options>();
  options->add("domains", folder().string());
  // This form takes the Options object itself, so the caller can see what the driver wrote into
  // it; build_domain() takes text and gives no such view.
  json result = json::parse(build_domain_(options, fakes_.services()));
  EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_EQ(options->get("output_file"), dom().string());

  // A relative output file is made absolute for the build, and kept as given.
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back straight after the build
  // and before the checks.
  fs::current_path(root_);
  auto relative = std::make_shared<Options>();
  relative->add("domains", folder().string());
  relative->add("output_file", "out.dom");
  result = json::parse(build_domain_(relative, fakes_.services()));
  fs::current_path(previous);
  EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_TRUE(fs::exists(root_ / "out.dom"));
  EXPECT_EQ(relative->get("output_file"), "out.dom");
}

TEST_F(CompileDriver, InlineSourceForcesAFullBuild) {
  old_domain();
  std::string message;
  script_->on("builder:collect", {Action::kWriteRow, "new_row"});
  // "rule:{<'a'>}=X1;" in Base64.
  EXPECT_EQ(run(base(json{{"nvk_base64", "cnVsZTp7PCdhJz59PVgxOw=="}})), Ends::kReturns);
  EXPECT_TRUE(answer()) << result_.dump();
  // "old_row" is gone although no "force" was given, so the inline source did not build on the
  // existing domain.
  EXPECT_EQ(domain_rows(), Rows{"new_row"});
  EXPECT_EQ(tmp_files(), Rows{});

  old_domain();
  // A value of the wrong type is thrown to the caller, not filed as a message, and the existing
  // domain stays as it was.
  EXPECT_EQ(run(base(json{{"nvk_base64", 5}}), &message), Ends::kTypeError);
  EXPECT_NE(message.find("type must be string, but is number"), std::string::npos) << message;
  EXPECT_EQ(domain_rows(), Rows{"old_row"});
}

TEST_F(CompileDriver, IgnoreCodesSetsTheMask) {
  struct Case {
    const char* text;
    std::uint64_t mask;
    const char* error;
  };
  // The mask is the complement of the parsed number: "0x10" is 16, so just bit 4 is cleared.
  // Leading blanks and trailing text are accepted, as in "12abc" giving 12. A text without digits
  // or with a number too large leaves all bits set and writes one line to the error stream.
  const std::vector<Case> cases = {
      {"0x10", ~std::uint64_t{16}, ""},
      {"0X1f", ~std::uint64_t{31}, ""},
      {"12abc", ~std::uint64_t{12}, ""},
      {" 3", ~std::uint64_t{3}, ""},
      {"abc", ~std::uint64_t{0}, "stolcannot convert error-code abc\n"},
      {"0x", ~std::uint64_t{0}, "stolcannot convert error-code 0x\n"},
      {"99999999999999999999", ~std::uint64_t{0},
       "stolcannot convert error-code 99999999999999999999\n"},
  };
  std::ostringstream errors;
  output::set_error_stream(&errors);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied per case, since the comparison below is with the whole text of the stream.
    errors.str("");
    auto options = std::make_shared<Options>();
    options->add("ignore_codes", c.text);
    Blackboard blackboard(options);
    set_options(blackboard);
    EXPECT_EQ(blackboard.error_code_mask, c.mask);
    EXPECT_EQ(errors.str(), c.error);
  }
  Blackboard without(std::make_shared<Options>());
  set_error_code(without);
  EXPECT_EQ(without.error_code_mask, ~std::uint64_t{0});

  // End to end: the masked warning is gone, the other stays; an out-of-range text masks
  // nothing and the build goes on.
  source("a.nvk", kGoodSource);
  // The last numbers are the codes the mask is tested against. "6abc" parses to 6, which is 2 and
  // 4 together, so both warnings vanish; "2" hides the first and keeps the second.
  script_->on("builder:collect", {Action::kWarning, "slow pattern", 2});
  script_->on("builder:collect", {Action::kWarning, "use on", 4});
  const std::string file = (folder() / "a.nvk").string();
  // "force" keeps each of these runs from building on the domain file the previous one left, so
  // the pass that gives the warnings runs again.
  EXPECT_EQ(run(base(json{{"ignore_codes", "6abc"}, {"force", "true"}})), Ends::kReturns);
  EXPECT_EQ(messages(file), Rows{});
  EXPECT_EQ(run(base(json{{"ignore_codes", "2"}, {"force", "true"}})), Ends::kReturns);
  EXPECT_EQ(messages(file), Rows{"use on"});
  EXPECT_EQ(run(base(json{{"ignore_codes", "99999999999999999999"}, {"force", "true"}})),
            Ends::kReturns);
  EXPECT_TRUE(answer());
  EXPECT_EQ(messages(file), (Rows{"slow pattern", "use on"}));
  output::set_error_stream(nullptr);
}

// For comparing whole files before and after a build. A file that cannot be opened gives an empty
// string, so use it on files known to exist.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CompileDriver, AnOutputPathThatIsNoDomainIsRefusedAndKept) {
  const fs::path rule = source("a.nvk", kGoodSource);
  const fs::path fifo = root_ / "fifo";
  // Opening a FIFO can block until the other end is opened, so the driver has to judge the path by
  // its type and not by trying to read it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path empty_folder = root_ / "empty";
  fs::create_directories(empty_folder);
  fs::create_symlink(empty_folder, root_ / "to_folder");
  // An existence test follows the link and finds nothing there, so this case needs its own check
  // and message.
  fs::create_symlink(root_ / "gone", root_ / "to_nothing");
  // This is the cache file name that belongs to "with_inc.dom". The domain path itself is free,
  // and the build must still be refused.
  fs::create_directories(root_ / "with_inc.dom_inc");
  struct Case {
    const char* name;
    fs::path output;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"device", "/dev/null", "exists and is not a regular file"},
      {"fifo", fifo, "exists and is not a regular file"},
      {"folder", empty_folder, "exists and is not a regular file"},
      {"link to a folder", root_ / "to_folder", "exists and is not a regular file"},
      {"link to nothing", root_ / "to_nothing", "is a symbolic link to nothing"},
      {"the build's own source", rule, "is one of the build's inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    result_ = json();
    // No "domains" here, so the output path comes from "output_file" alone.
    EXPECT_EQ(run(json{{"input_files", rule.string()},
                       {"output_file", c.output.string()},
                       {"force", "true"}}),
              Ends::kReturns);
    EXPECT_FALSE(answer());
    EXPECT_EQ(messages("app"), Rows{"Output file [" + c.output.string() + "] " + c.says});
    // Refused before any pass is called, so no compile work is done for a path that cannot be
    // written.
    EXPECT_EQ(script_->calls_of("builder"), Rows{});
  }
  // A cache path that is a folder refuses the domain beside it too.
  EXPECT_EQ(run(json{{"input_files", rule.string()},
                     {"output_file", (root_ / "with_inc.dom").string()}}),
            Ends::kReturns);
  EXPECT_EQ(messages("app"),
            Rows{"Output file [" + (root_ / "with_inc.dom_inc").string() +
                 "] exists and is not a regular file"});
  // The paths must still be what they were: renaming a finished file over one of them would have
  // left a regular file in its place.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(empty_folder) && fs::is_empty(empty_folder));
  EXPECT_TRUE(fs::is_symlink(root_ / "to_nothing"));
  EXPECT_EQ(bytes_of(rule), kGoodSource);
  EXPECT_TRUE(fs::is_directory(root_ / "with_inc.dom_inc"));
}

TEST_F(CompileDriver, OnlyParsingLeavesTheDomainAsItWas) {
  source("a.nvk", kGoodSource);
  EXPECT_EQ(run(base(json{{"parse_only", "true"}})), Ends::kReturns);
  EXPECT_TRUE(answer()) << result_.dump();
  EXPECT_FALSE(fs::exists(dom()));
  old_domain();
  // Bytes and not rows, so a rewrite that ends with the same rows would be noticed too.
  const std::string before = bytes_of(dom());
  EXPECT_EQ(run(base(json{{"parse_only", "true"}, {"force", "true"}})), Ends::kReturns);
  EXPECT_TRUE(answer()) << result_.dump();
  EXPECT_EQ(bytes_of(dom()), before);
  EXPECT_EQ(tmp_files(), Rows{});
}

TEST_F(CompileDriver, ALinkToADomainStaysALink) {
  source("a.nvk", kGoodSource);
  old_domain();
  const fs::path link = root_ / "link.dom";
  fs::create_symlink(dom(), link);
  script_->on("builder:collect", {Action::kWriteRow, "new_row"});
  EXPECT_EQ(run(base(json{{"output_file", link.string()}, {"force", "true"}})), Ends::kReturns);
  EXPECT_TRUE(answer()) << result_.dump();
  EXPECT_TRUE(fs::is_symlink(link));
  // Read through the real path, not the link. Had the build replaced the link by a new file, dom()
  // would still hold "old_row".
  EXPECT_EQ(domain_rows(), Rows{"new_row"});
}

TEST_F(CompileDriver, AKilledBuildLeavesTheOldDomainAndItsLeftoversGoNextTime) {
  source("a.nvk", kGoodSource);
  old_domain();
  const std::string before = bytes_of(dom());
  for (const char* force : {"true", "false"}) {
    SCOPED_TRACE(std::string("force ") + force);
    // The scripted kill ends the process on the spot, without destructors or cleanup, so the build
    // needs a process of its own. The child works on its own copy of script_, and the parent's
    // stays unchanged.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      *script_ = testing::Script{};
      script_->on("builder:collect", {Action::kWriteRow, "new_row"});
      script_->on("builder:finalize", {Action::kKill, ""});
      build_domain(base(json{{"force", force}}).dump(), fakes_.services());
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the kill did not fire, the child would leave through _exit(0) and this would fail, so the
    // checks below are known to look at an interrupted build. In the second round the child also
    // has to get past the lock file the first one left.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(bytes_of(dom()), before);
    EXPECT_NE(tmp_files(), Rows{});
    EXPECT_TRUE(fs::exists(BuildLock::lock_name(dom())));
  }
  // The next build takes over the lock of the dead one and clears what it left.
  *script_ = testing::Script{};
  script_->on("builder:collect", {Action::kWriteRow, "new_row"});
  EXPECT_EQ(run(base(json{{"force", "true"}})), Ends::kReturns);
  EXPECT_TRUE(answer()) << result_.dump();
  EXPECT_EQ(domain_rows(), Rows{"new_row"});
  EXPECT_EQ(tmp_files(), Rows{});
  // The lock file is gone, and what remains beside the source is the domain and its cache.
  EXPECT_EQ(names_in(folder()), (Rows{"a.nvk", "domain.dom", "domain.dom_inc"}));
}

TEST_F(CompileDriver, ASecondBuildOfTheSameDomainIsRefusedNamingTheFirst) {
  source("a.nvk", kGoodSource);
  old_domain();
  const std::string before = bytes_of(dom());
  {
    // Held by this same process, which is why the message is expected to name getpid(). The end of
    // the block releases the lock and removes its file.
    const BuildLock first(dom());
    script_->on("builder:collect", {Action::kWriteRow, "new_row"});
    EXPECT_EQ(run(base(json{{"force", "true"}})), Ends::kReturns);
    EXPECT_FALSE(answer());
    const Rows said = messages("app");
    // Must stop the test on failure, because the lines below index said[0].
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("[" + dom().string() + "] is being built by another build (pid " +
                           std::to_string(::getpid())),
              std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find(BuildLock::lock_name(dom()).string()), std::string::npos);
    EXPECT_EQ(bytes_of(dom()), before);
    EXPECT_EQ(script_->calls_of("builder"), Rows{});
  }
  EXPECT_FALSE(fs::exists(BuildLock::lock_name(dom())));
  // The same build with the same options now goes through, so the refusal was due to the lock and
  // left nothing behind that blocks a later build.
  EXPECT_EQ(run(base(json{{"force", "true"}})), Ends::kReturns);
  EXPECT_TRUE(answer());
}

}  // namespace
}  // namespace compiler
}  // namespace jov
