// Passes over the rule sources of a build: the pass interface, the visitor that parses the
// sources newer than a timestamp and replays their trees through a pass, the checks run over
// every source before any parse, the collection of sources from a folder, and the order in
// which a build runs its passes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/syntax_tree.h"
#include "util/input_pool.h"

namespace jov {
namespace compiler {

class Blackboard;

// One pass of a build over the parsed sources. Created by its factory for one build and used
// on the build's thread only.
class DomainBuilderInterface {
 public:
  // A source begins.
  virtual void open(const std::string& filename) = 0;
  // The source's tree.
  virtual void collect(const ast::node::Root& root) = 0;
  // The source ends.
  virtual void close(const std::string& filename) = 0;
  // Every source was handed over.
  virtual void finalize() = 0;
  virtual ~DomainBuilderInterface() = default;
};

// The pass of the syntax-only parses: the parse itself reports every syntax error.
class DomainParserChecker : public DomainBuilderInterface {
 public:
  void open(const std::string&) override {}
  void collect(const ast::node::Root&) override {}
  void close(const std::string&) override {}
  void finalize() override {}
};

// A parsed source kept for replays: its input and its tree.
struct ASTRootDescrption {
  std::shared_ptr<IInputProvider> input;
  ast::node::Root root;
};

// Parses the sources of a pool that are not older than its timestamp, hands each tree to a
// pass and keeps it for replays. Holds the blackboard by reference; it must outlive the
// visitor. Not thread-safe: the build's thread only.
class SourceVisitor {
 public:
  // -1 parses every source.
  SourceVisitor(Blackboard& blackboard, std::int64_t timestamp)
      : blackboard_(blackboard), timestamp_(timestamp) {}

  // For each source in pool order: binds the blackboard to the thread's parser context, files
  // diagnostics under the canonical path, skips a source whose last write is older than the
  // timestamp, substitutes the define variables, parses the text and hands the tree to
  // `builder` (open, collect, close) before the next source is read. The first source whose
  // substitution or parse fails ends the pass (its diagnostics are recorded). `level` is the
  // log level of the "label: path" line. Throws std::filesystem::filesystem_error for a source
  // that does not exist, and what reading it throws.
  void parse(const InputPool& pool, std::shared_ptr<DomainBuilderInterface> builder,
             const std::string& label, unsigned short level);

  // Hands every kept tree, in parse order, to `builder` (open, collect, close) after deciding
  // its lexicons' stream types, running the blackboard's stem check (when `stem_check` is set)
  // and normalising the lexicon entries in place. Never finalises. Returns the number of trees.
  int visit_ast(std::shared_ptr<DomainBuilderInterface> builder, const std::string& label,
                bool info_log, bool stem_check);

  std::int64_t timestamp() const { return timestamp_; }
  const std::vector<ASTRootDescrption>& roots() const { return roots_; }

 private:
  Blackboard& blackboard_;
  std::int64_t timestamp_;
  std::vector<ASTRootDescrption> roots_;
};

// Records "Invalid utf8 character in nvk file, " (line -1, code 0) under each source whose
// bytes are not valid UTF-8; checks every source. Throws std::runtime_error "can not open file
// <path>" for a source that cannot be read.
void check_sources(Blackboard& blackboard, const InputPool& pool);

// Collects the `define` variables of every source into one table, so a variable defined in any
// source is visible in all; the diagnostics of every source are kept. Throws as check_sources
// does, and jov::Exception for a variable defined twice.
void collect_variables(Blackboard& blackboard, const InputPool& pool,
                       std::map<std::string, ast::node::VariableDefinition>& variables);

// Adds the regular files (links followed) of `folder`, one level deep and in listing order, to
// the blackboard's inputs: those whose extension equals `extension` byte for byte (any, when
// it is empty), except files whose name begins with "._". Paths are `folder` joined with the
// file name. Throws std::filesystem::filesystem_error when the folder cannot be listed.
void collect_source_files(const std::filesystem::path& folder, const std::string& extension,
                          Blackboard& blackboard);

// True when some existing source was written in or after the second of the domain file's last
// write (any existing source when the domain file is missing). Equal seconds count as changed:
// the clock cannot tell which of the two was written last.
bool detect_changes(const std::filesystem::path& domain, const InputPool& pool);

// A new syntax-only pass; the blackboard is not used.
std::shared_ptr<DomainBuilderInterface> get_visitor_syntax(const Blackboard& blackboard);

// The passes of a build, in the order they run.
namespace pass_labels {
inline constexpr const char* compiling = "Compiling";
inline constexpr const char* detect_lexicon_changes = "Detect lexicon changes";
inline constexpr const char* parse = "Parse";
inline constexpr const char* build = "Build";
inline constexpr const char* syntax = "Syntax";
inline constexpr const char* test = "test";
}  // namespace pass_labels

struct PassStep {
  enum Kind { kParse, kReplay, kFinalize };
  // Null for the finalisation.
  const char* label;
  Kind kind;
  // The log level of the per-source line (replays log at trace); 0 for the finalisation.
  unsigned short level;
  // Replays only: whether the stem check runs.
  bool stem_check;
};

// Steps 1 to 7 of a build: "Compiling" (parse), "Detect lexicon changes" (replay), "Parse"
// (parse, after a lexicon change), "Build" (replay with stem checks), the finalisation,
// "Syntax" and "test" (parses, with "unit_test").
extern const std::vector<PassStep> pass_order;

}  // namespace compiler
}  // namespace jov
