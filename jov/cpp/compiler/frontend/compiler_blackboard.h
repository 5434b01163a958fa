// The state of one domain build as the rule front end sees it: options, flags that steer
// diagnostics, the define variables, the diagnostics collected per source file and the name of
// the source being compiled. The domain build adds its own members here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/syntax_tree.h"

namespace jov {

class IOptions;

namespace compiler {

// Results are returned as JSON (0) or also printed to the console as they are reported (1).
enum ResultType : int { kResultJson = 0, kResultConsole = 1 };

// The check of built-in function attributes that the parse entry points run over every parsed
// root; it records what it rejects as diagnostics and may throw ParseException. The compile
// driver hands in the rule compilation layer's check; null checks nothing.
using FunctionAttributeCheck = void (*)(ast::node::Root& root);

// One build's state. Not thread-safe to change; build threads only read it (their reports go
// into error_info under diagnostics_mutex).
class Blackboard {
 public:
  // No options; only error_info is created.
  Blackboard();
  // Reads "strict", "raw_lexicon_entries" (booleans, default false) and "result_type" ("json"
  // gives 0, "console" 1, anything else 0). Throws the JSON library's type error when one of
  // them is not a string.
  explicit Blackboard(std::shared_ptr<IOptions> options);
  ~Blackboard();

  Blackboard(const Blackboard&) = delete;
  Blackboard& operator=(const Blackboard&) = delete;

  void set_source_filename(std::string name) { source_filename_ = std::move(name); }
  // The source being parsed; diagnostics are filed under it.
  const std::string& source_filename() const { return source_filename_; }

  std::shared_ptr<IOptions> options;
  // Name -> definition, filled by the define pass.
  std::map<std::string, ast::node::VariableDefinition> variables;
  // A strict warning is recorded as an error.
  bool strict = false;
  // Plugin function URIs ("::...") are refused while set.
  bool disable_plugin_calls = true;
  bool raw_lexicon_entries = false;
  int result_type = kResultJson;
  // A diagnostic with a non-zero code is kept only when every bit of its code is set here.
  std::uint64_t error_code_mask = 0;
  std::shared_ptr<results::ApiErrorInfo> error_info;
  FunctionAttributeCheck function_attribute_check = nullptr;

 private:
  std::string source_filename_;
};

// Whether a lexicon entry is raw: it starts with three double quotes and ends with three.
bool is_raw_lexicon_entry(const std::string& entry);

}  // namespace compiler
}  // namespace jov
