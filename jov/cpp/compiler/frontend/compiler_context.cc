// The per-thread parser context and its accessors.
#include "compiler/frontend/compiler_context.h"

#include <stdexcept>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/reporting.h"
#include "util/input_pool.h"

namespace jov {
namespace compiler {

thread_local ThreadLocalGrammarContext gr_ctx;

void ThreadLocalGrammarContext::reset(pos_iterator_type start, Blackboard* blackboard,
                                      std::shared_ptr<IOptions> /*options*/) {
  source_start_ = start;
  // The keys hold raw addresses into the source text. A later source could occupy the same memory,
  // and a stale entry would then suppress its first error. The message table in diagnostics_ is
  // not cleared, so registered messages outlive each source.
  reported_.clear();
  normalize_entry_ = false;
  blackboard_ = blackboard;
  input_stream_type_ = text_stream_type::not_set;
}

void ThreadLocalGrammarContext::set_input_stream_type(text_stream_type type) {
  input_stream_type_ = type;
  // Derived on every change, so the flag cannot drift from the type: stem gives false,
  // normalized_stem gives true.
  normalize_entry_ = type == text_stream_type::normalized_literal ||
                     type == text_stream_type::normalized_stem ||
                     type == text_stream_type::component || type == text_stream_type::head;
}

ThreadLocalGrammarContext& get_ctx() { return gr_ctx; }
ThreadLocalGrammarContext* get_ctx_ptr() { return &gr_ctx; }

Blackboard& get_parser_blackboard() {
  Blackboard* blackboard = gr_ctx.blackboard();
  if (blackboard == nullptr) {
    throw std::logic_error("no compiler blackboard is bound to this thread's parser context");
  }
  return *blackboard;
}

const std::string& get_current_parser_filename() {
  const Blackboard* blackboard = gr_ctx.blackboard();
  // Both branches yield a reference, so the result follows a later set_source_filename() on the
  // bound blackboard; copy it to keep the old name.
  return blackboard == nullptr ? finename_notset : blackboard->source_filename();
}

text_stream_type get_current_parser_input_stream_type() {
  return gr_ctx.get_input_stream_type();
}

bool get_parser_normalize_entry() { return gr_ctx.normalize_entry(); }
// Throws on a thread with no bound blackboard, unlike the file name accessor, which falls back.
bool get_parser_strict() { return get_parser_blackboard().strict; }
bool use_raw_lexicon_entries() { return get_parser_blackboard().raw_lexicon_entries; }
Diagnostics& get_parser_diagnostics() { return gr_ctx.diagnostics(); }
const parser::ErrorHandlerImpl& get_error_handler() { return gr_ctx.error_handler(); }

bool set_global_lexicon_input_stream_type(
    const std::vector<std::pair<std::string, std::string>>& attributes) {
  const std::string& input = get_attribute(attributes, "input");
  // A missing or empty attribute counts as success and leaves the current type alone.
  if (input.empty()) return true;
  const text_stream_type type = get_stream_type(input);
  // Set before the check, so an unknown word leaves not_set in force with normalize entry off.
  gr_ctx.set_input_stream_type(type);
  if (type != text_stream_type::not_set) return true;
  compiler_error(
      "Invalid lexicon input type, [ literal, stem, normalized_literal, normalized_stem, "
      "component, head ]",
      -1, 0, std::string(), 0);
  return false;
}

bool reset_lexicon_input_fn() {
  // Going through the setter also switches normalize entry off, so one lexicon's setting does not
  // leak into what follows.
  gr_ctx.set_input_stream_type(text_stream_type::literal);
  return true;
}

}  // namespace compiler
}  // namespace jov
