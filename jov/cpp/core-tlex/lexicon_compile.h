// From lexicon lines to a network: one rule per line, the rules united in batches, one optimised
// build. The one place that fixes how a lexicon is compiled.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fst/fst-decl.h>

namespace jov {
namespace tlex {

class Builder;
using NetworkPtr = std::shared_ptr<fst::StdVectorFst>;

struct LexiconOptions {
  // Rules united per batch; 0 unites them once at the end. One union over hundreds of thousands
  // of rules costs far more than many unions of a batch each.
  std::size_t batch = 10000;
  // Lines beginning with this character are comments ('\0': none). Empty lines never count.
  char comment = '\0';
};

// A line the builder refused, an unreadable source, or a source without any lexicon line. The
// line number counts from 1 over every line read (0 when no line is at fault).
class LexiconError : public std::runtime_error {
 public:
  LexiconError(const std::string& message, std::size_t line) : std::runtime_error(message), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Compiles lines one at a time, as they are read. Thread-compatible: one thread at a time.
class LexiconCompiler {
 public:
  explicit LexiconCompiler(const LexiconOptions& options = LexiconOptions());
  ~LexiconCompiler();
  LexiconCompiler(const LexiconCompiler&) = delete;
  LexiconCompiler& operator=(const LexiconCompiler&) = delete;

  // Adds the line as a rule, or skips it (empty or a comment). Throws LexiconError "line N
  // refused (code C): <line>" with the code of push_arcs_line for a line the builder refuses,
  // and passes on what push_arcs_line throws; the compiler is then unusable.
  void add(const std::string& line);
  // Rules added so far (lines skipped not counted).
  std::size_t rules() const { return rules_; }
  // The minimal network of every rule added, carrying both symbol tables; shared with nobody.
  // Call once: the compiler is spent afterwards.
  NetworkPtr finish();

 private:
  LexiconOptions options_;
  std::unique_ptr<Builder> builder_;
  std::size_t lines_ = 0;
  std::size_t rules_ = 0;
};

struct CompiledLexicon {
  NetworkPtr network;
  std::size_t rules = 0;
};

// The lexicon of every line of `lines` (read to the end). Throws LexiconError as
// LexiconCompiler::add, "cannot read the lines" for a failed stream and "no lexicon line" when
// nothing but skipped lines was read.
CompiledLexicon compile_lexicon(std::istream& lines, const LexiconOptions& options);
CompiledLexicon compile_lexicon(const std::vector<std::string>& lines,
                                const LexiconOptions& options);

}  // namespace tlex
}  // namespace jov
