// The "test" pass: decorators collected per rule, example texts analysed through the client
// objects, expectations compared and reported, and the summary of the run.
#include "build_clients/unit_tests.h"

#include <sstream>
#include <utility>

#include <boost/variant/apply_visitor.hpp>

#include "build_clients/domain_collection.h"
#include "compiler/build/result_store.h"
#include "compiler/frontend/build_options.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/printers.h"
#include "compiler/frontend/reporting.h"
#include "qel/common/annotation_rich_printer.h"
#include "qel/common/printers.h"
#include "util/options.h"

namespace jov {
namespace compiler {
namespace {

namespace keywords = statement_decorators::keywords;
using ast::node::StatementDecorator;

// The front end only checks decorator values loosely; a forbidden concept must be one URI.
bool is_valid_uri(const std::string& value) {
  // Only a space or '=' disqualifies a value: "Person" passes, "Person=John" does not. An empty
  // value passes too.
  return value.find(' ') == std::string::npos && value.find('=') == std::string::npos;
}

// Without options the result is empty, and apply() then finds any non-empty '@language' different
// from it and drops the test.
std::string build_language(const Blackboard& blackboard) {
  return blackboard.options ? blackboard.options->get(qel::compiler::option::language)
                            : std::string();
}

const std::string& indent() {
  static const std::string kIndent = "  ";
  return kIndent;
}

// The analysed document as a failed test shows it.
std::string dump(const Blackboard& blackboard, const qel::common::AnnotationCollection& document) {
  std::ostringstream out;
  const bool tags =
      blackboard.options && blackboard.options->get_bool(qel::compiler::option::tag_output, false);
  if (tags) {
    qel::common::AnnotationRichPrinter printer(out, true);
    for (const qel::common::Annotation* a : document) printer.visit(a);
  } else {
    qel::common::AnnotationPrinter printer(out, true);
    for (const qel::common::Annotation* a : document) printer.visit(a);
  }
  return out.str();
}

}  // namespace

// The visitor keeps an index because `tests` is shared and changes under it.
// StatementDecorators::test() empties the list after each rule, so an index of 1 left from two
// earlier tests is out of range and gives null. The pointer holds only until the list is next
// changed.
TestCase* StatementDecoratorsVisitor::current_test() {
  if (current < 0 || static_cast<size_t>(current) >= tests.size()) return nullptr;
  return &tests[static_cast<size_t>(current)];
}

// A rule runs the tests pending when it is reached, so source order decides which decorators
// belong to it. Nested statements go through the same visitor: the enabled state, language and
// current test carry into a namespace or group and out again.
void StatementDecoratorsVisitor::visit(const ast::node::Statements& statements) {
  for (const ast::node::Statement& statement : statements) {
    boost::apply_visitor(
        [this](const auto& node) {
          using Node = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<Node, ast::node::Rule>) {
            on_rule(node);
          } else if constexpr (std::is_same_v<Node, ast::node::Namespace> ||
                               std::is_same_v<Node, ast::node::PriorityGroup>) {
            visit(node.statements);
          } else if constexpr (std::is_same_v<Node, StatementDecorator>) {
            apply(node);
          }
        },
        statement);
  }
}

void StatementDecoratorsVisitor::apply(const StatementDecorator& decorator) {
  const std::string& keyword = decorator.keyword;
  const std::string& value = decorator.value;
  const int line = static_cast<int>(decorator.location.line);
  // Handled before the `enabled` check, otherwise tests once switched off could not be switched on
  // again. Any value other than "on" switches them off.
  if (keyword == keywords::stem) {
    enabled = value == "on";
    return;
  }
  // With no test pending, the language applies to the tests that follow, until another '@language'
  // or the end of the file. This is accepted even while tests are disabled.
  if (keyword == keywords::language && tests.empty()) {
    language = value;
    return;
  }
  if (!enabled) {
    if (keyword == keywords::test) {
      compiler_warning("Test disabled: '" + value + "'", line, 0, 256);
    }
    return;
  }
  if (keyword == keywords::test) {
    if (!language.empty() && language != build_language) {
      // Without this reset, the expectations written for the skipped test would be added to the
      // test before it.
      current = -1;
      return;
    }
    TestCase test;
    test.text = value;
    tests.push_back(std::move(test));
    current = static_cast<int>(tests.size()) - 1;
    return;
  }
  TestCase* test = current_test();
  if (keyword == keywords::expected) {
    if (test != nullptr) test->expected.emplace_back(value);
  } else if (keyword == keywords::not_expected) {
    if (test == nullptr) return;
    if (!is_valid_uri(value)) {
      compiler_error(
          "Invalid test statement '@not_expected' only accepts a URI, ex: '@not_expected: "
          "Person'",
          0, 0, "", 0);
    } else {
      test->not_expected.emplace_back(value);
    }
  } else if (keyword == keywords::dependency) {
    if (test != nullptr) test->dependencies.emplace_back(value);
  } else if (keyword == keywords::language) {
    language = value;
    // A language given after its test is judged late, so a test already in the list may have to
    // come out again. With an "english" build, '@language: german' removes the current test, while
    // an empty value keeps it for any build language.
    if (!value.empty() && value != build_language) {
      if (test != nullptr) {
        compiler_warning("Test disabled: '" + test->text + "'", line, 0, 256);
        // A valid `current` is the index of the last test, so the erase moves no other test.
        tests.erase(tests.begin() + current);
        current = -1;
      }
    } else if (test != nullptr) {
      test->language = value;
    }
  }
}

// Members are initialised in the order the class declares them, and `available` is computed from
// `domains`, so `domains` must stay declared first. The blackboard's current_domain_file must
// already name the domain to test, because it is loaded here.
StatementDecorators::StatementDecorators(Blackboard& board)
    : blackboard(board),
      analyzer(make_analyzer(board)),
      domains(make_test_domain_collection(board)),
      available(make_available_concept(board, domains)) {}

void StatementDecorators::open(const std::string& filename) { debug_id = get_debug_id(filename); }

void StatementDecorators::collect(const ast::node::Root& root) {
  // A new visitor for each source keeps a '@language' or a disabled state from reaching the next
  // file.
  StatementDecoratorsVisitor visitor(
      tests, [this](const ast::node::Rule& rule) { test(rule); }, build_language(blackboard));
  visitor.visit(root.statements);
}

void StatementDecorators::close(const std::string&) {}

// A counter that was never raised reads as 0. Rules are counted with or without tests, and
// failures are counted per test: three rules, one of them with two tests of which one fails, give
// "3 rules, 2 tests, 1 failed".
void StatementDecorators::finalize() {
  application_note("TestResult: " + std::to_string(counters["all"]) + " rules, " +
                   std::to_string(counters["tested"]) + " tests, " +
                   std::to_string(counters["failed"]) + " failed");
}

void StatementDecorators::test(const ast::node::Rule& rule) {
  const std::string location = debug_id + ":" + std::to_string(rule.line);
  // Done before the loop, so a rule without tests has its concept references checked as well.
  check_concpet_dependencies(rule);
  const std::string& rule_uri = rule.capture.annotation.uri();
  for (TestCase& test : tests) {
    qel::analyzer::Results result = analyzer(test.text);
    // The domains all work on the same result, one after another, and the annotations are read
    // only once the last has run.
    for (const qel::domain::Domain& domain : domains) {
      qel::domain::wrapper_jov_api_domain_process(&domain, &result);
    }
    const qel::common::AnnotationCollection& document = result.parse_results(true);
    CollectConcepts concepts;
    for (const qel::common::Annotation* a : document) concepts.visit(a);

    // A test without '@expected' expects its whole text to be annotated with the rule's own
    // concept. This also holds for a test that has only '@not_expected' or '@dependency'
    // decorators.
    if (test.expected.empty()) test.expected.emplace_back(test.text, rule_uri);
    set_default_uri(test.expected, rule_uri);
    // Each outcome is stored before they are combined. Calling the checks inside the || below
    // would skip the later ones after a first failure, and their findings would be lost.
    const bool forbidden_found = check_for_not_expected_results(rule, test.not_expected, concepts);
    collect_results(rule, location, test.expected, concepts);
    collect_results(rule, std::string(), test.dependencies, concepts);
    const bool expected_failed = check_for_errors(test.expected);
    const bool dependencies_failed = check_for_errors(test.dependencies);
    const bool failed = forbidden_found || expected_failed || dependencies_failed;
    ++counters["tested"];
    LOG_TEST_RESULTS(blackboard, failed, rule, location, test);
    if (failed) {
      std::ostringstream printed;
      ast_print(printed, rule);
      compiler_error("  @match(failed): rule:" + printed.str(), rule.line, 0, "", 0);
      compiler_error("\n" + indent() + dump(blackboard, document), rule.line, 0, "", 512);
      ++counters["failed"];
    }
  }
  // The tests belong to this rule alone; left in the list, they would run again for the next one.
  tests.clear();
  ++counters["all"];
}

std::shared_ptr<DomainBuilderInterface> make_statement_decorators(Blackboard& blackboard) {
  return std::make_shared<StatementDecorators>(blackboard);
}

qel::analyzer::Analyzer make_analyzer(const Blackboard& blackboard) {
  const qel::engine::Engine engine(qel::common::Options{{"language", "auto"}});
  std::string language = build_language(blackboard);
  if (language == "generic") language = "english";
  const qel::common::Options options{{"language", language},
                                     {"dbg", "rule_info"},
                                     {"initial_lower_casing", "false"},
                                     {"annotation_filter", "__compiler__"}};
  return qel::analyzer::Analyzer(engine, options);
}

std::vector<qel::domain::Domain> make_test_domain_collection(Blackboard& blackboard) {
  // The list changes before the engine is looked at, so the file is added even when no domain gets
  // loaded.
  blackboard.domain_files.push_back(blackboard.current_domain_file);
  if (!blackboard.engine) return {};
  return make_domain_collection(*blackboard.engine, blackboard.domain_files,
                                {{"annotation_filter", ".*"}});
}

}  // namespace compiler
}  // namespace jov
