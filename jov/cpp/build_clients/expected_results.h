// What an in-source test expects of its example text, the concepts the analysis of that text
// produced, the rules by which they satisfy or violate the expectations, and the diagnostics
// that report a test. Plain data and functions; nothing is kept between tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qel/common/annotation.h"
#include "qel/common/printers.h"

namespace jov {
namespace compiler {

class Blackboard;
namespace ast {
namespace node {
struct Rule;
}  // namespace node
}  // namespace ast

// One expectation: a text that must be found as a concept with `uri`.
struct ExpectedResult {
  // From a decorator value "text=uri", split at the last "="; without one the uri is empty.
  explicit ExpectedResult(const std::string& value);
  // The default expectation of a test: its whole text as a concept of the rule's uri.
  ExpectedResult(const std::string& text, const std::string& uri);

  std::string text;
  std::string identifier;  // `text` as compared: without white space
  std::string uri;
  bool found = false;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;  // a non-empty list fails the expectation
};

// A concept that must not be found.
struct NotExpectedResult {
  explicit NotExpectedResult(std::string uri) : uri(std::move(uri)) {}

  std::string uri;
  std::vector<std::string> messages;  // filled when it is found
};

// The text a concept covers: its tokens' literals joined by blanks, and that without white
// space.
struct TokenData {
  std::string text;
  std::string identifier;
};

// One pending test of a rule: its example text and what it must (not) produce.
struct TestCase {
  std::string text;
  std::string language;
  std::vector<ExpectedResult> expected;
  std::vector<ExpectedResult> dependencies;
  std::vector<NotExpectedResult> not_expected;
};

// What is kept of a found concept.
struct CollectedConcept {
  std::string uri;
  qel::common::offset_type begin_offset = 0;
  qel::common::offset_type end_offset = 0;
  qel::common::AttributeCollection attributes;
};

// The concepts of one parsed document in document order, "Sentence" concepts left out. Walk
// each sentence of the parse with `visit(const Annotation*)`. Not thread-safe.
class CollectConcepts : public qel::common::Visitor<CollectConcepts> {
 public:
  CollectConcepts() : qel::common::Visitor<CollectConcepts>(*this) {}

  using qel::common::Visitor<CollectConcepts>::visit;
  // Records the concept with the literals of its tokens, up to the first token that reaches
  // its end (a token it ends inside counts).
  void visit(const qel::common::Concept& concept_);

  bool on_sentence(const qel::common::Sentence&) { return true; }
  void on_concept(const qel::common::Concept& concept_) { visit(concept_); }
  bool on_token(const qel::common::Token&) { return false; }
  void on_reading(const qel::common::MorphData&) {}
  void on_close(const qel::common::Concept&) {}

  std::vector<std::pair<CollectedConcept, TokenData>> concepts;
};

// Trims `text` in place (blanks and bytes up to 0x0D at both ends) and returns it without
// any white space, U+2019 made an apostrophe.
std::string make_string_identifier(std::string& text);

// Marks the expectations that a collected concept satisfies and gathers warnings about near
// misses. `location` is the rule's "file-id:line"; concepts whose "_rule" does not end with it
// come from another rule. An empty location (dependencies) accepts any rule.
void collect_results(const ast::node::Rule& rule, const std::string& location,
                     std::vector<ExpectedResult>& results, const CollectConcepts& concepts);

// True, with a message on the first forbidden concept found, when one was found.
bool check_for_not_expected_results(const ast::node::Rule& rule,
                                    std::vector<NotExpectedResult>& not_expected,
                                    const CollectConcepts& concepts);

// True when an expectation is not found or has errors.
bool check_for_errors(const std::vector<ExpectedResult>& results);

// Gives `uri` to every expectation without one.
void set_default_uri(std::vector<ExpectedResult>& results, const std::string& uri);

// "(ok)" or "(failed)".
const std::string& status_msg(bool ok);

// The warnings (code 512) and errors of one expectation at the rule's line. Needs a build bound
// to the calling thread, as every report.
void add_test_diagnostics(const ast::node::Rule& rule, const ExpectedResult& result);

// The report of one test at the rule's line: notes (1024) for a passed test, errors (512) for a
// failed one.
void LOG_TEST_RESULTS(Blackboard& blackboard, bool failed, const ast::node::Rule& rule,
                      const std::string& location, const TestCase& test);

}  // namespace compiler
}  // namespace jov
