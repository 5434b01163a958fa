// Diagnostic records, their storage per build, the compile diagnostics JSON and text lines.
#include "compiler/frontend/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "compiler/frontend/tests/bound_build.h"

namespace jov {
namespace compiler {
namespace {

using testing::BoundBuild;
using Type = DiagnosticsInfo::MessageType;

// Checks diagnostic records from a single entry to the reports made of a whole build. Records are
// kept per file name in the sinks of a blackboard; the functions in `results` find that blackboard
// through the thread's context or take it as an argument, and turn the sinks into counts or JSON.
// The JSON text lives in one shared buffer, which the next conversion replaces and a reset of the
// error info empties. Most tests here fill the sinks by hand to fix the input exactly.
TEST(DiagnosticsInfo, TypeTexts) {
  // A number outside the known types, such as 7, reads as "note" instead of failing.
  const std::pair<int, const char*> cases[] = {
      {0, "error"}, {1, "warning"}, {2, "note"}, {3, "error_marker"}, {7, "note"}};
  for (const auto& [type, text] : cases) {
    EXPECT_EQ(diagnostic_type_to_string(DiagnosticsInfo(Type(type), 1, 1, "", 0)), text);
  }
}

TEST(DiagnosticsInfo, Printer) {
  const std::pair<DiagnosticsInfo, const char*> cases[] = {
      {DiagnosticsInfo(DiagnosticsInfo::error, 3, 7, "bad", 0), "(3,7): bad"},
      {DiagnosticsInfo(DiagnosticsInfo::warning, 0, 0, "zero", 2), "(0,0): zero"},
      {DiagnosticsInfo(DiagnosticsInfo::error_marker, -1, 5, "... x ...", 0), "... x ..."},
  };
  for (const auto& [record, text] : cases) {
    std::ostringstream out;
    out << record;
    EXPECT_EQ(out.str(), text);
  }
}

TEST(CollectFormattedErrors, OneLinePerRecord) {
  const DiagnosticsSinks map = {
      {"abcdef",
       {DiagnosticsInfo(DiagnosticsInfo::error, 3, 4, "broken", 0),
        DiagnosticsInfo(DiagnosticsInfo::error_marker, -1, 4, "... x ...", 0)}},
      {"app", {DiagnosticsInfo(DiagnosticsInfo::note, -1, 0, "hello", 0)}},
  };
  // A record without a line is indented by the length of its file name plus 8: 6 + 8 = 14 for
  // "abcdef" and 3 + 8 = 11 for "app".
  EXPECT_EQ(collect_formatted_errors(map),
            (std::vector<std::string>{"abcdef(3,4): broken", std::string(14, ' ') + "... x ...",
                                      std::string(11, ' ') + "hello"}));
}

TEST(Diagnostics, FirstRegistrationWins) {
  Diagnostics table;
  table.add("variable", "Could not parse Variable");
  table.add("variable", "second");
  // An unknown key gives a null pointer, so a caller has to test the result before using it as
  // text.
  EXPECT_STREQ(table["variable"], "Could not parse Variable");
  EXPECT_EQ(table["unknown"], nullptr);
}

struct JsonCase {
  const char* name;
  DiagnosticsSinks sinks;
  const char* json;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class CompileDiagnosticsJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(CompileDiagnosticsJson, Golden) {
  BoundBuild build;
  // Replaces the sinks directly and so goes around the reporting functions, which lets a case hold
  // records such as invalid UTF-8.
  build.blackboard().error_info->sinks = GetParam().sinks;
  EXPECT_STREQ(results::to_string(build.blackboard()), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, CompileDiagnosticsJson,
    ::testing::Values(
        JsonCase{"Empty", {}, R"({"return":true,"sink":{}})"},
        JsonCase{"FileWithoutRecords", {{"a.nvk", {}}}, R"({"return":true,"sink":{"a.nvk":[]}})"},
        JsonCase{"SyntaxError",
                 {{"a.nvk",
                   {DiagnosticsInfo(DiagnosticsInfo::error, 2, 5, "Invalid syntax", 0),
                    DiagnosticsInfo(DiagnosticsInfo::error_marker, -1, 5, "... ab ...", 0),
                    DiagnosticsInfo(DiagnosticsInfo::error_marker, -1, 5, "------^", 0)}}},
                 R"({"return":false,"sink":{"a.nvk":[{"column":5,"line":2,"msg":"Invalid syntax",)"
                 R"("type":"error"},{"msg":"... ab ...","type":"error_marker"},)"
                 R"({"msg":"------^","type":"error_marker"}]}})"},
        JsonCase{"CodesAndLineZero",
                 {{"a.nvk",
                   {DiagnosticsInfo(DiagnosticsInfo::warning, 0, 0, "slow", 4),
                    DiagnosticsInfo(DiagnosticsInfo::note, -1, 0, "n", 0)}}},
                 R"({"return":true,"sink":{"a.nvk":[{"code":4,"column":0,"line":0,)"
                 R"("msg":"slow","type":"warning"},{"msg":"n","type":"note"}]}})"},
        JsonCase{"MarkersAloneAreNoErrors",
                 {{"a.nvk", {DiagnosticsInfo(DiagnosticsInfo::error_marker, -1, 1, "m", 0)}}},
                 R"({"return":true,"sink":{"a.nvk":[{"msg":"m","type":"error_marker"}]}})"},
        JsonCase{"FilesInByteOrderTextsAsIs",
                 {{"b.nvk", {DiagnosticsInfo(DiagnosticsInfo::note, -1, 0, "caf\xc3\xa9", 0)}},
                  {"B.nvk", {DiagnosticsInfo(DiagnosticsInfo::note, -1, 0, "a\"b\\\n\x01", 0)}}},
                 R"({"return":true,"sink":{"B.nvk":[{"msg":"a\"b\\\n\u0001","type":"note"}],)"
                 "\"b.nvk\":[{\"msg\":\"caf\xc3\xa9\",\"type\":\"note\"}]}}"},
        // Records appended around the reporters are still written, repaired.
        JsonCase{"InvalidUtf8Repaired",
                 {{"a.nvk", {DiagnosticsInfo(DiagnosticsInfo::note, -1, 0, "x\xff", 0)}}},
                 "{\"return\":true,\"sink\":{\"a.nvk\":[{\"msg\":\"x\xef\xbf\xbd\","
                 "\"type\":\"note\"}]}}"}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

TEST(Results, CountsErrorsOfTheBoundBuild) {
  BoundBuild build;
  build.blackboard().error_info->sinks = {
      {"a", {DiagnosticsInfo(DiagnosticsInfo::warning, 1, 1, "w", 0)}},
      {"b",
       {DiagnosticsInfo(DiagnosticsInfo::error, 1, 1, "e", 0),
        DiagnosticsInfo(DiagnosticsInfo::error_marker, -1, 1, "m", 0),
        DiagnosticsInfo(DiagnosticsInfo::error, 2, 1, "e2", 0)}}};
  EXPECT_TRUE(results::has_errors());
  // Only the two records of type error count, not the warning or the marker between them.
  EXPECT_EQ(results::count_errors(), 2u);
  EXPECT_EQ(results::copy_sinks(), build.sinks());
  // Asking for the sink of an unknown file creates an empty one, which is why the build has three
  // files afterwards. The comparison with copy_sinks has to come before this call only if the
  // expected set is to stay at two.
  EXPECT_TRUE(results::sink("c").empty());
  EXPECT_EQ(build.sinks().size(), 3u);

  build.blackboard().error_info->sinks.erase("b");
  EXPECT_FALSE(results::has_errors());
}

TEST(Results, BufferIsReplacedAndReset) {
  BoundBuild build;
  // Copied into a string because the next to_string call replaces the buffer that the returned
  // pointer refers to.
  const std::string first = results::to_string(build.blackboard());
  results::sink("a.nvk").emplace_back(DiagnosticsInfo::error, 1, 1, "e", 0);
  const char* second = results::to_string(build.blackboard());
  EXPECT_NE(first, second);
  // Compares the addresses, not the texts: the result points into the shared buffer. It must not
  // be used after the reset below, which empties that buffer along with the sinks.
  EXPECT_EQ(second, results::api_error_info_buffer.c_str());

  build.blackboard().error_info->reset();
  EXPECT_TRUE(results::api_error_info_buffer.empty());
  EXPECT_TRUE(build.sinks().empty());
}

TEST(Results, FileNamesAreStoredAsValidUtf8) {
  BoundBuild build;
  results::sink("r\xffx.nvk");
  ASSERT_EQ(build.sinks().size(), 1u);
  // The invalid byte is replaced by the three bytes of U+FFFD before the name becomes a key, so
  // the stored name differs from the one passed in.
  EXPECT_EQ(build.sinks().begin()->first, "r\xef\xbf\xbdx.nvk");
}

TEST(Results, NeedABoundBuild) {
  ThreadLocalGrammarContext& context = get_ctx();
  // The earlier binding is saved and put back at the end, or later tests on this thread would
  // inherit the null one. EXPECT_THROW does not leave the function on failure, so the restoring
  // line is still reached.
  Blackboard* previous = context.blackboard();
  context.set_blackboard(nullptr);
  EXPECT_THROW(results::has_errors(), std::logic_error);
  EXPECT_THROW(results::sink("a"), std::logic_error);
  context.set_blackboard(previous);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
