// The console text of compile return messages: positions, markers, file order, what a
// successful or sink-less message writes, incomplete diagnostics and the JSON library's errors.
#include "qel/compiler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qel {
namespace compiler {
namespace {

struct Shown {
  int result;
  std::string text;
};

Shown show(const char* json, bool markers = true) {
  std::ostringstream out;
  const int result = display_return_message(json, out, markers);
  return {result, out.str()};
}

// A failed compilation as the compiler reports it (keys sorted, files in any order).
constexpr char kFailed[] =
    R"({"return":false,"sink":{)"
    R"("rules.nvk":[{"column":7,"line":3,"msg":"unknown concept Foo","type":"error"},)"
    R"({"column":7,"line":3,"msg":"^~~","type":"error_marker"},)"
    R"({"msg":"cannot open include x.nvk","type":"error"}],)"
    R"("b.nvk":[{"code":4,"column":1,"line":-1,"msg":"odd","type":"warning"}],)"
    R"("empty.nvk":[]}})";

TEST(DisplayReturnMessage, FailedCompilation) {
  const Shown shown = show(kFailed);
  EXPECT_EQ(shown.result, -1);
  EXPECT_EQ(shown.text,
            "b.nvk:-1:1:\"warning\" odd\n"
            "rules.nvk:3:7:\"error\" unknown concept Foo\n"
            "                   ^~~\n"  // 9 blanks for the file name, then 10
            "rules.nvk:cannot open include x.nvk\n");
}

TEST(DisplayReturnMessage, MarkersOffAreOrdinaryLines) {
  const Shown shown = show(kFailed, false);
  EXPECT_NE(shown.text.find("rules.nvk:3:7:\"error_marker\" ^~~\n"), std::string::npos)
      << shown.text;
}

TEST(DisplayReturnMessage, NothingWritten) {
  struct Case {
    const char* json;
    int result;
  };
  const Case cases[] = {
      {R"({"return":true,"sink":{"a.nvk":[{"msg":"w","type":"warning","line":1,"column":1}]}})", 0},
      {R"({"return":false})", -1},
      {R"({"return":false,"sink":{"a.nvk":[]}})", -1},
      {R"({"return":false,"sink":["a.nvk"]})", -1},
  };
  for (const Case& c : cases) {
    const Shown shown = show(c.json);
    EXPECT_EQ(shown.result, c.result) << c.json;
    EXPECT_EQ(shown.text, "") << c.json;
  }
  EXPECT_EQ(show(nullptr).result, -1);
}

// Parts a diagnostic lacks are written empty; nothing past what is there is read.
TEST(DisplayReturnMessage, IncompleteDiagnostics) {
  const Shown shown = show(
      R"({"return":false,"sink":{"a.nvk":[{"line":2,"msg":"no column","type":"error"},)"
      R"({"column":4,"line":2,"msg":"no type"},{"type":"error"},{"line":5},)"
      R"({"column":1,"line":1,"msg":["not","text"],"type":"note"}]}})");
  EXPECT_EQ(shown.text,
            "a.nvk:2::\"error\" no column\n"
            "a.nvk:2:4: no type\n"
            "a.nvk:\n"
            "a.nvk:5:: \n"
            "a.nvk:1:1:\"note\" [\"not\",\"text\"]\n");
}

TEST(DisplayReturnMessage, ErrorsOfTheJsonLibrary) {
  struct Case {
    const char* json;
    const char* message;  // the start of the error text
  };
  const Case cases[] = {
      {R"({"sink":{}})", "[json.exception.type_error.302] type must be boolean, but is null"},
      {R"({"return":"no"})", "[json.exception.type_error.302] type must be boolean, but is string"},
      {R"({"return":false,"sink":{"a.nvk":["text"]}})",
       "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
      {R"({"return":false,"sink":{"a.nvk":[{"type":3,"msg":"m"}]}})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {"not json", "[json.exception.parse_error.101]"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    try {
      display_return_message(c.json, out, true);
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const nlohmann::json::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  // Lines before the bad diagnostic stay written.
  std::ostringstream out;
  EXPECT_ANY_THROW(display_return_message(
      R"({"return":false,"sink":{"a.nvk":[{"msg":"first","type":"error"},7]}})", out, true));
  EXPECT_EQ(out.str(), "a.nvk:first\n");
}

}  // namespace
}  // namespace compiler
}  // namespace qel
