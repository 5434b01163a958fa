// The stem check of a build with a language: every entry of a "stem" or "normalized_stem"
// lexicon and every rule token naming a stem is analysed with the build's analyser, and a
// warning tells where the analysis does not give that stem. Diagnostics only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/syntax_tree.h"
#include "qel/analyzer.h"
#include "qel/common/annotation.h"

namespace jov {
namespace compiler {

class Blackboard;

namespace analytics {

// The check of one kind of entry. The answer is always true and callers ignore it.
class ILexiconChecker {
 public:
  virtual bool operator()(const ast::node::SourcePosition& position, const std::string& text,
                          const std::string& normalized) = 0;
  virtual ~ILexiconChecker() = default;
};

class CheckLexiconNone : public ILexiconChecker {
 public:
  bool operator()(const ast::node::SourcePosition&, const std::string&,
                  const std::string&) override {
    return true;
  }
};

// A stem must be a stem of its own analysis (only the third text is read).
class CheckLexiconStem : public ILexiconChecker {
 public:
  explicit CheckLexiconStem(Blackboard& blackboard) : blackboard(blackboard) {}
  bool operator()(const ast::node::SourcePosition& position, const std::string& text,
                  const std::string& stem) override;
  Blackboard& blackboard;
};

// The normalised form of an entry must analyse to itself, or the entry text must.
class CheckLexiconNormalizedStem : public ILexiconChecker {
 public:
  explicit CheckLexiconNormalizedStem(Blackboard& blackboard) : blackboard(blackboard) {}
  bool operator()(const ast::node::SourcePosition& position, const std::string& text,
                  const std::string& normalized) override;
  Blackboard& blackboard;
};

// What the analysis of one text gave: status 0 a reading's stem is the word, 1 none is, 2 one
// is but its token was not found ("nf"); the stems of the tokens that did not match, each
// token's list ending in ","; and the analysis itself.
struct StemCollectorResults {
  int status = 1;
  std::string stem;
  qel::analyzer::Results results;
};

// Compares the tokens of an analysis with the words of the analysed text, word by word; the
// status follows the last token that matched.
class StemCollector {
 public:
  StemCollector(std::vector<std::string> words, StemCollectorResults& outcome)
      : words(std::move(words)), outcome(outcome) {}

  // The sentences of a parsed analysis, in order.
  void visit(const qel::common::AnnotationCollection& document);
  void visit(const qel::common::Token& token);

  std::vector<std::string> words;
  std::size_t index = 0;
  StemCollectorResults& outcome;
};

// The literals of an analysis, each followed by a blank, with the first letter a-z of a token
// that was not found ("nf") made upper case.
class CapitalizeNotFounds {
 public:
  void visit(const qel::common::AnnotationCollection& document);
  std::string text;
};

// One walk over the statements of a source. Not thread-safe.
class StemCheckerVisitor {
 public:
  explicit StemCheckerVisitor(Blackboard& blackboard) : blackboard(blackboard) {}

  void visit(const ast::node::Statements& statements);
  void visit(const ast::node::Lexicon& lexicon);
  void visit(const ast::node::RuleItems& items);

  std::shared_ptr<ILexiconChecker> token_checker;
  std::shared_ptr<ILexiconChecker> lexicon_checker;
  bool enabled = true;
  Blackboard& blackboard;
};

// Checks the source when the blackboard holds an analyser; records diagnostics only. The
// analysis errors the client layer raises pass on.
void visit(Blackboard& blackboard, const ast::node::Root& root);

// Analyses `text` and compares its tokens with its blank-separated words.
StemCollectorResults is_valid_stem(const qel::analyzer::Analyzer& analyzer,
                                   const std::string& text);

// The text for messages: letters, digits and U+0020..U+002F as they are, any other code point
// (escapes decoded) as "<\u" + lower-case hex + ">". Throws for invalid UTF-8 or a malformed
// escape.
std::string unicode_print(const std::string& text);

}  // namespace analytics
}  // namespace compiler
}  // namespace jov
