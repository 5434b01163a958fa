// The build sequence over real sources and SQLite files with fake passes: which passes run in
// which order, the lexicon change hand-over, what is saved, the unit-test trigger and the log
// texts at their levels.
#include "compiler/build/build_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiler/build/domain_database.h"
#include "compiler/build/tests/build_test_folder.h"
#include "compiler/build/tests/fake_passes.h"
#include "format/domain_cache.h"
#include "compiler/build/work_copies.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "util/file.h"
#include "util/options.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using testing::Action;
using testing::LogLines;
using Rows = std::vector<std::string>;


// A guard whose domain file never appears.
class LostGuard : public FileGuard {
 public:
  LostGuard(const fs::path& dom, const fs::path& work) : FileGuard(dom), work_(work) {}
  // With nothing done here, the finished work file is not moved to the domain path, so a check for
  // that path after the build finds no file.
  void save() override {}
  fs::path copy_to_work_on() const override { return work_; }
  fs::path copy_inc_to_work_on() const override { return work_.string() + "_inc"; }

 private:
  fs::path work_;
};

// The fixture runs the build sequence with scripted passes. A test calls blackboard() first, since
// add() and the build helpers dereference blackboard_. It then adds sources, adjusts file times or
// the script, and runs full_build() or incremental_build(). The passes record their calls in
// script_, which the tests compare with the expected order.
class BuildSequence : public testing::BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    // The log collector lives outside the fixture, so lines left by an earlier test could satisfy
    // a has() check here.
    LogLines::get().clear();
  }
  void TearDown() override {
    // The context was given a raw pointer to blackboard_, which is destroyed with the fixture
    // after TearDown; unbinding it first leaves no pointer to a dead object.
    get_ctx().set_blackboard(nullptr);
    BuildFolder::TearDown();
  }

  // A blackboard bound to the thread with `options`, building `dom()`.
  Blackboard& blackboard(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    options_ = std::make_shared<Options>();
    for (const auto& [key, value] : options) options_->add(key, value);
    // Calling blackboard() again within a test starts over with new options, inputs and errors.
    // The context is bound to the new object below, as its previous pointer no longer holds.
    blackboard_ = std::make_unique<Blackboard>(options_);
    blackboard_->error_code_mask = ~std::uint64_t{0};
    blackboard_->domain_file = dom().string();
    get_ctx().set_blackboard(blackboard_.get());
    return *blackboard_;
  }
  fs::path dom() const { return root_ / "domain.dom"; }
  void add(const std::string& name, const std::string& text) {
    blackboard_->inputs.add_file(write(name, text).string());
  }
  bool full_build() {
    OriginalFileGuard guard(dom());
    // The -1 stands where an incremental build passes the domain file's time. A source is skipped
    // when its time is below that value, so with -1 no source with an ordinary time is skipped.
    return build_domain_file(*blackboard_, fakes_.passes, guard, blackboard_->inputs, -1, true);
  }
  bool incremental_build() {
    TempFileGuard guard(dom());
    // The domain file must exist before this call, since its time is the threshold for skipping
    // sources. The time is taken before the build starts, so saving the file later does not shift
    // the comparison.
    return build_domain_file(*blackboard_, fakes_.passes, guard, blackboard_->inputs,
                             file::modification_seconds(dom()), false);
  }
  Rows errors() const {
    Rows found;
    for (const auto& [file, records] : blackboard_->error_info->sinks) {
      for (const DiagnosticsInfo& record : records) {
        // Keeping just the file name makes the expected texts independent of the test folder. A
        // sink key without a folder, such as "app", comes through unchanged.
        if (record.type == DiagnosticsInfo::error) found.push_back(fs::path(file).filename().string() + ": " + record.message);
      }
    }
    return found;
  }

  std::shared_ptr<testing::Script> script_ = std::make_shared<testing::Script>();
  // Must stay declared after script_: members are initialised in declaration order, and the
  // factories take the shared script at construction.
  testing::FakeFactories fakes_{script_};
  std::shared_ptr<Options> options_;
  std::unique_ptr<Blackboard> blackboard_;
};

TEST_F(BuildSequence, AFullBuildRunsEveryPassInOrder) {
  blackboard();
  add("a.nvk", "rule:{<'a'>}=X1;");
  add("b.nvk", "rule:{<'b'>}=X2;");
  script_->on("builder:collect", {Action::kWriteRow, "rule_row"});
  EXPECT_TRUE(full_build());
  // The detector goes through both sources before the builder opens the first one, yet its
  // finalize comes last, after the builder's.
  EXPECT_EQ(script_->calls,
            (Rows{"detector:open:a.nvk", "detector:collect", "detector:open:b.nvk",
                  "detector:collect", "builder:open:a.nvk", "builder:collect",
                  "builder:open:b.nvk", "builder:collect", "builder:finalize",
                  "detector:finalize"}));
  blackboard_->database.reset();
  EXPECT_EQ(rows(dom()), (Rows{kCompleteRow, "rule_row", "sdk_version"}));
  // "none" records that detection ran and found no change; an option that is absent means
  // detection did not run.
  EXPECT_EQ(options_->get("update_lexicons"), "none");
  EXPECT_EQ(blackboard_->current_domain_file, dom().string());
  LogLines& log = LogLines::get();
  EXPECT_TRUE(log.has(wlog::kDebug, "Checking syntax ..."));
  EXPECT_TRUE(log.has(wlog::kInfo, "Compiling: " + (root_ / "a.nvk").string()));
  EXPECT_TRUE(log.has(wlog::kTrace, "Detect lexicon changes [" + (root_ / "b.nvk").string() + "]"));
  EXPECT_TRUE(log.has(wlog::kDebug, "No need to rebuild lexicon no changes detected !"));
  EXPECT_TRUE(log.has(wlog::kTrace, "Build [" + (root_ / "b.nvk").string() + "]"));
}

TEST_F(BuildSequence, ChangedLexiconsReparseEverySource) {
  blackboard();
  add("a.nvk", "rule:{<'a'>}=X1;");
  add("b.nvk", "rule:{<'b'>}=X2;");
  // Only a.nvk is newer than the domain file; a lexicon change brings b.nvk back.
  { DomainDatabase created(*blackboard_, dom().string(), -1, true); }
  // The times are set after the database is created, because creating it gives the file a current
  // time. b.nvk ends up 10 seconds older than the domain file and is skipped at first, while a.nvk
  // keeps the time of its writing and counts as newer.
  set_time(root_ / "b.nvk", kOldTime);
  set_time(dom(), kOldTime + 10);
  script_->changed = {"input_literal", "input_stem"};
  EXPECT_TRUE(incremental_build());
  // The changed names are joined with ";" into one option value, which is how the builder learns
  // which lexicons to rebuild.
  EXPECT_EQ(options_->get("update_lexicons"), "input_literal;input_stem");
  EXPECT_EQ(script_->calls_of("detector"),
            (Rows{"detector:open:a.nvk", "detector:collect", "detector:finalize"}));
  EXPECT_EQ(script_->calls_of("builder"),
            (Rows{"builder:open:a.nvk", "builder:collect", "builder:open:b.nvk",
                  "builder:collect", "builder:finalize"}));
  LogLines& log = LogLines::get();
  EXPECT_TRUE(log.has(wlog::kTrace, "  -- Skipping time stemps [" +
                                        (root_ / "b.nvk").string() + "] file ts:" +
                                        std::to_string(kOldTime) +
                                        " < domain ts: " + std::to_string(kOldTime + 10)));
  EXPECT_TRUE(log.has(wlog::kDebug, "Full rebuild lexicon changes detected !"));
  EXPECT_TRUE(log.has(wlog::kTrace, "detected changes in !input_literal"));
  EXPECT_TRUE(log.has(wlog::kTrace, "detected changes in !input_stem"));
  // b.nvk was passed over by the syntax check, so it has to be parsed now, before the builder can
  // collect it.
  EXPECT_TRUE(log.has(wlog::kDebug, "Parse: " + (root_ / "b.nvk").string()));
}

TEST_F(BuildSequence, NothingNewerSavesNothing) {
  blackboard();
  add("a.nvk", "rule:{<'a'>}=X1;");
  { DomainDatabase created(*blackboard_, dom().string(), -1, true); }
  set_time(root_ / "a.nvk", kOldTime);
  const std::string before = read(dom());
  const std::int64_t time_before = file::modification_seconds(dom());
  EXPECT_TRUE(incremental_build());
  EXPECT_EQ(script_->calls_of("builder"), Rows{});
  EXPECT_EQ(options_->get("update_lexicons"), "none");
  EXPECT_TRUE(LogLines::get().has(wlog::kDebug, "Nothing to update"));
  // Content and time are both compared: a rewrite with equal bytes would show in the time, and a
  // change within the same second would show in the bytes.
  EXPECT_EQ(read(dom()), before);
  EXPECT_EQ(file::modification_seconds(dom()), time_before);
}

TEST_F(BuildSequence, ForceSkipsTheDetectionAndParseOnlyTheBuild) {
  // SQLite cannot open this text as a database, so the rows expected below also show that a full
  // build replaces what was at the domain path.
  write("domain.dom", "not a database yet");
  blackboard({{"force", "true"}, {"parse_only", "true"}});
  add("a.nvk", "rule:{<'a'>}=X1;");
  EXPECT_TRUE(full_build());
  EXPECT_EQ(script_->calls, Rows{});
  EXPECT_FALSE(options_->has("update_lexicons"));
  // Committed, the file no longer carries the busy marker while the build still holds it open.
  EXPECT_EQ(rows(dom()), (Rows{kCompleteRow, "sdk_version"}));
  blackboard_->database.reset();
  EXPECT_EQ(rows(dom()), (Rows{kCompleteRow, "sdk_version"}));
}

TEST_F(BuildSequence, ASyntaxErrorOpensNoDatabase) {
  blackboard();
  add("a.nvk", "rule:{<'a'>");
  add("b.nvk", "rule:{<'b'>}=X2;");
  EXPECT_FALSE(full_build());
  EXPECT_TRUE(LogLines::get().has(wlog::kDebug, "Error's in syntax ..."));
  EXPECT_EQ(blackboard_->database, nullptr);
  EXPECT_FALSE(fs::exists(dom()));
  EXPECT_EQ(script_->calls, Rows{});
}

TEST_F(BuildSequence, ErrorsOfThePassesAndTheChecksStopTheSequence) {
  // One failing build: "at" names the pass call that reports an error, or is null when the source
  // itself is at fault. The builder calls show how far the sequence got.
  struct Case {
    const char* name;
    const char* source;
    const char* at;
    Rows errors;
    Rows builder_calls;
  };
  const std::vector<Case> cases = {
      {"bad UTF-8", "rule:{<'\xff'>}=X1;", nullptr,
       {"a.nvk: Invalid utf8 character in nvk file, "}, {}},
      {"in the replay", "rule:{<'a'>}=X1;", "builder:collect", {"a.nvk: broken"},
       {"builder:open:a.nvk", "builder:collect"}},
      {"in the finalisation", "rule:{<'a'>}=X1;", "builder:finalize", {"a.nvk: broken"},
       {"builder:open:a.nvk", "builder:collect", "builder:finalize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *script_ = testing::Script{};
    // The script was emptied in place rather than replaced by a new object, because the factories
    // share the same pointer.
    if (c.at != nullptr) script_->on(c.at, {Action::kError, "broken"});
    blackboard();
    add("a.nvk", c.source);
    EXPECT_FALSE(full_build());
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(script_->calls_of("builder"), c.builder_calls);
    // The blackboard goes first so that its hold on the database is released before the file is
    // removed; the next case then starts without a domain file.
    blackboard_.reset();
    fs::remove(dom());
  }
}

TEST_F(BuildSequence, AMissingDomainFileIsNamed) {
  blackboard();
  add("a.nvk", "rule:{<'a'>}=X1;");
  // The work path is an ordinary writable file, so the passes run normally and the one error comes
  // from the check on lost.dom.
  LostGuard guard(root_ / "lost.dom", dom());
  EXPECT_FALSE(build_domain_file(*blackboard_, fakes_.passes, guard, blackboard_->inputs, -1, true));
  const auto& app = blackboard_->error_info->sinks.at("app");
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].message,
            "The domain file [" + (root_ / "lost.dom").string() + "] does not exist after the build.");
}

TEST_F(BuildSequence, UnitTestsSeeEverySourceAfterAnIncrementalBuild) {
  blackboard({{"unit_test", "true"}});
  add("a.nvk", "rule:{<'a'>}=X1;");
  add("b.nvk", "rule:{<'b'>}=X2;");
  { DomainDatabase created(*blackboard_, dom().string(), -1, true); }
  set_time(root_ / "a.nvk", kOldTime);
  set_time(dom(), kOldTime + 10);
  // Against a domain time of +10, a.nvk at +0 is skipped and b.nvk at +20 is built. The test pass
  // must still open both, since it does not depend on what changed.
  set_time(root_ / "b.nvk", kOldTime + 20);
  EXPECT_TRUE(incremental_build());
  EXPECT_EQ(script_->calls_of("builder"),
            (Rows{"builder:open:b.nvk", "builder:collect", "builder:finalize"}));
  // The domain file was saved after b.nvk was written: the syntax check skips it.
  EXPECT_EQ(LogLines::get().starting_with("Syntax ok"), Rows{});
  EXPECT_EQ(script_->calls_of("tests"), (Rows{"tests:open:a.nvk", "tests:collect",
                                              "tests:open:b.nvk", "tests:collect",
                                              "tests:finalize"}));
  EXPECT_EQ(blackboard_->current_domain_file, dom().string());
  EXPECT_TRUE(LogLines::get().has(wlog::kInfo, "test: " + (root_ / "b.nvk").string()));

  // Scripted after the build above so that its test run succeeds; here the tests run alone against
  // the saved domain file.
  script_->on("tests:finalize", {Action::kError, "1 test failed"});
  OriginalFileGuard guard(dom());
  EXPECT_FALSE(run_unit_test_if_requested(*blackboard_, fakes_.passes, guard, blackboard_->inputs));
}

TEST_F(BuildSequence, TestOptionsAndTheFactoryTableDefaults) {
  blackboard({{"unit_test", "true"}, {"stem", "false"}, {"output_file", "/x/y.dom"}});
  EXPECT_TRUE(can_execute_unit_test(*blackboard_));
  // The code is returned for an option that is present and false; an absent option and a true one
  // both give 0.
  EXPECT_EQ(add_error_code(*blackboard_, "stem", 1), 1u);
  EXPECT_EQ(add_error_code(*blackboard_, "absent", 2), 0u);
  EXPECT_EQ(add_error_code(*blackboard_, "unit_test", 4), 0u);
  unitest_module(*blackboard_, fakes_.passes, blackboard_->inputs);
  EXPECT_EQ(blackboard_->current_domain_file, "/x/y.dom");
  // No source was added to this blackboard, so the test pass is finalized without opening
  // anything.
  EXPECT_EQ(script_->calls, Rows{"tests:finalize"});

  blackboard();
  EXPECT_FALSE(can_execute_unit_test(*blackboard_));
  OriginalFileGuard guard(dom());
  EXPECT_TRUE(run_unit_test_if_requested(*blackboard_, fakes_.passes, guard, blackboard_->inputs));

  // Without factories the builder and the detector do nothing, and there is no test pass.
  const PassFactories none;
  EXPECT_NE(dynamic_cast<DomainParserChecker*>(get_visitor_builder(none, *blackboard_).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<DomainParserChecker*>(
                get_visitor_detect_incremental_changes(none, *blackboard_).get()),
            nullptr);
  // A null result, unlike the do-nothing passes above, lets callers tell that there is no test
  // pass and report it.
  EXPECT_EQ(get_visitor_statement_decorator(none, *blackboard_), nullptr);
  EXPECT_TRUE(has_test_pass(*blackboard_, none));  // no tests asked for
  const PassFactories standard = standard_pass_factories();
  EXPECT_TRUE(standard.builder && standard.detect_incremental_changes);
  EXPECT_FALSE(standard.statement_decorator);
}

// Tests asked for without a test pass are an error naming the option, never a silent pass.
TEST_F(BuildSequence, UnitTestsWithoutATestPassFail) {
  // The two literals join into one string, so exactly one error is expected.
  const Rows missing{
      "app: The build was asked for in-source tests (option \"unit_test\") but was given no "
      "test pass"};
  const PassFactories none = standard_pass_factories();
  blackboard({{"unit_test", "true"}, {"output_file", dom().string()}});
  EXPECT_FALSE(has_test_pass(*blackboard_, none));
  EXPECT_EQ(errors(), missing);

  // A new blackboard drops the error recorded above, so the single expected entry belongs to the
  // next call alone.
  blackboard({{"unit_test", "true"}, {"output_file", dom().string()}});
  unitest_module(*blackboard_, none, blackboard_->inputs);
  EXPECT_EQ(errors(), missing);

  blackboard({{"unit_test", "true"}});
  OriginalFileGuard guard(dom());
  EXPECT_FALSE(run_unit_test_if_requested(*blackboard_, none, guard, blackboard_->inputs));
  EXPECT_EQ(errors(), missing);
  EXPECT_TRUE(script_->calls_of("tests").empty());
}

}  // namespace
}  // namespace compiler
}  // namespace jov
