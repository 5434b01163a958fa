// The per-thread parser context through which grammar actions and checks reach the build they
// work for: the grammar message table, the syntax error handler, the start of the source being
// parsed, the lexicon input stream type and the bound compiler blackboard.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/error_handler.h"
#include "compiler/frontend/pos_iterator.h"
#include "util/options.h"

namespace jov {
namespace compiler {

class Blackboard;

// One per thread, created on first use and destroyed at thread exit; never shared, so nothing
// in it is locked. It never owns the blackboard.
class ThreadLocalGrammarContext {
 public:
  // Prepares for parsing one source: its start, the build, no lexicon input stream yet
  // (not_set) and normalize entry off. The options are not kept.
  void reset(pos_iterator_type start, Blackboard* blackboard,
             std::shared_ptr<IOptions> options);
  // Binds a build and forgets the syntax errors reported so far; worker threads call it before
  // they report.
  void set_blackboard(Blackboard* blackboard) {
    blackboard_ = blackboard;
    reported_.clear();
  }
  // Normalize entry follows: on for normalized_literal, normalized_stem, component and head.
  void set_input_stream_type(text_stream_type type);
  text_stream_type get_input_stream_type() const { return input_stream_type_; }

  Diagnostics& diagnostics() { return diagnostics_; }
  const parser::ErrorHandlerImpl& error_handler() const { return error_handler_; }
  const pos_iterator_type& source_start() const { return source_start_; }
  bool normalize_entry() const { return normalize_entry_; }
  // Null until bound.
  Blackboard* blackboard() const { return blackboard_; }
  // False when this message was already reported at this position since the last reset or bind:
  // grammar alternatives that try one rule twice must not report its error twice.
  bool first_report(const char* position, const std::string& message) {
    return reported_.emplace(position, message).second;
  }

 private:
  Diagnostics diagnostics_;
  parser::ErrorHandlerImpl error_handler_;
  pos_iterator_type source_start_{nullptr};
  bool normalize_entry_ = false;
  Blackboard* blackboard_ = nullptr;
  text_stream_type input_stream_type_ = text_stream_type::literal;
  std::set<std::pair<const char*, std::string>> reported_;  // since reset
};

extern thread_local ThreadLocalGrammarContext gr_ctx;

// The calling thread's context.
ThreadLocalGrammarContext& get_ctx();
ThreadLocalGrammarContext* get_ctx_ptr();

// The bound blackboard; throws std::logic_error when the thread has none.
Blackboard& get_parser_blackboard();

// The bound blackboard's source file name, or finename_notset without a blackboard.
const std::string& get_current_parser_filename();
text_stream_type get_current_parser_input_stream_type();
bool get_parser_normalize_entry();
// The bound blackboard's strict and raw lexicon entries flags (see get_parser_blackboard).
bool get_parser_strict();
bool use_raw_lexicon_entries();
// The thread's grammar message table; grammar constructors register their messages here.
Diagnostics& get_parser_diagnostics();
const parser::ErrorHandlerImpl& get_error_handler();

// Takes the lexicon's first "input" attribute, when not empty, as the input stream type.
// Returns false, after reporting "Invalid lexicon input type, [...]", for an unknown type
// (which stays set).
bool set_global_lexicon_input_stream_type(
    const std::vector<std::pair<std::string, std::string>>& attributes);
// Back to literal when a lexicon ends; returns true.
bool reset_lexicon_input_fn();

}  // namespace compiler
}  // namespace jov
