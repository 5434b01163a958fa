// The state of one domain build: options, sources, define variables, the domain database, the
// paths of the build, the client engine and analyzer, the flags that steer diagnostics, the
// diagnostics collected per source file and the name of the source being compiled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/client_factory.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/entry_forms.h"
#include "compiler/frontend/syntax_tree.h"
#include "util/input_pool.h"

namespace jov {

class IOptions;

namespace compiler {

// Lives in the domain build layer; the blackboard only holds it.
class DomainDatabase;

// Results are returned as JSON (0) or also printed to the console as they are reported (1).
enum ResultType : int { kResultJson = 0, kResultConsole = 1 };

// The check of built-in function attributes that the parse entry points run over every parsed
// root; it records what it rejects as diagnostics and may throw ParseException. The compile
// driver hands in the rule compilation layer's check; null checks nothing.
using FunctionAttributeCheck = void (*)(ast::node::Root& root);

// One build's state. Not thread-safe to change; build threads only read it (their reports go
// into error_info under diagnostics_mutex). Members are released in reverse order: the
// analyzer before the engine, the database before the options.
class Blackboard {
 public:
  // No options, no engine, no analyzer; only error_info is created.
  Blackboard();
  // Reads "language" (and "durpak"), "strict", "raw_lexicon_entries" (booleans, default false)
  // and "result_type" ("json" gives 0, "console" 1, anything else 0). With "language" it makes
  // the client engine (options: "durpak" when that is not empty) and an analyzer for the
  // language through `clients`; throws what the factory throws, and std::runtime_error when
  // there is no factory. Throws the JSON library's type error when a value read is not a
  // string.
  explicit Blackboard(std::shared_ptr<IOptions> options,
                      const std::shared_ptr<const ClientFactory>& clients = nullptr);
  ~Blackboard();

  Blackboard(const Blackboard&) = delete;
  Blackboard& operator=(const Blackboard&) = delete;

  void set_source_filename(std::string name) { source_filename_ = std::move(name); }
  // The source being parsed; diagnostics are filed under it.
  const std::string& source_filename() const { return source_filename_; }

  std::shared_ptr<IOptions> options;
  // The sources to compile, in the order they were collected.
  InputPool inputs;
  // Name -> definition, filled by the define pass.
  std::map<std::string, ast::node::VariableDefinition> variables;
  // The open domain database of the current build run; a new run replaces it.
  std::shared_ptr<DomainDatabase> database;
  // Absolute path of the domain file the build produces.
  std::string domain_file;
  // Absolute path of the file written now (a work copy during an incremental build).
  std::string current_domain_file;
  // Made only when the options name a language.
  std::shared_ptr<qel::engine::Engine> engine;
  std::shared_ptr<qel::analyzer::Analyzer> analyzer;
  // The domains the in-source tests load.
  std::vector<std::string> domain_files;
  // A strict warning is recorded as an error.
  bool strict = false;
  // Plugin function URIs ("::...") are refused while set.
  bool disable_plugin_calls = true;
  bool raw_lexicon_entries = false;
  int result_type = kResultJson;
  // A diagnostic with a non-zero code is kept only when every bit of its code is set here.
  std::uint64_t error_code_mask = 0;
  std::shared_ptr<results::ApiErrorInfo> error_info;
  std::string language;
  FunctionAttributeCheck function_attribute_check = nullptr;
  // Run by the source replays that ask for stem checks; set with the analyzer.
  StemCheck stem_check = nullptr;

 private:
  std::string source_filename_;
};

}  // namespace compiler
}  // namespace jov
