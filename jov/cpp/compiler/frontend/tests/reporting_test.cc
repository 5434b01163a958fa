// Diagnostic reporting through the parser context: masking, strict warnings, UTF-8
// replacement, the console echo, the lexicon input stream setters and reports from threads.
#include "compiler/frontend/reporting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace {

using testing::BoundBuild;
using testing::BuildOptions;
using Record = DiagnosticsInfo;

// What one report leaves in the sink: nothing, or one record.
struct MaskCase {
  const char* name;
  std::uint64_t ignored;
  void (*report)();
  bool kept;
  Record::MessageType type;
  std::uint32_t stored_code;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class Masking : public ::testing::TestWithParam<MaskCase> {};

// The mask holds the codes that are let through, hence the complement of `ignored`. With 5
// ignored, bits 1 and 4 are cleared: code 4 is dropped and code 2 passes. Code 0 has no bit to
// test and is kept even when all bits are ignored.
TEST_P(Masking, DropsIgnoredCodesOnly) {
  const MaskCase& c = GetParam();
  BoundBuild build;
  build.blackboard().error_code_mask = ~c.ignored;
  c.report();
  const auto& records = build.sinks();
  // For a dropped report the expected type and stored code are not looked at, so those table
  // entries are mere fillers.
  if (!c.kept) {
    EXPECT_TRUE(records.empty());
    return;
  }
  // These have to be assertions that stop the test, because at() throws for a missing file and
  // indexing an empty list is undefined.
  ASSERT_EQ(records.count("rules.nvk"), 1u);
  ASSERT_EQ(records.at("rules.nvk").size(), 1u);
  const Record& record = records.at("rules.nvk")[0];
  EXPECT_EQ(record.type, c.type);
  EXPECT_EQ(record.code, c.stored_code);
  EXPECT_EQ(record.line, 3);
  EXPECT_EQ(record.column, 7);
}

// Only warnings keep their code in the record. Errors and notes are filtered by the code they are
// given but stored with 0: an error with code 64 disappears when 64 is ignored and otherwise
// arrives with code 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, Masking,
    ::testing::Values(MaskCase{"WarningCode4Ignored", 5, [] { compiler_warning("w", 3, 7, 4); },
                               false, Record::error, 0},
                      MaskCase{"WarningCode2Kept", 5, [] { compiler_warning("w", 3, 7, 2); }, true,
                               Record::warning, 2},
                      MaskCase{"ErrorCode0NeverMasked", ~std::uint64_t{0},
                               [] { compiler_error("e", 3, 7, "", 0); }, true, Record::error, 0},
                      MaskCase{"ErrorKeepsNoCode", 0, [] { compiler_error("e", 3, 7, "", 64); },
                               true, Record::error, 0},
                      MaskCase{"ErrorCodeIgnored", 64, [] { compiler_error("e", 3, 7, "", 64); },
                               false, Record::error, 0},
                      MaskCase{"NoteKeepsNoCode", 0, [] { compiler_note("n", 3, 7, 1024); }, true,
                               Record::note, 0},
                      MaskCase{"NoteIgnored", 1024, [] { compiler_note("n", 3, 7, 1024); }, false,
                               Record::error, 0},
                      MaskCase{"WarningKeepsCode", 0, [] { compiler_warning("w", 3, 7, 1024); },
                               true, Record::warning, 1024},
                      MaskCase{"MarkerNeverMasked", ~std::uint64_t{0},
                               [] { compiler_error_marker("m", 3, 7); }, true, Record::error_marker,
                               0},
                      MaskCase{"StrictOffIsWarning", 0,
                               [] { compiler_strict_warning("s", 3, 7, 2); }, true, Record::warning,
                               2},
                      MaskCase{"StrictOffIgnored", 2, [] { compiler_strict_warning("s", 3, 7, 2); },
                               false, Record::error, 0}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// The mask is deliberately left as a new Blackboard has it. The warning with code 2 is dropped and
// the error with code 0 gets through, so a build that wants coded diagnostics has to set the mask
// first.
TEST(Reporting, NewBlackboardDropsEveryCodedDiagnostic) {
  Blackboard blackboard;
  blackboard.set_source_filename("a.nvk");
  get_ctx().set_blackboard(&blackboard);
  compiler_warning("w", 1, 1, 2);
  compiler_error("e", 1, 1, "", 0);
  // Unbinds before the assertion, which may return early, because the context would otherwise keep
  // a pointer to a local that is gone.
  get_ctx().set_blackboard(nullptr);
  ASSERT_EQ(blackboard.error_info->sinks.at("a.nvk").size(), 1u);
  EXPECT_EQ(blackboard.error_info->sinks.at("a.nvk")[0].message, "e");
}

// Code 2 is ignored here, yet the diagnostic arrives: in strict mode it is reported as an error
// without a code, and the mask cannot drop that. StrictOffIgnored in the table above shows the
// same call being dropped when strict is off.
TEST(Reporting, StrictWarningIsAnUncodedError) {
  BoundBuild build(BuildOptions{{"strict", "true"}});
  build.blackboard().error_code_mask = ~std::uint64_t{2};
  compiler_strict_warning("careful", 4, 2, 2);
  const Record& record = build.sinks().at("rules.nvk").at(0);
  EXPECT_EQ(record.type, Record::error);
  EXPECT_EQ(record.code, 0u);
  EXPECT_EQ(record.message, "careful");
}

// The two text parts of an error are checked separately, and a bad part is replaced as a whole.
// "abc" with "d\xff" keeps "abc" and loses the "d" along with the bad byte. Valid multi-byte text
// such as "caf\xc3\xa9" passes unchanged.
TEST(Reporting, MessagesStayValidUtf8) {
  const struct {
    void (*report)();
    const char* file;
    std::string message;
  } cases[] = {
      {[] { compiler_error("abc", 3, 7, "def", 0); }, "rules.nvk", "abcdef"},
      {[] { compiler_error("abc", 3, 7, "d\xff", 0); }, "rules.nvk",
       std::string("abc") + ERROR_MSG_INVALID_UTF8},
      {[] { compiler_error("a\xc3", 3, 7, "def", 0); }, "rules.nvk",
       std::string(ERROR_MSG_INVALID_UTF8) + "def"},
      {[] { compiler_warning("\xff", 3, 7, 0); }, "rules.nvk", ERROR_MSG_INVALID_UTF8},
      {[] { compiler_note("caf\xc3\xa9", 3, 7, 0); }, "rules.nvk", "caf\xc3\xa9"},
      {[] { application_error("bad \xfe"); }, "app", ERROR_MSG_INVALID_UTF8},
      {[] { application_note("fine"); }, "app", "fine"},
  };
  for (const auto& c : cases) {
    // A new build for each case starts with empty sinks, so at(0) is the record of this case and
    // not of an earlier one.
    BoundBuild build;
    c.report();
    ASSERT_EQ(build.sinks().count(c.file), 1u) << c.message;
    EXPECT_EQ(build.sinks().at(c.file).at(0).message, c.message);
  }
}

// A mask of 0 lets no code through, but application diagnostics carry none and are still recorded.
// They are filed under "app" instead of the source file, with line -1 and column 0.
TEST(Reporting, ApplicationDiagnosticsHaveNoPosition) {
  BoundBuild build;
  build.blackboard().error_code_mask = 0;
  application_error("cannot open");
  application_note("done");
  const auto& records = build.sinks().at("app");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], Record(Record::error, -1, 0, "cannot open", 0));
  EXPECT_EQ(records[1], Record(Record::note, -1, 0, "done", 0));
}

// In a file name only the bad byte is replaced, by the three bytes of U+FFFD, and the rest of the
// name survives, unlike a message part. The expected JSON also shows that an error makes "return"
// false and that a code of 0 is not written.
TEST(Reporting, InvalidFileNameIsReplacedAndTheJsonStillWritten) {
  BoundBuild build({}, "r\xff.nvk");
  compiler_error("e", 1, 1, "", 0);
  const std::string text = results::to_string(build.blackboard());
  EXPECT_EQ(text,
            "{\"return\":false,\"sink\":{\"r\xef\xbf\xbd.nvk\":[{\"column\":1,\"line\":1,"
            "\"msg\":\"e\",\"type\":\"error\"}]}}");
}

// Reporting and the strict query throw without a blackboard, whereas asking for the file name
// returns a placeholder, expected exactly as spelled here. The earlier binding is put back at the
// end since the context outlives the test.
TEST(Reporting, NeedsABoundBuild) {
  Blackboard* previous = get_ctx().blackboard();
  get_ctx().set_blackboard(nullptr);
  EXPECT_THROW(compiler_error("e", 1, 1, "", 0), std::logic_error);
  EXPECT_THROW(application_note("n"), std::logic_error);
  EXPECT_THROW(get_parser_strict(), std::logic_error);
  EXPECT_EQ(get_current_parser_filename(), "finename_notset");
  get_ctx().set_blackboard(previous);
}

// A catch of std::exception must not stop this exception, so code that needs to handle it has to
// name ParseException itself or catch everything. The inner handler fails the test if it is ever
// entered.
TEST(ParseException, EscapesStandardHandlers) {
  bool caught = false;
  try {
    try {
      throw ParseException();
    } catch (const std::exception&) {
      ADD_FAILURE() << "caught as std::exception";
    }
  } catch (const ParseException&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

// Runs `report` under a console build of file `file` and returns what it printed.
std::string echo(const std::string& file, void (*report)()) {
  // The build is created before the capture starts and destroyed after the captured text is taken,
  // so only output from the report itself is returned.
  BoundBuild build(BuildOptions{{"result_type", "console"}}, file);
  ::testing::internal::CaptureStdout();
  report();
  return ::testing::internal::GetCapturedStdout();
}

// A line holds file, line, column and kind, separated by colons, and a warning adds its code in
// hexadecimal, 16 as `(0x10)`. With line -1 the position is left out. For the lone marker the
// indent is the width of `abcde:-1:5:unknown:`, which is 5 + 2 + 1 + 7 characters and four colons,
// 19 in all.
TEST(ConsoleEcho, Lines) {
  const struct {
    const char* file;
    void (*report)();
    std::string printed;
  } cases[] = {
      {"f.nvk", [] { compiler_warning("slow", 2, 9, 16); }, "f.nvk:2:9:warning:(0x10) slow\n"},
      {"f.nvk", [] { compiler_error("bad", 1, 4, "", 64); }, "f.nvk:1:4:error:bad\n"},
      {"f.nvk", [] { application_note("hello"); }, ":note:hello\n"},
      {"f.nvk", [] { compiler_note("n", -1, 0, 0); }, "f.nvk:note:n\n"},
      {"abcde",
       [] {
         compiler_error("broken", 12, 3, "", 0);
         // The marker lines up with the message of the error before it: `abcde:12:3:error:` is 17
         // characters wide, hence 17 blanks.
         compiler_error_marker("... x ...", -1, 3);
       },
       "abcde:12:3:error:broken\n" + std::string(17, ' ') + "... x ...\n"},
      // Without a record to align under, the marker's own position and "unknown".
      {"abcde", [] { compiler_error_marker("^", -1, 5); }, std::string(5 + 10 + 4, ' ') + "^\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(echo(c.file, c.report), c.printed);
}

// Only "console" turns the echo on in these tests. The upper-case spelling and the unrelated word
// "text" both end up as JSON results.
TEST(ConsoleEcho, SilentForJsonResults) {
  for (const char* type : {"json", "JSON", "text"}) {
    BoundBuild build(BuildOptions{{"result_type", type}});
    EXPECT_EQ(build.blackboard().result_type, kResultJson);
    ::testing::internal::CaptureStdout();
    compiler_error("e", 1, 1, "", 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
}

// Parser state belongs to a thread, so a new thread is needed to see the starting values; earlier
// tests may have changed this one's. The locals begin with values other than the expected ones, so
// each has to be overwritten.
TEST(ParserContext, FreshThreadState) {
  std::string file;
  text_stream_type type = text_stream_type::not_set;
  bool bound = true;
  std::thread([&] {
    file = get_current_parser_filename();
    type = get_current_parser_input_stream_type();
    bound = get_ctx_ptr()->blackboard() != nullptr;
  }).join();
  EXPECT_EQ(file, "finename_notset");
  EXPECT_EQ(type, text_stream_type::literal);
  EXPECT_FALSE(bound);
}

// The stream type is first set to `head` to show that reset() really clears it. It becomes
// `not_set`, not the `literal` a new thread starts with. "on" and "yes" both count as true. The
// source start points into `text` itself, so the text must stay alive while the context uses it.
TEST(ParserContext, ResetBindsTheSource) {
  BoundBuild build(BuildOptions{{"strict", "on"}, {"raw_lexicon_entries", "yes"}}, "x.nvk");
  const std::string text = "rule";
  get_ctx().set_input_stream_type(text_stream_type::head);
  get_ctx().reset(pos_iterator_type(text.data()), &build.blackboard(), nullptr);
  EXPECT_EQ(get_ctx().source_start().base(), text.data());
  EXPECT_EQ(get_current_parser_input_stream_type(), text_stream_type::not_set);
  EXPECT_FALSE(get_parser_normalize_entry());
  EXPECT_EQ(get_current_parser_filename(), "x.nvk");
  EXPECT_TRUE(get_parser_strict());
  EXPECT_TRUE(use_raw_lexicon_entries());
  EXPECT_EQ(&get_parser_diagnostics(), &get_ctx().diagnostics());
}

// Normalisation is derived from the stream type, with no separate flag to keep in step. The last
// row leaves `not_set`, so the `literal` found afterwards can only come from
// reset_lexicon_input_fn().
TEST(ParserContext, NormalizeEntryFollowsTheStreamType) {
  const std::pair<text_stream_type, bool> cases[] = {
      {text_stream_type::literal, false},           {text_stream_type::stem, false},
      {text_stream_type::normalized_literal, true}, {text_stream_type::normalized_stem, true},
      {text_stream_type::component, true},          {text_stream_type::head, true},
      {text_stream_type::canonical, false},         {text_stream_type::not_set, false},
  };
  for (const auto& [type, normalize] : cases) {
    get_ctx().set_input_stream_type(type);
    EXPECT_EQ(get_parser_normalize_entry(), normalize) << static_cast<int>(type);
  }
  EXPECT_TRUE(reset_lexicon_input_fn());
  EXPECT_EQ(get_current_parser_input_stream_type(), text_stream_type::literal);
  EXPECT_FALSE(get_parser_normalize_entry());
}

// The first "input" attribute wins and surrounding quotes are removed. An unknown name returns
// false, sets `not_set` and reports an error, while a missing or empty value counts as success and
// changes nothing.
TEST(ParserContext, LexiconInputStreamType) {
  const struct {
    std::vector<std::pair<std::string, std::string>> attributes;
    bool result;
    text_stream_type type;
    bool reported;
  } cases[] = {
      {{{"input", "stem"}}, true, text_stream_type::stem, false},
      {{{"input", "\"stem\""}}, true, text_stream_type::stem, false},
      {{{"other", "x"}, {"input", "normalized_stem"}, {"input", "stem"}},
       true,
       text_stream_type::normalized_stem,
       false},
      {{{"input", "tokens"}}, false, text_stream_type::not_set, true},
      // No input: the type before stays.
      {{{"other", "x"}}, true, text_stream_type::head, false},
      {{{"input", ""}}, true, text_stream_type::head, false},
  };
  for (const auto& c : cases) {
    BoundBuild build;
    // Starting from `head`, which no case asks for, makes an untouched type distinguishable from
    // one that was set.
    get_ctx().set_input_stream_type(text_stream_type::head);
    EXPECT_EQ(set_global_lexicon_input_stream_type(c.attributes), c.result);
    EXPECT_EQ(get_current_parser_input_stream_type(), c.type);
    if (c.reported) {
      EXPECT_EQ(build.sinks().at("rules.nvk").at(0),
                Record(Record::error, -1, 0,
                       "Invalid lexicon input type, [ literal, stem, normalized_literal, "
                       "normalized_stem, component, head ]",
                       0));
    } else {
      EXPECT_TRUE(build.sinks().empty());
    }
  }
  // The stream type lives in the thread's context and would carry over into later tests, so it is
  // put back to `literal`.
  reset_lexicon_input_fn();
}

TEST(Reporting, ThreadsOfOneBuildReportTogether) {
  BoundBuild build(BuildOptions{{"result_type", "console"}});
  constexpr int kThreads = 4;
  constexpr int kReports = 200;
  std::atomic<bool> done{false};
  ::testing::internal::CaptureStdout();
  // Reads the sinks over and over while the workers add to them, so reading and writing overlap.
  // Each thread has its own context and must bind the shared blackboard before it reports or
  // queries.
  std::thread reader([&] {
    get_ctx().set_blackboard(&build.blackboard());
    while (!done) {
      results::has_errors();
      results::copy_sinks();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. `build`
    // can be captured by reference since the workers are joined before it is destroyed.
    workers.emplace_back([&build, t] {
      get_ctx().set_blackboard(&build.blackboard());
      for (int i = 0; i < kReports; ++i) {
        compiler_warning("w" + std::to_string(t), i, 1, 0);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Set only after the workers are joined, so the reader stays active throughout their reports. It
  // is joined in turn before the sinks are read directly below.
  done = true;
  reader.join();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Four threads with 200 reports each must leave 800 records and 800 printed lines, so none may
  // be lost on either path. Warnings alone do not make has_errors() true.
  EXPECT_EQ(build.sinks().at("rules.nvk").size(), std::size_t{kThreads * kReports});
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), kThreads * kReports);
  EXPECT_FALSE(results::has_errors());
}

}  // namespace
}  // namespace compiler
}  // namespace jov
