// Rule sources from arbitrary bytes: a parse never throws or crashes (deep nesting, bad UTF-8,
// cut-off statements), and a failed parse leaves a diagnostic naming the source, every one of
// them on a line of the text or on none.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/parser.h"
#include "fuzz_check.h"
#include "util/options.h"

namespace {

namespace compiler = jov::compiler;
using norvik_fuzz::printable;

const char* const kFile = "fuzz.nvk";

// A build of its own bound to this thread's parser context for one parse.
class Build {
 public:
  Build()
      : blackboard_(std::make_shared<jov::Options>()),
        previous_(compiler::get_ctx().blackboard()) {
    blackboard_.error_code_mask = ~std::uint64_t{0};
    blackboard_.set_source_filename(kFile);
    compiler::get_ctx().set_blackboard(&blackboard_);
  }
  ~Build() { compiler::get_ctx().set_blackboard(previous_); }
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;

  compiler::Blackboard& blackboard() { return blackboard_; }

 private:
  compiler::Blackboard blackboard_;
  compiler::Blackboard* previous_;
};

void check_diagnostics(const compiler::ParserResultType& result, const std::string& text) {
  // Line feeds, carriage returns and the pair of them each end a line.
  std::int32_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++lines;
    }
  }
  bool error = false;
  for (const auto& entry : result.diagnostics) {
    FUZZ_CHECK(entry.first == kFile, "diagnostic for another file: " + entry.first);
    for (const compiler::DiagnosticsInfo& info : entry.second) {
      error = error || info.type == compiler::DiagnosticsInfo::error;
      // Line 0, column 0: a character class, reported without its place in the source.
      const bool unplaced = info.line == -1 || (info.line == 0 && info.column == 0);
      FUZZ_CHECK(unplaced || (info.line >= 1 && info.line <= lines),
                 "line " + std::to_string(info.line) + " (" + info.message + ") outside " +
                     printable(text));
    }
  }
  FUZZ_CHECK(result.success || error, "failed parse without an error for " + printable(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    Build build;
    check_diagnostics(compiler::parse_norvik_source(build.blackboard(), text, kFile,
                                                    build.blackboard().options),
                      text);
  }
  {
    Build build;
    check_diagnostics(compiler::parse_variable_data(build.blackboard(), text, kFile), text);
  }
  return 0;
}
