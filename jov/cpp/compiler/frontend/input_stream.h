// Lexicon input normalisation: the entries of a lexicon matched against a normalised or
// lower-cased text stream are brought into that stream's form before they are compiled.
// `visit` computes the normal forms (and warns where the author may not expect a change),
// `apply` then writes them into the entries. Both run on the thread that parsed the tree.
#pragma once

#include <string>

#include "compiler/frontend/syntax_tree.h"
#include "util/options.h"

namespace jov {
namespace compiler {

class Blackboard;

namespace input_stream {

// normalized_literal and normalized_stem.
bool to_normalize_casing(text_stream_type type);
// component and head.
bool to_lower_casing(text_stream_type type);

// The warning "lexicon entry '<entry>' has been normalized to '<normalized>'" at `line`,
// column 0, code 128, through the calling thread's bound build.
void compiler_warning_different_normalization(const std::string& entry,
                                              const std::string& normalized, int line);

// Pass of `visit`: enters only the lexicons whose "input" stream is normalised or
// lower-cased and stores each entry's normal form. Holds references to its state.
class InputStreamVistor {
 public:
  InputStreamVistor(Blackboard& blackboard, bool& normalized, text_stream_type& type)
      : blackboard_(blackboard), normalized_(normalized), type_(type) {}

  bool enter(const ast::node::Lexicon& lexicon) const;
  // Raw entries (in triple double quotes) are left alone.
  bool enter(ast::node::LexiconEntry& entry) const;

 private:
  [[maybe_unused]] Blackboard& blackboard_;
  bool& normalized_;
  text_stream_type& type_;
};

// Pass of `apply`: writes the stored normal forms of those lexicons' entries into their text.
class ApplyNormalization {
 public:
  explicit ApplyNormalization(Blackboard& blackboard) : blackboard_(blackboard) {}

  bool enter(const ast::node::Lexicon& lexicon) const;
  bool enter(ast::node::LexiconEntry& entry) const;

 private:
  [[maybe_unused]] Blackboard& blackboard_;
};

// Fills `normalized` for the entries of every normalised lexicon of the root, nested ones
// included. Throws utfcpp's exceptions for an entry that is not valid UTF-8.
void visit(Blackboard& blackboard, ast::node::Root& root);
// Replaces the text of those entries by their `normalized` form where they have one.
void apply(Blackboard& blackboard, ast::node::Root& root);

}  // namespace input_stream
}  // namespace compiler
}  // namespace jov
