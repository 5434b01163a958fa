// The in-source unit tests of a build: the pass that collects the decorators in front of each
// rule, analyses their example texts through the client objects with the freshly built domain
// and reports what it found, and the check of every rule's concept references against the
// concepts the domain and its dependencies provide.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "build_clients/expected_results.h"
#include "compiler/frontend/source_passes.h"
#include "compiler/frontend/syntax_tree.h"
#include "format/compiler_definitions.h"
#include "qel/analyzer.h"
#include "qel/domain.h"

namespace jov {
namespace compiler {

class Blackboard;

// Walks one source file: attaches decorators to the pass's pending tests and hands every rule
// to `on_rule`. Made afresh for every file. Not thread-safe.
class StatementDecoratorsVisitor {
 public:
  using RuleCallback = std::function<void(const ast::node::Rule&)>;

  StatementDecoratorsVisitor(std::vector<TestCase>& tests, RuleCallback on_rule,
                             std::string build_language)
      : tests(tests), on_rule(std::move(on_rule)), build_language(std::move(build_language)) {}

  // The statements in source order, namespaces and chains included.
  void visit(const ast::node::Statements& statements);
  // One decorator by the decorator rules; records its diagnostics in the bound build.
  void apply(const ast::node::StatementDecorator& decorator);

  std::vector<TestCase>& tests;  // the pass's list, shared
  RuleCallback on_rule;
  bool enabled = true;
  int current = -1;  // the test later decorators add to, while it is below tests.size()
  std::string language;
  std::string build_language;

 private:
  TestCase* current_test();
};

// The "test" pass. Construction makes the test analyser, loads the test domains and computes
// the available concepts; it throws what the client layer throws. Not thread-safe: the build's
// thread only.
class StatementDecorators : public DomainBuilderInterface {
 public:
  explicit StatementDecorators(Blackboard& blackboard);

  void open(const std::string& filename) override;
  void collect(const ast::node::Root& root) override;
  void close(const std::string& filename) override;
  // Records "TestResult: A rules, T tests, F failed".
  void finalize() override;

  // Runs the pending tests against `rule` and removes them; throws the client layer's errors.
  void test(const ast::node::Rule& rule);
  // One error (code 2048) per concept `rule` references that is not available.
  void check_concpet_dependencies(const ast::node::Rule& rule) const;

  std::vector<TestCase> tests;
  Blackboard& blackboard;
  qel::analyzer::Analyzer analyzer;
  std::vector<qel::domain::Domain> domains;
  std::set<std::string> available;
  std::string debug_id;
  std::map<std::string, int> counters;
};

// The pass factory the build sequence's "test" entry is given.
std::shared_ptr<DomainBuilderInterface> make_statement_decorators(Blackboard& blackboard);

// The analyser of the tests, on an engine of its own made from {"language":"auto"}: the build
// language ("generic" read as "english"), "dbg" "rule_info", "initial_lower_casing" "false"
// and "annotation_filter" "__compiler__". Throws the client layer's errors.
qel::analyzer::Analyzer make_analyzer(const Blackboard& blackboard);
// Appends current_domain_file to domain_files and loads them on the blackboard's engine with
// {"annotation_filter": ".*"}; empty without an engine. Throws the client layer's errors.
std::vector<qel::domain::Domain> make_test_domain_collection(Blackboard& blackboard);

// "Sentence" and every concept and import of the domains and, transitively, of the domains
// they depend on (loaded on the blackboard's engine). Throws the client layer's errors and the
// JSON library's for a domain information that does not read.
std::set<std::string> make_available_concept(const Blackboard& blackboard,
                                             const std::vector<qel::domain::Domain>& domains);
// Adds what `domain` provides unless its file is in `visited`.
void add_available(const Blackboard& blackboard, const qel::domain::Domain& domain,
                   std::set<std::string>& visited, std::set<std::string>& available);

// Gathers the concept names a rule references, nested ones included.
struct RuleConceptsVisitor {
  bool enter(const ast::node::RuleConcept& concept_) const {
    names.insert(concept_.uri);
    return true;
  }
  std::set<std::string>& names;
};

}  // namespace compiler
}  // namespace jov
