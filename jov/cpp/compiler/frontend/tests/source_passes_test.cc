// The source passes over real files: collection from a folder, the checks over all sources,
// define variables across sources, the timestamp skip, the stop at the first failing source
// and the replays through a pass that records what it was handed.
#include "compiler/frontend/source_passes.h"

#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/options.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;

// The compiler's log lines since the test began (one logger for the whole binary).
struct LogLines {
  // Guards lines, since the logger callback appends to it while clear() and has() work on it from
  // the test.
  std::mutex mutex;
  std::vector<std::pair<unsigned short, std::string>> lines;

  static LogLines& get() {
    // Built on the first call and kept for the whole process: the callback is registered once, and
    // because the object is not deleted, the pointer it captures stays valid as long as the logger
    // can call it.
    static LogLines* log = [] {
      auto* created = new LogLines;
      // Listens from kTrace because the tests look for trace lines as well as info lines.
      wlog::add_logger({wlog::kCompilerComponent, wlog::kTrace,
                        [created](unsigned short level, const char* text) {
                          std::lock_guard<std::mutex> lock(created->mutex);
                          created->lines.emplace_back(level, text);
                        }});
      return created;
    }();
    return *log;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  // Matches the level and the whole text exactly. Expected lines must therefore spell out full
  // paths, and the right text at another level does not count.
  bool has(unsigned short level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(lines.begin(), lines.end(), std::make_pair(level, text)) != lines.end();
  }
};

// Records every call as "open:<file name>", "collect:<statements>", "close:<file name>".
class RecordingPass : public DomainBuilderInterface {
 public:
  void open(const std::string& file) override { calls.push_back("open:" + name(file)); }
  // Only the number of top-level statements is recorded, so a define line counts just as a rule
  // does.
  void collect(const ast::node::Root& root) override {
    calls.push_back("collect:" + std::to_string(root.statements.size()));
  }
  void close(const std::string& file) override { calls.push_back("close:" + name(file)); }
  void finalize() override { calls.push_back("finalize"); }

  std::vector<std::string> calls;

 private:
  // Drops the folder, so that expected calls do not depend on where the test's temporary directory
  // lies.
  static std::string name(const std::string& file) { return fs::path(file).filename().string(); }
};

using Calls = std::vector<std::string>;

// Gives each test an empty folder and a Blackboard of its own, installed in the compiler context
// for the length of the test. Tests write sources, add them to the input pool in the order they
// want, run a pass, and then read the diagnostics and log lines.
class SourcePasses : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name make the folder unique, as in "SourcePasses.DetectChanges", so tests do
    // not see each other's files.
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / (std::string(info->test_suite_name()) + "." +
                                             info->name());
    // Clears what an earlier run left behind, since TearDown keeps the folder on disk and the
    // collection tests count its files.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Must follow create_directories, because canonical() throws for a path that does not exist.
    // Tests compare root_ / name as text with input ids and diagnostic keys, so symbolic links in
    // the temporary path have to be resolved first.
    root_ = fs::canonical(root_);
    blackboard_.error_code_mask = ~std::uint64_t{0};
    previous_ = get_ctx().blackboard();
    get_ctx().set_blackboard(&blackboard_);
    // Lines logged by earlier tests of the same binary could otherwise satisfy has().
    LogLines::get().clear();
  }
  // Runs before blackboard_ is destroyed with the fixture, so the context is not left pointing at
  // a dead member.
  void TearDown() override { get_ctx().set_blackboard(previous_); }

  // Replaces a file that exists. The name may hold a subfolder, which must have been created
  // already, because ofstream makes none. Binary mode keeps the bytes as given, which the
  // malformed UTF-8 and NUL cases need, and the temporary stream closes the file before the path
  // is returned.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Sets the last-write time to whole seconds since the epoch.
  static void set_time(const fs::path& path, std::int64_t seconds) {
    // The first value is the access time, the second the modification time; both get the same
    // second.
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  }
  // The order of the calls matters: several tests expect sources to be opened in the order they
  // were added.
  void add(const fs::path& path) { blackboard_.inputs.add_file(path.string()); }

  // "file: message" per diagnostic, files in name order.
  std::vector<std::string> diagnostics() const {
    std::vector<std::string> lines;
    for (const auto& [file, records] : blackboard_.error_info->sinks) {
      for (const DiagnosticsInfo& record : records) {
        lines.push_back(fs::path(file).filename().string() + ": " + record.message);
      }
    }
    return lines;
  }

  // Canonical once SetUp has run.
  fs::path root_;
  Blackboard blackboard_{std::make_shared<Options>()};
  Blackboard* previous_ = nullptr;
};

TEST_F(SourcePasses, CollectsOnlyMatchingRegularFilesOfTheFolder) {
  write("a.nvk", "");
  write("b.NVK", "");
  write("c.txt", "");
  write("._d.nvk", "");
  write("noext", "");
  // A folder whose name looks like a source must neither be collected nor be entered.
  fs::create_directories(root_ / "e.nvk");
  write("e.nvk/inner.nvk", "");
  // A link to a regular file is collected under its own name, as the expected id link.nvk shows,
  // and is not merged with its target.
  fs::create_symlink(root_ / "a.nvk", root_ / "link.nvk");
  // The target does not exist, so this entry must be passed over without an exception.
  fs::create_symlink(root_ / "missing", root_ / "broken.nvk");

  collect_source_files(root_, ".nvk", blackboard_);
  std::vector<std::string> ids;
  for (const auto& input : blackboard_.inputs.queue()) ids.push_back(input->get_id());
  // Directory iteration has no specified order, so the ids are sorted before they are compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{(root_ / "a.nvk").string(),
                                           (root_ / "link.nvk").string()}));

  // A separate blackboard, so that the two inputs collected above do not add to the count.
  Blackboard any;
  collect_source_files(root_, "", any);
  // a.nvk, b.NVK, c.txt, noext, link.nvk: not ._d.nvk, the folder or the broken link.
  EXPECT_EQ(any.inputs.queue().size(), 5u);

  EXPECT_THROW(collect_source_files(root_ / "nowhere", ".nvk", blackboard_),
               fs::filesystem_error);
}

// The folder is handed in as the root of the search. Testing the full path for "._" would lose
// a.nvk, while ._a.nvk beside it shows that the filter on the file name still applies.
TEST_F(SourcePasses, ResourceForkFilesAreSkippedByNameNotPath) {
  // A folder whose own name begins with "._" still yields its sources.
  fs::create_directories(root_ / "._rules");
  write("._rules/a.nvk", "");
  write("._rules/._a.nvk", "");
  collect_source_files(root_ / "._rules", ".nvk", blackboard_);
  ASSERT_EQ(blackboard_.inputs.queue().size(), 1u);
  EXPECT_EQ(blackboard_.inputs.queue()[0]->get_id(), (root_ / "._rules" / "a.nvk").string());
}

// Valid and invalid sources alternate, so a check that stopped at the first bad one would miss
// cut.nvk and nul.nvk.
TEST_F(SourcePasses, CheckSourcesReportsEveryInvalidSourceAndGoesOn) {
  add(write("good.nvk", "rule:{<'a'>}=X1;"));
  add(write("bad.nvk", "rule:{<'a'>}=X1;\nrule:{<'a\xff'>}=X1;"));
  // The first two bytes of a three-byte character end the file. The rule takes 16 columns and the
  // space, two slashes and space four more, so the fault lies at column 21, where the cut
  // character starts.
  add(write("cut.nvk", "rule:{<'a'>}=X1; // \xe2\x82"));
  // A complete two-byte character, which shows that text beyond ASCII passes.
  add(write("also_good.nvk", "rule:{<'\xc3\xa9'>}=X1;"));
  // The explicit length carries the embedded NUL into the string; construction from the bare
  // literal would stop after the a.
  add(write("nul.nvk", std::string("rule:{<'a\0b'>}=X1;", 19)));
  check_sources(blackboard_, blackboard_.inputs);
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                               "bad.nvk: Invalid utf8 character in nvk file, ",
                               "cut.nvk: Invalid utf8 character in nvk file, ",
                               "nul.nvk: A NUL byte cannot stand in an nvk file"}));
  // Each at the byte at fault.
  const struct {
    const char* file;
    int line;
    int column;
  } at[] = {{"bad.nvk", 2, 10}, {"cut.nvk", 1, 21}, {"nul.nvk", 1, 10}};
  for (const auto& expected : at) {
    SCOPED_TRACE(expected.file);
    const DiagnosticsInfo* record = nullptr;
    for (const auto& [file, records] : blackboard_.error_info->sinks) {
      if (fs::path(file).filename() == expected.file) record = &records.front();
    }
    // An assertion, because the checks below dereference the pointer, which stays null if the file
    // got no diagnostic.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->line, expected.line);
    EXPECT_EQ(record->column, expected.column);
    EXPECT_EQ(record->code, 0u);
    EXPECT_EQ(record->type, DiagnosticsInfo::error);
  }
}

// A vanished file raises an exception out of both entry points and is not filed as a diagnostic,
// but the exceptions differ: check_sources names the file in its message, and the parse throws a
// filesystem_error.
TEST_F(SourcePasses, ASourceDeletedAfterCollectionThrows) {
  const fs::path gone = write("gone.nvk", "rule:{<'a'>}=X1;");
  add(gone);
  fs::remove(gone);
  try {
    check_sources(blackboard_, blackboard_.inputs);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // filesystem_error also derives from runtime_error and would land in this handler, so the
    // message is what tells the two apart.
    EXPECT_EQ(std::string(e.what()), "can not open file " + gone.string());
  }
  SourceVisitor visitor(blackboard_, -1);
  EXPECT_THROW(visitor.parse(blackboard_.inputs, get_visitor_syntax(blackboard_), "Compiling",
                             wlog::kInfo),
               fs::filesystem_error);
}

TEST_F(SourcePasses, VariablesOfEverySourceAreVisibleInAll) {
  // The user comes before the definition in the pool.
  add(write("use.nvk", "rule:{<'${animal}'>}=X1;"));
  add(write("define.nvk", "define: animal = cat;\nrule:{<'dog'>}=X2;"));
  // Has to run over all sources before the parse: use.nvk is parsed first and needs a value that
  // only define.nvk supplies.
  collect_variables(blackboard_, blackboard_.inputs, blackboard_.variables);
  ASSERT_EQ(blackboard_.variables.count("animal"), 1u);
  EXPECT_EQ(blackboard_.variables.at("animal").value, "cat");

  SourceVisitor visitor(blackboard_, -1);
  auto pass = std::make_shared<RecordingPass>();
  visitor.parse(blackboard_.inputs, pass, "Compiling", wlog::kInfo);
  EXPECT_TRUE(diagnostics().empty());
  // define.nvk counts two statements, the definition and the rule, so definitions stay in the tree
  // after they were collected.
  EXPECT_EQ(pass->calls, (Calls{"open:use.nvk", "collect:1", "close:use.nvk", "open:define.nvk",
                                "collect:2", "close:define.nvk"}));
  // The traced text already holds the value: ${animal} has become cat before the rule reaches the
  // pass.
  EXPECT_TRUE(LogLines::get().has(wlog::kTrace, "Resolved Data [rule:{<'cat'>}=X1;]"));
  // This line appears at the level handed to parse, whereas the "ok" line below is expected at
  // trace level.
  EXPECT_TRUE(LogLines::get().has(wlog::kInfo, "Compiling: " + (root_ / "use.nvk").string()));
  EXPECT_TRUE(
      LogLines::get().has(wlog::kTrace, "Compiling ok: [" + (root_ / "define.nvk").string() + "]"));
}

// The definition in first.nvk lacks its closing semicolon. Collection must go on to define fine
// from second.nvk, and doing so must not wipe the error already filed.
TEST_F(SourcePasses, ADefineErrorInAnEarlySourceIsKept) {
  add(write("first.nvk", "define: broken = x"));
  add(write("second.nvk", "define: fine = y;"));
  collect_variables(blackboard_, blackboard_.inputs, blackboard_.variables);
  EXPECT_EQ(blackboard_.variables.count("fine"), 1u);
  ASSERT_FALSE(diagnostics().empty());
  EXPECT_EQ(blackboard_.error_info->sinks.count((root_ / "first.nvk").string()), 1u);
  EXPECT_TRUE(results::has_errors());
}

// No variables were collected, so ${nowhere} has no value. The failing source is neither opened in
// the pass nor kept as a root, and the valid b.nvk after it is not reached.
TEST_F(SourcePasses, AnUnresolvedVariableStopsThePass) {
  add(write("a.nvk", "rule:{<'${nowhere}'>}=X1;"));
  add(write("b.nvk", "rule:{<'b'>}=X1;"));
  SourceVisitor visitor(blackboard_, -1);
  auto pass = std::make_shared<RecordingPass>();
  visitor.parse(blackboard_.inputs, pass, "Compiling", wlog::kInfo);
  EXPECT_TRUE(pass->calls.empty());
  EXPECT_TRUE(visitor.roots().empty());
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"a.nvk: Variable ${nowhere} has not been defined."}));
}

TEST_F(SourcePasses, TheFirstSyntaxErrorEndsTheParse) {
  add(write("a.nvk", "rule:{<'a'>}=X1;"));
  add(write("b.nvk", "rule:{"));
  add(write("c.nvk", "rule:{<'c'>}=X1;"));
  SourceVisitor visitor(blackboard_, -1);
  auto pass = std::make_shared<RecordingPass>();
  visitor.parse(blackboard_.inputs, pass, "Compiling", wlog::kInfo);
  // Sources are handed over one by one: a.nvk has gone through the pass completely before the
  // error in b.nvk shows, and c.nvk is never opened.
  EXPECT_EQ(pass->calls, (Calls{"open:a.nvk", "collect:1", "close:a.nvk"}));
  EXPECT_EQ(visitor.roots().size(), 1u);
  // Filed under the canonical name of the failing source only.
  ASSERT_EQ(blackboard_.error_info->sinks.size(), 1u);
  EXPECT_EQ(blackboard_.error_info->sinks.begin()->first, (root_ / "b.nvk").string());
  // The blackboard still names the failing source after parse has returned.
  EXPECT_EQ(blackboard_.source_filename(), (root_ / "b.nvk").string());
}

TEST_F(SourcePasses, AnAsciiSourceEndingInsideALiteralSaysSo) {
  add(write("open.nvk", "rule:{<'a'>}=X1;\nrule:{<'a\\"));
  SourceVisitor visitor(blackboard_, -1);
  auto pass = std::make_shared<RecordingPass>();
  visitor.parse(blackboard_.inputs, pass, "Compiling", wlog::kInfo);
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                               "open.nvk: The source ends inside a literal (unterminated text "
                               "or escape)"}));
  const DiagnosticsInfo& record = blackboard_.error_info->sinks.begin()->second.front();
  EXPECT_EQ(record.line, 2);
  EXPECT_EQ(record.column, 10);
}

TEST_F(SourcePasses, AnInputCutInsideACharacterEndsTheParse) {
  // The literal breaks off inside a three-byte character. check_sources is not run here, so the
  // malformed bytes get as far as the parser.
  add(write("cut.nvk", "rule:{<'a\xe2\x82"));
  add(write("b.nvk", "rule:{<'b'>}=X1;"));
  SourceVisitor visitor(blackboard_, -1);
  auto pass = std::make_shared<RecordingPass>();
  visitor.parse(blackboard_.inputs, pass, "Compiling", wlog::kInfo);
  EXPECT_TRUE(pass->calls.empty());
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"cut.nvk: Invalid utf8 nvk file, (parser) Not enough space"}));
  const DiagnosticsInfo& record = blackboard_.error_info->sinks.begin()->second.front();
  // No position is given in this case, unlike the line and column that check_sources reports for
  // such input.
  EXPECT_EQ(record.line, -1);
  EXPECT_EQ(record.code, 0u);
}

// The limit is inclusive: a time equal to the timestamp is parsed, and one second less is skipped.
TEST_F(SourcePasses, OnlySourcesNotOlderThanTheTimestampAreParsed) {
  const std::int64_t domain = 1700000000;
  const fs::path older = write("older.nvk", "rule:{<'a'>}=X1;");
  const fs::path same = write("same.nvk", "rule:{<'b'>}=X1;");
  const fs::path newer = write("newer.nvk", "rule:{<'c'>}=X1;");
  set_time(older, domain - 1);
  set_time(same, domain);
  set_time(newer, domain + 1);
  add(older);
  add(same);
  add(newer);

  SourceVisitor visitor(blackboard_, domain);
  auto pass = std::make_shared<RecordingPass>();
  visitor.parse(blackboard_.inputs, pass, "Compiling", wlog::kInfo);
  EXPECT_EQ(pass->calls, (Calls{"open:same.nvk", "collect:1", "close:same.nvk", "open:newer.nvk",
                                "collect:1", "close:newer.nvk"}));
  // The text must equal the logged line to the letter, spelling and leading spaces included. The
  // file time is 1700000000 - 1.
  EXPECT_TRUE(LogLines::get().has(
      wlog::kTrace, "  -- Skipping time stemps [" + older.string() + "] file ts:1699999999" +
                        " < domain ts: 1700000000"));

  // With -1 as the timestamp, the file that was skipped above is parsed too.
  SourceVisitor all(blackboard_, -1);
  auto every = std::make_shared<RecordingPass>();
  all.parse(blackboard_.inputs, every, "Parse", wlog::kDebug);
  EXPECT_EQ(all.roots().size(), 3u);
}

TEST_F(SourcePasses, ReplaysHandTheKeptRootsOverInParseOrder) {
  add(write("a.nvk", "rule:{<'a'>}=X1;\nrule:{<'b'>}=X2;"));
  add(write("b.nvk", "rule:{<'c'>}=X1;"));
  SourceVisitor visitor(blackboard_, -1);
  // The parse uses another pass, so the calls recorded below can only come from the replay of the
  // kept roots.
  visitor.parse(blackboard_.inputs, get_visitor_syntax(blackboard_), "Compiling", wlog::kInfo);

  auto pass = std::make_shared<RecordingPass>();
  // The result counts roots, here two, and not their three statements. The third argument selects
  // the log level, false for trace and true for info as the next replay shows; the fourth asks for
  // the stem check.
  EXPECT_EQ(visitor.visit_ast(pass, "Build", false, true), 2);
  EXPECT_EQ(pass->calls, (Calls{"open:a.nvk", "collect:2", "close:a.nvk", "open:b.nvk",
                                "collect:1", "close:b.nvk"}));
  EXPECT_TRUE(LogLines::get().has(wlog::kTrace, "Build [" + (root_ / "a.nvk").string() + "]"));
  EXPECT_EQ(visitor.visit_ast(std::make_shared<RecordingPass>(), "Shown", true, false), 2);
  EXPECT_TRUE(LogLines::get().has(wlog::kInfo, "Shown [" + (root_ / "b.nvk").string() + "]"));

  // The blackboard has inputs, but this visitor has parsed none of them, so there is nothing to
  // replay and the pass gets no call.
  SourceVisitor empty(blackboard_, -1);
  auto untouched = std::make_shared<RecordingPass>();
  EXPECT_EQ(empty.visit_ast(untouched, "Build", false, true), 0);
  EXPECT_TRUE(untouched->calls.empty());
}

// Lives outside the fixture because a free function fills it, so it outlasts a test and must be
// cleared before use.
std::vector<std::string> stem_checked;
// Takes the name from the blackboard, since the root is ignored here.
void record_stem_check(Blackboard& blackboard, ast::node::Root&) {
  stem_checked.push_back(fs::path(blackboard.source_filename()).filename().string());
}

TEST_F(SourcePasses, TheStemCheckRunsOnlyWhenAskedAndInstalled) {
  add(write("a.nvk", "rule:{<'a'>}=X1;"));
  SourceVisitor visitor(blackboard_, -1);
  visitor.parse(blackboard_.inputs, get_visitor_syntax(blackboard_), "Compiling", wlog::kInfo);
  stem_checked.clear();
  // Asked for but not installed: the replay must cope with an unset stem_check.
  visitor.visit_ast(get_visitor_syntax(blackboard_), "Build", false, true);
  EXPECT_TRUE(stem_checked.empty());
  blackboard_.stem_check = &record_stem_check;
  // Installed but not asked for, the opposite half of the condition.
  visitor.visit_ast(get_visitor_syntax(blackboard_), "Detect", false, false);
  EXPECT_TRUE(stem_checked.empty());
  visitor.visit_ast(get_visitor_syntax(blackboard_), "Build", false, true);
  EXPECT_EQ(stem_checked, (std::vector<std::string>{"a.nvk"}));
}

TEST_F(SourcePasses, DetectChanges) {
  const std::int64_t domain_time = 1700000000;
  const fs::path domain = write("domain.dom", "");
  set_time(domain, domain_time);
  struct Case {
    std::int64_t source_offset;
    bool changed;
  };
  // Offsets are seconds relative to the domain file. Zero counts as changed, so a source saved in
  // the same second is not missed.
  const Case cases[] = {{-5, false}, {0, true}, {7, true}};
  for (const Case& c : cases) {
    InputPool pool;
    const fs::path source = write("s.nvk", "");
    // Must come after write(), which sets the modification time to the present each time it
    // rewrites the file.
    set_time(source, domain_time + c.source_offset);
    pool.add_file(source.string());
    EXPECT_EQ(detect_changes(domain, pool), c.changed) << c.source_offset;
    // Without a domain file the answer is true whatever the age of the source, even for the one
    // five seconds older.
    EXPECT_TRUE(detect_changes(root_ / "missing.dom", pool));
  }
  InputPool none;
  EXPECT_FALSE(detect_changes(domain, none));
  InputPool missing;
  missing.add_file((root_ / "missing.nvk").string());
  // A source that does not exist counts as unchanged and raises no exception.
  EXPECT_FALSE(detect_changes(domain, missing));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
