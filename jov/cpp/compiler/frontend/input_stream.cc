// Normal forms of lexicon entries for the normalised and lower-cased input streams.
#include "compiler/frontend/input_stream.h"

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/visitor.h"
#include "util/case_mapping.h"
#include "util/escapes.h"
#include "util/input_pool.h"

namespace jov {
namespace compiler {
namespace input_stream {
namespace {

text_stream_type lexicon_stream_type(const ast::node::Lexicon& lexicon) {
  return get_stream_type(get_attribute(lexicon.attributes, "input"));
}

// Both passes select lexicons through this one test, so apply enters the same lexicons that visit
// prepared.
bool is_normalized(text_stream_type type) {
  return to_normalize_casing(type) || to_lower_casing(type);
}

}  // namespace

bool to_normalize_casing(text_stream_type type) {
  return type == text_stream_type::normalized_literal ||
         type == text_stream_type::normalized_stem;
}

bool to_lower_casing(text_stream_type type) {
  return type == text_stream_type::component || type == text_stream_type::head;
}

void compiler_warning_different_normalization(const std::string& entry,
                                              const std::string& normalized, int line) {
  compiler_warning("lexicon entry '" + entry + "' has been normalized to '" + normalized + "'",
                   line, 0, kCodeEntryNormalized);
}

// Records the stream type for the entries visited next, so a lexicon must be entered before its
// entries. The members are references, which lets this const method write them; returning false
// keeps the pass out of the lexicon.
bool InputStreamVistor::enter(const ast::node::Lexicon& lexicon) const {
  type_ = lexicon_stream_type(lexicon);
  normalized_ = is_normalized(type_);
  return normalized_;
}

bool InputStreamVistor::enter(ast::node::LexiconEntry& entry) const {
  // Entries that return here get no normal form, so apply later leaves their text unchanged.
  if (!normalized_ || is_raw_lexicon_entry(entry.text)) return true;
  if (to_lower_casing(type_)) {
    entry.normalized = string::lowercase_word(entry.text);
    return true;
  }
  int status = 0;
  std::string normal_form = string::cleanup_normalized_entry(entry.text, status);
  // Only status 1 produces a warning; the normal form is stored whatever the status, and the
  // lower-casing branch above gives no warning.
  if (status == 1) {
    compiler_warning_different_normalization(entry.text, normal_form,
                                             static_cast<int>(entry.location.line));
  }
  entry.normalized = std::move(normal_form);
  return true;
}

bool ApplyNormalization::enter(const ast::node::Lexicon& lexicon) const {
  return is_normalized(lexicon_stream_type(lexicon));
}

bool ApplyNormalization::enter(ast::node::LexiconEntry& entry) const {
  if (entry.normalized) entry.text = *entry.normalized;
  return true;
}

void visit(Blackboard& blackboard, ast::node::Root& root) {
  // These locals outlive the traversal below. The visitor object is handed to ast::Visitor by
  // value, but it holds references to these two variables, so what is set on a lexicon reaches its
  // entries.
  bool normalized = false;
  text_stream_type type = text_stream_type::not_set;
  const ast::Visitor<InputStreamVistor> pass{InputStreamVistor(blackboard, normalized, type)};
  pass(root);
}

// Has an effect only after visit: entries without a stored form stay as they are, and a second run
// writes the same text again.
void apply(Blackboard& blackboard, ast::node::Root& root) {
  const ast::Visitor<ApplyNormalization> pass{ApplyNormalization(blackboard)};
  pass(root);
}

}  // namespace input_stream
}  // namespace compiler
}  // namespace jov
