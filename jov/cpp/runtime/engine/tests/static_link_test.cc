// The engine's static libraries linked into a plain program: the parser's POS checks see the
// POS table and the engine's analyzer runs rule functions, with nothing installed at load time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/frontend/parser_functions.h"
#include "format/compiler_definitions.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "util/options.h"

namespace jov {
namespace norvik {
namespace {

TEST(StaticLink, PosChecksSeeThePosTable) {
  EXPECT_TRUE(compiler::parser::action::is_valid_pos("Nn"));
  EXPECT_TRUE(compiler::parser::action::is_valid_pos("V-Past"));
  EXPECT_FALSE(compiler::parser::action::is_valid_pos("Xx"));
}

TEST(StaticLink, AnalyzerDocumentsRunRuleFunctions) {
  auto options = std::make_shared<jov::Options>("{}");
  auto analyzer = std::make_shared<Analyzer>(nullptr, nullptr, options);
  Blackboard bb(analyzer, options);

  // A plugin URI is queued by the rule layer's dispatcher ...
  runtime::Context call(&bb, nullptr, nullptr, nullptr);
  call.name = "::python::mod::fn";
  dispatch_function(bb, call);
  EXPECT_EQ(bb.delayed_functions.size(), 1u);

  // ... and the queue is run and emptied by its runner.
  bb.delayed_functions.clear();
  int calls = 0;
  bb.delayed_functions.emplace_back(
      [&calls](const runtime::Context&) {
        ++calls;
        return std::string();
      },
      runtime::Context(&bb, nullptr, nullptr, nullptr));
  run_delayed_functions(bb);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(bb.delayed_functions.empty());
}

TEST(StaticLink, BaseAnalyzerWithoutRunnerIgnoresFunctions) {
  auto options = std::make_shared<jov::Options>("{}");
  auto analyzer = std::make_shared<AnalyzerBase>(nullptr, nullptr, options);
  Blackboard bb(analyzer, options);
  runtime::Context call(&bb, nullptr, nullptr, nullptr);
  call.name = "::python::mod::fn";
  dispatch_function(bb, call);
  EXPECT_TRUE(bb.delayed_functions.empty());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
