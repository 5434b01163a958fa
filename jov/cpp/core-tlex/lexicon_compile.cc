// Lexicon compilation: lines pushed as rules onto one builder, united every batch, built once.
#include "core-tlex/lexicon_compile.h"

#include <fst/vector-fst.h>

#include <istream>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"

namespace jov {
namespace tlex {

LexiconCompiler::LexiconCompiler(const LexiconOptions& options)
    : options_(options), builder_(std::make_unique<Builder>()) {}

// Defined here, where Builder is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
LexiconCompiler::~LexiconCompiler() = default;

void LexiconCompiler::add(const std::string& line) {
  ++lines_;
  if (line.empty() || (options_.comment != '\0' && line[0] == options_.comment)) return;
  builder_->open_rule();
  const int result = push_arcs_line(*builder_, line);
  builder_->close_rule();
  if (result != kLinePushed) {
    throw LexiconError("line " + std::to_string(lines_) + " refused (code " +
                           std::to_string(result) + "): " + line,
                       lines_);
  }
  ++rules_;
  // Skipped lines do not advance the batch: with 10000, unions run at rules 10000, 20000 and so
  // on. Testing for 0 first avoids a modulo by zero.
  if (options_.batch != 0 && rules_ % options_.batch == 0) builder_->applyUnion(0);
}

NetworkPtr LexiconCompiler::finish() {
  // Takes in the rules since the last full batch, such as the last 5000 of 25000, or all of them
  // when batch is 0.
  builder_->applyUnion(0);
  builder_->build(true);
  return builder_->simple_copy();
}

namespace {

CompiledLexicon finished(LexiconCompiler& compiler) {
  if (compiler.rules() == 0) throw LexiconError("no lexicon line", 0);
  return CompiledLexicon{compiler.finish(), compiler.rules()};
}

}  // namespace

CompiledLexicon compile_lexicon(std::istream& lines, const LexiconOptions& options) {
  LexiconCompiler compiler(options);
  for (std::string line; std::getline(lines, line);) compiler.add(line);
  // getline stops alike at the end and on a read failure; without this check a truncated lexicon
  // would pass as whole.
  if (lines.bad()) throw LexiconError("cannot read the lines", 0);
  return finished(compiler);
}

CompiledLexicon compile_lexicon(const std::vector<std::string>& lines,
                                const LexiconOptions& options) {
  LexiconCompiler compiler(options);
  for (const std::string& line : lines) compiler.add(line);
  return finished(compiler);
}

}  // namespace tlex
}  // namespace jov
